#include "support/Coro.h"
#include "support/FileSizeLimit.h"
#include "support/PoolGate.h"
#include "Platform/AppPaths.h"
#include "Platform/Async.h"
#include "Platform/AudioBuffer.h"
#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserFacingError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <string>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Catches Booleans read back from INI text as strings, and text mistaken for a Boolean.
TEST(UserDefaults, TellsAbsentWrongTypeAndValueApartAfterReopening)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.conf"));
    {
        UserDefaults d(ini);
        d.setBool(QStringLiteral("on"), true);
        d.setBool(QStringLiteral("off"), false);
        d.setString(QStringLiteral("word"), QStringLiteral("banana"));
        d.setNumber(QStringLiteral("ratio"), 0.21);
        d.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
        d.setData(QStringLiteral("blob"), QByteArray("\x00\x01\xff", 3));
        d.sync();
    }
    UserDefaults d(ini);
    using B = UserDefaults::Read<bool>::State;
    EXPECT_EQ(d.boolean(QStringLiteral("on")).state, B::Value);
    EXPECT_TRUE(d.boolean(QStringLiteral("on")).value);
    EXPECT_EQ(d.boolean(QStringLiteral("off")).state, B::Value);
    EXPECT_FALSE(d.boolean(QStringLiteral("off")).value);
    EXPECT_EQ(d.boolean(QStringLiteral("word")).state, B::WrongType);
    EXPECT_EQ(d.boolean(QStringLiteral("list")).state, B::WrongType);
    EXPECT_EQ(d.boolean(QStringLiteral("missing")).state, B::Absent);
    EXPECT_TRUE(d.boolean(QStringLiteral("missing")).valueOr(true));
    EXPECT_DOUBLE_EQ(d.number(QStringLiteral("ratio")).value, 0.21);
    EXPECT_EQ(d.number(QStringLiteral("word")).state, UserDefaults::Read<double>::State::WrongType);
    EXPECT_EQ(d.string(QStringLiteral("word")).value, QStringLiteral("banana"));
    EXPECT_EQ(d.string(QStringLiteral("list")).state, UserDefaults::Read<QString>::State::WrongType);
    EXPECT_EQ(d.stringList(QStringLiteral("list")).value, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(d.data(QStringLiteral("blob")).value, QByteArray("\x00\x01\xff", 3));
}

// Catches hand-written INI values that are neither clearly true nor clearly false.
TEST(UserDefaults, WhatCountsAsAStoredBoolean)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("s.conf"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\na=TRUE\nb=0\nc=yes\nd=maybe\ne=\n");
    f.close();
    UserDefaults d(ini);
    EXPECT_TRUE(d.boolean(QStringLiteral("a")).value);
    EXPECT_EQ(d.boolean(QStringLiteral("b")).state, UserDefaults::Read<bool>::State::Value);
    EXPECT_FALSE(d.boolean(QStringLiteral("b")).value);
    EXPECT_TRUE(d.boolean(QStringLiteral("c")).value);
    EXPECT_EQ(d.boolean(QStringLiteral("d")).state, UserDefaults::Read<bool>::State::WrongType);
    EXPECT_EQ(d.boolean(QStringLiteral("e")).state, UserDefaults::Read<bool>::State::WrongType);
}

// Catches a failed write that destroys the file it was meant to replace.
TEST(AtomicFile, FailedWriteKeepsOldFileAndKeepAsideKeepsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.json"));
    ASSERT_TRUE(AtomicFile::write(path, "old"));
    EXPECT_EQ(readAll(path), "old");
    ASSERT_TRUE(AtomicFile::write(path, "new"));
    EXPECT_EQ(readAll(path), "new");

    QString error;
    EXPECT_FALSE(AtomicFile::write(dir.filePath(QStringLiteral("missing/sub/file")), "x", &error));
    EXPECT_FALSE(error.isEmpty());

    // A file kept aside survives the next write to its name, and a second keeping takes a new name.
    const QString aside = AtomicFile::keepAside(path, "new");
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".unreadable-")));
    EXPECT_EQ(readAll(path), "new");
    ASSERT_TRUE(AtomicFile::write(path, "again"));
    EXPECT_EQ(readAll(aside), "new");
    const QString second = AtomicFile::keepAside(path, "again");
    EXPECT_NE(second, aside);
    EXPECT_EQ(readAll(second), "again");
    EXPECT_EQ(readAll(aside), "new");
}

// Writes past a lowered file-size limit in a folder holding an old file; exits 0 when the write
// failed with the system's reason and left the file and its folder as they were.
void writePastTheFileSizeLimit(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("index.json"));
    if (!AtomicFile::write(path, "old") || !limitFileSize(1000))
        std::_Exit(10);
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QString error;
    if (AtomicFile::write(path, QByteArray(4000, 'x'), &error) || error != QStringLiteral("File too large")) {
        fprintf(stderr, "the write ended with: %s\n", qPrintable(error));
        std::_Exit(11);
    }
    if (readAll(path) != "old" || QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) != before)
        std::_Exit(12);
    std::_Exit(0);
}

// Catches a write past the file-size limit that leaves its temporary file, or replaces the old
// file with part of the new one. The limit is set in a child process, so it holds no other test.
TEST(AtomicFileDeathTest, AWritePastTheFileSizeLimitFailsWithTheReasonAndLeavesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    EXPECT_EXIT(writePastTheFileSizeLimit(dir.path()), ::testing::ExitedWithCode(0), "");
}

// Catches counting or cutting Arabic marks and emoji sequences as separate characters.
TEST(Text, GraphemesAndWords)
{
    const QString arabic = QStringLiteral("بَابٌ");  // two letters with marks... and alef
    EXPECT_EQ(Text::graphemeCount(arabic), 3);
    EXPECT_EQ(Text::leftGraphemes(arabic, 1), QStringLiteral("بَ"));
    const QString family = QStringLiteral("a\U0001F468\u200D\U0001F469\u200D\U0001F467b");
    EXPECT_EQ(Text::graphemeCount(family), 3);
    EXPECT_EQ(Text::leftGraphemes(family, 2), QStringLiteral("a\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    EXPECT_EQ(Text::leftGraphemes(QStringLiteral("abc"), 10), QStringLiteral("abc"));
    EXPECT_EQ(Text::uuidString(QUuid(QStringLiteral("{6f1d2a7e-0000-4000-8000-00000000abcd}"))),
              QStringLiteral("6F1D2A7E-0000-4000-8000-00000000ABCD"));
}

// Catches timers that fire early, out of order, or after their context died.
TEST(Clock, ManualClockRunsDueTimersInOrder)
{
    ManualClock clock;
    QStringList fired;
    auto* context = new QObject;
    clock.singleShot(1000, nullptr, [&] { fired << QStringLiteral("b"); });
    clock.singleShot(500, nullptr, [&] { fired << QStringLiteral("a"); });
    clock.singleShot(700, context, [&] { fired << QStringLiteral("dead"); });
    delete context;
    clock.advance(499);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(1);
    EXPECT_EQ(fired, QStringList{QStringLiteral("a")});
    clock.advance(1000);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(clock.nowMs(), 1500);
    EXPECT_EQ(clock.pending(), 0);
}

namespace {

class Sample : public UserFacingErrorBase<Sample> {
public:
    QString sentence() const override { return QStringLiteral("Something failed."); }
};

QCoro::Task<std::pair<int, bool>> backgroundSquare(int x)
{
    const auto main = QThread::currentThread();
    bool ranElsewhere = false;
    auto job = Async::run([x, main, &ranElsewhere] {
        ranElsewhere = QThread::currentThread() != main;
        return x * x;
    });
    const int r = co_await std::move(job);
    co_return {r, ranElsewhere && QThread::currentThread() == main};
}

QCoro::Task<QString> backgroundFailure()
{
    try {
        auto job = Async::run([] { Sample().raise(); });
        co_await std::move(job);
    } catch (const UserFacingError& e) {
        co_return e.sentence();
    }
    co_return QString();
}

} // namespace

// Catches a coroutine resuming off the main thread, or a worker's error lost on the way back.
TEST(Async, CoroutineAwaitsBackgroundJobAndResumesOnMainThread)
{
    const auto [value, resumedOnMain] = await(backgroundSquare(7));
    EXPECT_EQ(value, 49);
    EXPECT_TRUE(resumedOnMain);
    EXPECT_EQ(await(backgroundFailure()), QStringLiteral("Something failed."));
}

// Catches the program's long work sharing the toolkit's global pool, whose threads help paint the
// windows: with every thread of the program's pool busy, work on the global pool still runs.
TEST(Async, BusyProgramPoolLeavesTheGlobalPoolFree)
{
    ASSERT_NE(Async::pool(), QThreadPool::globalInstance());
    PoolGate busy;
    auto ran = std::make_shared<QSemaphore>();
    QThreadPool::globalInstance()->start([ran] { ran->release(); });
    EXPECT_TRUE(ran->tryAcquire(1, 60000)) << "the paint helpers would wait for the program's work";
}

// Catches paths that escape the private HOME of the test process or miss the fallbacks.
TEST(AppPaths, FoldersLiveUnderHome)
{
    const QString home = QDir::homePath();
    EXPECT_TRUE(AppPaths::libraryFolder().startsWith(home));
    EXPECT_TRUE(AppPaths::libraryFolder().endsWith(QStringLiteral("/Vantorell/Library")));
    EXPECT_TRUE(AppPaths::dragFolder().endsWith(QStringLiteral("Vantorell/Drag")));
    EXPECT_TRUE(QFileInfo(AppPaths::previewsFolder()).isDir());
    EXPECT_EQ(AppPaths::desktopFolder(), home);  // no Desktop folder in a fresh HOME
    QDir().mkpath(home + QStringLiteral("/Desktop"));
    EXPECT_EQ(AppPaths::desktopFolder(), home + QStringLiteral("/Desktop"));
    const QString tmp = AppPaths::tempFolder(QStringLiteral("renders"));
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    EXPECT_EQ(QFileInfo(AppPaths::tempFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

namespace {

QCoro::Task<int> failsAfterAwait()
{
    auto job = Async::run([] { return 1; });
    co_await std::move(job);
    Sample().raise();
    co_return 0;
}

} // namespace

// Catches the test helper hanging (instead of rethrowing) when the awaited coroutine throws.
TEST(Async, TestAwaitRethrowsWhatTheCoroutineThrew)
{
    EXPECT_THROW(await(failsAfterAwait()), UserFacingError);
}

// Catches words split inside a character (an Arabic letter and its marks, an emoji sequence) or
// punctuation kept in words, on both the ASCII and the general path.
TEST(Text, LetterRunsKeepWholeCharacters)
{
    struct Row {
        QString text;
        QString also;
        QStringList runs;
    };
    const Row rows[] = {
        {QStringLiteral("door-slam, 2x!"), {}, {QStringLiteral("door"), QStringLiteral("slam"), QStringLiteral("2x")}},
        {QStringLiteral("door-slam"), QStringLiteral("-"), {QStringLiteral("door-slam")}},
        {QStringLiteral("بَابٌ، قطة"), {}, {QStringLiteral("بَابٌ"), QStringLiteral("قطة")}},
        {QStringLiteral("café\u0301 ok"), {}, {QStringLiteral("café\u0301"), QStringLiteral("ok")}},
        {QStringLiteral("  "), {}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Text::letterRuns(row.text, row.also), row.runs) << row.text.toStdString();
    EXPECT_EQ(Text::graphemes(QStringLiteral("بَا")), (QStringList{QStringLiteral("بَ"), QStringLiteral("ا")}));
    EXPECT_EQ(Text::firstScalar(QStringLiteral("\U0001F600x")), char32_t(0x1F600));
}

// Catches outside text that reorders what the user reads (U+202E), breaks a line, or runs to
// thousands of characters on the screen; and joiners and Arabic marks lost on the way.
TEST(Text, ShownLineIsOnePlainLineOfAtMostThreeHundredCharacters)
{
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Jane \u202Efdp.exe"), QStringLiteral("Jane fdp.exe")},
        {QStringLiteral("\u2066a\u2069\u200Fb\u061C"), QStringLiteral("ab")},
        {QStringLiteral("  Bad\r\n\n  request\tnow\u2028\u0007 "), QStringLiteral("Bad request now")},
        {QStringLiteral("\U0001F468\u200D\U0001F469 \u0628\u064E\u200C\u0627"), QStringLiteral("\U0001F468\u200D\U0001F469 \u0628\u064E\u200C\u0627")},
        {QStringLiteral("<b>bold</b> &amp;"), QStringLiteral("<b>bold</b> &amp;")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(Text::shownLine(in), out) << in.toStdString();

    const QString longText = QString(5000, QLatin1Char('x'));
    const QString cut = Text::shownLine(longText);
    EXPECT_EQ(Text::graphemeCount(cut), 300);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_EQ(Text::shownLine(QString(300, QLatin1Char('y'))), QString(300, QLatin1Char('y')));
    // An emoji sequence at the cut stays whole.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QString emoji;
    for (int i = 0; i < 400; ++i)
        emoji += family;
    const QString cutEmoji = Text::shownLine(emoji);
    EXPECT_EQ(cutEmoji, QString(family).repeated(299) + QChar(0x2026));
}

// Catches numbers beyond a double's range read the wrong way round: a tiny value written with a
// positive exponent taken as infinite, a huge one with a negative exponent taken as zero.
TEST(JsonReader, NumbersOutOfRangeBecomeInfinityOrZeroByTheirSize)
{
    const std::string zeros(400, '0');
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1" + zeros + "e-2", HUGE_VAL},
        {"-1" + zeros + ".5e-3", -HUGE_VAL},
        {"1e-400", 0.0},
        {"0." + zeros + "1e2", 0.0},
        {"-0." + zeros + "1e+3", 0.0},
        {"2.5e1", 25.0},
    };
    for (const auto& c : cases) {
        JsonReader json(c.text.data(), c.text.data() + c.text.size());
        double value = -7;
        ASSERT_TRUE(json.number(value)) << c.text.substr(0, 12);
        EXPECT_EQ(value, c.value) << c.text.substr(0, 12);
        EXPECT_TRUE(json.atEnd());
    }
}

// Half of a surrogate pair in a \u escape reads as U+FFFD and the string goes on; the escape after
// a lone high half is read on its own. Invalid bytes as written become U+FFFD each, as Qt decodes.
TEST(JsonReader, LoneSurrogateEscapesBecomeReplacementCharacters)
{
    const struct {
        std::string text;
        std::string value;
    } cases[] = {
        {R"("a\uD800")", "a\xEF\xBF\xBD"},
        {R"("\uDC00x")", "\xEF\xBF\xBDx"},
        {R"("\uD800\u0041")", "\xEF\xBF\xBD" "A"},
        {R"("\uD800\n")", "\xEF\xBF\xBD\n"},
        {R"("\uD800\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\"\\\\uD800 \\uDC00\"", "\\uD800 \xEF\xBF\xBD"},
        {"\"a\xED\xB0\x80z\"", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
    };
    for (const auto& c : cases) {
        JsonReader json(c.text.data(), c.text.data() + c.text.size());
        std::string value;
        ASSERT_TRUE(json.string(value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_TRUE(json.atEnd()) << c.text;
    }
    const std::string broken = R"("\uD800\uZZZZ")";
    JsonReader json(broken.data(), broken.data() + broken.size());
    std::string value;
    EXPECT_FALSE(json.string(value));
}

// skip() takes every value the other reads take, however deep within, up to 512 levels.
TEST(JsonReader, SkipAcceptsWhatTheReadsAcceptUpToItsDepth)
{
    const auto skips = [](const std::string& text) {
        JsonReader json(text.data(), text.data() + text.size());
        return json.skip() && json.atEnd();
    };
    EXPECT_TRUE(skips(R"({"a":[1e400,{"b":"\uD800"}],"c":-1e999})"));
    EXPECT_TRUE(skips(std::string(513, '[') + std::string(513, ']')));
    EXPECT_FALSE(skips(std::string(514, '[') + std::string(514, ']')));
    EXPECT_FALSE(skips(std::string(600, '[') + "1e400" + std::string(600, ']')));
    EXPECT_FALSE(skips(R"({"a":[1,}])"));
    EXPECT_FALSE(skips(R"(["\uD800\uZZZZ"])"));
}

// Catches a compact writer that loses a comma, escapes too little (a quote, a backslash, a control
// character) or too much (UTF-8, a slash), or writes a number that JSON cannot hold.
TEST(JsonWriter, WritesCompactEscapedText)
{
    JsonWriter json;
    json.startObject();
    json.key("name");
    json.string(QStringLiteral("a\"b\\c\b\t\n\f\r\x01/\u00E9"));
    json.key("list");
    json.startArray();
    EXPECT_TRUE(json.number(0.1f));
    EXPECT_TRUE(json.number(1e300));
    EXPECT_FALSE(json.number(std::nan("")));
    json.boolean(false);
    json.startObject();
    json.endObject();
    json.startArray();
    json.endArray();
    json.endArray();
    json.key("on");
    json.boolean(true);
    json.endObject();
    EXPECT_EQ(json.bytes(), QByteArray(R"({"name":"a\"b\\c\b\t\n\f\r\u0001/)") + "\xC3\xA9"
                                + R"(","list":[0.1,1e+300,false,{},[]],"on":true})");
}

// Catches a peak that misses a sample: one past the last whole group of lanes, in a channel after
// the first, a negative one, or one after a NaN (which counts as nothing).
TEST(AudioBuffer, PeakIsTheLargestMagnitudeOfEveryHeldSample)
{
    for (const qint64 frames : {qint64(1), qint64(7), qint64(8), qint64(9), qint64(100)}) {
        for (const qint64 at : {qint64(0), frames / 2, frames - 1}) {
            AudioBuffer buffer({48000, 2}, frames + 5);
            buffer.setFrameLength(frames);
            buffer.channel(0)[0] = std::nanf("");
            buffer.channel(0)[frames - 1] = 0.25f;
            buffer.channel(1)[at] = -0.75f;
            buffer.channel(1)[frames] = 2.0f; // beyond the held frames
            EXPECT_EQ(buffer.peak(), 0.75f) << frames << " " << at;
        }
    }
    EXPECT_EQ(AudioBuffer({48000, 2}, 0).peak(), 0.0f);
}
