// The Studio worked by keys alone, through its window: the sounds lists' arrows, Return, Insert,
// + and the Menu key; a region selected, moved and trimmed through the inspector's fields; the
// Tab stops and their rings.
#include "StudioScreenFixture.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Window/FocusRings.h"
#include "support/Still.h"

#include <QAbstractScrollArea>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The Studio alone in its active window, with the focus nowhere.
struct KeyScreen : Screen {
    KeyScreen()
    {
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(waitPastTimers(300)); // the screen drops the focus its fields may take when it opens
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
    }
    QWindow* window() const { return view->windowHandle(); }
    void key(int code, Qt::KeyboardModifiers modifiers = {}) const { QTest::keyClick(window(), Qt::Key(code), modifiers); }
    // Presses Tab (or Shift+Tab) through the window until target has the focus; false when it never comes.
    bool tabTo(QWidget* target, bool backwards = false) const
    {
        for (int n = 0; n < 80 && QApplication::focusWidget() != target; ++n)
            key(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        return QApplication::focusWidget() == target;
    }
    void type(const QString& text) const
    {
        for (QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
};

QString nameOf(const StudioModel& m, const std::optional<QUuid>& id)
{
    const auto clip = id ? m.clip(*id) : std::nullopt;
    return clip ? clip->name : QStringLiteral("(none)");
}

} // namespace

// Catches a sounds list that the keys left alone (Down, Return, Menu, Insert and + added no
// region, no row showed as chosen) and Studio keys that took the list's own (Home sent the
// playhead to the start): with the list focused, each key moves the chosen row or adds it.
TEST(StudioKeyboard, TheSoundsListChoosesAddsAndListensByKeys)
{
    KeyScreen s;
    StudioModel& m = s.services.model;
    StudioBrowser* browser = s.view->browser();
    browser->setTab(0);
    SoundRowList* list = browser->list();
    m.seek(3.0);
    ASSERT_TRUE(s.tabTo(list)) << "the list is never reached by Tab";
    EXPECT_EQ(list->currentRow(), 0) << "Tab into the list chooses its first row";

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int row;       // the chosen row after the key
        QString added; // the sound added at the playhead, none when empty
    };
    const Case cases[] = {
        {Qt::Key_Down, {}, 1, {}},
        {Qt::Key_Down, {}, 2, {}},
        {Qt::Key_Up, {}, 1, {}},
        {Qt::Key_End, {}, 3, {}},
        {Qt::Key_Home, {}, 0, {}},
        {Qt::Key_PageDown, {}, 3, {}},
        {Qt::Key_PageUp, {}, 0, {}},
        {Qt::Key_Down, {}, 1, {}},
        {Qt::Key_Return, {}, 1, QStringLiteral("Whoosh fast")},
        {Qt::Key_Enter, Qt::KeypadModifier, 1, QStringLiteral("Whoosh fast")},
        {Qt::Key_Down, {}, 2, {}},
        {Qt::Key_Insert, {}, 2, QStringLiteral("Rain on a window")},
        {Qt::Key_Plus, Qt::ShiftModifier, 2, QStringLiteral("Rain on a window")},
    };
    for (const Case& c : cases) {
        const qsizetype before = s.services.added.size();
        s.key(c.key, c.modifiers);
        const QString what = QKeySequence(c.key).toString();
        EXPECT_EQ(list->currentRow(), c.row) << what.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), list) << what.toStdString();
        EXPECT_DOUBLE_EQ(m.playhead(), 3.0) << what.toStdString() << " moved the playhead";
        if (c.added.isEmpty()) {
            EXPECT_EQ(s.services.added.size(), before) << what.toStdString();
        } else {
            ASSERT_EQ(s.services.added.size(), before + 1) << what.toStdString() << " added nothing";
            EXPECT_EQ(s.services.added.last().item.name, c.added);
            EXPECT_EQ(s.services.added.last().at, std::optional<double>(3.0));
        }
    }

    // The Menu key and Shift+F10 open the chosen row's menu, whose Listen plays that sound.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}, std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        s.key(key, modifiers);
        QMenu* menu = list->rowMenu();
        ASSERT_TRUE(menu && menu->isVisible()) << "no menu for " << key;
        QStringList titles;
        for (QAction* a : menu->actions())
            titles << a->text();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Listen"), QStringLiteral("Add to the Timeline")}));
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->rowMenu(); }));
    }
    QStringList listened;
    QObject::connect(&s.services.preview, &OnlinePreviewer::loadingIDChanged, list,
                     [&] { listened << s.services.preview.loadingID().value_or(QString()); });
    s.key(Qt::Key_Menu);
    ASSERT_TRUE(list->rowMenu());
    QTest::keyClick(list->rowMenu(), Qt::Key_Down);
    QTest::keyClick(list->rowMenu(), Qt::Key_Return);
    EXPECT_TRUE(listened.contains(list->rows()[2].id)) << "Listen played nothing";
    s.services.preview.stop();

    // A click on a row's body chooses it too.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->viewport()->width() / 2, SoundRowList::rowHeight / 2));
    EXPECT_EQ(list->currentRow(), 0);
}

// Catches the Discover tab worked only by the pointer (its search field took no Tab, its list no
// keys, its "Show more" only a click): Tab into the field, a search typed and sent with Return,
// then Down and Return add the chosen result, and Down past the last row shows more.
TEST(StudioKeyboard, TheDiscoverTabSearchesAddsAndShowsMoreByKeys)
{
    KeyScreen s;
    s.services.offline = [](const QString&) {
        QList<OnlineSound> found;
        for (int i = 0; i < StudioDiscover::pageStep + 5; ++i) {
            OnlineSound sound;
            sound.id = QStringLiteral("rain-%1").arg(i);
            sound.title = i == 1 ? QStringLiteral("Heavy rain") : QStringLiteral("Rain %1").arg(i);
            sound.duration = 4;
            found.append(sound);
        }
        return found;
    };
    StudioBrowser* browser = s.view->browser();
    browser->setTab(1);
    StudioDiscover* discover = browser->discover();
    ASSERT_TRUE(discover);
    ASSERT_TRUE(s.tabTo(discover->field())) << "the search field is never reached by Tab";
    const FocusRings::Ring ring = FocusRings::ringOf(*s.view, discover->field());
    EXPECT_TRUE(ring.meetsThreeToOne()) << ring.describe();
    s.type(QStringLiteral("rain"));
    s.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return discover->list()->rows().size() == StudioDiscover::pageStep; }));
    ASSERT_TRUE(s.tabTo(discover->list()));
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    ASSERT_EQ(s.services.addedOnline.size(), 1);
    EXPECT_EQ(s.services.addedOnline.last().title, QStringLiteral("Heavy rain"));
    // The add runs on; the tab goes only once it has ended, so nothing is left waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return discover->busy().isEmpty(); }, 60000));

    s.key(Qt::Key_End);
    EXPECT_EQ(discover->list()->currentRow(), StudioDiscover::pageStep - 1);
    s.key(Qt::Key_Down);
    EXPECT_EQ(discover->list()->rows().size(), StudioDiscover::pageStep + 5) << "Down past the last row showed no more";
    EXPECT_EQ(discover->list()->currentRow(), StudioDiscover::pageStep);
    browser->setTab(0);
}

// Catches regions that only the pointer could choose, move or trim (the timing fields took no
// Tab, one region of several could not be selected): Up and Down select the region before or
// after, Tab reaches Starts, Source in and Source out, typing and Return move and trim it (the
// field keeps the focus, so Tab walks on), Escape ends the editing keeping what was typed and
// gives the keys back to the Studio, and Ctrl+Z takes it back.
TEST(StudioKeyboard, ARegionIsSelectedMovedAndTrimmedByKeys)
{
    KeyScreen s;
    StudioModel& m = s.services.model;
    StudioInspector* inspector = s.view->inspector();
    StudioTimeline* timeline = s.view->timeline();
    m.setSelected(std::nullopt);

    // The regions in timeline order: Camera shutter 0.0, Door creak 0.2, Glass break 0.8, ...
    struct Step {
        int key;
        const char* selected;
    };
    const Step nowhere[] = {{Qt::Key_Down, "Camera shutter"}, {Qt::Key_Down, "Door creak"}, {Qt::Key_Down, "Glass break"},
                            {Qt::Key_Up, "Door creak"},       {Qt::Key_Up, "Camera shutter"}, {Qt::Key_Up, "Camera shutter"}};
    for (const Step& step : nowhere) {
        s.key(step.key);
        EXPECT_EQ(nameOf(m, m.selected()), QString::fromLatin1(step.selected)) << "with the focus nowhere";
    }
    // On the focused timeline as well, where the other keys of the screen act too.
    ASSERT_TRUE(s.tabTo(timeline)) << "the timeline is never reached by Tab";
    s.key(Qt::Key_Down);
    EXPECT_EQ(nameOf(m, m.selected()), QStringLiteral("Door creak"));
    EXPECT_EQ(m.selection().size(), 1);
    EXPECT_EQ(inspector->nameField()->text(), QStringLiteral("Door creak"));
    // The Menu key opens the selected region's menu.
    QStringList menu;
    QTimer::singleShot(0, [&menu] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : popup->actions())
                menu << a->text();
            popup->close();
        }
    });
    s.key(Qt::Key_Menu);
    EXPECT_TRUE(menu.contains(QStringLiteral("Split Here"))) << "the Menu key opened " << menu.join(u',').toStdString();
    QApplication::setActiveWindow(s.view.get()); // the offscreen platform leaves the menu's activation behind
    EXPECT_EQ(QApplication::focusWidget(), timeline) << FocusRings::nameOf(QApplication::focusWidget());
    const double playhead = m.playhead();
    s.key(Qt::Key_Right);
    EXPECT_NEAR(m.playhead(), playhead + 0.1, 1e-9) << "Right on the timeline moves the playhead";
    const QUuid door = *m.selected();

    const QLocale locale;
    const auto number = [&](double v) { return locale.toString(v, 'f', 2); };
    ASSERT_TRUE(s.tabTo(inspector->startsField(), true)) << "Starts is never reached by Shift+Tab";
    s.type(number(1.5));
    s.key(Qt::Key_Return);
    EXPECT_NEAR(m.clip(door)->offset, 1.5, 1e-9) << "Return did not move the region";
    EXPECT_EQ(QApplication::focusWidget(), inspector->startsField());
    s.key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), inspector->sourceInField()) << "Tab from Starts goes to Source in";
    s.type(number(0.25));
    s.key(Qt::Key_Return);
    EXPECT_NEAR(m.clip(door)->srcStart, 0.25, 1e-9) << "Return did not trim the start";
    s.key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), inspector->sourceOutField());
    s.type(number(1.75));
    s.key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), s.view.get()) << "Escape ends the editing, the Studio takes the keys";
    EXPECT_NEAR(m.clip(door)->srcEnd, 1.75, 1e-9) << "Escape lost what was typed";
    EXPECT_NEAR(m.clip(door)->offset, 1.5, 1e-9);
    s.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(m.clip(door)->srcEnd, 2.1, 1e-9) << "Ctrl+Z did not take the trim back";
}

// Catches the inspector's scroller as a Tab stop that shows nothing, and new stops without a
// ring: a Tab walk through the Studio stops at no scroller, and the timeline, the timing fields
// and the sounds list each show the ring at 3:1 in light and dark.
TEST(StudioKeyboard, TabStopsAreControlsWithRings)
{
    for (bool dark : {false, true}) {
        useAppearance(dark);
        KeyScreen s;
        StudioInspector* inspector = s.view->inspector();
        QSet<QWidget*> reached;
        for (int n = 0; n < 60; ++n) {
            s.key(Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            reached.insert(focus);
            auto* area = qobject_cast<QAbstractScrollArea*>(focus);
            EXPECT_TRUE(!area || qobject_cast<SoundRowList*>(focus)) << "Tab stopped at " << FocusRings::nameOf(focus);
        }
        QWidget* const wanted[] = {s.view->timeline(), inspector->startsField(), inspector->sourceInField(),
                                   inspector->sourceOutField(), s.view->browser()->list()};
        for (QWidget* w : wanted) {
            ASSERT_TRUE(reached.contains(w)) << FocusRings::nameOf(w) << " is never reached by Tab";
            ASSERT_TRUE(s.tabTo(w));
            const FocusRings::Ring ring = FocusRings::ringOf(*s.view, w);
            EXPECT_TRUE(ring.meetsThreeToOne()) << (dark ? "dark: " : "light: ") << FocusRings::nameOf(w) << ": " << ring.describe();
        }
    }
    useAppearance(false);
}

// Catches a region list order that skips or repeats regions: timeline order by start, then
// track, from the first without a selection, standing still at the ends.
TEST(StudioKeyboard, AdjacentRegionFollowsTimelineOrder)
{
    FakeStudioServices services;
    StudioModel& m = services.model;
    EXPECT_EQ(StudioMath::adjacentRegion(m, std::nullopt, 1), std::nullopt);
    m.addTrack();
    m.addTrack();
    const auto a = makeClip(QStringLiteral("a"), 2.0, 1);
    const auto b = makeClip(QStringLiteral("b"), 0.5, 1);
    const auto c = makeClip(QStringLiteral("c"), 2.0, 1); // starts with a, one track lower
    m.appendClip(0, a);
    m.appendClip(0, b);
    m.appendClip(1, c);
    struct Case {
        std::optional<QUuid> from;
        int step;
        QUuid expected;
    };
    const Case cases[] = {
        {std::nullopt, 1, b.id}, {std::nullopt, -1, c.id}, {b.id, 1, a.id}, {a.id, 1, c.id},
        {c.id, 1, c.id},         {a.id, -1, b.id},          {b.id, -1, b.id}, {QUuid::createUuid(), 1, b.id},
    };
    for (const Case& k : cases)
        EXPECT_EQ(StudioMath::adjacentRegion(m, k.from, k.step), std::optional<QUuid>(k.expected))
            << nameOf(m, k.from).toStdString() << " " << k.step;
}

namespace {

// The titles of the menu open now, after which keys move to the item titled `pick` and Return
// chooses it (Escape closes the menu when no item has that title).
void chooseInMenu(QStringList& titles, const QString& pick)
{
    QTimer::singleShot(0, [&titles, pick] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            titles << a->text();
        if (!titles.contains(pick))
            return QTest::keyClick(menu, Qt::Key_Escape);
        for (int n = 0; n < 12 && !(menu->activeAction() && menu->activeAction()->text() == pick); ++n)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

} // namespace

// Catches a track header worked only by the pointer (its name, M, S, volume, colour strip, delete
// button and menu): on the focused timeline Alt+Up/Down choose a track, Return opens its menu with
// the header's actions, Alt+Left/Right set its volume, the colour picker takes arrows and Return,
// and the deletion is taken back by Ctrl+Z.
TEST(StudioKeyboard, ATrackHeaderIsWorkedByKeys)
{
    KeyScreen s;
    StudioModel& m = s.services.model;
    StudioTimeline* timeline = s.view->timeline();
    m.setSelected(std::nullopt);
    ASSERT_TRUE(s.tabTo(timeline)) << "the timeline is never reached by Tab";
    const QUuid effects = m.tracks()[1].id;
    const auto track = [&]() -> StudioModel::Track {
        for (const StudioModel::Track& t : m.tracks())
            if (t.id == effects)
                return t;
        return {};
    };
    const QStringList keysMenu{QStringLiteral("Rename\u2026"), QStringLiteral("Mute"), QStringLiteral("Solo"), QString(),
                               QStringLiteral("Change Colour\u2026"), QStringLiteral("Delete Track")};
    const int colour = track().colorIndex;

    struct Step {
        const char* what;
        std::function<void()> keys;
        std::function<bool()> done;
    };
    QStringList titles;
    const Step steps[] = {
        {"Alt+Up, Alt+Up, Alt+Down choose the second track and rename it",
         [&] {
             s.key(Qt::Key_Up, Qt::AltModifier);
             s.key(Qt::Key_Up, Qt::AltModifier);
             s.key(Qt::Key_Down, Qt::AltModifier);
             chooseInMenu(titles, QStringLiteral("Rename\u2026"));
             s.key(Qt::Key_Return);
             QApplication::setActiveWindow(s.view.get()); // the offscreen platform leaves the menu's activation behind
             EXPECT_EQ(titles, keysMenu);
             EXPECT_EQ(QApplication::focusWidget(), timeline->nameEditor()) << "the name editor has no focus";
             s.type(QStringLiteral("Foley"));
             s.key(Qt::Key_Return);
         },
         [&] { return track().name == QStringLiteral("Foley") && QApplication::focusWidget() == timeline; }},
        {"Mute", [&] { chooseInMenu(titles, QStringLiteral("Mute")); s.key(Qt::Key_Return); },
         [&] { return track().muted && !track().solo; }},
        {"Solo", [&] { chooseInMenu(titles, QStringLiteral("Solo")); s.key(Qt::Key_Return); },
         [&] { return track().muted && track().solo; }},
        {"Unmute", [&] { chooseInMenu(titles, QStringLiteral("Unmute")); s.key(Qt::Key_Return); },
         [&] { return !track().muted && track().solo; }},
        {"Alt+Left twice",
         [&] {
             s.key(Qt::Key_Left, Qt::AltModifier);
             s.key(Qt::Key_Left, Qt::AltModifier);
         },
         [&] { return std::abs(track().volume - 0.9) < 1e-9; }},
        {"Alt+Right four times, past the top",
         [&] {
             m.setTrack(effects, [](StudioModel::Track& t) { t.volume = 1.45; });
             for (int n = 0; n < 4; ++n)
                 s.key(Qt::Key_Right, Qt::AltModifier);
         },
         [&] { return std::abs(track().volume - 1.5) < 1e-9; }},
        {"Change Colour, Right, Right, Left, Return",
         [&] {
             chooseInMenu(titles, QStringLiteral("Change Colour\u2026"));
             s.key(Qt::Key_Return);
             EXPECT_TRUE(QApplication::activePopupWidget()) << "no colour picker";
             for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Return})
                 s.key(key);
         },
         [&] { return track().colorIndex == (colour + 1) % 6 && !QApplication::activePopupWidget(); }},
        {"Change Colour, Right, Escape",
         [&] {
             chooseInMenu(titles, QStringLiteral("Change Colour\u2026"));
             s.key(Qt::Key_Return);
             s.key(Qt::Key_Right);
             s.key(Qt::Key_Escape);
         },
         [&] { return track().colorIndex == (colour + 1) % 6 && !QApplication::activePopupWidget(); }},
        {"Delete Track", [&] { chooseInMenu(titles, QStringLiteral("Delete Track")); s.key(Qt::Key_Return); },
         [&] { return m.tracks().size() == 2 && track().id.isNull(); }},
        {"Ctrl+Z brings the track back",
         [&] { s.key(Qt::Key_Z, Qt::ControlModifier); },
         [&] { return m.tracks().size() == 3 && track().name == QStringLiteral("Foley"); }},
        {"Ctrl+Z again takes the colour back",
         [&] { s.key(Qt::Key_Z, Qt::ControlModifier); },
         [&] { return track().colorIndex == colour; }},
    };
    for (const Step& step : steps) {
        titles.clear();
        step.keys();
        QApplication::setActiveWindow(s.view.get()); // the offscreen platform leaves a popup's activation behind
        EXPECT_TRUE(QTest::qWaitFor(step.done, 1000)) << step.what;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    EXPECT_EQ(QApplication::focusWidget(), timeline) << FocusRings::nameOf(QApplication::focusWidget());

    // The pointer's menu keeps the header's own two items.
    titles.clear();
    chooseInMenu(titles, QString());
    const QRectF strip = timeline->headerPiece(1, &TimelineGeometry::HeaderLayout::name);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, strip.center().toPoint(), timeline->mapToGlobal(strip.center().toPoint()));
    QApplication::sendEvent(timeline, &menuEvent);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Change Colour\u2026"), QStringLiteral("Delete Track")}));
}
