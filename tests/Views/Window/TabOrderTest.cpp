#include "Core/App/AppModel.h"
#include "Core/Editor/EditorModel.h"
#include "Views/ContentView.h"
#include "Views/SegmentedControl.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/ScreenWindows.h"
#include "support/Still.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QDialog>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

// Tab walked round every screen of the real windows, by real key presses, against where the
// controls stand: Tab follows the reading order. A screen reads as its regions in turn (the
// window's toolbar row first), each region top to bottom, and a row of controls left to right.
// A screen of columns side by side reads as a page of columns does: the left column to its end,
// then the next one (the Library: the list, then the editor; the Studio: its toolbar, then the
// inspector, the timeline and the sounds panel).

namespace {

using namespace ScreenWindows;

// Where a control stands on its page: its box in the window as it lies before any scroll area
// around it is scrolled (a walk scrolls them as it goes), and the region of the screen it is in.
struct Place {
    QPointer<QWidget> control;
    int region = 0;
    QRect box;
    QString name;
};

QRect unscrolledBox(QWidget* w)
{
    QPoint at;
    for (QWidget* x = w; !x->isWindow(); x = x->parentWidget()) {
        QWidget* parent = x->parentWidget();
        auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        // The page of a scroll area lies at minus its scroll offset in the viewport.
        if (!(area && area->viewport() == parent))
            at += x->pos();
    }
    return QRect(at, w->size());
}

bool inside(QWidget* w, const char* className)
{
    for (QWidget* up = w; up; up = up->parentWidget())
        if (up->inherits(className))
            return true;
    return false;
}

// The region of a screen a control is in, in reading order.
using Regions = std::function<int(QWidget*)>;

int windowRegions(QWidget* w) { return inside(w, "QToolBar") ? 0 : 1; }

int libraryRegions(QWidget* w)
{
    if (inside(w, "QToolBar"))
        return 0;
    return inside(w, "EditorView") ? 2 : 1;
}

int studioRegions(QWidget* w)
{
    int region = 0;
    for (const char* name : {"QToolBar", "StudioToolbar", "StudioInspector", "StudioTimeline", "StudioBrowser"}) {
        if (inside(w, name))
            return region;
        ++region;
    }
    return region;
}

// Whether b may come right after a: a later region; in one region, on the same row further
// right (one's middle within the other's height), or on a lower row.
bool follows(const Place& a, const Place& b)
{
    if (a.region != b.region)
        return a.region < b.region;
    const auto within = [](const QRect& box, int y) { return y >= box.top() && y <= box.bottom(); };
    if (within(a.box, b.box.center().y()) || within(b.box, a.box.center().y()))
        return a.box.left() < b.box.left();
    return a.box.top() < b.box.top();
}

QString describe(const Place& p)
{
    return QStringLiteral("%1 [region %2, %3,%4 %5x%6]")
        .arg(p.name)
        .arg(p.region)
        .arg(p.box.x())
        .arg(p.box.y())
        .arg(p.box.width())
        .arg(p.box.height());
}

// One round of Tab from the focus there is until a stop comes again; each stop's place, taken
// as the walk reaches it.
QList<Place> walkRound(QWidget& window, const Regions& regions, QStringList& failures, const QString& name)
{
    QList<Place> places;
    const auto reached = [&](QWidget* w) {
        places.append({w, regions(w), unscrolledBox(w), QString::fromStdString(FocusRings::nameOf(w))});
    };
    if (QWidget* start = QApplication::focusWidget(); start && start->window() == &window)
        reached(start);
    for (int n = 0; n < 200; ++n) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from && from->window() == &window ? from : &window, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != &window) {
            failures << QStringLiteral("%1: Tab %2 left the window").arg(name).arg(n + 1);
            break;
        }
        if (std::any_of(places.begin(), places.end(), [&](const Place& p) { return p.control == focus; }))
            break;
        reached(focus);
    }
    return places;
}

// The breaks of reading order in a round of Tab: every place a stop does not follow the one
// before. The round goes back to its start, so one break (the wrap to the first) is its end.
QStringList breaks(const QList<Place>& round, const QString& name)
{
    QStringList found;
    for (qsizetype i = 0; i < round.size(); ++i) {
        const Place& a = round[i];
        const Place& b = round[(i + 1) % round.size()];
        if (!follows(a, b))
            found << QStringLiteral("%1: %2 → %3").arg(name, describe(a), describe(b));
    }
    return found;
}

struct Case {
    const char* name;
    // Shows the screen; returns the window to walk.
    std::function<QWidget*(Windows&)> show;
    Regions regions;
    // A stop the round must have, so a round cut short fails.
    std::function<bool(QWidget*)> mustReach;
};

QWidget* libraryWithoutSound(Windows& s)
{
    s.f.model->setSection(AppSection::library);
    s.f.model->setSelection(std::nullopt);
    return s.window.get();
}

QWidget* studioEmpty(Windows& s)
{
    StudioModel& studio = s.f.model->studio();
    while (!studio.tracks().isEmpty())
        studio.removeTrack(studio.tracks().first().id);
    return screens[2].show(s);
}

const Case cases[] = {
    {"Library, a sound shown", screens[0].show, libraryRegions, screens[0].mustReach},
    {"Library, no sound shown", libraryWithoutSound, libraryRegions, [](QWidget* w) { return w->inherits("QListView"); }},
    {"Discover", screens[1].show, windowRegions, screens[1].mustReach},
    {"Studio", screens[2].show, studioRegions, screens[2].mustReach},
    {"Create with AI", screens[3].show, windowRegions, screens[3].mustReach},
    {"Settings", screens[4].show, windowRegions, screens[4].mustReach},
    {"Studio, empty", studioEmpty, studioRegions,
     [](QWidget* w) { return isA(w, "FCPButton") && inside(w, "StudioTimeline"); }},
};

} // namespace

// Catches a Tab order that leaves the screen's order: in the Library with a sound shown, Tab went
// from the section picker to Sign In, the list, the whole editor, and only then to the search
// field, Auto Folder and Add Files, and last to "Suggest a name" (rebuilt after the rest). Each
// screen of the main window and the settings window, walked from its first stop (the picker in
// the main window) in both window sizes, stops on its controls in reading order.
TEST(TabOrder, FollowsTheReadingOrderOfEveryScreen)
{
    Windows s;
    ASSERT_TRUE(Windows::open(*s.window));
    const EditorModel& editor = s.f.model->editor();
    // The sound's analysis and the name suggested for it, which rebuild parts of the editor.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !editor.analysis().isLoading() && !editor.isListening() && !editor.isThinking(); }, 60000));
    QStringList failures;
    for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
        s.window->resize(size);
        s.f.model->setSelection(s.f.library->items().first().id);
        if (s.f.model->studio().tracks().isEmpty())
            s.f.model->addToStudio(s.f.library->items().first(), 0.0, 0, std::nullopt, EffectSettings());
        for (const Case& c : cases) {
            const QString name = QStringLiteral("%1 at %2×%3").arg(QLatin1String(c.name)).arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            QWidget* window = c.show(s);
            ASSERT_TRUE(window) << c.name << " did not show";
            ASSERT_TRUE(Windows::open(*window));
            ASSERT_TRUE(waitUntilStill(*window));
            if (window == s.window.get())
                s.window->content()->sectionPicker()->setFocus(Qt::TabFocusReason);
            const QList<Place> round = walkRound(*window, c.regions, failures, name);
            EXPECT_GT(round.size(), 3);
            QStringList stops;
            for (const Place& p : round)
                stops << describe(p);
            EXPECT_TRUE(std::any_of(round.begin(), round.end(), [&](const Place& p) { return p.control && c.mustReach(p.control); }))
                << "the walk never reached the stop it must have:\n" << stops.join(u'\n').toStdString();
            const QStringList found = breaks(round, name);
            // The one break allowed is the wrap from the last stop back to the first.
            if (found.size() > 1)
                failures << found;
            if (window == s.window.get() && !round.isEmpty()) {
                EXPECT_EQ(round.first().control, s.window->content()->sectionPicker()) << "the walk starts on the picker";
            }
        }
        s.settings.reset();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " breaks:\n" << failures.join(u'\n').toStdString();
}

// Catches a sheet whose Tab order leaves its reading order: Tab goes round the Sign In sheet (its
// first page and the one with the e-mail fields) and "Set Up Google Sign-In" in reading order.
TEST(TabOrder, FollowsTheReadingOrderOfTheSheets)
{
    struct SheetCase {
        const char* name;
        ContentView::Sheet sheet;
        std::function<void(AppModel&, bool)> show;
        const char* press; // a button pressed first, to the page walked
    };
    const SheetCase sheets[] = {
        {"Sign In", ContentView::Sheet::login, [](AppModel& m, bool on) { m.setShowingLogin(on); }, nullptr},
        {"Sign In with e-mail", ContentView::Sheet::login, [](AppModel& m, bool on) { m.setShowingLogin(on); }, "withEmail"},
        {"Set Up Google Sign-In", ContentView::Sheet::googleSetup,
         [](AppModel& m, bool on) { m.setShowingGoogleSetup(on); }, nullptr},
    };
    Windows s;
    ASSERT_TRUE(Windows::open(*s.window));
    QStringList failures;
    for (const SheetCase& c : sheets) {
        SCOPED_TRACE(c.name);
        c.show(*s.f.model, true);
        QDialog* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = s.window->content()->sheet(c.sheet)) && sheet->isActiveWindow(); }, 60000));
        if (c.press) {
            auto* button = sheet->findChild<QAbstractButton*>(QLatin1String(c.press));
            ASSERT_TRUE(button);
            button->click();
        }
        ASSERT_TRUE(waitUntilStill(*sheet));
        const QList<Place> round = walkRound(*sheet, windowRegions, failures, QLatin1String(c.name));
        EXPECT_GE(round.size(), 2);
        const QStringList found = breaks(round, QLatin1String(c.name));
        if (found.size() > 1)
            failures << found;
        c.show(*s.f.model, false);
        ASSERT_TRUE(waitUntil([&] { return !s.window->content()->sheet(c.sheet); }, 60000));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " breaks:\n" << failures.join(u'\n').toStdString();
}
