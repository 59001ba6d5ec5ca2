#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "support/Coro.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// Catches a decoder that keeps half a library, or one that lets a bad index be overwritten.
TEST_F(IndexFileTest, UndecodableIndexStartsEmptyAndIsKeptAside)
{
    struct Case {
        const char* what;
        std::function<QByteArray(const QString&)> index;
    };
    auto withRecord = [](std::function<void(QJsonObject&)> edit) {
        return [edit](const QString& folder) {
            QJsonObject good = record(folder, QStringLiteral("Good"));
            QJsonObject bad = record(folder, QStringLiteral("Bad"));
            edit(bad);
            return QJsonDocument(QJsonArray{good, bad}).toJson();
        };
    };
    std::vector<Case> cases = {
        {"not JSON", [](const QString&) { return QByteArray("[{\"id\":"); }},
        {"not an array", [](const QString&) { return QByteArray("{}"); }},
        {"unknown origin", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("origin"), QStringLiteral("downloaded")); })},
        {"duration of the wrong kind", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("duration"), QStringLiteral("2")); })},
        {"tag that is not text", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("tags"), QJsonArray{1}); })},
        {"optional key of the wrong kind", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("nameIsAuto"), QStringLiteral("yes")); })},
        {"id that is not a UUID", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("id"), QStringLiteral("42")); })},
        {"thumbnail value that is not a number", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("thumbnail"), QJsonArray{0.5, QStringLiteral("x")}); })},
        {"thumbnail value too large for a float", withRecord([](QJsonObject& o) { o.insert(QStringLiteral("thumbnail"), QJsonArray{0.5, 1e300}); })},
        {"record that is not an object", [](const QString&) { return QByteArray("[5]"); }},
        {"text after the array", [](const QString& folder) {
             return QJsonDocument(QJsonArray{record(folder, QStringLiteral("Good"))}).toJson() + "]";
         }},
    };
    // Each of the eight required keys missing in turn.
    static const char* const required[] = {"id", "name", "fileName", "duration", "tags", "descriptors", "origin", "createdAt"};
    for (const char* key : required)
        cases.push_back({key, withRecord([key](QJsonObject& o) { o.remove(QString::fromLatin1(key)); })});
    for (const auto& c : cases) {
        QTemporaryDir local;
        const QByteArray bytes = c.index(local.path());
        writeFile(local.filePath(QStringLiteral("index.json")), bytes);
        LibraryStore store(local.path());
        EXPECT_TRUE(store.items().isEmpty()) << c.what;
        const QStringList aside = QDir(local.path()).entryList({QStringLiteral("index.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << c.what;
        EXPECT_EQ(readFile(local.filePath(aside.front())), bytes) << c.what;
    }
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
