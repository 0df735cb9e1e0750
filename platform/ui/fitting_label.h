#pragma once
// A label that shows its whole text. A reading display is a fixed box with a large font; a
// reading wider than the box at that font is drawn at the largest smaller size that fits,
// instead of losing its left end. font() stays the size the form asked for.
//
// The size a reading needed is kept for the readings after it, so readings of different widths
// from one scale are drawn at one size: the display shrinks at once when a reading needs it, and
// grows back only once every reading for kGrowAfterSeconds (on the program's monotonic clock)
// has fitted a larger size. restartSize() (or a new font) starts again at the font's own size.
#include <QFont>
#include <QLabel>

class QTimer;

namespace ui {

// The large reading display's face: the named family first, then condensed faces a Debian
// machine may have (fonts-liberation brings Liberation Sans Narrow), so a missing face is
// replaced by a narrow one rather than a wide default.
QFont condensed_font(const QString& family, int points, bool bold);

// `font` at the largest point size, not above its own, at which `text` is `width` pixels wide
// or less.
QFont fitted_font(const QFont& font, const QString& text, int width);

class FittingLabel : public QLabel {
public:
    // How long the readings must fit a larger size before the label grows to it.
    static constexpr double kGrowAfterSeconds = 3.0;

    explicit FittingLabel(QWidget* parent = nullptr);
    // Shows `text`, shrinking the size kept for the label when `text` needs it, growing it when
    // the readings have fitted a larger size for long enough.
    void setText(const QString& text);
    // The font the present text is drawn with.
    QFont shownFont() const;
    // Draws the next text at the font's own size again (another scale is shown).
    void restartSize();

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QRect text_rect() const;
    // Grows to the size the texts shown since the last one that needed the kept size fit, once
    // that is kGrowAfterSeconds ago.
    void grow_when_settled();

    qreal kept_points_ = 0;  // the size readings are drawn at, 0 for the font's own
    bool wider_ = false;     // the text shown fits a size larger than the kept one
    double wider_since_ = 0; // since when the texts shown all fit a larger size, monotonic seconds
    qreal wider_points_ = 0; // the smallest size those texts fit
    QTimer* grow_timer_;     // grows a label whose readings stopped coming
};

} // namespace ui
