#include "DiscoverFakes.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/KeyMonitor.h"
#include "support/Still.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Discover under a control of the window above it (the toolbar's Sign In), as in the program.
struct Window {
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    QWidget window;
    QPushButton* signIn = nullptr;
    DiscoverView* view = nullptr;

    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        signIn = new QPushButton(QStringLiteral("Sign In"), &window);
        layout->addWidget(signIn);
        view = new DiscoverView(servicesFor(fakes), &window);
        layout->addWidget(view);
        window.resize(1000, 560);
        window.show();
        window.activateWindow();
    }
    QScrollArea* page() const { return view->findChild<QScrollArea*>(); }
    bool inSight(QWidget* w) const
    {
        QScrollArea* area = page();
        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(r);
    }
};

// Catches Tab from Sign In focusing the search field (home) or the back button (results) while
// the page is scrolled down and they lie above the visible area, so that typed text was unseen:
// the control the focus reaches is scrolled into view.
TEST(DiscoverFocus, TabFromAboveTheScrolledPageShowsTheFocus)
{
    for (bool results : {false, true}) {
        SCOPED_TRACE(results ? "results" : "home");
        Window w;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        if (results) {
            w.fakes->localResults = sounds(40, "s");
            w.view->searchField()->setFocus();
            QTest::keyClicks(w.view->searchField(), QStringLiteral("door"));
            QTest::keyClick(w.view->searchField(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.view->resultsList() && !w.view->flow().isSearching(); }, 60000));
        }
        ASSERT_TRUE(waitUntilStill(w.window));
        QScrollBar* bar = w.page()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 200) << "the page must scroll";
        bar->setValue(bar->maximum());
        w.signIn->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(w.signIn, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        if (results)
            EXPECT_EQ(focus->toolTip(), QStringLiteral("Back to Discover"));
        else
            EXPECT_EQ(focus, w.view->searchField());
        EXPECT_TRUE(w.inSight(focus)) << "the focus is above the visible area";
    }
}

// Catches Return on a result's button losing the focus when the list is rebuilt (it went to the
// next control, or nowhere): the focus stays with the same sound's button, and the ticked sound's
// tick keeps it too.
TEST(DiscoverFocus, ARebuiltRowKeepsTheFocusOnItsButton)
{
    Window w;
    ReturnKey::install();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.fakes->localResults = sounds(12, "s");
    w.view->searchField()->setFocus();
    QTest::keyClicks(w.view->searchField(), QStringLiteral("door"));
    QTest::keyClick(w.view->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.view->resultsList() && !w.view->flow().isSearching(); }, 60000));
    ASSERT_TRUE(waitUntilStill(w.window));
    for (const char* name : {"tick", "tick"}) { // ticked, then unticked
        QWidget* row = w.view->resultsList()->findChild<QWidget*>(QStringLiteral("s5"));
        ASSERT_TRUE(row);
        auto* tick = row->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(tick);
        tick->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tick, Qt::Key_Return);
        ASSERT_TRUE(waitUntilStill(w.window));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "the focus is nowhere";
        EXPECT_EQ(focus->objectName(), QStringLiteral("tick"));
        EXPECT_EQ(focus->parentWidget()->objectName(), QStringLiteral("s5"));
        EXPECT_TRUE(w.inSight(focus));
    }
}

} // namespace
