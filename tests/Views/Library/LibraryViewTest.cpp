#include "Core/Delivery/DragStaging.h"
#include "Views/DragSource.h"
#include "Views/HeldPointer.h"
#include "Views/Library/LibraryView.h"
#include "Views/Style/GlassChip.h"
#include "Views/ViewKit.h"
#include "Views/Window/LibraryFixture.h"
#include "Platform/AppPaths.h"
#include "support/PoolGate.h"
#include "support/Still.h"

#include <QApplication>
#include <QDirIterator>
#include <QDrag>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

using LibraryFixture::Sound;

// A language model that answers related words when asked, as many times as it is asked.
struct FakeRelated {
    bool available = true;
    int asked = 0;
    int answered = 0;
    QStringList answer;
    // Answers that take 200 ms of real time, to test answers that arrive late.
    bool hold = false;

    LibraryView::Hooks hooks(Clock* clock)
    {
        LibraryView::Hooks h;
        h.clock = clock;
        h.makeEditor = [](QWidget* parent) { return new QWidget(parent); };
        h.modelAvailable = [this]() -> QCoro::Task<bool> { co_return available; };
        h.relatedWords = [this](QString) -> QCoro::Task<std::optional<QStringList>> {
            ++asked;
            if (hold) {
                auto later = QCoro::sleepFor(std::chrono::milliseconds(200));
                co_await later;
            }
            ++answered;
            co_return std::optional<QStringList>(answer);
        };
        return h;
    }
};

QList<Sound> sounds()
{
    using LibraryFixture::sound;
    return {sound(QStringLiteral("Door slam"), 1.2, {QStringLiteral("door"), QStringLiteral("impact")}),
            sound(QStringLiteral("Wind gust"), 12.34,
                  {QStringLiteral("free"), QStringLiteral("whoosh"), QStringLiteral("sfx"), QStringLiteral("air"),
                   QStringLiteral("fast")}),
            sound(QStringLiteral("Rain on roof"), 3, {QStringLiteral("rain"), QStringLiteral("storm")}),
            sound(QStringLiteral("Coin"), 0.4, {QStringLiteral("ai"), QStringLiteral("music")})};
}

TEST(LibraryViewText, SubtitleShowsDurationAndTwoTellingTags)
{
    SoundItem wind;
    wind.duration = 12.34;
    wind.tags = {"free", "whoosh", "sfx", "air", "fast"};
    EXPECT_EQ(LibraryView::subtitle(wind), QStringLiteral("12.3 s · whoosh, air"));
    SoundItem quiet;
    quiet.duration = 0.4;
    quiet.tags = {"ai", "music", "Free"};
    EXPECT_EQ(LibraryView::subtitle(quiet), QStringLiteral("0.4 s · Free")) << "the excluded tags match exactly";
    EXPECT_EQ(LibraryView::deleteTitle(1), QStringLiteral("Delete"));
    EXPECT_EQ(LibraryView::deleteTitle(3), QStringLiteral("Delete 3 Sounds"));
}

// Catches a footer whose noun does not agree with its number: "1 sounds · saved on this computer".
TEST(LibraryViewText, FooterCountAgreesInNumber)
{
    const struct {
        int sounds;
        const char* footer;
    } cases[] = {
        {0, "0 sounds · saved on this computer"},
        {1, "1 sound · saved on this computer"},
        {2, "2 sounds · saved on this computer"},
    };
    for (const auto& c : cases) {
        LibraryFixture::Model f{sounds().mid(0, c.sounds)};
        FakeRelated related;
        LibraryView view(*f.model, related.hooks(&f.clock));
        view.resize(900, 600);
        view.show();
        EXPECT_EQ(view.footer()->text(), QString::fromUtf8(c.footer));
    }
}

class LibraryViewTest : public ::testing::Test {
protected:
    LibraryFixture::Model f{sounds()};
    FakeRelated related;
    std::unique_ptr<LibraryView> view;
    void SetUp() override
    {
        view = std::make_unique<LibraryView>(*f.model, related.hooks(&f.clock));
        view->resize(900, 600);
        view->show();
        QApplication::setActiveWindow(view.get());
    }
    QStringList names() const
    {
        QStringList out;
        for (const SoundItem& s : view->listModel()->items())
            out << s.name;
        return out;
    }
};

TEST_F(LibraryViewTest, SearchAndTheRelatedFallback)
{
    EXPECT_EQ(names().size(), 4);
    EXPECT_EQ(view->footer()->text(), QStringLiteral("4 sounds · saved on this computer"));
    QTest::keyClicks(view->searchField(), QStringLiteral("door"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Door slam")});
    f.clock.advance(1000);
    EXPECT_EQ(related.asked, 0) << "a search that finds sounds asks the model nothing";
    EXPECT_EQ(view->footer()->text(), QStringLiteral("4 sounds · saved on this computer"));

    // Short texts that find nothing ask nothing either.
    view->setQuery(QStringLiteral("zq"));
    f.clock.advance(1000);
    EXPECT_EQ(related.asked, 0);
    EXPECT_TRUE(view->noResults()->isVisibleTo(view.get()));

    // Three letters that find nothing: after 0.8 s the model's words widen the list.
    related.answer = {QStringLiteral("storm"), QStringLiteral("gust"), QStringLiteral("a"), QStringLiteral("b"),
                      QStringLiteral("c")};
    view->setQuery(QStringLiteral("tempest"));
    QCoreApplication::processEvents();
    f.clock.advance(799);
    EXPECT_EQ(related.asked, 0);
    f.clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(related.asked, 1);
    EXPECT_EQ(view->related(), related.answer);
    // Door slam holds an "a" in "impact"; any name or tag containing a word counts.
    EXPECT_EQ(names().size(), 4);
    EXPECT_TRUE(view->relatedLine()->isVisibleTo(view.get()));
    EXPECT_EQ(view->relatedLine()->text(), QStringLiteral("Related to “tempest”: storm, gust, a, b"));
    related.answer = {QStringLiteral("storm")};
    view->setQuery(QStringLiteral("tempests"));
    f.clock.advance(800);
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Rain on roof")});
}

// Catches a list that copies every record of the library to paint its rows: the copy is freed
// record by record when the window goes, which quitting with a large library waits for.
TEST_F(LibraryViewTest, RowsShareTheLibrarysRecords)
{
    view->grab();
    EXPECT_EQ(view->listModel()->rowCount(), 4);
    EXPECT_TRUE(view->results().isSharedWith(f.model->library().items()));
    view->setQuery(QStringLiteral("door"));
    view->grab();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Door slam")});
}

// Catches a search typed while the library is still being read that is lost when the list
// arrives, and a window that calls the library empty (or the search fruitless) before it is read.
TEST(LibraryViewOpening, SearchTypedBeforeTheListArrivesIsApplied)
{
    PoolGate gate; // the library is read only once the search has been typed
    LibraryFixture::Model f{sounds(), 1, LibraryStore::Opening::inBackground};
    FakeRelated related;
    LibraryView view(*f.model, related.hooks(&f.clock));
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_FALSE(f.library->isLoaded());
    QTest::keyClicks(view.searchField(), QStringLiteral("rain"));
    EXPECT_EQ(view.listModel()->rowCount(), 0);
    EXPECT_FALSE(view.noResults()->isVisibleTo(&view));
    EXPECT_FALSE(view.emptyState()->isVisibleTo(&view));
    EXPECT_TRUE(view.footer()->text().isEmpty());
    EXPECT_FALSE(f.model->selection().has_value());

    QSignalSpy loaded(f.library.get(), &LibraryStore::loaded);
    gate.open();
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("rain"));
    ASSERT_EQ(view.listModel()->rowCount(), 1);
    EXPECT_EQ(view.listModel()->items().first().name, QStringLiteral("Rain on roof"));
    EXPECT_EQ(view.footer()->text(), QStringLiteral("4 sounds · saved on this computer"));
    // Start-up's selection of the newest sound happens once it is there.
    ASSERT_TRUE(f.model->selection().has_value());
    EXPECT_EQ(*f.model->selection(), f.library->items().first().id);
}

TEST_F(LibraryViewTest, TypingRestartsThePauseAndUnavailableModelsGiveNothing)
{
    related.answer = {QStringLiteral("rain")};
    for (const QString& q : {QStringLiteral("xyz"), QStringLiteral("xyzw"), QStringLiteral("xyzwv")}) {
        view->setQuery(q);
        QCoreApplication::processEvents();
        f.clock.advance(500);
    }
    EXPECT_EQ(related.asked, 0);
    f.clock.advance(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(related.asked, 1);
    related.available = false;
    view->setQuery(QStringLiteral("qqqq"));
    QCoreApplication::processEvents();
    f.clock.advance(2000);
    EXPECT_EQ(related.asked, 1);
    EXPECT_TRUE(view->related().isEmpty());
}

TEST_F(LibraryViewTest, AnAnswerForAnOlderTextIsDropped)
{
    related.answer = {QStringLiteral("rain")};
    related.hold = true;
    view->setQuery(QStringLiteral("tempest"));
    QCoreApplication::processEvents();
    f.clock.advance(800);
    EXPECT_EQ(related.asked, 1);
    view->setQuery(QStringLiteral("door"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return related.answered == 1; }, 60000)) << "the held answer never came";
    QCoreApplication::processEvents(); // where the view would take it
    EXPECT_TRUE(view->related().isEmpty());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Door slam")});
}

TEST_F(LibraryViewTest, ClicksMenusAndSelectAll)
{
    QListView* list = view->list();
    auto rowCentre = [&](int row) { return list->visualRect(view->listModel()->index(row)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(f.model->multi().size(), 1u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
    EXPECT_EQ(f.model->multi().size(), 3u);
    const QList<SoundItem> items = view->listModel()->items();
    std::unique_ptr<QMenu> inside(view->contextMenu(items[2], nullptr));
    EXPECT_EQ(inside->actions().first()->text(), QStringLiteral("Delete 3 Sounds"));
    std::unique_ptr<QMenu> outside(view->contextMenu(items[0], nullptr));
    EXPECT_EQ(outside->actions().first()->text(), QStringLiteral("Delete"));
    outside->actions().first()->trigger();
    EXPECT_EQ(f.library->items().size(), 3);

    // Ctrl+A selects exactly the listed sounds.
    view->setQuery(QStringLiteral("rain"));
    view->list()->setFocus();
    QTest::keyClick(view->list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.model->multi().size(), 1u);
}

// Catches a press on a row of a multi-selection collapsing the selection before the drag it
// starts (so the drag carried one sound): such a row selects on release without a drag, and its
// drag carries every selected sound; a press on an unselected row still selects at once.
TEST_F(LibraryViewTest, PressingASelectedRowKeepsTheSelectionForItsDrag)
{
    QListView* list = view->list();
    QWidget* viewport = list->viewport();
    auto rowCentre = [&](int row) { return list->visualRect(view->listModel()->index(row)).center(); };
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    ASSERT_EQ(f.model->multi().size(), 3u);

    QList<QUrl> dragged;
    DragSource::setRunner([&](QDrag* drag, Qt::DropActions) { dragged = drag->mimeData()->urls(); });
    HeldPointer pointer(view.get());
    pointer.press(viewport, rowCentre(1));
    EXPECT_EQ(f.model->multi().size(), 3u) << "a press alone changes nothing";
    const QPoint away = rowCentre(1) + QPoint(30, 12);
    pointer.move(viewport, away);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dragged.isEmpty(); }, 20000));
    pointer.release(viewport, away);
    DragSource::setRunner({});
    EXPECT_EQ(dragged.size(), 3);
    EXPECT_EQ(f.model->multi().size(), 3u) << "the drag leaves the selection";

    // Without a drag, the release selects the row alone.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(f.model->multi().size(), 3u);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(f.model->multi(), QSet<QUuid>{view->listModel()->items().at(2).id});
    // An unselected row is selected by the press itself.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(f.model->multi(), QSet<QUuid>{view->listModel()->items().at(3).id});
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(3));
}

// Catches keys that start from a row of their own instead of what the user chose: the first row
// the list makes current when the Tab brings the focus (the Menu key then offered to delete it),
// a row left behind by a click, a sound opened elsewhere, or a search that reset the rows.
TEST_F(LibraryViewTest, KeysGoOnFromTheChosenSound)
{
    QListView* list = view->list();
    const QList<SoundItem> items = view->listModel()->items();
    const auto selected = [&] { return f.model->selection().value_or(QUuid()); };
    f.model->setSelection(items[2].id);
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 2) << "the Tab made another row current";
    QTest::keyClick(list, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    menu->actions().first()->trigger();
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.library->items().size() == 3; }, 60000));
    for (const SoundItem& s : f.library->items())
        EXPECT_NE(s.id, items[2].id) << "the menu deleted " << s.name.toStdString();

    // From a click.
    const QList<SoundItem> rows = view->listModel()->items();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->listModel()->index(1)).center());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selected(), rows[2].id);
    // From a sound opened elsewhere.
    f.model->setSelection(rows[0].id);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selected(), rows[1].id);
    // Through a search that leaves only that sound, and back.
    view->setQuery(rows[1].name);
    ASSERT_EQ(view->listModel()->rowCount(), 1);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selected(), rows[1].id);
    view->setQuery(QString());
    ASSERT_EQ(view->listModel()->rowCount(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(selected(), rows[0].id);
}

TEST_F(LibraryViewTest, DropsTakeOnlyOutsideLocalFiles)
{
    const QString outside = AudioFixtures::tone(f.dir.path(), 48000, 2, 4800);
    const auto place = DragStaging::place("a handed tone", QStringLiteral("Staged"), QStringLiteral("wav"));
    ASSERT_TRUE(place.has_value());
    const QString* staged = &place->path;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*staged).path()) && QFile::copy(outside, *staged));
    const QList<QUrl> urls = {QUrl::fromLocalFile(outside), QUrl::fromLocalFile(*staged),
                              QUrl(QStringLiteral("https://example.com/a.wav"))};
    EXPECT_EQ(LibraryView::keptDrops(urls), QList<QUrl>{QUrl::fromLocalFile(outside)});
    EXPECT_TRUE(LibraryView::keptDrops({QUrl::fromLocalFile(*staged)}).isEmpty());

    // A drag of our own staged file shows no highlight and is refused.
    QMimeData own;
    own.setUrls({QUrl::fromLocalFile(*staged)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &own, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(view->dropTargeted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &own, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());

    QMimeData mixed;
    mixed.setUrls(urls);
    QDragEnterEvent enterMixed(QPoint(100, 100), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enterMixed);
    EXPECT_FALSE(view->dropTargeted()) << "a drag that carries one of our staged files is ours";
    QMimeData outsideOnly;
    outsideOnly.setUrls({QUrl::fromLocalFile(outside)});
    QDragEnterEvent enterOutside(QPoint(100, 100), Qt::CopyAction, &outsideOnly, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enterOutside);
    EXPECT_TRUE(view->dropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->dropTargeted());
}

// A library view whose drags are recorded, not run, over a drag folder that starts empty.
class LibraryRowDrag : public LibraryViewTest {
protected:
    int runs = 0;
    QList<QUrl> dragged;
    void SetUp() override
    {
        LibraryViewTest::SetUp();
        AppPaths::removeFolder(DragStaging::root());
        QFile::remove(DragStaging::root());
        DragSource::setRunner([this](QDrag* drag, Qt::DropActions) {
            ++runs;
            dragged = drag->mimeData()->urls();
        });
    }
    void TearDown() override
    {
        DragSource::setRunner({});
        QFile::remove(DragStaging::root());
    }
    QWidget* viewport() const { return view->list()->viewport(); }
    QPoint row(int i) const { return view->list()->visualRect(view->listModel()->index(i)).center(); }
    QString notice() const { return f.model->notice() ? f.model->notice()->text : QString(); }
    // Whether the view is on screen with nothing left to paint: the toolkit paints with the pool's
    // threads, so nothing may be painted while a PoolGate holds them.
    bool painted()
    {
        return QTest::qWaitForWindowExposed(view.get()) && waitUntilStill(*view) && (QTest::qWait(1), true);
    }
    // Presses on row i and moves past the drag distance, the button held.
    void startDrag(HeldPointer& pointer, int i)
    {
        pointer.press(viewport(), row(i));
        pointer.move(viewport(), row(i) + QPoint(20, 8));
    }
    static QStringList filesUnderDragFolder()
    {
        QStringList files;
        QDirIterator it(DragStaging::root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
};

// Catches a wait for a drag's file that blocks the window (no key or click taken meanwhile), one
// that shows nothing, an Escape that does not give it up, and a cancelled drag that still starts
// or leaves a file: the search answers while the copy waits, Escape cancels, and nothing is left.
TEST_F(LibraryRowDrag, EscapeGivesUpTheWaitWhileTheWindowAnswers)
{
    HeldPointer pointer(view.get());
    ASSERT_TRUE(painted());
    {
        PoolGate gate;
        startDrag(pointer, 0);
        ASSERT_TRUE(f.model->isPreparingDrag());
        EXPECT_EQ(notice(), QStringLiteral("Preparing \u201CDoor slam\u201D for dragging\u2026 Press Esc to cancel."));
        QTest::keyClicks(view->searchField(), QStringLiteral("rain"));
        EXPECT_EQ(names(), QStringList{QStringLiteral("Rain on roof")}) << "the window took no keys while it waited";
        QTest::keyClick(view->searchField(), Qt::Key_Escape);
        EXPECT_EQ(view->searchField()->text(), QStringLiteral("rain")) << "the Escape went to the field, not the drag";
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isPreparingDrag(); }, 20000));
    }
    pointer.release(viewport(), row(0));
    EXPECT_EQ(runs, 0) << "a cancelled drag started";
    EXPECT_EQ(notice(), QStringLiteral("Stopped preparing \u201CDoor slam\u201D for dragging."));
    EXPECT_TRUE(filesUnderDragFolder().isEmpty()) << filesUnderDragFolder().join(u'\n').toStdString();
}

// Catches a drag that starts after the user let go (it would follow a pointer with no button
// held), one never started though the button is still held when the file is made, and a made file
// not handed at once by the next drag.
TEST_F(LibraryRowDrag, AMadeFileIsDraggedOnlyWhileTheButtonIsHeld)
{
    HeldPointer pointer(view.get());
    ASSERT_TRUE(painted());
    {
        PoolGate gate;
        startDrag(pointer, 0);
        pointer.release(viewport(), row(0));
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->isPreparingDrag(); }, 20000));
    }
    EXPECT_EQ(runs, 0) << "a drag started after the release";
    EXPECT_EQ(notice(), QStringLiteral("\u201CDoor slam\u201D is ready to drag."));
    startDrag(pointer, 0);
    EXPECT_EQ(runs, 1) << "a file already made was not dragged from the same move";
    pointer.release(viewport(), row(0));
    ASSERT_EQ(dragged.size(), 1);
    const QString handed = dragged.first().toLocalFile();
    EXPECT_TRUE(handed.startsWith(DragStaging::root() + QLatin1Char('/'))) << handed.toStdString();
    EXPECT_NE(handed, f.library->filePath(f.library->items().first()));

    // A sound not made yet starts its drag once made, the button still held.
    startDrag(pointer, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 20000));
    pointer.release(viewport(), row(2));
    EXPECT_EQ(dragged.first().fileName(), QStringLiteral("Rain on roof.wav"));
}

// Catches a drag that starts with nothing made (or with the library's own file), and a failure
// left unsaid.
TEST_F(LibraryRowDrag, NothingMadeStartsNoDragAndSaysWhy)
{
    QFile blocker(DragStaging::root());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(DragStaging::root()).path()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HeldPointer pointer(view.get());
    startDrag(pointer, 0);
    pointer.release(viewport(), row(0));
    QTest::qWait(50);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(notice(), QStringLiteral("Couldn't prepare \u201CDoor slam\u201D for dragging: what is at \u201C%1\u201D is "
                                       "a file, not a folder. Move it away and drag again.")
                            .arg(DragStaging::root()));
    EXPECT_TRUE(f.model->notice() && f.model->notice()->isError);
}

TEST(LibraryViewEmpty, EmptyStateButtons)
{
    LibraryFixture::Model f;
    FakeRelated related;
    int picked = 0;
    LibraryView::Hooks hooks = related.hooks(&f.clock);
    hooks.pickFiles = [&](QWidget*) -> std::optional<QList<QUrl>> {
        ++picked;
        return std::nullopt;
    };
    LibraryView view(*f.model, hooks);
    view.show();
    ASSERT_TRUE(view.emptyState()->isVisible());
    QTest::mouseClick(view.emptyState()->findChild<QAbstractButton*>(QStringLiteral("chooseFiles")), Qt::LeftButton);
    EXPECT_EQ(picked, 1);
    QTest::mouseClick(view.emptyState()->findChild<QAbstractButton*>(QStringLiteral("findFreeSounds")), Qt::LeftButton);
    EXPECT_EQ(f.model->section(), AppSection::find);
}

} // namespace
