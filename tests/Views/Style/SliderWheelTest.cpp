// The wheel over the sliders of every screen, turned through their windows as the platform turns
// it: a slider takes the wheel once it was clicked or moved by keys, and then moves one step of
// the value it shows per notch, as an arrow key does; any other slider leaves the wheel to the
// page around it.
#include "Core/Editor/EditorModel.h"
#include "Views/Editor/EditorView.h"
#include "Views/Editor/EffectControls.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Editor/WaveformEditor.h"
#include "Views/Studio/StudioEffectControls.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioScreenFixture.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Style/Slider.h"
#include "Views/Window/LibraryFixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One wheel event over a widget, through its window: spontaneous, so what a widget ignores goes on
// to its parents.
void turn(QWidget* target, QPoint local, QPoint angle, bool inverted)
{
    QWidget* window = target->window();
    QWheelEvent event(target->mapTo(window, QPointF(local)), target->mapToGlobal(QPointF(local)), QPoint(), angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, inverted);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window->windowHandle(), &event);
}

// The label a slider's row shows its value in: the next widget in the slider's row.
QLabel* labelBeside(QWidget* slider)
{
    for (QLayout* layout : slider->parentWidget()->findChildren<QLayout*>()) {
        const int i = layout->indexOf(slider);
        if (i >= 0 && i + 1 < layout->count())
            return qobject_cast<QLabel*>(layout->itemAt(i + 1)->widget());
    }
    return nullptr;
}

QScrollBar* pageBar(QWidget* slider)
{
    for (QWidget* w = slider->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->verticalScrollBar()->maximum() > 0)
            return area->verticalScrollBar();
    return nullptr;
}

// What the user did to the slider before the wheel.
enum class Before {
    nothing,
    click,     // a click on its handle
    key,       // Tab to it and one Right
    clickAway, // a click on its handle, then one elsewhere
};

// A screen with sliders, put back to its starting values before each case.
struct Bench {
    std::function<QSlider*(const QString&)> slider;
    std::function<QString(const QString&)> shown; // the text the slider's value is shown in
    std::function<void()> reset;
    QWidget* elsewhere = nullptr; // where a click lands on nothing that takes the wheel
};

struct Case {
    const char* bench;
    const char* slider;
    Before before;
    QPoint angle; // of each event
    int events;
    bool inverted;
    const char* shown; // afterwards; null: the page (if any) scrolls and the value stays
};

// Catches a notch that moves a slider a hair (3 of 10,000 positions: "+2 semitones" stays), a
// clicked slider whose wheel scrolls the page in one screen and moves it in another, a slider that
// takes the wheel it was not given (moving the value while the page should scroll), a touchpad's
// small deltas lost, and a sideways or "natural" wheel turning the slider the wrong way.
TEST(SliderWheel, ANotchIsOneShownStepWhereASliderTakesTheWheel)
{
    // The editor's page, shorter than its content.
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("Door"), 4.0, {})}, 1};
    QWidget editorWindow;
    editorWindow.resize(760, 420);
    auto* editorLayout = new QVBoxLayout(&editorWindow);
    auto* editor = new EditorView(*f.model, EditorView::Hooks{{}, {}, {}, &f.workspace}, &editorWindow);
    editorLayout->addWidget(editor);
    editorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editorWindow));
    f.model->setSelection(f.library->items().first().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));
    QCoreApplication::processEvents();
    auto* controls = editor->findChild<EffectControls*>();
    ASSERT_TRUE(controls);
    EffectSettings start;
    start.pitch = 2;
    Bench editorBench{
        [&](const QString& name) { return name == QLatin1String("Speed") ? controls->speedSlider() : controls->slider(name); },
        [&](const QString& name) {
            return (name == QLatin1String("Speed") ? controls->speedLabel() : controls->valueLabel(name))->text();
        },
        [&] { f.model->editor().setEffects(start); },
        &editorWindow};

    // The Studio, its inspector shorter than its content, the toolbar's second row shown.
    Screen studio(true, QSize(1180, 520));
    StudioModel& m = studio.services.model;
    QApplication::setActiveWindow(studio.view.get());
    StudioEffectControls* fx = studio.view->inspector()->effects();
    StudioToolbar* toolbar = studio.view->toolbar();
    if (!toolbar->zoomSlider()->isVisible())
        toolbar->button(QStringLiteral("More"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar->zoomSlider()->isVisible(); }, 60000));
    Bench inspectorBench{[&](const QString& name) { return fx->slider(name); },
                         [&](const QString& name) { return fx->valueText(name); }, [&] { m.setFX(start); },
                         studio.view.get()};
    Bench toolbarBench{[&](const QString& name) {
                           return name == QLatin1String("Zoom") ? toolbar->zoomSlider() : toolbar->masterSlider();
                       },
                       [&](const QString& name) {
                           return name == QLatin1String("Zoom") ? QString::number(m.zoom()) : toolbar->decibelText();
                       },
                       [&] {
                           m.setZoom(100);
                           m.setMaster(1);
                       },
                       studio.view.get()};

    const Case cases[] = {
        {"editor", "Pitch", Before::nothing, {0, 120}, 1, false, nullptr},
        {"editor", "Pitch", Before::click, {0, -120}, 10, false, "-8 semitones"},
        {"editor", "Pitch", Before::click, {0, 120}, 3, false, "+5 semitones"},
        {"editor", "Volume", Before::click, {0, 30}, 8, false, "+2 dB"}, // a touchpad: a quarter notch each
        {"editor", "Speed", Before::key, {0, 120}, 2, false, "1.3\u00D7"},
        {"editor", "Echo", Before::click, {-120, 0}, 3, false, "3%"},    // sideways, to the right
        {"editor", "Fade in", Before::click, {0, -120}, 2, true, "0.20 s"}, // "natural" scrolling
        {"editor", "Reverb", Before::clickAway, {0, 120}, 1, false, nullptr},
        {"inspector", "Pitch", Before::nothing, {0, 120}, 1, false, nullptr},
        {"inspector", "Pitch", Before::click, {0, -120}, 10, false, "-8 semitones"},
        {"inspector", "Volume", Before::key, {0, 120}, 3, false, "+4 dB"},
        {"inspector", "Speed", Before::click, {0, 40}, 3, false, "1.1\u00D7"},
        {"inspector", "Echo", Before::click, {0, 120}, 1, false, "1%"},
        {"inspector", "Reverb", Before::clickAway, {0, 120}, 1, false, nullptr},
        {"toolbar", "Master", Before::nothing, {0, -120}, 1, false, nullptr},
        {"toolbar", "Master", Before::click, {0, -120}, 3, false, "-0.3"},
        {"toolbar", "Zoom", Before::click, {0, 120}, 2, false, "156.25"}, // as Ctrl+= twice: ×1.25
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.slider);
        SCOPED_TRACE(std::string(c.bench) + " " + c.slider + " before " + std::to_string(int(c.before)) + ", "
                     + std::to_string(c.events) + " × (" + std::to_string(c.angle.x()) + ", "
                     + std::to_string(c.angle.y()) + ")" + (c.inverted ? " inverted" : ""));
        const std::string bench = c.bench;
        Bench& b = bench == "editor" ? editorBench : bench == "inspector" ? inspectorBench : toolbarBench;
        QSlider* slider = b.slider(name);
        ASSERT_TRUE(slider);
        QTest::mouseClick(b.elsewhere, Qt::LeftButton, {}, QPoint(2, 2)); // no slider keeps the wheel
        b.reset();
        QScrollBar* page = pageBar(slider);
        if (page) {
            auto* area = static_cast<QScrollArea*>(page->parentWidget()->parentWidget());
            area->ensureWidgetVisible(slider, 0, 40);
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(qobject_cast<Slider*>(slider)->takesWheel());
        const QString before = b.shown(name);
        switch (c.before) {
        case Before::nothing:
            break;
        case Before::click:
        case Before::clickAway:
            QTest::mouseClick(slider, Qt::LeftButton, {}, handleCentre(slider));
            if (c.before == Before::clickAway)
                QTest::mouseClick(b.elsewhere, Qt::LeftButton, {}, QPoint(2, 2));
            break;
        case Before::key:
            slider->setFocus(Qt::TabFocusReason);
            QTest::keyClick(slider, Qt::Key_Right);
            break;
        }
        if (c.before != Before::key) {
            ASSERT_EQ(b.shown(name).toStdString(), before.toStdString()) << "the click moved the slider";
        }
        const QString worked = b.shown(name);
        const int pageAt = page ? page->value() : 0;
        // A page that must scroll is turned toward the side it has room on.
        QPoint angle = c.angle;
        if (!c.shown && page && page->value() == page->maximum())
            angle = -angle;
        for (int i = 0; i < c.events; ++i)
            turn(slider, handleCentre(slider) + QPoint(12, 0), angle, c.inverted);
        if (c.shown) {
            EXPECT_EQ(b.shown(name).toStdString(), c.shown);
            if (page) {
                EXPECT_EQ(page->value(), pageAt) << "the page scrolled";
            }
        } else {
            EXPECT_EQ(b.shown(name).toStdString(), worked.toStdString()) << "the wheel moved a slider it was not given";
            if (page) {
                EXPECT_NE(page->value(), pageAt) << "the page did not scroll";
            }
        }
    }
}

// Catches a clicked slider that keeps the wheel after the user scrolled another panel (the
// Studio's timeline, which is no scroll area, or the editor's wave): the next notches over the
// slider moved it, with no ring to warn in the Studio, where a click leaves the keys to the
// screen. Once the wheel was turned elsewhere, it scrolls the page over the slider (or does
// nothing where there is no page) until the slider is clicked or moved by keys again.
TEST(SliderWheel, AWheelTurnedElsewhereGivesItBackToThePage)
{
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("Door"), 4.0, {})}, 1};
    QWidget editorWindow;
    editorWindow.resize(900, 700); // the wave in sight beside the Volume slider, the page still scrolls
    auto* editorLayout = new QVBoxLayout(&editorWindow);
    auto* editor = new EditorView(*f.model, EditorView::Hooks{{}, {}, {}, &f.workspace}, &editorWindow);
    editorLayout->addWidget(editor);
    editorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editorWindow));
    f.model->setSelection(f.library->items().first().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));
    QCoreApplication::processEvents();
    auto* controls = editor->findChild<EffectControls*>();
    auto* wave = editor->findChild<WaveformEditor*>();
    ASSERT_TRUE(controls && wave);
    wave->zoomBy(WaveformEditor::zoomInFactor * WaveformEditor::zoomInFactor, 0); // room to scroll sideways
    QCoreApplication::processEvents();

    Screen studio(true, QSize(1180, 520));
    StudioModel& m = studio.services.model;
    QApplication::setActiveWindow(studio.view.get());
    StudioEffectControls* fx = studio.view->inspector()->effects();
    StudioToolbar* toolbar = studio.view->toolbar();
    StudioTimeline* timeline = studio.view->timeline();
    if (!toolbar->masterSlider()->isVisible())
        toolbar->button(QStringLiteral("More"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar->masterSlider()->isVisible(); }, 60000));

    struct Elsewhere {
        const char* what;
        QSlider* slider;
        std::function<QString()> shown;
        std::function<void()> reset;
        QWidget* window;            // where a click lands on nothing that takes the wheel
        QWidget* over;              // where the wheel is turned between
        QPoint angle;               // four notches of it there
        std::function<double()> at; // where that panel is scrolled to
        bool byKey;                 // the slider taken again by Right (else by a click)
        QPoint notch;               // then one notch over the slider
        const char* shownAfter;
    };
    const Elsewhere cases[] = {
        {"the inspector's Volume, the timeline scrolled sideways", fx->slider(QStringLiteral("Volume")),
         [&] { return fx->valueText(QStringLiteral("Volume")); }, [&] { m.setFX({}); }, studio.view.get(), timeline,
         {-120, 0}, [&] { return timeline->scrollX(); }, false, {0, 120}, "+1 dB"},
        {"the master, the timeline scrolled sideways", toolbar->masterSlider(), [&] { return toolbar->decibelText(); },
         [&] { m.setMaster(1); }, studio.view.get(), timeline, {-120, 0}, [&] { return timeline->scrollX(); }, false,
         {0, -120}, "-0.1"},
        {"the editor's Volume, the wave scrolled sideways", controls->slider(QStringLiteral("Volume")),
         [&] { return controls->valueLabel(QStringLiteral("Volume"))->text(); },
         [&] { f.model->editor().setEffects({}); }, &editorWindow, wave->scrollArea()->viewport(), {-120, 0},
         [&] { return wave->scrollX(); }, true, {0, 120}, "+2 dB"},
    };
    for (const Elsewhere& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.slider);
        auto* slider = qobject_cast<Slider*>(c.slider);
        QTest::mouseClick(c.window, Qt::LeftButton, {}, QPoint(2, 2));
        c.reset();
        QScrollBar* page = pageBar(slider);
        if (page) {
            static_cast<QScrollArea*>(page->parentWidget()->parentWidget())->ensureWidgetVisible(slider, 0, 40);
            QCoreApplication::processEvents();
        }
        const QString start = c.shown();

        QTest::mouseClick(slider, Qt::LeftButton, {}, handleCentre(slider));
        ASSERT_TRUE(slider->takesWheel());
        const double there = c.at();
        for (int i = 0; i < 4; ++i)
            turn(c.over, c.over->rect().center(), c.angle, false);
        ASSERT_NE(c.at(), there) << "the other panel did not scroll";
        EXPECT_FALSE(slider->takesWheel());

        // Two notches over the slider, toward the side the page has room on.
        const int pageAt = page ? page->value() : 0;
        const QPoint toward = page && page->value() == page->maximum() ? QPoint(0, 120) : QPoint(0, -120);
        for (int i = 0; i < 2; ++i)
            turn(slider, handleCentre(slider), toward, false);
        EXPECT_EQ(c.shown().toStdString(), start.toStdString()) << "the wheel moved the slider";
        if (page) {
            EXPECT_NE(page->value(), pageAt) << "the page did not scroll";
        }

        if (c.byKey) {
            slider->setFocus(Qt::TabFocusReason);
            QTest::keyClick(slider, Qt::Key_Right);
        } else {
            QTest::mouseClick(slider, Qt::LeftButton, {}, handleCentre(slider));
        }
        turn(slider, handleCentre(slider), c.notch, false);
        EXPECT_EQ(c.shown().toStdString(), c.shownAfter) << "the slider did not take the wheel again";
    }
}

// Catches the Share panel's fades taking the wheel without a click, and a notch moving them a
// hundredth of a second while they show tenths.
TEST(SliderWheel, TheSharePanelsFadesMoveATenthPerNotch)
{
    Screen studio(true, QSize(1180, 520));
    QApplication::setActiveWindow(studio.view.get());
    StudioToolbar* toolbar = studio.view->toolbar();
    toolbar->toggleShare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbar->sharePopup() && toolbar->sharePopup()->isVisible(); }, 60000));
    auto* share = toolbar->sharePopup()->findChild<StudioShare*>();
    ASSERT_TRUE(share);
    QSlider* fadeIn = share->fadeIn();
    QSlider* fadeOut = share->fadeOut();
    QLabel* fadeInText = labelBeside(fadeIn);
    ASSERT_TRUE(fadeInText);
    EXPECT_EQ(fadeInText->text().toStdString(), "0.0s");

    turn(fadeOut, handleCentre(fadeOut), QPoint(0, 120), false);
    EXPECT_EQ(fadeOut->value(), 0) << "the wheel moved a fade that was not clicked";

    QTest::mouseClick(fadeIn, Qt::LeftButton, {}, handleCentre(fadeIn));
    for (int i = 0; i < 2; ++i)
        turn(fadeIn, handleCentre(fadeIn), QPoint(0, 120), false);
    EXPECT_EQ(fadeInText->text().toStdString(), "0.2s");
    EXPECT_DOUBLE_EQ(share->options().fadeIn, 0.2);
    turn(fadeIn, handleCentre(fadeIn), QPoint(0, -120), false);
    EXPECT_EQ(fadeInText->text().toStdString(), "0.1s");
    toolbar->toggleShare();
}

} // namespace
