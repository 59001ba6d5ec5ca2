// An index as a text editor's "Unicode" save writes it: UTF-16 or UTF-32, in either byte order.
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/Text.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace LibraryTest;

namespace {

struct Encoding {
    const char* what;
    QStringConverter::Encoding encoding;
    // The name the notice gives it.
    QString name;
};

const Encoding encodings[] = {
    {"UTF-16 little-endian", QStringConverter::Utf16LE, QStringLiteral("UTF-16")},
    {"UTF-16 big-endian", QStringConverter::Utf16BE, QStringLiteral("UTF-16")},
    {"UTF-32 little-endian", QStringConverter::Utf32LE, QStringLiteral("UTF-32")},
    {"UTF-32 big-endian", QStringConverter::Utf32BE, QStringLiteral("UTF-32")},
};

// text in the encoding, with its byte-order mark when asked.
QByteArray encoded(const QByteArray& text, QStringConverter::Encoding encoding, bool mark = true)
{
    QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(QString::fromUtf8(text));
}

QStringList keptAside(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::Files, QDir::Name);
}

// Five records, names beyond ASCII among them, with their audio files; the texts of the records.
QByteArrayList fiveRecords(const QString& folder, QStringList& files)
{
    QByteArrayList records;
    for (const QString& name : {QStringLiteral("Tür knarrt"), QStringLiteral("雷の音"), QStringLiteral("Rain"),
                                QStringLiteral("Ocean 🌊"), QStringLiteral("Door")}) {
        const QJsonObject o = record(folder, name);
        records << QJsonDocument(o).toJson(QJsonDocument::Compact);
        files << o.value(QStringLiteral("fileName")).toString();
    }
    return records;
}

// Catches an index in UTF-16 or UTF-32 opened empty, and every sound it names moved into
// "Recovered" at the next start: each record is read, the original is kept aside byte for byte
// (what is written back is UTF-8), and through two starts and one without the index no sound file
// of it moves; a true orphan still does.
TEST(IndexEncodingTest, AnIndexInUtf16OrUtf32IsReadAndNoFileItNamesMoves)
{
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.what);
        QTemporaryDir dir;
        QStringList files;
        const QByteArray text = "[" + fiveRecords(dir.path(), files).join(",\n") + "]";
        const QByteArray original = encoded(text, e.encoding);
        const QString index = dir.filePath(QStringLiteral("index.json"));
        writeFile(index, original);
        const QStringList expected = names(LibraryIndexFile::decode(text).value());
        const auto allInPlace = [&] {
            for (const QString& name : files)
                EXPECT_EQ(readFile(dir.filePath(name)), "audio") << name.toStdString();
        };

        QString keptAs;
        {
            LibraryStore first(dir.path());
            EXPECT_EQ(names(first.items()), expected);
            EXPECT_FALSE(first.isReadOnly());
            EXPECT_EQ(first.recoveredCount(), 0);
            ASSERT_TRUE(first.damagedIndex());
            keptAs = first.damagedIndex()->keptAs;
            EXPECT_EQ(LibraryStore::damagedIndexNotice(*first.damagedIndex()),
                      QStringLiteral("Vantorell read your library's index, which was saved in %1, and saved it again in "
                                     "UTF-8. The original is kept as \u201C%2\u201D in the library folder.")
                          .arg(e.name, QFileInfo(keptAs).fileName()));
        }
        ASSERT_EQ(keptAside(dir.path()), QStringList{QFileInfo(keptAs).fileName()});
        EXPECT_EQ(readFile(keptAs), original);
        EXPECT_EQ(names(LibraryIndexFile::decode(readFile(index)).value()), expected);
        EXPECT_TRUE(readFile(index).startsWith('[')) << "written back in UTF-8";
        allInPlace();

        const QString orphan = Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav");
        writeFile(dir.filePath(orphan), "orphan");
        {
            LibraryStore second(dir.path());
            EXPECT_EQ(names(second.items()), expected);
            EXPECT_FALSE(second.damagedIndex());
            EXPECT_EQ(second.recoveredCount(), 1);
        }
        allInPlace();
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Recovered"))).entryList(QDir::Files), QStringList{orphan});
        EXPECT_EQ(keptAside(dir.path()).size(), 1);

        // The index gone, the kept-aside original alone still holds every file.
        QFile::remove(index);
        {
            LibraryStore third(dir.path());
            EXPECT_TRUE(third.items().isEmpty());
            EXPECT_EQ(third.recoveredCount(), 0);
        }
        allInPlace();
    }
}

// Catches the scan of kept-aside indexes finding ids only in single-byte text: whatever the
// encoding of a kept-aside index, with its mark or without, whole or cut short, no file whose id it
// holds is moved, and a file that no index names is.
TEST(IndexEncodingTest, NoFileWhoseIdAKeptAsideIndexHoldsMovesInAnyEncoding)
{
    struct Case {
        std::string what;
        std::function<QByteArray(const QByteArray&)> write;
    };
    std::vector<Case> cases;
    for (const Encoding& e : encodings) {
        const QStringConverter::Encoding encoding = e.encoding;
        cases.push_back({std::string(e.what) + ", with its mark", [encoding](const QByteArray& t) { return encoded(t, encoding); }});
        cases.push_back({std::string(e.what) + ", without a mark",
                         [encoding](const QByteArray& t) { return encoded(t, encoding, false); }});
        // Cut in the middle of a character, after the last record's id.
        cases.push_back({std::string(e.what) + ", cut short", [encoding](const QByteArray& t) {
                             return encoded(t.left(t.lastIndexOf("\"name\"")), encoding).chopped(1);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QStringList files;
        const QByteArrayList records = fiveRecords(dir.path(), files);
        writeFile(dir.filePath(QStringLiteral("index.json.unreadable-20261215-101500")),
                  c.write("[" + records.join(",") + "]"));
        writeFile(dir.filePath(QStringLiteral("index.json")), "[]");
        const QString orphan = Text::uuidString(QUuid::createUuid()) + QStringLiteral(".m4a");
        writeFile(dir.filePath(orphan), "orphan");

        LibraryStore store(dir.path());
        EXPECT_EQ(store.recoveredCount(), 1);
        for (const QString& name : files)
            EXPECT_EQ(readFile(dir.filePath(name)), "audio") << name.toStdString();
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Recovered"))).entryList(QDir::Files), QStringList{orphan});
    }
}

} // namespace
