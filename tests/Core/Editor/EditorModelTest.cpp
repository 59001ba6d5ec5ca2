#include "AI/SoundNamer.h"
#include "EditorFakes.h"

#include <QSignalSpy>

namespace {

CutCandidate candidate(double start, double end, float score = 0)
{
    CutCandidate c;
    c.id = QUuid::createUuid();
    c.start = start;
    c.end = end;
    c.score = score;
    return c;
}

// Catches an empty editor that keeps anything of the last sound or gives no part.
TEST_F(EditorModelTest, LoadingNothingEmptiesTheEditor)
{
    openAnalysed();
    editor->seek(3);
    editor->load(std::nullopt, std::nullopt);
    EXPECT_FALSE(editor->item());
    EXPECT_FALSE(editor->url());
    EXPECT_FALSE(editor->heard());
    EXPECT_FALSE(editor->cursor());
    EXPECT_EQ(editor->end(), 0.0);
    EXPECT_TRUE(editor->analysis().isIdle());
    EXPECT_TRUE(editor->candidates().isEmpty());
    EXPECT_TRUE(editor->marked().isEmpty());
    const auto parts = editor->parts();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].start, 0.0);
    EXPECT_EQ(parts[0].end, 0.0);
    EXPECT_EQ(editor->duration(), 0.0);
}

// Catches a new sound announced while the previous one's suggestion and busy state still stand,
// and a busy state set on that announcement (a request for the new sound) undone by the load.
TEST_F(EditorModelTest, TheNewSoundIsAnnouncedWithItsOwnState)
{
    openWithoutAnalysis(12);
    editor->setSmartSuggestion(EditorModel::SmartSuggestion{QStringLiteral("Bell"), {}});
    editor->setIsThinking(true);
    std::optional<bool> sawSuggestion;
    std::optional<bool> sawThinking;
    QUuid sawLoad;
    QObject::connect(editor.get(), &EditorModel::itemChanged, [&] {
        sawSuggestion = editor->smartSuggestion().has_value();
        sawThinking = editor->isThinking();
        sawLoad = editor->loadID();
        editor->setIsThinking(true);
    });
    editor->load(item(3), file);
    EXPECT_EQ(sawSuggestion, false);
    EXPECT_EQ(sawThinking, false);
    EXPECT_EQ(sawLoad, editor->loadID()) << "work started there belongs to this load";
    EXPECT_TRUE(editor->isThinking());
}

// Catches the first sound's analysis landing after a second sound was opened.
TEST_F(EditorModelTest, StaleAnalysisIsDropped)
{
    const QString second = AudioFixtures::tone(dir.path(), 8000, 1, 8000);
    fakes->analyses[file] = burstsAnalysis(12, {{1.0, 0.9f}, {5.0, 0.5f}});
    fakes->analyses[second] = burstsAnalysis(1, {{0.2, 0.9f}});
    fakes->close(file);
    editor->load(item(), file);
    EXPECT_TRUE(editor->analysis().isLoading());
    const SoundItem secondItem = item(1);
    editor->load(secondItem, second);
    ASSERT_TRUE(waitUntil([&] { return editor->analysis().isReady(); }, 60000));
    const auto ready = editor->candidates();
    fakes->open(file);
    QTest::qWait(50);
    Async::pool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->item()->id, secondItem.id);
    EXPECT_EQ(editor->analysis().analysis->duration, 1.0);
    EXPECT_EQ(editor->candidates(), ready);
    for (const auto& call : fakes->callsCopy())
        EXPECT_EQ(call.path, second);
}

// Catches a failed analysis that leaves the spinner on or no sentence, and an empty file player.
TEST_F(EditorModelTest, FailedAnalysisKeepsTheWholeSound)
{
    editor->load(item(7), file);
    ASSERT_TRUE(waitUntil([&] { return editor->loadError().has_value(); }, 60000));
    EXPECT_TRUE(editor->analysis().isIdle());
    EXPECT_EQ(*editor->loadError(), AudioAnalyzer::AnalysisError().sentence());
    EXPECT_EQ(editor->end(), 7.0);
    EXPECT_EQ(editor->duration(), 7.0);
    ASSERT_TRUE(editor->player());
}

// Catches the best part not selected and marked, and the selection not classified.
TEST_F(EditorModelTest, BestPartBecomesTheSelection)
{
    openAnalysed();
    ASSERT_GE(editor->candidates().size(), 2);
    const CutCandidate best = editor->candidates().first();
    EXPECT_EQ(editor->start(), best.start);
    EXPECT_EQ(editor->end(), best.end);
    EXPECT_EQ(editor->marked(), QSet<QUuid>{best.id});
    ASSERT_TRUE(editor->heard());
    EXPECT_EQ(editor->heard()->labels.first().name, QStringLiteral("dog"));
    EXPECT_EQ(editor->duration(), 12.0);
}

// Catches scores changed the wrong way, labels from the readable name, and re-ranking skipped.
TEST(EditorModelLabel, ScoresAndRanksByWhatIsHeard)
{
    QList<CutCandidate> list{candidate(0, 1, 10), candidate(2, 3, 5), candidate(4, 5, 1), candidate(6, 7, 0)};
    auto classify = [](const QString&, double start, double, int top) -> QList<HeardLabel> {
        EXPECT_EQ(top, 1);
        if (start == 0)
            return {{QStringLiteral("speech"), 0.9}};
        if (start == 2)
            return {{QStringLiteral("dog_bark"), 0.5}};
        if (start == 4)
            throw AudioAnalyzer::AnalysisError();
        return {};
    };
    const auto result = EditorModel::label(list, QStringLiteral("x.wav"), classify);
    ASSERT_EQ(result.size(), 4);
    EXPECT_EQ(result[0].id, list[1].id);
    EXPECT_FLOAT_EQ(result[0].score, 17.0f);
    EXPECT_EQ(result[0].label, SoundNamer::pretty(QStringLiteral("dog_bark")));
    EXPECT_TRUE(result[0].isBest);
    EXPECT_EQ(result[1].id, list[2].id); // failure: unchanged, no label
    EXPECT_FALSE(result[1].label);
    EXPECT_EQ(result[2].id, list[3].id);
    EXPECT_EQ(result[3].id, list[0].id);
    EXPECT_FLOAT_EQ(result[3].score, -2.0f);
    EXPECT_EQ(result[3].label, SoundNamer::pretty(QStringLiteral("speech")));
    EXPECT_FALSE(result[3].isBest);

    int calls = 0;
    const QList<CutCandidate> one{candidate(0, 1, 3)};
    const auto single = EditorModel::label(one, QStringLiteral("x.wav"), [&](auto&&...) {
        ++calls;
        return QList<HeardLabel>{{QStringLiteral("speech"), 1}};
    });
    EXPECT_EQ(single, one);
    EXPECT_EQ(calls, 0);
}

// Catches parts in candidate order, an unstable sort, and a stale mark that hides the selection.
TEST(EditorModelParts, MarkedPartsByStartElseSelection)
{
    QList<CutCandidate> list{candidate(2.0, 3.0), candidate(0.5, 1.0), candidate(2.0, 2.5), candidate(4, 5)};
    list[0].label = QStringLiteral("A");
    const auto parts = EditorModel::parts(list, {list[0].id, list[1].id, list[2].id}, 7, 8);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].start, 0.5);
    EXPECT_EQ(parts[1].end, 3.0);
    EXPECT_EQ(parts[1].label, QStringLiteral("A"));
    EXPECT_EQ(parts[2].end, 2.5);

    const auto stale = EditorModel::parts(list, {QUuid::createUuid()}, 7, 8);
    ASSERT_EQ(stale.size(), 1);
    EXPECT_EQ(stale[0].start, 7.0);
    EXPECT_EQ(stale[0].end, 8.0);
    EXPECT_FALSE(stale[0].label);
}

} // namespace
