/*
 * Fits a label's plain text into its width by lowering the point size, and keeps the size from
 * jumping while the text changes. fitted_font scales the size down in proportion to the overflow,
 * then steps down a point at a time until the text's width fits. FittingLabel remembers a reduced
 * size in kept_points_. A text that needs less shrinks it at once. A text that would allow more
 * starts a stretch, recorded in wider_, wider_since_ and wider_points_. Only after
 * kGrowAfterSeconds of such texts does the size grow, driven by setText or the single-shot timer.
 */
#include "platform/ui/fitting_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <cmath>

#include "platform/clock/clock.h"

namespace ui {

namespace {

// The width `text` covers in `font`: its advance, and any ink that stands out past either end.
qreal needed_width(const QFont& font, const QString& text) {
    const QFontMetricsF fm(font);
    const QRectF ink = fm.boundingRect(text);
    // Ink left of the origin counts too; for example, advance 50, ink right 52 and ink left -1
    // give 53.
    return std::max(fm.horizontalAdvance(text), ink.right()) - std::min<qreal>(0, ink.left());
}

} // namespace

QFont condensed_font(const QString& family, int points, bool bold) {
    QFont f(family, points, bold ? QFont::Bold : QFont::Normal);
    f.setFamilies({family, QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow"),
                   QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Arial Narrow")});
    f.setStyleHint(QFont::SansSerif);
    f.setStretch(QFont::Condensed);
    return f;
}

QFont fitted_font(const QFont& font, const QString& text, int width) {
    QFont f = font;
    qreal points = font.pointSizeF();
    if (points <= 0 || text.isEmpty()) return f;
    const qreal wide = needed_width(f, text);
    if (wide <= width) return f;
    // Sizes scale nearly in proportion; hinting may round a glyph up, so step down until it fits.
    points = std::max<qreal>(1, std::floor(points * width / wide));
    f.setPointSizeF(points);
    while (points > 1 && needed_width(f, text) > width) {
        points -= 1;
        f.setPointSizeF(points);
    }
    return f;
}

FittingLabel::FittingLabel(QWidget* parent) : QLabel(parent), grow_timer_(new QTimer(this)) {
    grow_timer_->setSingleShot(true);
    connect(grow_timer_, &QTimer::timeout, this, [this] { grow_when_settled(); });
}

QRect FittingLabel::text_rect() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QFont FittingLabel::shownFont() const {
    QFont start = font();
    // A kept size of 0, or one not below the font's own, leaves the font's size as the start.
    if (kept_points_ > 0 && kept_points_ < start.pointSizeF()) start.setPointSizeF(kept_points_);
    return fitted_font(start, text(), text_rect().width());
}

void FittingLabel::setText(const QString& text) {
    QLabel::setText(text);
    if (text.isEmpty()) return;
    const qreal kept = kept_points_ > 0 ? kept_points_ : font().pointSizeF();
    const qreal needed = fitted_font(font(), text, text_rect().width()).pointSizeF();
    if (needed <= kept) {
        // Shrinks at once when the text needs it.
        if (needed < kept) kept_points_ = needed;
        wider_ = false;
        grow_timer_->stop();
        return;
    }
    // A stretch starts only once, so its time is that of the first text that wanted more room.
    if (!wider_) {
        wider_ = true;
        wider_since_ = wclock::Monotonic();
        wider_points_ = needed;
    }
    // Growth goes to the smallest size any text in the stretch needed, so every one of them fits.
    wider_points_ = std::min(wider_points_, needed);
    grow_when_settled();
}

void FittingLabel::grow_when_settled() {
    if (!wider_) return;
    const double waited = wclock::Monotonic() - wider_since_;
    if (waited < kGrowAfterSeconds) {
        // Readings that stop coming still let it grow.
        grow_timer_->start(static_cast<int>(std::ceil((kGrowAfterSeconds - waited) * 1000)) + 10);
        return;
    }
    // Reaching the font's own size clears the kept size to 0 rather than storing it.
    kept_points_ = wider_points_ >= font().pointSizeF() ? 0 : wider_points_;
    update();
    // The text shown may fit a larger size still: it is the first of a new stretch.
    const qreal shown = fitted_font(font(), text(), text_rect().width()).pointSizeF();
    wider_ = shown > wider_points_;
    wider_since_ = wclock::Monotonic();
    wider_points_ = shown;
    if (wider_) grow_timer_->start(static_cast<int>(kGrowAfterSeconds * 1000) + 10);
}

void FittingLabel::restartSize() {
    kept_points_ = 0;
    wider_ = false;
    grow_timer_->stop();
    update();
}

void FittingLabel::changeEvent(QEvent* e) {
    // The kept size and the stretch are in the old font's points, so both are dropped.
    if (e->type() == QEvent::FontChange) {
        kept_points_ = 0;
        wider_ = false;
        grow_timer_->stop();
    }
    QLabel::changeEvent(e);
}

void FittingLabel::paintEvent(QPaintEvent* e) {
    // Rich text and pixmaps take QLabel's own painting, with no fitting.
    if (textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) ||
        !pixmap().isNull()) {
        QLabel::paintEvent(e);
        return;
    }
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setFont(shownFont());
    style()->drawItemText(&p, text_rect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), text(), foregroundRole());
}

} // namespace ui
