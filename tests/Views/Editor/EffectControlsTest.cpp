#include "ViewFixtures.h"
#include "Views/Editor/EffectControls.h"
#include "Views/ViewKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Catches presets chosen outside 0.001, slider ends that miss 0.25 and 4, rounding of the slider's
// speed, and value texts in the wrong format.
TEST(EffectControlsMaths, PresetsSliderAndTexts)
{
    EXPECT_FALSE(EffectControls::selectedPreset(0.748));
    EXPECT_EQ(EffectControls::selectedPreset(0.7495), 0.75);
    EXPECT_EQ(EffectControls::selectedPreset(0.7505), 0.75);
    EXPECT_DOUBLE_EQ(EffectControls::speedAt(-2), 0.25);
    EXPECT_DOUBLE_EQ(EffectControls::speedAt(2), 4.0);
    EXPECT_DOUBLE_EQ(EffectControls::speedAt(0.5), 1.41);
    const QString times = QString(QChar(0x00D7));
    EXPECT_EQ(EffectControls::speedText(1), "1" + times);
    EXPECT_EQ(EffectControls::speedText(0.75), "0.75" + times);
    EXPECT_EQ(EffectControls::speedText(1.26), "1.3" + times);
    EXPECT_EQ(EffectControls::speedText(4), "4" + times);
    EXPECT_EQ(EffectControls::volumeText(0), QStringLiteral("+0 dB"));
    EXPECT_EQ(EffectControls::volumeText(-24), QStringLiteral("-24 dB"));
    EXPECT_EQ(EffectControls::pitchText(2.4), QStringLiteral("+2 semitones"));
    EXPECT_EQ(EffectControls::fadeText(0), QStringLiteral("0.00 s"));
    EXPECT_EQ(EffectControls::amountText(0.555), QStringLiteral("55%"));
    EXPECT_EQ(EffectControls::amountText(0.29), QStringLiteral("28%"));
}

struct Panel {
    EffectControls controls{EffectSettings(), 2.0, false};
    QSignalSpy sent{&controls, &EffectControls::fxChanged};
    Panel()
    {
        controls.resize(360, 460);
        controls.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&controls));
    }
    EffectSettings last() const { return sent.last().at(0).value<EffectSettings>(); }
};

// Catches a neutral panel that shows anything but the defaults, or lets Reset be pressed.
TEST(EffectControlsPanel, ShowsTheDefaults)
{
    Panel p;
    EXPECT_EQ(p.controls.speedLabel()->text(), "1" + QString(QChar(0x00D7)));
    EXPECT_TRUE(p.controls.presetButton(2)->isSelected());
    EXPECT_EQ(p.controls.speedSlider()->value(), 0);
    EXPECT_EQ(p.controls.valueLabel("Volume")->text(), QStringLiteral("+0 dB"));
    EXPECT_EQ(p.controls.valueLabel("Pitch")->text(), QStringLiteral("+0 semitones"));
    EXPECT_EQ(p.controls.valueLabel("Fade in")->text(), QStringLiteral("0.00 s"));
    EXPECT_EQ(p.controls.valueLabel("Reverb")->text(), QStringLiteral("0%"));
    EXPECT_FALSE(p.controls.reverseSwitch()->isChecked());
    EXPECT_FALSE(p.controls.resetButton()->isEnabled());
}

// Catches presets that change other fields, slider ends that are not 0.25 and 4, a reverse switch
// that writes nothing, and a Reset that keeps anything.
TEST(EffectControlsPanel, ControlsWriteThroughAtOnce)
{
    Panel p;
    QTest::mouseClick(p.controls.presetButton(1), Qt::LeftButton);
    ASSERT_EQ(p.sent.count(), 1);
    EXPECT_EQ(p.last().speed, 0.75);
    EXPECT_TRUE(p.controls.presetButton(1)->isSelected());
    EXPECT_FALSE(p.controls.presetButton(2)->isSelected());

    p.controls.speedSlider()->setFocus();
    QTest::keyClick(p.controls.speedSlider(), Qt::Key_Home);
    EXPECT_EQ(p.last().speed, 0.25);
    EXPECT_EQ(p.controls.speedLabel()->text(), "0.25" + QString(QChar(0x00D7)));
    QTest::keyClick(p.controls.speedSlider(), Qt::Key_End);
    EXPECT_EQ(p.last().speed, 4.0);

    QSlider* pitch = p.controls.slider("Pitch");
    pitch->setFocus();
    QTest::keyClick(pitch, Qt::Key_End);
    EXPECT_EQ(p.last().pitch, 12);
    QTest::mouseClick(p.controls.reverseSwitch(), Qt::LeftButton);
    EXPECT_TRUE(p.last().reverse);
    EXPECT_EQ(p.last().pitch, 12);

    // A fade moved back to nearly 0 keeps Reset on.
    QSlider* fade = p.controls.slider("Fade in");
    fade->setValue(1);
    EXPECT_GT(p.last().fadeIn, 0);
    EXPECT_LT(p.last().fadeIn, 0.001);
    EXPECT_TRUE(p.controls.resetButton()->isEnabled());

    QTest::mouseClick(p.controls.resetButton(), Qt::LeftButton);
    EXPECT_EQ(p.last(), EffectSettings());
    EXPECT_FALSE(p.controls.resetButton()->isEnabled());
}

// Catches a shorter fade range that writes a clamped fade back (which would stop playback), and
// fade sliders that travel when there is no room.
TEST(EffectControlsPanel, ShorterFadeRangeWritesNothing)
{
    Panel p;
    EffectSettings fx;
    fx.fadeOut = 1.5;
    p.controls.setFx(fx);
    p.controls.setMaxFade(0.5);
    EXPECT_EQ(p.sent.count(), 0);
    EXPECT_EQ(p.controls.fx().fadeOut, 1.5);
    EXPECT_EQ(p.controls.valueLabel("Fade out")->text(), QStringLiteral("1.50 s"));
    p.controls.setMaxFade(0);
    EXPECT_EQ(p.sent.count(), 0);
    EXPECT_FALSE(p.controls.slider("Fade in")->isEnabled());
}

// Catches a wide panel that is not two rows of three, and a narrow one that is not one column.
TEST(EffectControlsPanel, WideGridHasThreeColumns)
{
    Panel p;
    auto cell = [&](const QString& label) {
        QWidget* box = p.controls.slider(label)->parentWidget();
        return box->geometry().topLeft();
    };
    EXPECT_EQ(cell("Volume").x(), cell("Reverb").x());
    p.controls.setWide(true);
    p.controls.resize(900, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell("Volume").y(), cell("Fade in").y());
    EXPECT_LT(cell("Volume").x(), cell("Pitch").x());
    EXPECT_EQ(cell("Fade out").x(), cell("Volume").x());
    EXPECT_GT(cell("Fade out").y(), cell("Volume").y());
}

// Catches chips that change other fields or show the wrong hint, and a pitch lost to a voice.
TEST(VoicePickerPanel, ChipsSetTheVoice)
{
    EffectSettings fx;
    fx.pitch = 3;
    VoicePicker picker(fx);
    picker.resize(420, 200);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QSignalSpy sent(&picker, &VoicePicker::fxChanged);
    EXPECT_TRUE(picker.chip(VoiceStyle::natural)->isSelected());
    EXPECT_EQ(picker.hintLabel()->text(), QStringLiteral("The voice as it was recorded."));
    QTest::mouseClick(picker.chip(VoiceStyle::robot), Qt::LeftButton);
    ASSERT_EQ(sent.count(), 1);
    const auto next = sent.last().at(0).value<EffectSettings>();
    EXPECT_EQ(next.voice, VoiceStyle::robot);
    EXPECT_EQ(next.pitch, 3);
    EXPECT_TRUE(picker.chip(VoiceStyle::robot)->isSelected());
    EXPECT_FALSE(picker.chip(VoiceStyle::natural)->isSelected());
    EXPECT_EQ(picker.hintLabel()->text(), QStringLiteral("Metallic and buzzing."));
    ASSERT_EQ(VoicePicker::voices().size(), 9);
}

// Catches sliders the keys barely move (an arrow moved 1/10,000 of the range, so Right ×6 on
// Pitch left "+0 semitones"): each arrow moves one step of the value shown, Page Up/Down ten,
// Up/Down as Right/Left, Home/End the ends; a step from a value between marks (set by the mouse)
// still changes what is shown, and a whole per cent is never shown as the one below it.
TEST(EffectControlsPanel, SliderKeysMoveOneShownStep)
{
    const QString x = QString(QChar(0x00D7));
    const auto with = [](void (*edit)(EffectSettings&)) {
        EffectSettings fx;
        if (edit)
            edit(fx);
        return fx;
    };
    struct Case {
        const char* slider; // a row's label, or "Speed"
        EffectSettings start;
        int key;
        int presses;
        QString shown;
    };
    const Case cases[] = {
        {"Pitch", {}, Qt::Key_Right, 6, QStringLiteral("+6 semitones")},
        {"Pitch", {}, Qt::Key_Left, 3, QStringLiteral("-3 semitones")},
        {"Pitch", {}, Qt::Key_Up, 2, QStringLiteral("+2 semitones")},
        {"Pitch", {}, Qt::Key_Down, 1, QStringLiteral("-1 semitones")},
        {"Pitch", {}, Qt::Key_PageUp, 1, QStringLiteral("+10 semitones")},
        {"Pitch", {}, Qt::Key_PageUp, 2, QStringLiteral("+12 semitones")},
        {"Pitch", {}, Qt::Key_End, 1, QStringLiteral("+12 semitones")},
        {"Pitch", {}, Qt::Key_Home, 1, QStringLiteral("-12 semitones")},
        {"Pitch", with([](EffectSettings& fx) { fx.pitch = 0.3; }), Qt::Key_Left, 1, QStringLiteral("-1 semitones")},
        {"Pitch", with([](EffectSettings& fx) { fx.pitch = 0.3; }), Qt::Key_Right, 1, QStringLiteral("+1 semitones")},
        {"Volume", {}, Qt::Key_Left, 4, QStringLiteral("-4 dB")},
        {"Volume", {}, Qt::Key_PageDown, 3, QStringLiteral("-24 dB")},
        {"Speed", {}, Qt::Key_Right, 1, QStringLiteral("1.1") + x},
        {"Speed", {}, Qt::Key_Right, 3, QStringLiteral("1.3") + x},
        {"Speed", {}, Qt::Key_Left, 1, QStringLiteral("0.95") + x},
        {"Speed", {}, Qt::Key_Left, 5, QStringLiteral("0.75") + x},
        {"Speed", {}, Qt::Key_PageDown, 1, QStringLiteral("0.5") + x},
        {"Speed", {}, Qt::Key_PageUp, 1, QStringLiteral("2") + x},
        {"Speed", {}, Qt::Key_PageUp, 4, QStringLiteral("4") + x},
        {"Speed", with([](EffectSettings& fx) { fx.speed = 1.23; }), Qt::Key_Left, 1, QStringLiteral("1.1") + x},
        {"Speed", with([](EffectSettings& fx) { fx.speed = 0.97; }), Qt::Key_Right, 1, QStringLiteral("1") + x},
        {"Fade in", {}, Qt::Key_Right, 3, QStringLiteral("0.30 s")},
        {"Fade out", {}, Qt::Key_PageUp, 1, QStringLiteral("1.00 s")},
        {"Fade out", {}, Qt::Key_End, 1, QStringLiteral("2.00 s")},
        {"Fade in", with([](EffectSettings& fx) { fx.fadeIn = 0.37; }), Qt::Key_Left, 1, QStringLiteral("0.30 s")},
        {"Echo", {}, Qt::Key_Right, 1, QStringLiteral("1%")},
        {"Echo", {}, Qt::Key_Right, 29, QStringLiteral("29%")},
        {"Echo", {}, Qt::Key_Right, 58, QStringLiteral("58%")},
        {"Reverb", {}, Qt::Key_PageUp, 1, QStringLiteral("10%")},
        {"Reverb", {}, Qt::Key_PageUp, 12, QStringLiteral("100%")},
        {"Reverb", with([](EffectSettings& fx) { fx.reverb = 0.5; }), Qt::Key_Down, 2, QStringLiteral("48%")},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.slider);
        SCOPED_TRACE((name + QStringLiteral(" key %1 x%2").arg(c.key, 0, 16).arg(c.presses)).toStdString());
        Panel p;
        p.controls.setFx(c.start);
        QSlider* slider = name == u"Speed" ? p.controls.speedSlider() : p.controls.slider(name);
        QLabel* value = name == u"Speed" ? p.controls.speedLabel() : p.controls.valueLabel(name);
        slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(slider->hasFocus());
        for (int n = 0; n < c.presses; ++n)
            QTest::keyClick(slider, Qt::Key(c.key));
        EXPECT_EQ(value->text(), c.shown);
        EXPECT_EQ(p.controls.fx(), p.sent.isEmpty() ? c.start : p.last()) << "what is shown was sent";
    }
}

// Pictures of both panels, wide and narrow, light and dark.
TEST(EffectControlsPanel, Screenshots)
{
    EffectSettings fx;
    fx.speed = 1.5;
    fx.pitch = 4;
    fx.echo = 0.35;
    fx.reverb = 0.5;
    fx.fadeIn = 0.4;
    fx.voice = VoiceStyle::robot;
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);
    column->addWidget(new EffectControls(fx, 2.0, true));
    column->addWidget(new VoicePicker(fx));
    column->addStretch(1);
    sheet.resize(760, 430);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    writeScreenshots(sheet, QStringLiteral("effect-controls-wide"));

    QWidget narrow;
    auto* stack = new QVBoxLayout(&narrow);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->addWidget(new EffectControls(EffectSettings(), 2.0, false));
    stack->addStretch(1);
    narrow.resize(320, 470);
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    writeScreenshots(narrow, QStringLiteral("effect-controls-narrow"));
}

} // namespace
