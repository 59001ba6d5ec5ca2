#include "Views/KeyMonitor.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A surface that takes no focus and counts the presses it receives (like a waveform view).
class Surface : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A main window with a name field, a multi-line note, a surface and a Ctrl+K action, and a
// second window standing for the settings window.
struct Windows {
    QWidget main;
    QLineEdit* field = new QLineEdit;
    QPlainTextEdit* note = new QPlainTextEdit;
    Surface* surface = new Surface;
    QAction* action = new QAction(&main);
    QWidget settings;
    QLineEdit* settingsField = new QLineEdit(&settings);

    Windows()
    {
        auto* layout = new QVBoxLayout(&main);
        layout->addWidget(field);
        layout->addWidget(note);
        surface->setMinimumSize(200, 80);
        layout->addWidget(surface);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        main.addAction(action);
        main.resize(300, 300);
        main.show();
        settings.move(400, 0);
        settings.resize(200, 60);
        settings.show();
        activate(&main);
        field->setFocus();
    }

    static void activate(QWidget* window)
    {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

} // namespace

// Catches a consumed press that still reaches the focused field or fires a shortcut, and a
// handler called more than once per press.
TEST(KeyMonitor, consumedPressesReachNothing)
{
    Windows w;
    QList<int> seen;
    KeyMonitor monitor(&w.main);
    monitor.start([&seen](QKeyEvent* e) {
        seen << e->key();
        return e->key() == Qt::Key_Space || e->key() == Qt::Key_K;
    });
    QSignalSpy triggered(w.action, &QAction::triggered);

    QTest::keyClick(w.field, Qt::Key_Space);
    QTest::keyClick(w.field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(w.field->text(), "");
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_EQ(seen, QList<int>({Qt::Key_Space, Qt::Key_K}));
}

// Catches a monitor that changes typing or shortcuts when its handler lets every press go on.
TEST(KeyMonitor, passedPressesBehaveAsWithoutTheMonitor)
{
    Windows w;
    int calls = 0;
    KeyMonitor monitor(&w.main);
    monitor.start([&calls](QKeyEvent*) {
        ++calls;
        return false;
    });
    QSignalSpy triggered(w.action, &QAction::triggered);

    QTest::keyClicks(w.field, "a b");
    QTest::keyClick(w.field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(w.field->text(), "a b");
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(calls, 4);
}

// Catches auto-repeated presses being merged into one.
TEST(KeyMonitor, everyAutoRepeatIsAPress)
{
    Windows w;
    int repeats = 0;
    KeyMonitor monitor(&w.main);
    monitor.start([&repeats](QKeyEvent* e) {
        repeats += e->isAutoRepeat();
        return true;
    });
    for (int i = 0; i < 3; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        press.setTimestamp(1000 + i);
        QApplication::sendEvent(w.field, &press);
    }
    EXPECT_EQ(repeats, 3);
}

// Catches posted presses (no time stamp, delivered from the event queue) that skip the handler,
// reach the field when used up, or are merged when the same key comes twice.
TEST(KeyMonitor, postedPressesAreDecidedOneByOne)
{
    Windows w;
    int calls = 0;
    KeyMonitor monitor(&w.main);
    monitor.start([&calls](QKeyEvent* e) {
        ++calls;
        return e->key() == Qt::Key_Space;
    });
    const struct {
        Qt::Key key;
        const char* text;
    } presses[] = {{Qt::Key_A, "a"}, {Qt::Key_Space, " "}, {Qt::Key_Space, " "}, {Qt::Key_A, "a"}};
    for (const auto& p : presses)
        QCoreApplication::postEvent(w.field, new QKeyEvent(QEvent::KeyPress, p.key, Qt::NoModifier, QString::fromLatin1(p.text)));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(w.field->text(), "aa");
}

// Catches keys from another window, a modal dialog or an open popup being handed to the
// handler of the main window's screen.
TEST(KeyMonitor, keysOutsideItsWindowPassThrough)
{
    Windows w;
    int calls = 0;
    KeyMonitor monitor(&w.main);
    monitor.start([&calls](QKeyEvent*) {
        ++calls;
        return true;
    });

    Windows::activate(&w.settings);
    w.settingsField->setFocus();
    QTest::keyClicks(w.settingsField, "ok");
    EXPECT_EQ(w.settingsField->text(), "ok");
    EXPECT_EQ(calls, 0);

    Windows::activate(&w.main);
    QDialog sheet(&w.main);
    auto* sheetField = new QLineEdit(&sheet);
    sheet.setModal(true);
    sheet.show();
    Windows::activate(&sheet);
    sheetField->setFocus();
    QTest::keyClicks(sheetField, "x");
    EXPECT_EQ(sheetField->text(), "x");
    QTest::keyClick(w.field, Qt::Key_Space);
    EXPECT_EQ(calls, 0);
    sheet.close();

    Windows::activate(&w.main);
    QMenu menu(&w.main);
    menu.addAction("Item");
    menu.popup(w.main.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(calls, 0);
    menu.close();

    w.field->setFocus();
    QTest::keyClick(w.field, Qt::Key_Space);
    EXPECT_EQ(calls, 1);
}

// Catches a second start that leaves the first handler installed, a stop that leaves anything
// behind, and stops (twice, or before any start) that fail.
TEST(KeyMonitor, startTwiceAndStop)
{
    Windows w;
    int first = 0, second = 0;
    KeyMonitor monitor(&w.main);
    monitor.stop();
    monitor.start([&first](QKeyEvent*) { return ++first, false; });
    monitor.start([&second](QKeyEvent*) { return ++second, false; });
    QTest::keyClick(w.field, Qt::Key_A);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    monitor.stop();
    monitor.stop();
    EXPECT_FALSE(monitor.isStarted());
    QTest::keyClick(w.field, Qt::Key_A);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(w.field->text(), "aa");
}

// Catches a handler that is still called after its monitor is destroyed, and a crash when the
// handler destroys its own monitor (a screen closing on a key); the press it used up stays used up.
TEST(KeyMonitor, destructionStops)
{
    Windows w;
    int calls = 0;
    auto monitor = std::make_unique<KeyMonitor>(&w.main);
    monitor->start([&](QKeyEvent* e) {
        ++calls;
        if (e->key() == Qt::Key_X) {
            monitor.reset();
            return true;
        }
        return false;
    });
    QTest::keyClick(w.field, Qt::Key_B);
    EXPECT_EQ(calls, 1);

    QTest::keyClick(w.field, Qt::Key_X);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(monitor, nullptr);
    QTest::keyClick(w.field, Qt::Key_C);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(w.field->text(), "bc");

    auto other = std::make_unique<KeyMonitor>(&w.main);
    other->start([&calls](QKeyEvent*) { return ++calls, true; });
    other.reset();
    QTest::keyClick(w.field, Qt::Key_D);
    EXPECT_EQ(calls, 2);
}

// Catches editing that survives a click elsewhere, a click that is swallowed, editing ended by
// a click inside the field, and a multi-line editor losing its focus.
TEST(KeyMonitor, clickOutsideEndsEditing)
{
    Windows w;
    KeyMonitor monitor(&w.main);
    monitor.start([](QKeyEvent*) { return false; });
    QSignalSpy finished(w.field, &QLineEdit::editingFinished);
    QTest::keyClicks(w.field, "Door");

    QTest::mouseClick(w.field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w.field->hasFocus());
    EXPECT_EQ(finished.count(), 0);

    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(w.field->hasFocus());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(w.surface->presses, 1);

    w.note->setFocus();
    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(w.note->hasFocus());
    EXPECT_EQ(w.surface->presses, 2);

    monitor.stop();
    w.field->setFocus();
    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(w.field->hasFocus());
}

// Catches a screen whose keys a clicked control keeps: with a screen, a press on a button, a
// slider or a list inside it leaves the focus on the screen, a clicked field keeps it, and a field
// gives it back to the screen on Escape, on a press outside it, and on Return when the pointer
// put the focus in it (after acting on the Return, once); one reached by Tab keeps it on Return.
// Outside the screen a control keeps what Qt gives it.
TEST(KeyMonitor, aScreenKeepsTheKeysWhateverThePointerTouched)
{
    QWidget window;
    auto* screen = new QWidget(&window);
    auto* button = new QPushButton(QStringLiteral("Go"), screen);
    auto* slider = new QSlider(Qt::Horizontal, screen);
    auto* list = new QListWidget(screen);
    list->addItems({QStringLiteral("one"), QStringLiteral("two")});
    auto* field = new QLineEdit(screen);
    auto* outside = new QPushButton(QStringLiteral("Outside"), &window);
    auto* column = new QVBoxLayout(screen);
    for (QWidget* w : std::initializer_list<QWidget*>{button, slider, list, field})
        column->addWidget(w);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(screen);
    layout->addWidget(outside);
    window.resize(300, 400);
    window.show();
    Windows::activate(&window);
    KeyMonitor monitor(&window);
    monitor.setScreen(screen);
    int handled = 0;
    monitor.start([&handled](QKeyEvent*) {
        ++handled;
        return false;
    });
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    QSignalSpy finished(field, &QLineEdit::editingFinished);

    struct Step {
        const char* what;
        std::function<void()> act;
        QWidget* focus; // after the step
    };
    const Step steps[] = {
        {"a button clicked", [&] { QTest::mouseClick(button, Qt::LeftButton); }, screen},
        {"a slider dragged",
         [&] {
             QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(5, slider->height() / 2));
             QTest::mouseMove(slider, QPoint(40, slider->height() / 2));
             QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(40, slider->height() / 2));
         },
         screen},
        {"a list row right-clicked", [&] { QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(10, 5)); }, screen},
        {"a field clicked and typed in", [&] {
             QTest::mouseClick(field, Qt::LeftButton);
             QTest::keyClicks(field, "a");
         }, field},
        {"Return in the clicked field", [&] { QTest::keyClick(field, Qt::Key_Return); }, screen},
        {"a field clicked, then a press on the list", [&] {
             QTest::mouseClick(field, Qt::LeftButton);
             QTest::keyClicks(field, "b");
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
         }, screen},
        {"a field clicked, then Escape", [&] {
             QTest::mouseClick(field, Qt::LeftButton);
             QTest::keyClicks(field, "c");
             QTest::keyClick(field, Qt::Key_Escape);
         }, screen},
        {"Return in a field reached by Tab", [&] {
             field->setFocus(Qt::TabFocusReason);
             QTest::keyClicks(field, "d");
             QTest::keyClick(field, Qt::Key_Return);
         }, field},
        {"a button outside the screen clicked", [&] { QTest::mouseClick(outside, Qt::LeftButton); }, outside},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(QApplication::focusWidget(), step.focus) << step.what;
    }
    EXPECT_EQ(returns.count(), 2) << "each Return reaches its field once";
    EXPECT_EQ(finished.count(), 4) << "each end of editing is told once (two Returns, a press, Escape)";
    EXPECT_EQ(handled, 5) << "the letters and the Return of a field reached by Tab reach the handler; the keys that end editing do not";
}
