#include "Views/Studio/StudioEffectControls.h"

#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Catches inspector sliders the keys barely move (an arrow moved 1/1,000 of the range, so Right
// ×6 on Pitch left "+0 semitones"): each arrow moves one step of the value shown, Page Up/Down
// ten, Home/End the ends, and a press that changes nothing writes nothing (no undo step).
TEST(StudioEffectSliders, KeysMoveOneShownStep)
{
    struct Case {
        const char* slider;
        int key;
        int presses;
        QString shown;
    };
    const QString x = QStringLiteral("\u00D7");
    const Case cases[] = {
        {"Pitch", Qt::Key_Right, 6, QStringLiteral("+6 semitones")},
        {"Pitch", Qt::Key_Down, 2, QStringLiteral("-2 semitones")},
        {"Pitch", Qt::Key_PageUp, 1, QStringLiteral("+10 semitones")},
        {"Pitch", Qt::Key_Home, 1, QStringLiteral("-12 semitones")},
        {"Volume", Qt::Key_Left, 3, QStringLiteral("-3 dB")},
        {"Speed", Qt::Key_Right, 2, QStringLiteral("1.2") + x},
        {"Speed", Qt::Key_Left, 2, QStringLiteral("0.9") + x},
        {"Speed", Qt::Key_End, 1, QStringLiteral("4") + x},
        {"Fade in", Qt::Key_Right, 4, QStringLiteral("0.40 s")},
        {"Fade out", Qt::Key_PageUp, 2, QStringLiteral("1.50 s")},
        {"Echo", Qt::Key_Right, 29, QStringLiteral("29%")},
        {"Reverb", Qt::Key_PageUp, 3, QStringLiteral("30%")},
        {"Reverb", Qt::Key_End, 1, QStringLiteral("100%")},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.slider);
        SCOPED_TRACE((name + QStringLiteral(" key %1 x%2").arg(c.key, 0, 16).arg(c.presses)).toStdString());
        EffectSettings fx;
        int writes = 0;
        StudioEffectControls* shown = nullptr;
        StudioEffectControls controls([&] { return fx; },
                                      [&](const EffectSettings& next) {
                                          fx = next;
                                          ++writes;
                                          shown->refresh(1.5);
                                      },
                                      1.5);
        shown = &controls;
        controls.resize(300, 700);
        controls.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
        QSlider* slider = controls.slider(name);
        ASSERT_TRUE(slider);
        slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(slider->hasFocus());
        for (int n = 0; n < c.presses; ++n)
            QTest::keyClick(slider, Qt::Key(c.key));
        EXPECT_EQ(controls.valueText(name), c.shown);
        EXPECT_LE(writes, c.presses);
    }

    // At the end of the range a further press changes nothing and writes nothing.
    EffectSettings fx;
    fx.pitch = 12;
    int writes = 0;
    StudioEffectControls controls([&] { return fx; }, [&](const EffectSettings&) { ++writes; }, 1.0);
    controls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
    controls.slider(QStringLiteral("Pitch"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controls.slider(QStringLiteral("Pitch")), Qt::Key_Right);
    EXPECT_EQ(writes, 0);
}

} // namespace
