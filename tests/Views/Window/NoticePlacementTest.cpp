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
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

// A notice never hides the control with the keyboard focus: the banner rests at the bottom, and
// at the top where the bottom would cover that control.

namespace {

using namespace ScreenWindows;

QRect inWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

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
