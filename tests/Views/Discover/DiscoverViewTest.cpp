#include "DiscoverFakes.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/DragSource.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Style/GlassChip.h"
#include "Views/ViewKit.h"
#include "support/Still.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Catches blocks chosen in the wrong order (an error over results, a placeholder while a top-up
// runs) and the button under the list outside its paging rules.
TEST(DiscoverChoices, BlocksAndPaging)
{
    using B = DiscoverFlow::Block;
    EXPECT_EQ(DiscoverFlow::block(true, false, true, false), B::error);
    EXPECT_EQ(DiscoverFlow::block(true, false, false, false), B::list);
    EXPECT_EQ(DiscoverFlow::block(false, true, true, false), B::searching);
    EXPECT_EQ(DiscoverFlow::block(false, false, true, false), B::nothingFound);
    EXPECT_EQ(DiscoverFlow::block(false, false, true, true), B::list);

    using M = DiscoverFlow::MoreButton;
    EXPECT_EQ(DiscoverFlow::moreButton(40, 95, 1, 1, false), M::showMore);
    EXPECT_EQ(DiscoverFlow::moreButton(120, 95, 1, 1, false), M::searchOnline);
    EXPECT_EQ(DiscoverFlow::moreButton(40, 10, 13, 20, false), M::none);
    EXPECT_EQ(DiscoverFlow::moreButton(40, 10, 4, 3, false), M::none);
    EXPECT_EQ(DiscoverFlow::moreButton(40, 10, 1, 1, true), M::none);
}

// Catches a wrong palette entry or order, and a grid that does not fit its columns.
TEST(DiscoverChoices, TilePaletteAndColumns)
{
    ASSERT_EQ(DiscoverFlow::palette().size(), 14);
    EXPECT_EQ(DiscoverFlow::tileColors(0).first, QColor::fromRgbF(0.95f, 0.30f, 0.35f));
    EXPECT_EQ(DiscoverFlow::tileColors(15).second, QColor::fromRgbF(0.85f, 0.28f, 0.20f));
    EXPECT_EQ(DiscoverFlow::tileColumns(209), 1);
    EXPECT_EQ(DiscoverFlow::tileColumns(210 * 3 + 28), 3);
    EXPECT_EQ(DiscoverFlow::tileColumns(210 * 4 + 41), 3);
    EXPECT_EQ(DiscoverFlow::tileColumns(876), 3);
}

class DiscoverViewTest : public ::testing::Test {
protected:
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    std::unique_ptr<DiscoverView> view;

    void show(int width = 1000)
    {
        view = std::make_unique<DiscoverView>(servicesFor(fakes));
        view->resize(width, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void search(const QString& text)
    {
        view->searchField()->setFocus();
        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), text);
        QTest::keyClick(view->searchField(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->flow().isSearching(); }, 60000));
        ASSERT_TRUE(waitUntilStill(*view));
    }

    template <class T>
    QList<T*> all(const QString& name = QString()) const
    {
        QList<T*> found;
        for (T* w : view->resultsList()->findChildren<T*>(name))
            if (w->isVisibleTo(view.get()))
                found.append(w);
        return found;
    }

    QAbstractButton* button(const QString& text) const
    {
        for (auto* b : all<QAbstractButton>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

// Catches tiles that do not start their topic, and a grid whose columns do not follow the width.
TEST_F(DiscoverViewTest, TilesOpenTheirTopic)
{
    show(900); // a column of 836 pt: three 210 pt columns fit, four do not
    ASSERT_EQ(view->tiles().size(), Topics::all().size());
    EXPECT_EQ(view->tileColumnCount(), 3);
    TopicTile* first = view->tiles().first();
    QTest::mouseMove(view->windowHandle(), first->mapTo(view.get(), first->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isHovering() && std::abs(first->scale() - 1.025) < 1e-6; }, 60000));
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(view->flow().mode(), DiscoverFlow::Mode::results(Topics::all().first().title));
    EXPECT_EQ(view->searchField()->text(), Topics::all().first().title);
}

// Catches "Select All" counting sounds in the library, badges on credit-free sounds, and rows
// that keep their buttons while an add runs.
TEST_F(DiscoverViewTest, ListRowsBadgesAndSelectAll)
{
    fakes->localResults = sounds(10, "s");
    fakes->localResults[0].license = QStringLiteral("BY");
    fakes->localResults[6].license = QStringLiteral("by-nc");
    fakes->localResults[1].tags = {"door", "wood", "creak", "old"};
    fakes->localResults[1].duration = 2.5;
    fakes->inLibrary = {"s2", "s3", "s4"};
    show();
    search(QStringLiteral("door"));
    view->flow().setSelected({});
    EXPECT_EQ(view->shownBlock(), DiscoverFlow::Block::list);
    auto* selectAll = button(QStringLiteral("Select All 7"));
    ASSERT_TRUE(selectAll);
    QStringList badges;
    for (QLabel* badge : all<QLabel>(QStringLiteral("badge")))
        badges << badge->text();
    EXPECT_EQ(badges, (QStringList{QStringLiteral("CC BY · credit"), QStringLiteral("BY-NC · credit")}));
    bool tagLine = false;
    for (auto* label : all<QLabel>())
        tagLine = tagLine || label->text() == QStringLiteral("2.5 s · door, wood, creak");
    EXPECT_TRUE(tagLine);

    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(view->flow().selected().size(), 7);
    EXPECT_TRUE(view->selectionBar()->isVisible());

    Gate slow;
    fakes->addGates[QStringLiteral("s5")] = &slow;
    QAbstractButton* add = nullptr;
    for (auto* card : all<QWidget>(QStringLiteral("s5")))
        add = card->findChild<QAbstractButton*>(QStringLiteral("add"));
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitUntilStill(*view));
    for (auto* card : all<QWidget>(QStringLiteral("s5")))
        EXPECT_FALSE(card->findChild<QAbstractButton*>(QStringLiteral("add")));
    slow.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->flow().added().contains("s5"); }, 60000));
}

// Catches a list's count in the plural for one sound: "1 sounds".
TEST_F(DiscoverViewTest, ListCountAgreesInNumber)
{
    show();
    for (const auto& [found, heading] : {std::pair{1, "1 sound"}, std::pair{2, "2 sounds"}}) {
        fakes->localResults = sounds(found, "s");
        search(QStringLiteral("door"));
        ASSERT_EQ(view->shownBlock(), DiscoverFlow::Block::list);
        QStringList counts;
        for (auto* label : all<QLabel>())
            if (label->text().endsWith(QStringLiteral(" sound")) || label->text().endsWith(QStringLiteral(" sounds")))
                counts << label->text();
        EXPECT_EQ(counts, QStringList{QString::fromUtf8(heading)});
    }
}

// Catches rows that keep the spinner after a preview starts, ends or fails, a playing row with no
// way to stop it, a help text that changes with the state, and a whole list rebuilt for a change
// that concerns two rows.
TEST_F(DiscoverViewTest, RowsFollowThePreviewer)
{
    fakes->localResults = sounds(4, "s");
    show();
    search(QStringLiteral("door"));
    QWidget* const list = view->resultsList();
    auto preview = [&](const char* id) -> QAbstractButton* {
        for (auto* card : all<QWidget>(QString::fromLatin1(id)))
            return card->findChild<QAbstractButton*>(QStringLiteral("preview"));
        return nullptr;
    };
    auto state = [&](const char* id) { return preview(id)->property("previewState").toString(); };
    ASSERT_TRUE(preview("s1"));

    EXPECT_EQ(preview("s1")->toolTip(), QStringLiteral("Preview"));
    QTest::mouseClick(preview("s1"), Qt::LeftButton);
    EXPECT_EQ(state("s1"), QStringLiteral("loading"));
    EXPECT_EQ(preview("s1")->toolTip(), QStringLiteral("Preview"));
    fakes->setPreview(QStringLiteral("s1"), std::nullopt); // it plays
    EXPECT_EQ(state("s1"), QStringLiteral("playing"));
    EXPECT_EQ(preview("s1")->toolTip(), QStringLiteral("Preview"));
    QTest::mouseClick(preview("s1"), Qt::LeftButton); // the playing row's button stops it
    EXPECT_EQ(fakes->previewCalls, (std::vector<QString>{"s1", "s1"}));
    EXPECT_FALSE(fakes->playing);
    EXPECT_EQ(state("s1"), QStringLiteral("idle"));

    fakes->setPreview(QStringLiteral("s0"), std::nullopt);
    QTest::mouseClick(preview("s2"), Qt::LeftButton); // another row: the first one stops
    EXPECT_EQ(state("s0"), QStringLiteral("idle"));
    EXPECT_EQ(state("s2"), QStringLiteral("loading"));
    fakes->setPreview(std::nullopt, std::nullopt); // the download failed
    EXPECT_EQ(state("s2"), QStringLiteral("idle"));
    fakes->setPreview(QStringLiteral("s3"), std::nullopt);
    fakes->setPreview(std::nullopt, std::nullopt); // it played to its end
    EXPECT_EQ(state("s3"), QStringLiteral("idle"));
    EXPECT_EQ(view->resultsList(), list) << "a change of the preview rebuilt the list";
}

// Catches a bulk add that stops when its screen goes: the screen is deleted after the first adds
// started; a new screen shows the rest as busy, and every sound ends added with one notice.
TEST_F(DiscoverViewTest, BulkAddOutlivesTheScreen)
{
    fakes->localResults = sounds(5, "s");
    Gate held;
    for (const char* id : {"s0", "s1", "s2", "s3", "s4"})
        fakes->addGates[QString::fromLatin1(id)] = &held;
    show();
    search(QStringLiteral("door"));
    view->flow().setSelected({"s0", "s1", "s2", "s3", "s4"});
    QAbstractButton* addAll = nullptr;
    for (auto* b : view->selectionBar()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Add 5 to Library"))
            addAll = b;
    ASSERT_TRUE(addAll);
    QTest::mouseClick(addAll, Qt::LeftButton);
    EXPECT_EQ(fakes->addsRunning, 3);
    view.reset();

    show();
    search(QStringLiteral("door"));
    EXPECT_TRUE(view->flow().bulkAdding());
    for (const char* id : {"s3", "s4"}) {
        const auto cards = all<QWidget>(QString::fromLatin1(id));
        ASSERT_EQ(cards.size(), 1);
        EXPECT_FALSE(cards[0]->findChild<QAbstractButton*>(QStringLiteral("add"))) << id;
    }
    view.reset();
    held.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fakes->adds->isRunning(); }, 60000));
    EXPECT_EQ(fakes->addsRunning, 0);
    EXPECT_EQ(fakes->mostAddsAtOnce, 3);
    ASSERT_EQ(fakes->notices.size(), 1u);
    EXPECT_EQ(fakes->notices[0].first, QStringLiteral("Added 5 sounds to your library."));
}

// Catches the selection bar covering the button at the end of the list, and a bulk add whose
// button shows no spinner while it runs.
TEST_F(DiscoverViewTest, SelectionBarLeavesRoomAndSpinsWhileAdding)
{
    fakes->localResults = sounds(60, "s");
    show(1000);
    search(QStringLiteral("door"));
    view->flow().setSelected({QStringLiteral("s0")});
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->selectionBar()->isVisible());
    QAbstractButton* more = button(QStringLiteral("Show More"));
    ASSERT_TRUE(more);
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect shown(more->mapTo(view.get(), QPoint(0, 0)), more->size());
    EXPECT_FALSE(shown.intersects(view->selectionBar()->geometry()))
        << shown.bottom() << " reaches the bar at " << view->selectionBar()->geometry().top();

    Gate slow;
    fakes->addGates[QStringLiteral("s0")] = &slow;
    const auto buttons = view->selectionBar()->findChildren<GlassButton*>();
    GlassButton* bulk = buttons.last();
    ASSERT_FALSE(bulk->isBusy());
    QTest::mouseClick(bulk, Qt::LeftButton);
    ASSERT_TRUE(waitUntilStill(*view));
    EXPECT_TRUE(view->flow().bulkAdding());
    EXPECT_TRUE(bulk->isBusy());
    slow.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->flow().bulkAdding(); }, 60000));
}

// Catches the wrong block for an error with nothing listed, and no placeholder with related words.
TEST_F(DiscoverViewTest, ErrorAndNothingFound)
{
    fakes->onlineError = QStringLiteral("You're offline.");
    show();
    search(QStringLiteral("zzz"));
    EXPECT_EQ(view->shownBlock(), DiscoverFlow::Block::error);
    fakes->onlineError.reset();
    fakes->online.suggestions = {QStringLiteral("buzz"), QStringLiteral("hum")};
    search(QStringLiteral("qqq"));
    EXPECT_EQ(view->shownBlock(), DiscoverFlow::Block::nothingFound);
    EXPECT_TRUE(view->resultsList()->findChildren<GlassChip*>().size() == 2);
}

// Catches a library row that cannot be dragged out, or a drag that offers more than a copy of the
// file the model hands for the sound.
TEST_F(DiscoverViewTest, LocalRowsDragTheirFileOut)
{
    fakes->localResults = sounds(3, "s");
    QString asked;
    auto services = servicesFor(fakes);
    services.dragOut = [&](QWidget* from, const SoundItem& item) {
        asked = item.name;
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/handed/%1.wav").arg(item.name));
        DragSource::dragWhenReady(from, DragSource::ready(DragFiles{{file}, item.name}), {}, DragSource::Look::row);
    };
    view = std::make_unique<DiscoverView>(services);
    view->resize(1000, 760);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    search(QStringLiteral("door"));
    const auto rows = all<QWidget>(QStringLiteral("localRow"));
    ASSERT_FALSE(rows.isEmpty());
    QWidget* row = rows.first();

    QList<QUrl> urls;
    Qt::DropActions offered;
    DragSource::setRunner([&](QDrag* drag, Qt::DropActions actions) {
        urls = drag->mimeData()->urls();
        offered = actions;
        delete drag;
    });
    const QPoint at(row->width() / 2, row->height() / 2);
    QTest::mousePress(row, Qt::LeftButton, {}, at);
    QTest::mouseMove(row, at + QPoint(1, 0));
    EXPECT_TRUE(urls.isEmpty()) << "a move shorter than the drag distance is no drag";
    QMouseEvent far(QEvent::MouseMove, QPointF(at + QPoint(QApplication::startDragDistance() + 2, 0)),
                    row->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &far);
    DragSource::setRunner({});
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(QStringLiteral("/handed/%1.wav").arg(asked)));
    EXPECT_EQ(offered, Qt::CopyAction);
}

// Pictures of the browse page and a results page, light and dark.
TEST_F(DiscoverViewTest, Screenshots)
{
    show(1100);
    writeScreenshots(*view, QStringLiteral("discover-browse"));
    fakes->localResults = sounds(6, "s");
    const char* titles[] = {"Heavy wooden door slam", "Door creak, slow", "Metal gate clang", "Screen door bounce",
                            "Car door close", "Barn door rolling"};
    for (int i = 0; i < 6; ++i) {
        fakes->localResults[i].title = QString::fromUtf8(titles[i]);
        fakes->localResults[i].duration = 1.2 + i * 0.9;
        fakes->localResults[i].tags = {"door", "wood", "foley"};
    }
    fakes->localResults[1].license = QStringLiteral("by");
    fakes->inLibrary = {"s3"};
    search(QStringLiteral("door"));
    view->flow().setSelected({"s0", "s2"});
    ASSERT_TRUE(waitUntilStill(*view));
    writeScreenshots(*view, QStringLiteral("discover-results"));
}

} // namespace
