#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Views/ContentView.h"
#include "Views/Editor/EditorView.h"
#include "Views/NoticeBanner.h"
#include "Views/ViewKit.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/ScreenWindows.h"
#include "support/Still.h"
#include "support/Wait.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

// A notice never hides the control with the keyboard focus, nor, that left clear, the control
// under the pointer or the one it pressed: the banner rests at the bottom, and at the top where
// the bottom would cover one of them. The pointer's input goes through the window, as the window
// system delivers it.

namespace {

using namespace ScreenWindows;

QRect inWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The pointer's press, release and move at the middle of a widget, sent to its window.
QPoint middleOf(QWidget* w) { return w->mapTo(w->window(), w->rect().center()); }
void press(QWidget* w) { QTest::mousePress(w->window()->windowHandle(), Qt::LeftButton, {}, middleOf(w)); }
void release(QWidget* w) { QTest::mouseRelease(w->window()->windowHandle(), Qt::LeftButton, {}, middleOf(w)); }
void moveTo(QWidget* w) { QTest::mouseMove(w->window()->windowHandle(), middleOf(w)); }

bool atRest(NoticeBanner& banner)
{
    auto* motion = banner.findChild<QVariantAnimation*>();
    return QTest::qWaitFor([&] { return motion->state() == QAbstractAnimation::Stopped; }, 60000);
}

} // namespace

// Catches a notice over the focused control, and a banner that stays where it covers a control
// the focus moves to, or a list's row the keys move to: in a plain window, with the focus on a
// button at the bottom, on one at the top, moving between them while the notice shows, and on a
// list whose current row is at the bottom, the banner never meets the focused control's box.
TEST(NoticePlacement, TheBannerLeavesTheFocusedControlClear)
{
    QWidget window;
    window.resize(900, 600);
    auto* column = new QVBoxLayout(&window);
    auto* top = new QPushButton(QStringLiteral("Top"), &window);
    auto* list = new QListWidget(&window);
    for (int i = 0; i < 60; ++i)
        list->addItem(QStringLiteral("Row %1").arg(i));
    auto* bottom = new QPushButton(QStringLiteral("Add to Library"), &window);
    column->addWidget(top);
    column->addWidget(list, 1);
    column->addWidget(bottom);
    NoticeBanner banner(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focused part of each control, in the window.
    const auto clear = [&](QWidget* focus, QRect part = {}) {
        if (part.isNull())
            part = inWindow(focus);
        return !banner.geometry().intersects(part);
    };

    bottom->setFocus(Qt::TabFocusReason);
    banner.setNotice(QUuid::createUuid(), QStringLiteral("Added “Rain” to your library."), false);
    ASSERT_TRUE(atRest(banner));
    EXPECT_EQ(banner.edge(), NoticeBanner::Edge::top);
    EXPECT_TRUE(clear(bottom));
    EXPECT_EQ(banner.geometry().top(), 20);

    // The focus moves to the top while the notice shows: the banner goes back to the bottom.
    QTest::keyClick(bottom, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), top);
    EXPECT_EQ(banner.edge(), NoticeBanner::Edge::bottom);
    EXPECT_TRUE(clear(top));
    QTest::keyClick(top, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), bottom);
    EXPECT_TRUE(clear(bottom));

    // A list: the row the keys stand on, at the bottom of the view after Page Down, then at its top.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_PageDown);
    const auto row = [&] {
        const QRect r = list->visualRect(list->currentIndex());
        return QRect(list->viewport()->mapTo(&window, r.topLeft()), r.size());
    };
    EXPECT_TRUE(clear(list, row())) << "row at " << row().y() << ", banner at " << banner.geometry().y();
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_TRUE(clear(list, row())) << "row at " << row().y() << ", banner at " << banner.geometry().y();

    // A new notice with the focus at the bottom comes in at the top, and the window's resize keeps it clear.
    banner.setNotice(std::nullopt);
    ASSERT_TRUE(atRest(banner));
    bottom->setFocus(Qt::TabFocusReason);
    banner.setNotice(QUuid::createUuid(), QStringLiteral("Saved “Rain”"), false);
    ASSERT_TRUE(atRest(banner));
    EXPECT_TRUE(clear(bottom));
    window.resize(980, 640);
    QCoreApplication::processEvents();
    EXPECT_TRUE(clear(bottom));
}

// Catches the "Added …" notice over the focused "Add to Library" button's label (seen for about
// 3 s): in the real main window at both sizes, Return on Add to Library adds the sound, and the
// notice that says so, at rest, lies clear of the focused control.
TEST(NoticePlacement, TheAddedNoticeLeavesAddToLibraryClear)
{
    Windows s;
    ASSERT_TRUE(Windows::open(*s.window));
    const EditorModel& editor = s.f.model->editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.analysis().isLoading() && !editor.isListening(); }, 60000));
    auto* view = s.window->findChild<EditorView*>();
    ASSERT_TRUE(view);
    NoticeBanner* banner = s.window->content()->banner();
    for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
        SCOPED_TRACE(size.width());
        s.window->resize(size);
        ASSERT_TRUE(waitUntilStill(*s.window));
        GlassButton* add = view->actionButtons().value(0);
        ASSERT_TRUE(add);
        add->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), add);
        QTest::keyClick(add, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !s.f.model->isWorking() && banner->isShowing() && banner->text().startsWith(QStringLiteral("Added"));
        }, 60000)) << banner->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isOnScreen(); }, 60000));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "the focus did not come back";
        EXPECT_FALSE(banner->geometry().intersects(inWindow(focus).translated(-s.window->content()->mapTo(s.window.get(), QPoint(0, 0)))))
            << FocusRings::nameOf(focus) << " under the banner";
        s.f.clock.advance(8000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, 60000));
    }
}

// Catches a notice over the control the pointer is on or has just used, the focus elsewhere: a
// button at the bottom clicked (the pointer still on it, or gone from it), pressed and held as a
// drag is (the pointer out of the window), and the pointer moved onto a control under the banner
// while it shows. The focus stays on a list's row in the middle, which neither edge covers.
TEST(NoticePlacement, TheBannerLeavesThePointersControlsClear)
{
    QWidget window;
    window.resize(980, 640);
    auto* column = new QVBoxLayout(&window);
    auto* top = new QPushButton(QStringLiteral("Search"), &window);
    auto* list = new QListWidget(&window);
    for (int i = 0; i < 60; ++i)
        list->addItem(QStringLiteral("Row %1").arg(i));
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add to Library"), &window);
    auto* save = new QPushButton(QStringLiteral("Save to Desktop"), &window);
    for (QPushButton* b : {top, add, save})
        b->setFocusPolicy(Qt::TabFocus); // a click leaves the focus where it is, as the program's buttons do
    row->addWidget(add);
    row->addWidget(save);
    column->addWidget(top);
    column->addWidget(list, 1);
    column->addLayout(row);
    NoticeBanner banner(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentRow(8);
    list->scrollToItem(list->currentItem(), QAbstractItemView::PositionAtCenter);
    const QRect focusedRow = [&] {
        const QRect r = list->visualRect(list->currentIndex());
        return QRect(list->viewport()->mapTo(&window, r.topLeft()), r.size());
    }();
    const auto show = [&](const char* text) {
        banner.setNotice(QUuid::createUuid(), QString::fromUtf8(text), false);
        return atRest(banner);
    };
    const auto clear = [&](QWidget* w) { return !banner.geometry().intersects(inWindow(w)); };
    const auto hide = [&] {
        banner.setNotice(std::nullopt);
        return atRest(banner);
    };

    // Clicked, the pointer resting on it: the notice of its work comes at the top.
    moveTo(add);
    press(add);
    release(add);
    ASSERT_EQ(QApplication::focusWidget(), list);
    ASSERT_TRUE(show("Added “Rain” to your library."));
    EXPECT_TRUE(clear(add));
    EXPECT_FALSE(banner.geometry().intersects(focusedRow));
    // The pointer goes onto the control under the banner: the banner goes back to the bottom.
    moveTo(top);
    EXPECT_EQ(banner.edge(), NoticeBanner::Edge::bottom);
    EXPECT_TRUE(clear(top));
    ASSERT_TRUE(hide());

    // Clicked, then the pointer left it for the list: the control just used stays clear.
    press(add);
    release(add);
    moveTo(list->viewport());
    ASSERT_TRUE(show("Added “Rain” to your library."));
    EXPECT_TRUE(clear(add));
    ASSERT_TRUE(hide());

    // Pressed and held, as a drag from it is, the pointer gone out of the window: its refusal
    // comes at the top.
    press(save);
    QTest::mouseMove(window.windowHandle(), QPoint(window.width() / 2, window.height() + 80));
    ASSERT_TRUE(show("Couldn’t prepare “Rain” for dragging."));
    EXPECT_TRUE(clear(save));
    EXPECT_FALSE(banner.geometry().intersects(focusedRow));
    release(save);
}
