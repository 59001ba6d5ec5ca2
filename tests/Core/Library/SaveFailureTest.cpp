#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/AtomicFile.h"
#include "support/AudioFixtures.h"
#include "support/FileSizeLimit.h"
#include "support/Settle.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace LibraryTest;

namespace {

const QString noSpace = QStringLiteral("No space left on device");

// Every file of a folder with its bytes, to compare the disk before and after.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Fails the given step of every index write with the disk-full message while alive.
struct InjectedFault {
    explicit InjectedFault(AtomicFile::Step failing)
    {
        AtomicFile::setFaultHook([failing](const QString&, AtomicFile::Step step) -> std::optional<QString> {
            if (step == failing)
                return noSpace;
            return std::nullopt;
        });
    }
    ~InjectedFault() { AtomicFile::setFaultHook({}); }
};

class SaveFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeIndex(dir.path(), {record(dir.path(), QStringLiteral("Alpha")), record(dir.path(), QStringLiteral("Beta"))});
        store = std::make_unique<LibraryStore>(dir.path());
        ASSERT_EQ(store->items().size(), 2);
        wav = AudioFixtures::tone(sources.path(), 48000, 1, 4800);
    }

    QTemporaryDir dir;
    QTemporaryDir sources;
    QString wav;
    std::unique_ptr<LibraryStore> store;
};

struct Operation {
    const char* name;
    std::function<QCoro::Task<>(LibraryStore&, const QString& wav)> run;
};

QCoro::Task<> renameFirst(LibraryStore& store, const QString&)
{
    auto task = store.rename(store.items().front(), QStringLiteral("Renamed"), false);
    co_await task;
}
QCoro::Task<> updateFirst(LibraryStore& store, const QString&)
{
    auto task = store.update(store.items().front(), [](SoundItem& s) { s.tags.append(QStringLiteral("new")); });
    co_await task;
}
QCoro::Task<> removeFirst(LibraryStore& store, const QString&)
{
    auto task = store.remove(store.items().front());
    co_await task;
}
QCoro::Task<> importOne(LibraryStore& store, const QString& wav)
{
    auto task = store.importFile(wav, SoundOrigin::imported);
    co_await task;
}

// Catches a change reported as done while its index never reached the disk: at every step of the
// write, each kind of change must fail with the system's reason and leave memory and disk as they
// were (no orphan audio file, no deleted file of a record that is still listed).
TEST_F(SaveFailureTest, EveryChangeFailsVisiblyAndLeavesMemoryAndDiskAsTheyWere)
{
    const Operation operations[] = {
        {"rename", renameFirst}, {"update", updateFirst}, {"remove", removeFirst}, {"import", importOne}};
    for (const AtomicFile::Step step : {AtomicFile::Step::open, AtomicFile::Step::write, AtomicFile::Step::commit}) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + " failing at step " + std::to_string(int(step)));
            const QList<SoundItem> before = store->items();
            const auto disk = snapshot(dir.path());
            QSignalSpy changes(store.get(), &LibraryStore::itemsChanged);
            Outcome<bool> outcome;
            {
                InjectedFault fault(step);
                outcome = settle([&]() -> QCoro::Task<bool> {
                    auto task = operation.run(*store, wav);
                    co_await task;
                    co_return true;
                }());
            }
            const auto error = outcome.errorAs<LibraryError>();
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), LibraryError::Kind::saveFailed);
            EXPECT_EQ(error->sentence(), QStringLiteral("Vantorell couldn't save your library: No space left on device."));
            EXPECT_EQ(store->items(), before);
            EXPECT_EQ(snapshot(dir.path()), disk);
            // Observers saw the change and then its undoing, so screens show the disk again.
            EXPECT_EQ(changes.count(), 2);
            EXPECT_EQ(LibraryStore(dir.path()).items(), before);
        }
    }
}

QCoro::Task<QList<std::exception_ptr>> renameTwiceAtOnce(LibraryStore& store)
{
    auto first = store.rename(store.items().at(0), QStringLiteral("One"));
    auto second = store.rename(store.items().at(1), QStringLiteral("Two"));
    QList<std::exception_ptr> errors;
    for (auto* task : {&first, &second}) {
        try {
            co_await *task;
            errors.append(nullptr);
        } catch (...) {
            errors.append(std::current_exception());
        }
    }
    co_return errors;
}

// Catches a change made on top of a failed one reaching the disk (the index would then hold the
// failed change too), and a store that stays stuck after a failure.
TEST_F(SaveFailureTest, ChangesQueuedBehindAFailedWriteAreUndoneWithItAndLaterOnesSave)
{
    const QList<SoundItem> before = store->items();
    const QByteArray index = readFile(dir.filePath(QStringLiteral("index.json")));
    QList<std::exception_ptr> errors;
    {
        InjectedFault fault(AtomicFile::Step::commit);
        errors = ::await(renameTwiceAtOnce(*store));
    }
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.at(0) && errors.at(1));
    EXPECT_EQ(store->items(), before);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("index.json"))), index);

    ::await(store->rename(store->items().at(0), QStringLiteral("Later")));
    EXPECT_EQ(LibraryStore(dir.path()).items().at(0).name, QStringLiteral("Later"));
}

// Catches an index that could not be opened or read being taken for a corrupt one: the library
// must stay empty and read-only for the run, say why, and move or write nothing.
TEST_F(SaveFailureTest, IndexThatCannotBeOpenedLeavesTheLibraryReadOnly)
{
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> prepare;
        std::function<void()> undo;
        QString reason;
    };
    std::vector<int> held;
    const Case cases[] = {
        {"index is a folder", [](const QString& folder) {
             QDir(folder).mkdir(QStringLiteral("index.json"));
             writeFile(folder + QStringLiteral("/index.json/keep"), "x");
         }, [] {}, QString()},
        {"no file descriptors left", [&held](const QString&) {
             // Every descriptor taken, as in a process that leaks them.
             for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
                 held.push_back(fd);
         }, [&held] {
             for (int fd : held)
                 ::close(fd);
             held.clear();
         }, QStringLiteral("Too many open files")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir local;
        if (QByteArray(c.what) != "index is a folder")
            writeIndex(local.path(), {record(local.path(), QStringLiteral("Kept"))});
        const auto disk = snapshot(local.path());
        c.prepare(local.path());
        LibraryStore readOnly(local.path());
        c.undo();
        EXPECT_TRUE(readOnly.items().isEmpty());
        ASSERT_TRUE(readOnly.isReadOnly());
        EXPECT_TRUE(readOnly.openProblem()->sentence().startsWith(QStringLiteral("Vantorell couldn't read your library: ")));
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(readOnly.openProblem()->reason(), c.reason);
        }
        const auto afterOpen = snapshot(local.path());
        if (QByteArray(c.what) != "index is a folder") {
            EXPECT_EQ(afterOpen, disk);
        }

        // Every change refuses with the same sentence, and nothing is written.
        const auto outcome = settle(readOnly.importFile(wav, SoundOrigin::imported));
        const auto error = outcome.errorAs<LibraryError>();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), LibraryError::Kind::readOnly);
        SoundItem anything;
        EXPECT_TRUE(settle([&]() -> QCoro::Task<bool> {
            auto task = readOnly.remove(anything);
            co_await task;
            co_return true;
        }()).errorAs<LibraryError>());
        EXPECT_EQ(snapshot(local.path()), afterOpen);
        EXPECT_TRUE(QDir(local.path()).entryList({QStringLiteral("index.json.unreadable-*")}).isEmpty());
    }
}

// The same failures under a real limit of the file size (the child of a death test, so the
// limit never reaches the rest of the suite): the write fails with the system's own reason.
void underFileSizeLimit()
{
    QTemporaryDir local;
    QJsonArray records;
    for (int i = 0; i < 200; ++i)
        records.append(record(local.path(), QStringLiteral("Sound %1").arg(i)));
    writeIndex(local.path(), records);
    QTemporaryDir source;
    const QString small = AudioFixtures::tone(source.path(), 8000, 1, 800);

    LibraryStore store(local.path());
    if (store.items().size() != 200)
        std::_Exit(10);
    const QList<SoundItem> before = store.items();
    const auto disk = snapshot(local.path());

    // The index (about 40 KB) no longer fits; the small audio file still does.
    if (!limitFileSize(16 * 1024))
        std::_Exit(11);

    const auto renamed = settle(store.rename(store.items().front(), QStringLiteral("Renamed")));
    const auto renameError = renamed.errorAs<LibraryError>();
    if (!renameError || renameError->sentence() != QStringLiteral("Vantorell couldn't save your library: File too large.")) {
        fprintf(stderr, "rename ended with: %s\n", renameError ? qPrintable(renameError->sentence()) : "no error");
        std::_Exit(12);
    }
    const auto imported = settle(store.importFile(small, SoundOrigin::imported));
    if (!imported.errorAs<LibraryError>())
        std::_Exit(13);
    if (store.items() != before || snapshot(local.path()) != disk)
        std::_Exit(14);
    std::_Exit(0);
}

// Catches a save failure that only an injected fault shows: the real limit must fail the same way.
TEST(SaveFailureDeathTest, RealFileSizeLimitFailsTheChangeAndLeavesNoOrphan)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(underFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
