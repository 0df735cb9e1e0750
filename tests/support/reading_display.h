#pragma once
// Checks that a reading display shows every reading text a scale can send whole: drawn in the
// face the machine is expected to have, no wider than the label.
#include <QFontInfo>
#include <QFontMetricsF>
#include <QtTest>

#include "platform/clock/clock.h"
#include "platform/ui/fitting_label.h"

namespace testsupport {

// The widest texts of up to 16 characters a scale sends, with blanks, sign, units and flags.
inline const QStringList& widest_readings() {
    static const QStringList texts = {"  -1234.5 lb G", "#1 1000.3", "  1234.5 kg", "-888888.8 kg GMW"};
    return texts;
}

inline void verify_readings_fit(ui::FittingLabel* label, const QString& face) {
    const QString design = label->text();
    for (const QString& reading : widest_readings()) {
        label->setText(reading);
        const QFont shown = label->shownFont();
        QCOMPARE(QFontInfo(shown).family(), face);
        QVERIFY2(QFontMetricsF(shown).horizontalAdvance(reading) <= label->contentsRect().width(),
                 qPrintable(reading));
        QVERIFY(shown.pointSizeF() <= label->font().pointSizeF());
    }
    label->setText(design);
}

// One size for the readings of one scale: a stream alternating a short and a wide reading stays at
// the wide one's size; once only short readings came for a few seconds the display is full size.
inline void verify_size_kept_then_regained(ui::FittingLabel* label) {
    label->restartSize();
    label->setText("12.5 kg");
    const qreal full = label->shownFont().pointSizeF();
    label->setText("  -1234.5 lb G");
    const qreal wide = label->shownFont().pointSizeF();
    QVERIFY(wide < full);
    for (const char* reading : {"12.5 kg", "  -1234.5 lb G", "12.5 kg", "  -1234.5 lb G", "12.5 kg"}) {
        wclock::advance(1);
        label->setText(reading);
        QCOMPARE(label->shownFont().pointSizeF(), wide);
    }
    wclock::advance(3);
    label->setText("12.5 kg");
    QCOMPARE(label->shownFont().pointSizeF(), full);
}

} // namespace testsupport
