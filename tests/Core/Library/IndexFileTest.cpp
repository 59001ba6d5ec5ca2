#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "support/Coro.h"
#include "support/Settle.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LibraryTest;

namespace {

class IndexFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path(); }
    QString indexPath() const { return dir.filePath(QStringLiteral("index.json")); }

    // Any change through the store rewrites the index.
    static void touch(LibraryStore& store)
    {
        if (!store.items().isEmpty())
            ::await(store.update(store.items().front(), [](SoundItem&) {}));
    }
};

// Catches a missing folder not created, or a missing index treated as an error.
TEST_F(IndexFileTest, NewFolderIsCreatedAndEmpty)
{
    const QString sub = dir.filePath(QStringLiteral("a/b/Library"));
    LibraryStore store(sub);
    EXPECT_TRUE(QFileInfo(sub).isDir());
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(store.folder(), sub);
}

// Catches a lost or altered field on the way to disk and back, lower-case ids, and keys written
// for absent fields.
TEST_F(IndexFileTest, RoundTripKeepsEveryFieldAndOmitsAbsentKeys)
{
    QJsonObject full = record(folder(), QStringLiteral("Full"));
    full.insert(QStringLiteral("id"), full.value(QStringLiteral("id")).toString().toLower());
    full.insert(QStringLiteral("nameIsAuto"), true);
    full.insert(QStringLiteral("sourceID"), QStringLiteral("src-9"));
    full.insert(QStringLiteral("license"), QStringLiteral("CC BY"));
    full.insert(QStringLiteral("credit"), QStringLiteral("Ann"));
    full.insert(QStringLiteral("pageURL"), QStringLiteral("https://example.org/9"));
    full.insert(QStringLiteral("thumbnail"), QJsonArray{0.0, 0.25, 1.0, 0.1});
    full.insert(QStringLiteral("createdAt"), 757382400.123456789);
    const QJsonObject bare = record(folder(), QStringLiteral("Bare"));
    writeIndex(folder(), {full, bare});

    LibraryStore first(folder());
    ASSERT_EQ(first.items().size(), 2);
    const SoundItem& a = first.items().at(0);
    EXPECT_EQ(a.name, QStringLiteral("Full"));
    EXPECT_EQ(a.nameIsAuto, true);
    EXPECT_EQ(a.sourceID, QStringLiteral("src-9"));
    EXPECT_EQ(a.license, QStringLiteral("CC BY"));
    EXPECT_EQ(a.credit, QStringLiteral("Ann"));
    EXPECT_EQ(a.pageURL, QStringLiteral("https://example.org/9"));
    EXPECT_EQ(a.thumbnail, (std::vector<float>{0.0f, 0.25f, 1.0f, 0.1f}));
    EXPECT_EQ(a.createdAt, 757382400.123456789);
    EXPECT_EQ(a.origin, SoundOrigin::imported);
    EXPECT_EQ(a.tags, QStringList{QStringLiteral("door")});
    EXPECT_EQ(a.descriptors, QStringList{QStringLiteral("short")});
    const SoundItem& b = first.items().at(1);
    EXPECT_FALSE(b.nameIsAuto || b.sourceID || b.license || b.credit || b.pageURL || b.thumbnail);

    touch(first);
    const QJsonArray written = readIndex(folder());
    ASSERT_EQ(written.size(), 2);
    const QJsonObject wa = written.at(0).toObject();
    EXPECT_EQ(wa.value(QStringLiteral("id")).toString(), full.value(QStringLiteral("id")).toString().toUpper());
    EXPECT_EQ(wa.value(QStringLiteral("createdAt")).toDouble(), 757382400.123456789);
    EXPECT_EQ(wa.keys().size(), 14);
    const QStringList bareKeys = written.at(1).toObject().keys();
    EXPECT_EQ(QSet<QString>(bareKeys.begin(), bareKeys.end()),
        (QSet<QString>{"id", "name", "fileName", "duration", "tags", "descriptors", "origin", "createdAt"}));
    EXPECT_FALSE(readFile(indexPath()).contains('\n')) << "the index is written compact";

    LibraryStore second(folder());
    EXPECT_EQ(second.items(), first.items());
}

// Catches one bad byte emptying the library: a byte-order mark is read past, a record that cannot
// be read is left out without the others, a file cut short keeps every whole record before the
// cut; the original is kept aside unchanged and what was read becomes the index, so the next start
// reads the same records and keeps nothing aside again.
TEST_F(IndexFileTest, DamagedIndexKeepsWhatCanBeReadAndTheOriginal)
{
    struct Case {
        const char* what;
        // The index text, from the compact texts of the records A, B and C.
        std::function<QByteArray(QByteArray a, QByteArray b, QByteArray c)> index;
        QStringList kept;
        // What the library says was left out.
        int leftOut;
        bool brokenOff;
        bool whole() const { return leftOut == 0 && !brokenOff; }
    };
    const auto join = [](const QByteArray& a, const QByteArray& b, const QByteArray& c) {
        return "[" + a + "," + b + "," + c + "]";
    };
    // B with one key set to a value given as JSON text, or taken out when there is none.
    const auto badB = [join](const char* key, QByteArray value) {
        return [join, key, value](QByteArray a, QByteArray b, QByteArray c) {
            QJsonObject o = QJsonDocument::fromJson(b).object();
            o.remove(QString::fromLatin1(key));
            if (!value.isNull())
                o.insert(QString::fromLatin1(key), QStringLiteral("<value>"));
            return join(a, QJsonDocument(o).toJson(QJsonDocument::Compact).replace("\"<value>\"", value), c);
        };
    };
    const QStringList all{"A", "B", "C"}, ends{"A", "C"}, first{"A", "B"}, none;
    const QString braced = QStringLiteral("\"{%1}\"").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    std::vector<Case> cases = {
        {"byte-order mark", [join](auto a, auto b, auto c) { return "\xEF\xBB\xBF" + join(a, b, c); }, all, 0, false},
        {"byte-order mark and white space", [join](auto a, auto b, auto c) { return "\xEF\xBB\xBF\n " + join(a, b, c) + "\n"; }, all, 0, false},
        {"id in braces", badB("id", braced.toUtf8()), ends, 1, false},
        {"thumbnail value beyond the float range", badB("thumbnail", "[0.5,3.5e38]"), ends, 1, false},
        {"thumbnail value far beyond", badB("thumbnail", "[0.5,1e300]"), ends, 1, false},
        {"thumbnail value that is not a number", badB("thumbnail", "[0.5,\"x\"]"), ends, 1, false},
        {"unknown origin", badB("origin", "\"downloaded\""), ends, 1, false},
        {"duration of the wrong kind", badB("duration", "\"2\""), ends, 1, false},
        {"tag that is not text", badB("tags", "[1]"), ends, 1, false},
        {"optional key of the wrong kind", badB("nameIsAuto", "\"yes\""), ends, 1, false},
        {"id that is not a UUID", badB("id", "\"42\""), ends, 1, false},
        {"record that is not an object", [join](auto a, auto, auto c) { return join(a, "5", c); }, ends, 1, false},
        {"record nested too deep", [join](auto a, auto, auto c) { return join(a, QByteArray(600, '[') + QByteArray(600, ']'), c); }, QStringList{"A"}, 0, true},
        {"cut short inside the last record", [join](auto a, auto b, auto c) { return join(a, b, c).left(a.size() + b.size() + 3 + c.size() / 2); }, first, 0, true},
        {"cut short inside a text", [join](auto a, auto b, auto c) { return join(a, b, c).left(a.size() + b.size() + 3 + c.indexOf("door") + 2); }, first, 0, true},
        {"cut short after a comma", [join](auto a, auto b, auto c) { return join(a, b, c).left(a.size() + b.size() + 3); }, first, 0, true},
        {"cut short before the end of the array", [join](auto a, auto b, auto c) { return join(a, b, c).chopped(1); }, all, 0, true},
        {"text after the array", [join](auto a, auto b, auto c) { return join(a, b, c) + "]"; }, all, 0, true},
        {"a break between records", [](auto a, auto b, auto c) { return "[" + a + "," + b + " x," + c + "]"; }, first, 0, true},
        {"not JSON", [](auto, auto, auto) { return QByteArray("[{\"id\":"); }, none, 0, true},
        {"not an array", [](auto, auto, auto) { return QByteArray("{}"); }, none, 0, true},
        {"empty file", [](auto, auto, auto) { return QByteArray(); }, none, 0, true},
        {"record left out, then cut short", [join](auto a, auto, auto c) { return join(a, "5", c).chopped(3); }, QStringList{"A"}, 1, true},
        {"the only record left out", [](auto, auto b, auto) { return "[" + b.replace("imported", "online") + "]"; }, none, 1, false},
    };
    // Each of the eight required keys missing in turn.
    for (const char* key : {"id", "name", "fileName", "duration", "tags", "descriptors", "origin", "createdAt"})
        cases.push_back({key, badB(key, QByteArray()), ends, 1, false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir local;
        const auto compact = [&](const char* name) {
            QJsonObject o = record(local.path(), QString::fromLatin1(name));
            o.insert(QStringLiteral("thumbnail"), QJsonArray{0.25, 0.5});
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        const QByteArray bytes = c.index(compact("A"), compact("B"), compact("C"));
        const QString index = local.filePath(QStringLiteral("index.json"));
        writeFile(index, bytes);
        const auto kept = [&] { return QDir(local.path()).entryList({QStringLiteral("index.json.unreadable-*")}); };
        {
            LibraryStore store(local.path());
            EXPECT_EQ(names(store.items()), c.kept);
            EXPECT_FALSE(store.isReadOnly());
            if (c.whole()) {
                EXPECT_TRUE(kept().isEmpty());
                EXPECT_FALSE(store.damagedIndex());
                EXPECT_EQ(readFile(index), bytes) << "an index read whole is not written at open";
            } else {
                ASSERT_EQ(kept().size(), 1);
                EXPECT_EQ(readFile(local.filePath(kept().front())), bytes);
                ASSERT_TRUE(store.damagedIndex());
                const LibraryStore::DamagedIndex& damage = *store.damagedIndex();
                EXPECT_EQ(damage.keptAs, local.filePath(kept().front()));
                EXPECT_EQ(damage.read, c.kept.size());
                EXPECT_EQ(damage.leftOut, c.leftOut);
                EXPECT_EQ(damage.brokenOff, c.brokenOff);
            }
        }
        LibraryStore again(local.path());
        EXPECT_EQ(names(again.items()), c.kept);
        EXPECT_FALSE(again.damagedIndex());
        EXPECT_EQ(kept().size(), c.whole() ? 0 : 1);
        if (!c.whole()) {
            EXPECT_EQ(readFile(local.filePath(kept().front())), bytes);
        }
    }
}

// Catches a notice that does not say what was left out (nor that characters of what was kept
// could not be read), or not where the original is.
TEST(DamagedIndexNotice, SaysWhatWasLeftOutAndWhereTheOriginalIs)
{
    const QString kept = QStringLiteral("/home/u/Library/index.json.unreadable-20261215-101500");
    const QString where = QStringLiteral(" The original is kept as \u201Cindex.json.unreadable-20261215-101500\u201D in the "
                                         "library folder.");
    const QString shown = QStringLiteral(" Characters it couldn't read in the entries kept are shown as \u201C\uFFFD\u201D.");
    const struct {
        int read, leftOut;
        bool brokenOff;
        QString says;
        bool unreadable = false; // some characters could not be read
    } cases[] = {
        {0, 0, true, QStringLiteral("Vantorell couldn't read your library's index, so the library is empty.")},
        {0, 1, false, QStringLiteral("Vantorell couldn't read your library's index, so the library is empty.")},
        {4, 1, false, QStringLiteral("Vantorell couldn't read 1 entry of your library's index and left it out.")},
        {4, 3, false, QStringLiteral("Vantorell couldn't read 3 entries of your library's index and left them out.")},
        {1, 0, true, QStringLiteral("Vantorell couldn't read your library's index past its first entry and left out the rest.")},
        {12, 0, true, QStringLiteral("Vantorell couldn't read your library's index past its first 12 entries and left out the rest.")},
        {10, 2, true, QStringLiteral("Vantorell couldn't read 2 entries of your library's index, nor anything past its first 12, "
                                     "and left them out.")},
        {4, 1, false, QStringLiteral("Vantorell couldn't read 1 entry of your library's index and left it out.") + shown, true},
        {1, 0, true, QStringLiteral("Vantorell couldn't read your library's index past its first entry and left out the rest.")
                         + shown, true},
        {0, 1, false, QStringLiteral("Vantorell couldn't read your library's index, so the library is empty."), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryStore::damagedIndexNotice({kept, c.read, c.leftOut, c.brokenOff, {}, c.unreadable, false, {}}),
                  c.says + where);
}

// Catches a notice of an index read whole that says more than happened (that entries were left
// out, that an encoding guessed was read) or leaves out what did: each says what differs from the
// original, the encoding guessed as a guess, the characters that could not be read and, where
// the sentence has room, the bytes around the text left out.
TEST(DamagedIndexNotice, SaysWhatDiffersFromAnIndexReadWhole)
{
    const QString kept = QStringLiteral("/home/u/Library/index.json.unreadable-20261215-101500");
    const QString where = QStringLiteral(" The original is kept as \u201Cindex.json.unreadable-20261215-101500\u201D in the "
                                         "library folder.");
    const QString shown = QStringLiteral(" are shown as \u201C\uFFFD\u201D.");
    using Padding = LibraryIndexFile::Padding;
    const struct {
        QString encoding;
        bool unreadable, guessed;
        Padding padding;
        QString says;
    } cases[] = {
        {"UTF-16", false, false, {}, "Vantorell read your library's index, which was saved in UTF-16, and saved it again in UTF-8."},
        {"UTF-16", true, false, {}, "Some characters in your library's index, saved in UTF-16, could not be read and" + shown},
        {{}, true, false, {}, "Some characters in your library's index could not be read and" + shown},
        {{}, true, false, {0, 8, false}, "Some characters in your library's index could not be read and" + shown},
        {"Windows-1252", false, true, {},
         "Vantorell guessed that your library's index was saved in Windows-1252 and saved it again in UTF-8."},
        {"Windows-1252", false, true, {0, 8, false},
         "Vantorell guessed that your library's index was saved in Windows-1252 and saved it again in UTF-8."},
        {"Windows-1252", true, true, {},
         "Vantorell guessed your library's index was in Windows-1252; characters it couldn't read" + shown},
        {{}, false, false, {0, 4096, false}, "Vantorell read your library's index and saved it again without the zero bytes at its end."},
        {{}, false, false, {1, 0, false}, "Vantorell read your library's index and saved it again without the zero byte at its start."},
        {{}, false, false, {2, 3, true}, "Vantorell read your library's index and saved it again without the stray bytes around it."},
        {"UTF-16", false, false, {0, 1, true},
         "Vantorell read your library's index in UTF-16 and saved it in UTF-8 without the stray byte at its end."},
        {"UTF-32", false, false, {1, 4, false},
         "Vantorell read your library's index in UTF-32 and saved it in UTF-8 without the zero bytes around it."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryStore::damagedIndexNotice({kept, 3, 0, false, c.encoding, c.unreadable, c.guessed, c.padding}),
                  c.says + where);
    // An encoding guessed for an index read in part is said too, in one sentence with the
    // characters that could not be read.
    EXPECT_EQ(LibraryStore::damagedIndexNotice({kept, 4, 1, false, "Windows-1252", false, true, {}}),
              "Vantorell couldn't read 1 entry of your library's index and left it out. Its encoding was guessed." + where);
    EXPECT_EQ(LibraryStore::damagedIndexNotice({kept, 2, 1, true, "Windows-1252", true, true, {}}),
              "Vantorell couldn't read 1 entry of your library's index, nor anything past its first 3, and left them out. "
              "Its encoding was guessed, and characters it couldn't read" + shown + where);
}

// A folder in which no file can be made while this lives: not writable, or (for the superuser,
// whom permissions do not bind) immutable where the file system allows it.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path)
        : path_(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            blocked_ = ::chmod(path_.constData(), 0555) == 0;
            return;
        }
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        blocked_ = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
    }
    ~UnwritableFolder() { release(); }
    explicit operator bool() const { return blocked_; }
    void release()
    {
        if (!blocked_)
            return;
        blocked_ = false;
        if (::geteuid() != 0) {
            ::chmod(path_.constData(), 0755);
            return;
        }
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    QByteArray path_;
    bool blocked_ = false;
};

// Catches a damaged index replaced although no copy of it could be kept: the library shows what
// could be read, read-only for the run, and the index stays as it was.
TEST_F(IndexFileTest, DamagedIndexThatCannotBeKeptIsNeverReplaced)
{
    const QByteArray bytes = "[" + QJsonDocument(record(folder(), QStringLiteral("A"))).toJson(QJsonDocument::Compact) + ",5]";
    writeFile(indexPath(), bytes);
    UnwritableFolder unwritable(folder());
    if (!unwritable)
        GTEST_SKIP() << "no way to keep files from being made in the folder here";
    LibraryStore store(folder());
    EXPECT_EQ(names(store.items()), QStringList{QStringLiteral("A")});
    ASSERT_TRUE(store.isReadOnly());
    EXPECT_TRUE(store.openProblem()->sentence().startsWith(
        QStringLiteral("Vantorell couldn't read your library: part of its index is damaged, and a copy of it couldn't be kept (")))
        << store.openProblem()->sentence().toStdString();
    EXPECT_FALSE(store.damagedIndex());
    unwritable.release();
    const auto renamed = settle(store.rename(store.items().front(), QStringLiteral("B")));
    EXPECT_TRUE(renamed.errorAs<LibraryError>());
    EXPECT_EQ(readFile(indexPath()), bytes);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Catches a number the writer writes that its reader refuses (a thumbnail value that rounds to
// the largest float is written as 3.4028235e+38, which as a double lies above the float limit):
// every extreme of every number field reads back as the same bits.
TEST_F(IndexFileTest, EveryNumberTheWriterWritesReadsBack)
{
    using D = std::numeric_limits<double>;
    using F = std::numeric_limits<float>;
    const double doubles[] = {D::max(), D::lowest(), std::nextafter(D::max(), 0.0), D::min(), -D::min(),
                              D::denorm_min(), -D::denorm_min(), D::epsilon(), 0.0, -0.0, 1.0 / 3};
    const float floats[] = {F::max(), F::lowest(), std::nextafter(F::max(), 0.0f), F::min(), -F::min(),
                            F::denorm_min(), -F::denorm_min(), F::epsilon(), 0.0f, -0.0f, 1.0f / 3};
    SoundItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("N");
    item.fileName = QStringLiteral("A.wav");
    const auto readBack = [](const SoundItem& written) {
        const std::optional<QByteArray> text = LibraryIndexFile::encode(written);
        EXPECT_TRUE(text);
        const auto read = LibraryIndexFile::decode(LibraryIndexFile::join({text.value_or(QByteArray())}));
        EXPECT_TRUE(read && read->size() == 1) << text.value_or(QByteArray()).toStdString();
        return read && read->size() == 1 ? read->front() : SoundItem();
    };
    for (const double value : doubles) {
        SCOPED_TRACE(value);
        SoundItem written = item;
        written.duration = value;
        written.createdAt = -value;
        const SoundItem read = readBack(written);
        EXPECT_EQ(std::bit_cast<quint64>(read.duration), std::bit_cast<quint64>(value));
        EXPECT_EQ(std::bit_cast<quint64>(read.createdAt), std::bit_cast<quint64>(-value));
    }
    SoundItem written = item;
    written.thumbnail = Thumbnail(std::vector<float>(std::begin(floats), std::end(floats)));
    const SoundItem read = readBack(written);
    ASSERT_TRUE(read.thumbnail);
    ASSERT_EQ(read.thumbnail->size(), std::size(floats));
    for (size_t i = 0; i < std::size(floats); ++i)
        EXPECT_EQ(std::bit_cast<quint32>((*read.thumbnail)[i]), std::bit_cast<quint32>(floats[i])) << floats[i];
}

// Catches the index a change writes being unreadable at the next start: a thumbnail value read as
// the largest float survives a change of its record and the next opening.
TEST_F(IndexFileTest, ARecordAtTheFloatLimitSurvivesAChange)
{
    QJsonObject o = record(folder(), QStringLiteral("Loud"));
    o.insert(QStringLiteral("thumbnail"), QStringLiteral("<value>"));
    writeFile(indexPath(), "[" + QJsonDocument(o).toJson(QJsonDocument::Compact).replace("\"<value>\"", "[0.5,3.4028234e38]") + "]");
    {
        LibraryStore store(folder());
        ASSERT_EQ(store.items().size(), 1);
        ::await(store.rename(store.items().front(), QStringLiteral("Changed")));
    }
    LibraryStore again(folder());
    ASSERT_EQ(names(again.items()), QStringList{QStringLiteral("Changed")});
    EXPECT_EQ(again.items().front().thumbnail, (std::vector<float>{0.5f, std::numeric_limits<float>::max()}));
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("index.json.unreadable-*")}).isEmpty());
}

// Catches a record pointing outside the library, or at the files the library keeps for itself,
// being kept (and later read, replaced or deleted through), and dropped records coming back after
// the next write.
TEST_F(IndexFileTest, RecordsWithMissingOrEscapingFilesAreDropped)
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("victim.wav")), "precious");
    writeFile(dir.filePath(QStringLiteral("../escape.wav")), "x");

    const QJsonObject kept = record(folder(), QStringLiteral("Kept"));
    QJsonObject missing = record(folder(), QStringLiteral("Missing"));
    QFile::remove(dir.filePath(missing.value(QStringLiteral("fileName")).toString()));
    QJsonArray records{kept, missing};
    for (const QString& escape : {outside.filePath(QStringLiteral("victim.wav")), QStringLiteral("../escape.wav"),
             QStringLiteral(".."), QStringLiteral("."), QStringLiteral("sub/x.wav"), QString(),
             QStringLiteral("index.json"), QStringLiteral("index.json.unreadable-20260101-000000"),
             QStringLiteral("index.json.AbC123"), QStringLiteral("hand-off.fcpxml"), QStringLiteral("noextension")}) {
        QJsonObject o = record(folder(), QStringLiteral("Escape"));
        o.insert(QStringLiteral("fileName"), escape);
        records.append(o);
    }
    QDir(folder()).mkdir(QStringLiteral("sub"));
    for (const char* own : {"index.json.unreadable-20260101-000000", "index.json.AbC123", "hand-off.fcpxml", "noextension"})
        writeFile(dir.filePath(QString::fromLatin1(own)), "x");
    writeFile(dir.filePath(QStringLiteral("sub/x.wav")), "x");
    writeIndex(folder(), records);

    LibraryStore store(folder());
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items().front().name, QStringLiteral("Kept"));
    // The index is not rewritten at open; the next change leaves the dropped records out.
    EXPECT_EQ(readIndex(folder()).size(), records.size());
    touch(store);
    EXPECT_EQ(readIndex(folder()).size(), 1);
    EXPECT_EQ(readFile(outside.filePath(QStringLiteral("victim.wav"))), QByteArray("precious"));
    QFile::remove(dir.filePath(QStringLiteral("../escape.wav")));
}

// Catches the nil UUID, a well-formed id, taken for malformed text (which would empty the library).
TEST_F(IndexFileTest, NilIdIsAValidId)
{
    QJsonObject o = record(folder(), QStringLiteral("Nil"));
    o.insert(QStringLiteral("id"), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    writeIndex(folder(), {o, record(folder(), QStringLiteral("Other"))});
    LibraryStore store(folder());
    ASSERT_EQ(store.items().size(), 2);
    EXPECT_TRUE(store.items().front().id.isNull());
}

// Catches extra keys being carried along instead of ignored.
TEST_F(IndexFileTest, UnknownKeysAreIgnoredAndDropped)
{
    QJsonObject o = record(folder(), QStringLiteral("Extra"));
    o.insert(QStringLiteral("rating"), 5);
    o.insert(QStringLiteral("history"), QJsonObject{{"edits", QJsonArray{1, "two", QJsonObject{{"x", QJsonValue()}}}}});
    writeIndex(folder(), {o});
    LibraryStore store(folder());
    ASSERT_EQ(store.items().size(), 1);
    touch(store);
    EXPECT_FALSE(readIndex(folder()).at(0).toObject().contains(QStringLiteral("rating")));
}

// Catches a record read from the index that is written back as it was read although it is not
// compact, has a lower-case id, an unknown, null or repeated key, escapes or bytes that are not
// UTF-8 (each must be encoded again), and one that is encoded again although it could be kept.
TEST_F(IndexFileTest, UnchangedRecordIsWrittenBackAsReadOnlyWhenItCanBe)
{
    struct Case {
        const char* name;
        // The record's text with %1 for its id and %2 for its file name.
        QByteArray text;
        bool keptAsRead;
    };
    const QByteArray start = R"({"id":"%1","name":"A","fileName":"%2","duration":1.5,"tags":["door"],"descriptors":[],)"
                             R"("origin":"imported","createdAt":757382400.25)";
    const Case cases[] = {
        {"as written", start + R"(,"nameIsAuto":true,"license":"CC BY","thumbnail":[0,0.5,1]})", true},
        {"keys in another order, other number forms",
         R"({"name":"A","createdAt":7.573824e8,"id":"%1","fileName":"%2","duration":1.50,"tags":[],)"
         R"("descriptors":["hit"],"origin":"cut","thumbnail":[1E0,0.10]})", true},
        {"non-ASCII text", start + ",\"credit\":\"\xd8\xa7\xd9\x86\xd9\x81\xd8\xac\xd8\xa7\xd8\xb1\"}", true},
        {"white space", start + R"(, "credit":"x"})", false},
        {"line break", start + ",\n\"credit\":\"x\"}", false},
        {"lower-case id", QByteArray(start).replace("%1", "%1x") + "}", false},
        {"unknown key", start + R"(,"rating":5})", false},
        {"null optional key", start + R"(,"license":null})", false},
        {"null nameIsAuto", start + R"(,"nameIsAuto":null})", false},
        {"null thumbnail", start + R"(,"thumbnail":null})", false},
        {"repeated key", start + R"(,"name":"B"})", false},
        {"escaped text", start + R"(,"credit":"\u0041\/"})", false},
        {"bytes that are not UTF-8", start + ",\"credit\":\"a\xff\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir library;
        const QJsonObject other = record(library.path(), QStringLiteral("Other"));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString fileName = id + QStringLiteral(".wav");
        writeFile(QDir(library.path()).filePath(fileName), "audio");
        QByteArray text = c.text;
        // The lower-case case asks for "%1x": its id in lower case, the marker taken out.
        text.replace("%1x", id.toLower().toUtf8()).replace("%1", id.toUtf8()).replace("%2", fileName.toUtf8());
        writeFile(QDir(library.path()).filePath(QStringLiteral("index.json")),
                  "[" + text + "," + QJsonDocument(other).toJson(QJsonDocument::Compact) + "]");

        LibraryStore store(library.path());
        ASSERT_EQ(store.items().size(), 2);
        // A change to the other record writes the index with this one unchanged.
        ::await(store.rename(store.items().at(1), QStringLiteral("Renamed")));
        const QByteArray expected = c.keptAsRead ? text.trimmed() : *LibraryIndexFile::encode(store.items().at(0));
        const QByteArray written = readFile(QDir(library.path()).filePath(QStringLiteral("index.json")));
        EXPECT_TRUE(written.startsWith("[" + expected + ",")) << written.left(400).toStdString();
        EXPECT_FALSE(written.contains('\n'));

        LibraryStore again(library.path());
        ASSERT_EQ(again.items().size(), 2);
        EXPECT_EQ(again.items().at(0), store.items().at(0));
        EXPECT_EQ(again.items().at(1).name, QStringLiteral("Renamed"));
    }
}

} // namespace
