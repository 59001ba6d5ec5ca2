#include "Views/FocusRules.h"
#include "Views/KeyMonitor.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What a key press in the settings could change.
struct SettingsState {
    QString theme;
    bool shortOnly = false;
    bool hideCredit = false;
    bool alsoEditor = false;
    std::optional<QString> saveFolder;
    bool menuOpen = false;
    bool operator==(const SettingsState&) const = default;
};

SettingsState stateOf(AppModel& model)
{
    return {ThemeStore::shared().themeID(), model.shortOnlyByDefault(), model.hideCreditSounds(), model.alsoFinalCut(),
            model.saveFolderPath(), QApplication::activePopupWidget() != nullptr};
}

// Catches the settings window opening on the first swatch, where Return or Space chose Aurora in
// place of the user's theme: it opens on the chosen theme's swatch, and the key changes nothing.
TEST(SettingsKeys, OpensOnTheChosenThemeWhereReturnAndSpaceChangeNothing)
{
    LibraryFixture::Model f;
    ReturnKey::install(); // as the program does
    const QString before = ThemeStore::shared().themeID();
    const struct {
        QString theme;
        Qt::Key key;
    } cases[] = {{AppTheme::ocean().id, Qt::Key_Space},
                 {AppTheme::ocean().id, Qt::Key_Return},
                 {AppTheme::aurora().id, Qt::Key_Space},
                 {AppTheme::graphite().id, Qt::Key_Return}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.toStdString() + (c.key == Qt::Key_Space ? " Space" : " Return"));
        ThemeStore::shared().setThemeID(c.theme);
        SettingsWindow window(ThemeStore::shared(), *f.model);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* focus = dynamic_cast<SettingsView::Swatch*>(QApplication::focusWidget());
        ASSERT_TRUE(focus) << "the window opens with the focus off the swatches";
        EXPECT_EQ(focus->theme().id, c.theme);
        const SettingsState state = stateOf(*f.model);
        QTest::keyClick(focus, c.key);
        EXPECT_EQ(stateOf(*f.model), state);
    }
    ThemeStore::shared().setThemeID(before);
}

// Catches Space pressing a control of the settings (a swatch choosing its theme, a switch
// flipping, the save menu opening): Space presses no control there, Return still does.
TEST(SettingsKeys, SpacePressesNoControl)
{
    LibraryFixture::Model f;
    ReturnKey::install();
    const QString before = ThemeStore::shared().themeID();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SettingsView(ThemeStore::shared(), *f.model, f.workspace,
                                  []() -> std::optional<QString> { return std::nullopt; }, &window);
    layout->addWidget(view);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int pressed = 0;
    for (QAbstractButton* control : window.findChildren<QAbstractButton*>()) {
        if (!control->isVisible() || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus))
            continue;
        SCOPED_TRACE(QStringLiteral("%1 %2%3")
                         .arg(QLatin1String(control->metaObject()->className()), control->text(), control->toolTip())
                         .toStdString());
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        const SettingsState state = stateOf(*f.model);
        QTest::keyClick(control, Qt::Key_Space);
        EXPECT_EQ(stateOf(*f.model), state);
        EXPECT_FALSE(control->isDown());
        EXPECT_TRUE(f.workspace.revealed.empty());
        ++pressed;
    }
    EXPECT_GE(pressed, 6 + 4) << "the swatches, the switches, the menu and the file manager's button";
    // Return still presses: the second swatch chooses its theme.
    SettingsView::Swatch* second = view->swatches().at(1);
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(ThemeStore::shared().themeID(), second->theme().id);
    ThemeStore::shared().setThemeID(before);
}

// A window with a button above a scrolling column of buttons.
struct Column {
    QWidget window;
    QPushButton* outside = nullptr;
    QScrollArea* area = nullptr;
    QWidget* page = nullptr;
    QList<QPushButton*> buttons;

    explicit Column(int count = 30)
    {
        FocusRules::install();
        auto* layout = new QVBoxLayout(&window);
        outside = new QPushButton(QStringLiteral("Outside"), &window);
        layout->addWidget(outside);
        area = new QScrollArea(&window);
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidgetResizable(true);
        area->setFixedHeight(200);
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        for (int i = 0; i < count; ++i) {
            auto* b = new QPushButton(QString::number(i), page);
            b->setFixedHeight(40);
            b->setFocusPolicy(Qt::StrongFocus);
            column->addWidget(b);
            buttons << b;
        }
        area->setWidget(page);
        layout->addWidget(area);
        window.resize(300, 300);
        window.show();
        window.activateWindow();
    }
    bool open() { return QTest::qWaitForWindowActive(&window); }
    int scrolled() const { return area->verticalScrollBar()->value(); }
    bool inSight(QWidget* w) const
    {
        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(r);
    }
};

// Catches a control reached by the keyboard from outside a scrolled page staying out of sight
// (Tab from the toolbar into Discover scrolled down): keyboard focus scrolls it into view, a
// click's focus scrolls nothing.
TEST(FocusRulesScroll, KeyboardFocusIsScrolledIntoViewAClickIsNot)
{
    const struct {
        const char* what;
        Qt::FocusReason reason;
        bool scrolls;
    } cases[] = {{"Tab", Qt::TabFocusReason, true},
                 {"Shift+Tab", Qt::BacktabFocusReason, true},
                 {"shortcut", Qt::ShortcutFocusReason, true},
                 {"click", Qt::MouseFocusReason, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Column s;
        ASSERT_TRUE(s.open());
        s.area->verticalScrollBar()->setValue(s.area->verticalScrollBar()->maximum());
        s.outside->setFocus(Qt::OtherFocusReason);
        const int bottom = s.scrolled();
        ASSERT_FALSE(s.inSight(s.buttons[0]));
        s.buttons[0]->setFocus(c.reason);
        EXPECT_EQ(s.inSight(s.buttons[0]), c.scrolls);
        EXPECT_EQ(s.scrolled() != bottom, c.scrolls);
    }
    // And by a real Tab from the control above the page.
    Column s;
    ASSERT_TRUE(s.open());
    s.area->verticalScrollBar()->setValue(s.area->verticalScrollBar()->maximum());
    s.outside->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(s.outside, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), s.buttons[0]);
    EXPECT_TRUE(s.inSight(s.buttons[0]));
}

// Catches the focus jumping on when the pressed control is disabled while its work runs (the
// editor's Save went to the name field and scrolled the page to the top): the focus is nowhere
// meanwhile, the page stays, and the control gets the focus back when enabled, unless the user
// moved it meanwhile; Tab and Shift+Tab meanwhile go on from the control's place.
TEST(FocusRulesDisabled, TheFocusComesBackWhenEnabledUnlessMoved)
{
    const struct {
        const char* what;
        int key;        // pressed while disabled; 0: none
        int clicked;    // clicked while disabled; -1: none
        int focusAfter; // after the control is enabled again
    } cases[] = {{"nothing meanwhile", 0, -1, 10},
                 {"Tab meanwhile", Qt::Key_Tab, -1, 11},
                 {"Shift+Tab meanwhile", Qt::Key_Backtab, -1, 9},
                 {"a click meanwhile", 0, 12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Column s;
        ASSERT_TRUE(s.open());
        QPushButton* pressed = s.buttons[10];
        pressed->setFocus(Qt::TabFocusReason);
        const int at = s.scrolled();
        pressed->setEnabled(false);
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(s.scrolled(), at) << "the page moved";
        if (c.key)
            QTest::keyClick(&s.window, Qt::Key(c.key));
        if (c.clicked >= 0)
            QTest::mouseClick(s.buttons[c.clicked], Qt::LeftButton);
        pressed->setEnabled(true);
        EXPECT_EQ(QApplication::focusWidget(), s.buttons[c.focusAfter]);
    }
}

// Catches the focus leaving a control that its screen rebuilds (a chip row made anew on each
// choice): it goes to the new control with the same key once shown, or to none when the new one
// has another key.
TEST(FocusRulesRebuilt, TheFocusGoesToTheRebuiltControlWithTheSameKey)
{
    for (bool sameKey : {true, false}) {
        SCOPED_TRACE(sameKey ? "same key" : "other key");
        Column s(4);
        ASSERT_TRUE(s.open());
        for (int i = 0; i < 4; ++i)
            FocusRules::setKey(s.buttons[i], QStringLiteral("row:%1").arg(i));
        s.buttons[1]->setFocus(Qt::TabFocusReason);
        // Rebuilt as the screens do: the old ones hidden and deleted later, new ones added.
        for (QPushButton* old : s.buttons) {
            old->hide();
            old->deleteLater();
        }
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        QList<QPushButton*> rebuilt;
        for (int i = 0; i < 4; ++i) {
            auto* b = new QPushButton(QString::number(i), s.page);
            FocusRules::setKey(b, QStringLiteral("row:%1").arg(sameKey ? i : i + 10));
            s.page->layout()->addWidget(b);
            rebuilt << b;
        }
        QTest::qWait(1); // the layout shows them
        ASSERT_TRUE(rebuilt[1]->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), sameKey ? rebuilt[1] : nullptr);
    }
}

} // namespace
