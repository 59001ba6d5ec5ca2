#include "Core/Delivery/AutoFolder.h"

#include "Platform/FolderBookmark.h"
#include "Platform/Text.h"
#include "support/Coro.h"

#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Entry = AutoFolder::Entry;
using Manifest = AutoFolder::Manifest;

const QString keyA = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
const QString keyB = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B");
const QString keyC = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000C");

// What a task threw, or null. (QCoro::waitFor never returns when its task throws, so the task is
// awaited inside a coroutine that catches; a bare exception_ptr result would be taken for a throw.)
struct Thrown {
    std::exception_ptr error;
};

template <class T>
std::exception_ptr thrownBy(QCoro::Task<T>&& task)
{
    return await([](QCoro::Task<T> inner) -> QCoro::Task<Thrown> {
        Thrown thrown;
        try {
            co_await std::move(inner);
        } catch (...) {
            thrown.error = std::current_exception();
        }
        co_return thrown;
    }(std::move(task)))
        .error;
}

class AutoFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("Sounds for Edits"));
        QDir(dir.path()).mkpath(QStringLiteral("Other"));
    }

    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.conf")); }
    QString folder(const QString& name = QStringLiteral("Sounds for Edits")) const { return dir.filePath(name); }

    // A chooser that answers path (or cancels) and remembers what it was asked.
    AutoFolder::FolderChooser chooser(std::optional<QString> path)
    {
        return [this, path](const QString& prompt, const QString& message) {
            askedPrompt = prompt;
            askedMessage = message;
            return path;
        };
    }

    QTemporaryDir dir;
    ManualClock clock;
    QString askedPrompt;
    QString askedMessage;
};

} // namespace

// Catches a first start that invents a folder, a count or the feature being on.
TEST_F(AutoFolderTest, FirstStartIsOffWithoutFolder)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    EXPECT_FALSE(autoFolder.enabled());
    EXPECT_FALSE(autoFolder.folderName());
    EXPECT_FALSE(autoFolder.hasFolder());
    EXPECT_TRUE(autoFolder.manifest().isEmpty());
    EXPECT_EQ(autoFolder.copiedCount(), 0);
    EXPECT_FALSE(autoFolder.problem());
    EXPECT_FALSE(autoFolder.lastSync());
    EXPECT_FALSE(autoFolder.isSyncing());
}

// Catches stored manifests of the wrong shape being half read (or crashing), and a corrupt one
// being replaced by the next save without being kept aside.
TEST_F(AutoFolderTest, CorruptManifestStartsEmptyAndIsKeptUntilTheNextSave)
{
    const QByteArray corrupt[] = {
        "{not json",
        "[]",
        "{\"" + keyA.toUtf8() + "\":{\"file\":\"A.wav\",\"name\":\"A\"},\"" + keyB.toUtf8() + "\":{\"file\":3,\"name\":\"B\"}}",
        "{\"" + keyA.toUtf8() + "\":{\"file\":\"A.wav\"}}",
        "{\"" + keyA.toUtf8() + "\":\"A.wav\"}",
    };
    for (const QByteArray& data : corrupt) {
        UserDefaults defaults(settingsPath());
        defaults.setData(AutoFolder::manifestKey, data);
        AutoFolder autoFolder(defaults, clock);
        EXPECT_TRUE(autoFolder.manifest().isEmpty()) << data.toStdString();
        EXPECT_EQ(autoFolder.copiedCount(), 0);
        EXPECT_EQ(defaults.data(AutoFolder::manifestKey).value, data);

        autoFolder.record({{keyC, {QStringLiteral("C.wav"), QStringLiteral("C")}}}, std::nullopt);
        AutoFolder reread(defaults, clock);
        EXPECT_EQ(reread.manifest(), (Manifest{{keyC, {QStringLiteral("C.wav"), QStringLiteral("C")}}}));
        const QString aside = AutoFolder::manifestKey + QStringLiteral(".unreadable-")
            + clock.wallNow().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        EXPECT_EQ(defaults.data(aside).value, data) << data.toStdString();
    }
}

// Catches a manifest entry that names a path (or the folder's parent) being planned as a rename
// inside the folder: such entries are dropped when the manifest is read.
TEST_F(AutoFolderTest, ManifestEntriesThatAreNotBareNamesAreDropped)
{
    UserDefaults defaults(settingsPath());
    QJsonObject stored{{keyC, QJsonObject{{"file", "C.wav"}, {"name", "C"}}}};
    const QString hostile[] = {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../x.wav"),
        QStringLiteral("sub/x.wav"), QStringLiteral("/etc/passwd"), QString()};
    for (int i = 0; i < int(std::size(hostile)); ++i)
        stored.insert(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QJsonObject{{"file", hostile[i]}, {"name", "x"}});
    defaults.setData(AutoFolder::manifestKey, QJsonDocument(stored).toJson(QJsonDocument::Compact));
    AutoFolder autoFolder(defaults, clock);
    EXPECT_EQ(autoFolder.manifest(), (Manifest{{keyC, {QStringLiteral("C.wav"), QStringLiteral("C")}}}));
}

// Catches the manifest, name, bookmark or switch not surviving a restart, or a JSON shape other
// than one object of {"file", "name"} keyed by upper-case UUID strings.
TEST_F(AutoFolderTest, StateRoundTripsThroughTheSettings)
{
    const Manifest entries{
        {keyA, {QStringLiteral("Door \"slam\".wav"), QStringLiteral("Door \"slam\"")}},
        {keyB, {QStringLiteral("باب.wav"), QStringLiteral("باب")}},
        {keyC, {QStringLiteral("C 2.wav"), QStringLiteral("C")}},
    };
    {
        UserDefaults defaults(settingsPath());
        AutoFolder autoFolder(defaults, clock);
        autoFolder.setChooser(chooser(folder()));
        autoFolder.chooseFolder();
        autoFolder.setEnabled(true);
        autoFolder.record(entries, QStringLiteral("Something failed."));
        defaults.sync();

        const QJsonObject stored = QJsonDocument::fromJson(defaults.data(AutoFolder::manifestKey).value).object();
        EXPECT_EQ(stored.value(keyA).toObject(),
                  (QJsonObject{{QStringLiteral("file"), QStringLiteral("Door \"slam\".wav")},
                               {QStringLiteral("name"), QStringLiteral("Door \"slam\"")}}));
        EXPECT_EQ(stored.size(), 3);
    }
    UserDefaults defaults(settingsPath());
    AutoFolder restarted(defaults, clock);
    EXPECT_TRUE(restarted.enabled());
    EXPECT_EQ(restarted.folderName(), QStringLiteral("Sounds for Edits"));
    EXPECT_TRUE(restarted.hasFolder());
    EXPECT_EQ(restarted.manifest(), entries);
    EXPECT_EQ(restarted.copiedCount(), 3);
    // Neither the problem nor the last sync time is persisted.
    EXPECT_FALSE(restarted.problem());
    EXPECT_FALSE(restarted.lastSync());
}

// Catches a repeated assignment notifying observers, or not being written.
TEST_F(AutoFolderTest, EnabledWritesEveryAssignmentButNotifiesOnlyChanges)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    QSignalSpy spy(&autoFolder, &AutoFolder::enabledChanged);
    autoFolder.setEnabled(false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(defaults.boolean(AutoFolder::enabledKey).state, UserDefaults::Read<bool>::State::Value);
    autoFolder.setEnabled(true);
    autoFolder.setEnabled(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(defaults.boolean(AutoFolder::enabledKey).value);
}

// Catches a cancelled picker, a missing chooser or a folder that does not exist changing state.
TEST_F(AutoFolderTest, ChooserThatPicksNothingChangesNothing)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    autoFolder.setChooser(chooser(folder()));
    autoFolder.chooseFolder();
    autoFolder.record({{keyA, {QStringLiteral("A.wav"), QStringLiteral("A")}}}, QStringLiteral("Problem."));
    const QByteArray storedManifest = defaults.data(AutoFolder::manifestKey).value;

    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional(folder(QStringLiteral("Missing")))}) {
        autoFolder.setChooser(chooser(answer));
        autoFolder.chooseFolder();
        EXPECT_EQ(autoFolder.folderName(), QStringLiteral("Sounds for Edits"));
        EXPECT_EQ(autoFolder.copiedCount(), 1);
        EXPECT_EQ(autoFolder.problem(), QStringLiteral("Problem."));
        EXPECT_EQ(defaults.data(AutoFolder::manifestKey).value, storedManifest);
    }
    autoFolder.setChooser({});
    autoFolder.chooseFolder();
    EXPECT_EQ(autoFolder.copiedCount(), 1);
}

// Catches a new choice keeping the old manifest (so new-folder copies would be skipped), keeping
// the problem, touching the switch, or asking with other texts; also choosing the same folder.
TEST_F(AutoFolderTest, ChoosingAFolderStartsAFreshManifest)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    autoFolder.setChooser(chooser(folder(QStringLiteral("Other"))));
    autoFolder.chooseFolder();
    EXPECT_EQ(askedPrompt, QStringLiteral("Use This Folder"));
    EXPECT_EQ(askedMessage, QStringLiteral("Choose where Vantorell keeps a copy of your sounds, for example a folder in Videos."));

    for (const QString& name : {QStringLiteral("Sounds for Edits"), QStringLiteral("Sounds for Edits")}) {
        autoFolder.record({{keyA, {QStringLiteral("A.wav"), QStringLiteral("A")}}}, QStringLiteral("Problem."));
        QSignalSpy folderSpy(&autoFolder, &AutoFolder::hasFolderChanged);
        QSignalSpy problemSpy(&autoFolder, &AutoFolder::problemChanged);
        autoFolder.setChooser(chooser(folder(name) + QStringLiteral("/")));
        autoFolder.chooseFolder();
        EXPECT_EQ(autoFolder.folderName(), name);
        EXPECT_TRUE(autoFolder.manifest().isEmpty());
        EXPECT_EQ(autoFolder.copiedCount(), 0);
        EXPECT_FALSE(autoFolder.problem());
        EXPECT_FALSE(autoFolder.enabled());
        EXPECT_TRUE(autoFolder.lastSync());
        EXPECT_EQ(folderSpy.count(), 1);
        EXPECT_EQ(problemSpy.count(), 1);
        EXPECT_EQ(defaults.string(AutoFolder::nameKey).value, name);
        EXPECT_EQ(FolderBookmark::resolve(defaults.data(AutoFolder::bookmarkKey).value), folder(name));
        EXPECT_EQ(defaults.data(AutoFolder::manifestKey).value, QByteArray("{}"));
    }
}

// Catches record dropping entries, double counting a replaced key, or keeping an old problem.
TEST_F(AutoFolderTest, RecordMergesEntriesAndReplacesTheProblem)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    autoFolder.record({{keyA, {QStringLiteral("A.wav"), QStringLiteral("A")}}, {keyB, {QStringLiteral("B.wav"), QStringLiteral("B")}}},
                      QStringLiteral("The copy failed."));
    EXPECT_EQ(autoFolder.copiedCount(), 2);
    EXPECT_EQ(autoFolder.problem(), QStringLiteral("The copy failed."));
    EXPECT_EQ(autoFolder.lastSync(), clock.wallNow());

    clock.advance(5000);
    autoFolder.record({}, std::nullopt);
    EXPECT_EQ(autoFolder.copiedCount(), 2);
    EXPECT_FALSE(autoFolder.problem());
    EXPECT_EQ(autoFolder.lastSync(), clock.wallNow());

    QSignalSpy countSpy(&autoFolder, &AutoFolder::copiedCountChanged);
    autoFolder.record({{keyA, {QStringLiteral("Gate.wav"), QStringLiteral("Gate")}}}, std::nullopt);
    EXPECT_EQ(autoFolder.copiedCount(), 2);
    EXPECT_EQ(countSpy.count(), 0);
    EXPECT_EQ(autoFolder.manifest().value(keyA), (Entry{QStringLiteral("Gate.wav"), QStringLiteral("Gate")}));
    EXPECT_EQ(autoFolder.manifest().value(keyB), (Entry{QStringLiteral("B.wav"), QStringLiteral("B")}));
}

// Catches the body running without a usable folder, or the folder error not reaching the caller.
TEST_F(AutoFolderTest, WithFolderFailsBeforeTheBodyWithoutAUsableFolder)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    bool ran = false;
    auto body = [&ran](QString) -> QCoro::Task<int> {
        ran = true;
        co_return 1;
    };
    const std::exception_ptr noFolder = thrownBy(autoFolder.withFolder(body));
    ASSERT_TRUE(noFolder);
    try {
        std::rethrow_exception(noFolder);
    } catch (const FolderAccessError& error) {
        EXPECT_EQ(error.kind(), FolderAccessError::Kind::fileNotFound);
    } catch (...) {
        ADD_FAILURE() << "not a folder error";
    }

    // A folder that was chosen and then removed no longer resolves.
    autoFolder.setChooser(chooser(folder(QStringLiteral("Other"))));
    autoFolder.chooseFolder();
    ASSERT_TRUE(QDir(folder(QStringLiteral("Other"))).removeRecursively());
    EXPECT_THROW(std::rethrow_exception(thrownBy(autoFolder.withFolder(body))), FolderAccessError);
    EXPECT_FALSE(ran);
}

// Catches the body not receiving the folder, its result or error being lost across suspensions.
TEST_F(AutoFolderTest, WithFolderRunsTheBodyAndPassesItsOutcomeOn)
{
    UserDefaults defaults(settingsPath());
    AutoFolder autoFolder(defaults, clock);
    autoFolder.setChooser(chooser(folder()));
    autoFolder.chooseFolder();

    const QString suffix = QStringLiteral(" listed");
    const QString result = await(autoFolder.withFolder([suffix](QString path) -> QCoro::Task<QString> {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(pause);
        co_return QDir(path).dirName() + suffix;
    }));
    EXPECT_EQ(result, QStringLiteral("Sounds for Edits listed"));

    struct BodyFailed {};
    const std::exception_ptr failed = thrownBy(autoFolder.withFolder([](QString) -> QCoro::Task<> {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(pause);
        throw BodyFailed{};
    }));
    ASSERT_TRUE(failed);
    EXPECT_THROW(std::rethrow_exception(failed), BodyFailed);
}
