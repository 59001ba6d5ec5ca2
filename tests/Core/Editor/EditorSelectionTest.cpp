#include "EditorFakes.h"
#include "support/CaseNames.h"
#include "support/PoolGate.h"

namespace {

struct RangeCase {
    const char* what;
    double duration;
    double start;
    double end;
    std::optional<double> newStart;
    std::optional<double> newEnd;
    double expectStart;
    double expectEnd;
};

class SetRange : public EditorModelTest, public ::testing::WithParamInterface<RangeCase> {};

// Catches a range shorter than 0.03 s, ends outside the sound (also on sounds shorter than the
// shortest range), and a non-finite value that moves its end.
TEST_P(SetRange, KeepsTheShortestRangeInsideTheSound)
{
    const RangeCase& c = GetParam();
    openWithoutAnalysis(c.duration);
    editor->setStart(c.start);
    editor->setEnd(c.end);
    editor->setMarked({QUuid::createUuid()});
    editor->setRange(c.newStart, c.newEnd);
    EXPECT_NEAR(editor->start(), c.expectStart, 1e-9) << c.what;
    EXPECT_NEAR(editor->end(), c.expectEnd, 1e-9) << c.what;
    EXPECT_TRUE(editor->marked().isEmpty()) << c.what;
    EXPECT_TRUE(editor->isListening()) << c.what;
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Cases, SetRange,
    ::testing::Values(RangeCase{"start past end", 10, 0, 4, 5.0, std::nullopt, 3.97, 4},
                      RangeCase{"negative start", 10, 1, 4, -1.0, std::nullopt, 0, 4},
                      RangeCase{"end past duration", 10, 2, 5, std::nullopt, 100.0, 2, 10},
                      RangeCase{"end too near start", 10, 2, 5, std::nullopt, 2.01, 2, 2.03},
                      RangeCase{"both: start settled first", 10, 2, 5, 6.0, 6.01, 4.97, 6.01},
                      RangeCase{"non-finite start ignored", 10, 2, 5, nan, 6.0, 2, 6},
                      RangeCase{"short sound: start not negative", 0.02, 0, 0.02, 0.01, std::nullopt, 0, 0.02},
                      RangeCase{"short sound: end not past it", 0.02, 0, 0.02, std::nullopt, 0.01, 0, 0.02}),
    CaseNames::of(&RangeCase::what));

// Catches setRange acting without a sound.
TEST_F(EditorModelTest, SetRangeWithoutSoundDoesNothing)
{
    editor->setMarked({QUuid::createUuid()});
    editor->setRange(1.0, 2.0);
    EXPECT_EQ(editor->end(), 0.0);
    EXPECT_EQ(editor->marked().size(), 1);
    EXPECT_FALSE(editor->isListening());
}

// Catches a classification per change instead of one of the final range, and isListening dropping
// between the changes.
TEST_F(EditorModelTest, RangeChangesAreListenedToOnce)
{
    openWithoutAnalysis(10);
    const int before = fakes->selectionCalls();
    int told = 0;
    editor->setOnHeard([&](const SoundItem&, const SoundHeard&) { ++told; });
    editor->setRange(1.0, 3.0);
    clock.advance(100);
    editor->setRange(2.0, 4.0);
    clock.advance(300);
    EXPECT_TRUE(editor->isListening());
    editor->setRange(std::nullopt, 5.0);
    clock.advance(399);
    Async::pool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes->selectionCalls(), before);
    EXPECT_TRUE(editor->isListening());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !editor->isListening(); }, 60000));
    const auto calls = fakes->callsCopy();
    ASSERT_EQ(fakes->selectionCalls(), before + 1);
    EXPECT_EQ(calls.back().start, 2.0);
    EXPECT_EQ(calls.back().end, 5.0);
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(editor->heard());
}

// Catches a delayed listen that reads the range when its wait ends: a handle dragged meanwhile
// made it classify a range never selected, even an inverted one (6 … 5).
TEST_F(EditorModelTest, ListeningTakesTheRangeWhenAsked)
{
    openWithoutAnalysis(10);
    editor->setRange(5.0, 6.0);
    const int before = fakes->selectionCalls();
    editor->setStart(6.0);
    editor->setEnd(5.0);
    clock.advance(400);
    ASSERT_TRUE(waitUntil([&] { return !editor->isListening(); }, 60000));
    ASSERT_EQ(fakes->selectionCalls(), before + 1);
    const auto calls = fakes->callsCopy();
    EXPECT_EQ(calls.back().start, 5.0);
    EXPECT_EQ(calls.back().end, 6.0);
}

// Catches a cancelled classification that still writes heard, clears isListening or tells onHeard;
// and a listen of an empty range.
TEST_F(EditorModelTest, CancelledListeningWritesNothing)
{
    openWithoutAnalysis(10);
    int told = 0;
    editor->setOnHeard([&](const SoundItem&, const SoundHeard&) { ++told; });
    editor->setStart(3);
    editor->setEnd(3);
    editor->listen(0);
    EXPECT_FALSE(editor->isListening());

    editor->setEnd(4);
    PoolGate gate; // the classification ends only after the listen has been cancelled
    editor->listen(0);
    EXPECT_TRUE(editor->isListening());
    editor->load(std::nullopt, std::nullopt);
    gate.open();
    Async::pool()->waitForDone();
    QTest::qWait(20);
    EXPECT_FALSE(editor->heard());
    EXPECT_FALSE(editor->isListening());
    EXPECT_EQ(told, 0);
}

// Catches the choose rules: a plain choose marks only that part; extend cannot unmark the last
// kept part; an unmark still moves the selection; a part past the sound is clamped into it.
TEST_F(EditorModelTest, ChoosingParts)
{
    openAnalysed();
    const auto list = editor->candidates();
    ASSERT_GE(list.size(), 3);
    const CutCandidate a = list[0];
    const CutCandidate b = list[1];
    const int before = fakes->selectionCalls();

    editor->choose(b);
    EXPECT_EQ(editor->marked(), QSet<QUuid>{b.id});
    EXPECT_EQ(editor->start(), b.start);
    EXPECT_EQ(editor->end(), b.end);
    ASSERT_TRUE(waitUntil([&] { return !editor->isListening(); }, 60000));
    EXPECT_EQ(fakes->selectionCalls(), before + 1);

    editor->choose(b, true);
    EXPECT_EQ(editor->marked(), QSet<QUuid>{b.id});
    editor->choose(a, true);
    EXPECT_EQ(editor->marked(), (QSet<QUuid>{a.id, b.id}));
    editor->choose(b, true);
    EXPECT_EQ(editor->marked(), QSet<QUuid>{a.id});
    EXPECT_EQ(editor->start(), b.start);
    EXPECT_EQ(editor->end(), b.end);

    CutCandidate outside = b;
    outside.start = 11.5;
    outside.end = 15;
    editor->choose(outside);
    EXPECT_EQ(editor->start(), 11.5);
    EXPECT_EQ(editor->end(), 12.0);

    editor->selectAll();
    EXPECT_TRUE(editor->marked().isEmpty());
    EXPECT_EQ(editor->start(), 0.0);
    EXPECT_EQ(editor->end(), 12.0);
}

// Catches a cursor outside the sound.
TEST_F(EditorModelTest, SeekClampsTheCursor)
{
    openWithoutAnalysis(10);
    editor->seek(-3);
    EXPECT_EQ(editor->cursor(), 0.0);
    editor->seek(100);
    EXPECT_EQ(editor->cursor(), 10.0);
}

// Catches the selection jumping to a new best part after the user moved it, not following when
// they did not, and a second classification when the best stays.
TEST_F(EditorModelTest, SelectionFollowsANewBestOnlyWhereTheOldBestWas)
{
    fakes->analyses[file] = burstsAnalysis(12, {{1.0, 0.9f}, {5.0, 0.5f}, {9.0, 0.3f}});
    // The quietest burst is heard best, so labelling makes it the new best.
    fakes->partLabel = [](double start, double) -> QList<HeardLabel> {
        if (start > 8.5 && start < 9.5)
            return {{QStringLiteral("bell"), 1.0}};
        return {};
    };

    for (bool userMoves : {false, true}) {
        SCOPED_TRACE(userMoves ? "moved" : "not moved");
        fakes->setLabellingOpen(false);
        editor->load(item(), file);
        ASSERT_TRUE(waitUntil([&] { return editor->analysis().isReady() && !editor->isListening(); }, 60000));
        const CutCandidate oldBest = editor->candidates().first();
        if (userMoves)
            editor->setRange(0.5, 0.9);
        const auto selection = std::make_pair(editor->start(), editor->end());
        const QSet<QUuid> marks = editor->marked();
        const int before = fakes->selectionCalls();
        fakes->setLabellingOpen(true);
        ASSERT_TRUE(waitUntil([&] { return editor->candidates().first().label.has_value(); }, 60000));
        const CutCandidate newBest = editor->candidates().first();
        ASSERT_NE(newBest.id, oldBest.id);
        if (userMoves) {
            EXPECT_EQ(std::make_pair(editor->start(), editor->end()), selection);
            EXPECT_EQ(editor->marked(), marks);
        } else {
            EXPECT_EQ(editor->start(), newBest.start);
            EXPECT_EQ(editor->end(), newBest.end);
            EXPECT_EQ(editor->marked(), QSet<QUuid>{newBest.id});
            ASSERT_TRUE(waitUntil([&] { return fakes->selectionCalls() == before + 1; }, 60000));
        }
    }

    // Labelling that keeps the best: no second classification of the selection.
    fakes->partLabel = {};
    const int before = fakes->selectionCalls();
    editor->load(item(), file);
    ASSERT_TRUE(waitUntil([&] { return editor->analysis().isReady() && !editor->isListening(); }, 60000));
    for (int i = 0; i < 3; ++i) {
        Async::pool()->waitForDone();
        QTest::qWait(10);
    }
    EXPECT_EQ(fakes->selectionCalls(), before + 1);
}

} // namespace
