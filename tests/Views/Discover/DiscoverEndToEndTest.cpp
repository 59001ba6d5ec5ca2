/*
 * Runs one Discover search from typed text to sounds in the library, with a local HTTP server as
 * the online service and a manual clock driving the audio output. The screen takes its services
 * from a real AppModel, so previews, notices and adds pass through the model, while the two search
 * calls are swapped for versions that read the fixture index and the local server. Search and
 * download share one endpoint, and the result addresses are rewritten to the same server. The
 * model, library, index and server are declared before the screen because they must outlive it:
 * the adds go on after the screen is destroyed.
 */
#include "Core/App/AppModel.h"
#include "Core/App/OnlineAdds.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/OnlinePreviewer.h"
#include "Core/Search/Openverse.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Views/Discover/DiscoverView.h"
#include "support/AudioFixtures.h"
#include "support/FakeHttpServer.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The row's preview button as it shows the previewer's state.
QString previewState(QWidget& view, const QString& id)
{
    // Rows carry the sound's id as their object name, and more than one widget may have it, so the
    // first one visible within the view that has a preview button decides.
    for (QWidget* card : view.findChildren<QWidget*>(id))
        if (card->isVisibleTo(&view))
            if (auto* button = card->findChild<QAbstractButton*>(QStringLiteral("preview")))
                return button->property("previewState").toString();
    // An empty string means no such row was found; it equals none of the expected states, so a
    // missing row fails the check.
    return {};
}

void clickPreview(QWidget& view, const QString& id)
{
    // This does not stop at the first match, so it relies on one visible row per id: a second
    // click on a playing row would stop it again. With no match nothing is clicked, and the
    // caller's next check has to notice.
    for (QWidget* card : view.findChildren<QWidget*>(id))
        if (card->isVisibleTo(&view))
            if (auto* button = card->findChild<QAbstractButton*>(QStringLiteral("preview")))
                QTest::mouseClick(button, Qt::LeftButton);
}

// The whole road: the screen searches "bird" in a fixture index and, finding too little there,
// the fake online service (the recorded response, its sound addresses pointing back at it). A
// row's preview plays and its button follows the previewer (stop while playing, play again after
// a second click, back to play after a failed preview). Two results are added and the screen goes
// at once, as on a switch of section: the adds still finish with their one notice, and the
// library then holds them with licence and credit.
TEST(DiscoverEndToEnd, SearchPreviewAndAddTwo)
{
    const QString recorded = TestPaths::testData(QStringLiteral("openverse/search-birds-page1.json"));
    if (recorded.isEmpty())
        GTEST_SKIP() << "the recorded Openverse response is not available";
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject page = QJsonDocument::fromJson(file.readAll()).object();

    QTemporaryDir dir;
    const QString wav = AudioFixtures::tone(dir.path(), 48000, 1, 24000);
    QFile sound(wav);
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
    const QByteArray wavBytes = sound.readAll();

    FakeHttpServer server;
    QJsonArray results = page.value(QStringLiteral("results")).toArray();
    // toObject() gives a copy, so each changed result is written back into the array, and the
    // array into the page below. The index keeps the addresses distinct (the second result becomes
    // /files/1.wav), which lets a later handler fail just that one.
    for (int i = 0; i < results.size(); ++i) {
        QJsonObject r = results[i].toObject();
        r.insert(QStringLiteral("url"), server.url(QStringLiteral("/files/%1.wav").arg(i)).toString());
        r.insert(QStringLiteral("filetype"), QStringLiteral("wav"));
        results[i] = r;
    }
    page.insert(QStringLiteral("results"), results);
    // The handler below gives the same body for every search request, so the page must claim to be
    // the only one.
    page.insert(QStringLiteral("page_count"), 1);
    const QByteArray body = QJsonDocument(page).toJson();
    server.on([](const FakeHttpServer::Request& r) { return r.path.startsWith(QStringLiteral("/v1/audio")); },
              [body](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(body); });
    server.on([](const FakeHttpServer::Request& r) { return r.path.startsWith(QStringLiteral("/files/")); },
              [wavBytes](const FakeHttpServer::Request&) {
                  return FakeHttpServer::Response::bytes(wavBytes, "audio/wav");
              });
    Openverse::Endpoint endpoint;
    endpoint.base = server.baseUrl();

    ManualClock clock;
    // The factory is set for all players and holds a reference to this test's clock, so it is
    // cleared at the end of the test.
    AudioPlayer::setDefaultOutputFactory([&clock] { return std::make_unique<ClockAudioOutput>(clock); });
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    RecordingWorkspace workspace;
    LibraryStore library(dir.filePath(QStringLiteral("Library")));
    AppModel::Services appServices;
    appServices.defaults = &defaults;
    appServices.clock = &clock;
    appServices.workspace = &workspace;
    // The model loads no index of its own; local results come from the fixture index below.
    appServices.loadSoundIndex = false;
    appServices.classify = [](QString, double, double, int) { return QList<HeardLabel>{}; };
    appServices.download = [endpoint](OnlineSound item) { return Openverse::download(std::move(item), endpoint); };
    AppModel model(&library, appServices);

    // The fixture index the self-test uses.
    SoundIndex index([] {
        QFile fixture(QStringLiteral(VANTORELL_SOURCE_DIR_DEFAULT "/tests/fixtures/selftest-index.bin"));
        return fixture.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(fixture.readAll()) : std::nullopt;
    });
    // Starting from the model's own services keeps previews and adds on the real path; only the
    // two searches are replaced.
    DiscoverFlow::Services services = DiscoverFlow::servicesOf(model);
    services.localSearch = [&index](QString original, SearchPlanner::Plan plan, QString freeText, bool /*arabic*/,
                                    std::optional<double> maxSeconds) {
        return DiscoverSearch::local(std::move(original), std::move(plan), std::move(freeText), maxSeconds, index);
    };
    services.findOnline = [endpoint](SearchPlanner::Plan plan, QString original, QString english, int startPage,
                                     std::optional<double> maxSeconds) {
        // Returning no value supplies no extra search terms, so the online search works from the
        // plan and the text alone.
        SoundFinder::Understand nothing = [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QStringList>> {
            co_return std::nullopt;
        };
        return SoundFinder::findExpanded(std::move(plan), std::move(original), std::move(english), startPage,
                                         maxSeconds, nothing, endpoint);
    };
    // Held by pointer so that the screen can be destroyed midway; the reference below must not be
    // used after that.
    auto screen = std::make_unique<DiscoverView>(services);
    DiscoverView& view = *screen;
    view.resize(1000, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.flow().setShortOnly(false); // the recorded birds are longer than 15 s

    view.searchField()->setFocus();
    QTest::keyClicks(view.searchField(), QStringLiteral("bird"));
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    // Two rows are needed later, and the top-up must be over so that the list no longer changes
    // when it is copied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.flow().results().size() >= 2 && !view.flow().isTopUp(); }, 60000))
        << view.flow().errorText().value_or(QString()).toStdString();
    const QList<OnlineSound> found = view.flow().results();

    clickPreview(view, found[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.previewer().playingID() == found[0].id; }, 60000))
        << model.notice().value_or(Notice{}).text.toStdString();
    EXPECT_EQ(previewState(view, found[0].id), QStringLiteral("playing"));
    EXPECT_EQ(previewState(view, found[1].id), QStringLiteral("idle"));
    clickPreview(view, found[0].id);
    // Checked without waiting: the click is handled before mouseClick returns, so the stop has to
    // take effect within it.
    EXPECT_FALSE(model.previewer().playingID());
    EXPECT_EQ(previewState(view, found[0].id), QStringLiteral("idle"));

    // A preview whose file is not there: the row's spinner ends with the error notice.
    // The second result's file fails once: its preview fails, its add later succeeds.
    auto failures = std::make_shared<int>(1);
    const QString second = found[1].url.path();
    // The general /files/ handler matches this path too; the test counts on this later one being
    // chosen.
    server.on([second](const FakeHttpServer::Request& r) { return r.path == second; },
              [failures, wavBytes](const FakeHttpServer::Request&) {
                  // The count starts at 1: the first request sees 1 > 0 and gets the 404, the next
                  // sees 0 and gets the sound. The shared pointer keeps one count even if the
                  // handler is copied.
                  if ((*failures)-- > 0)
                      return FakeHttpServer::Response::statusOnly(404);
                  return FakeHttpServer::Response::bytes(wavBytes, "audio/wav");
              });
    clickPreview(view, found[1].id);
    // Read before the event loop runs again, so the reply cannot yet have ended the loading state.
    EXPECT_EQ(previewState(view, found[1].id), QStringLiteral("loading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.notice().has_value() && model.notice()->isError; }, 60000));
    EXPECT_EQ(previewState(view, found[1].id), QStringLiteral("idle"));

    view.flow().setSelected({found[0].id, found[1].id});
    QAbstractButton* addAll = nullptr;
    // Finding the button by its full text also proves that the bar counts both selected rows.
    for (auto* button : view.selectionBar()->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Add 2 to Library"))
            addAll = button;
    ASSERT_TRUE(addAll);
    QTest::mouseClick(addAll, Qt::LeftButton);
    // Destroyed before the wait below, so the adds cannot depend on the screen to finish.
    screen.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.onlineAdds().isRunning(); }, 60000));
    clock.advance(3500); // the preview's error is left to be read first
    EXPECT_EQ(model.notice().value_or(Notice{}).text, QStringLiteral("Added 2 sounds to your library."));
    ASSERT_EQ(library.items().size(), 2);
    for (const OnlineSound& s : {found[0], found[1]}) {
        // Looked up by source id, so the order in which the two adds finish does not matter.
        const auto item = std::find_if(library.items().begin(), library.items().end(),
                                       [&](const SoundItem& i) { return i.sourceID == s.id; });
        ASSERT_NE(item, library.items().end());
        EXPECT_EQ(item->license, s.licenseName());
        EXPECT_EQ(item->credit, s.creator);
    }
    // Later tests would otherwise create outputs on a clock that no longer exists.
    AudioPlayer::setDefaultOutputFactory({});
}

} // namespace
