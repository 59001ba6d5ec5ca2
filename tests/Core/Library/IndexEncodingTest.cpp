// An index as a text editor saves it: UTF-8, UTF-16 or UTF-32 in either byte order, with a
// byte-order mark or without, or an 8-bit Latin text.
#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryStore.h"
#include "LibraryTestSupport.h"
#include "Platform/Text.h"
#include "support/Coro.h"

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

// text in Windows-1252, as an editor's "ANSI" or "Western" option saves it.
QByteArray windows1252(const QByteArray& text)
{
    static constexpr char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    QByteArray out;
    for (const QChar c : QString::fromUtf8(text)) {
        const char16_t* in = std::find(std::begin(high), std::end(high), c.unicode());
        if (c.unicode() < 0x80 || (c.unicode() >= 0xA0 && c.unicode() <= 0xFF))
            out.append(char(c.unicode()));
        else
            out.append(in != std::end(high) ? char(0x80 + (in - high)) : '?');
    }
    return out;
}

// The stand-in that the rows below put in a name in place of what cannot be written as text.
const QString mark = QStringLiteral("\u00A7");

// bytes with the stand-in (in the encoding that wrote them) replaced by raw.
QByteArray withRaw(QByteArray bytes, QStringConverter::Encoding encoding, const QByteArray& raw)
{
    return bytes.replace(encoded(mark.toUtf8(), encoding, false), raw);
}

// Catches an index that is not UTF-8 losing what it holds: read as UTF-8 with U+FFFD in place of
// every byte that does not decode and written back at the next save (or, without a byte-order
// mark, in UTF-16, read as no index at all); and a UTF-8 index with one damaged byte taken for
// Windows-1252 by the letters its names hold, and written back in mojibake. Each index is opened,
// one save is made and it is opened again: its records are read with their names as the user
// wrote them (or each character that cannot be read shown as U+FFFD, and said), the original
// bytes are still in "index.json" or kept aside byte for byte, and no sound file it names moves,
// through the starts and one without the index; a true orphan still moves.
TEST(IndexEncodingTest, EveryEncodingIsReadAndNothingOfTheOriginalIsLost)
{
    const QStringList unicode = {QStringLiteral("Ñandú — naïve café"), QStringLiteral("雷の音"), QStringLiteral("Ocean 🌊")};
    const QStringList latin = {QStringLiteral("Ñandú — naïve café"), QStringLiteral("Crème brûlée"), QStringLiteral("Door’s end")};
    const QString replacement = QStringLiteral("\uFFFD");
    const auto lost = [](const QString& savedIn) {
        return QStringLiteral("Some characters in your library's index%1 could not be read and are shown as \u201C\uFFFD\u201D.")
            .arg(savedIn);
    };
    struct Case {
        const char* what;
        QStringList names; // as written into the index, the stand-in where the bytes are raw
        std::function<QByteArray(const QByteArray&)> write;
        QString read; // the names as read replace the stand-in with this
        QString notice; // the first sentence of the notice; none when nothing is kept aside
    };
    const auto in = [](QStringConverter::Encoding encoding, bool withMark = true) {
        return [=](const QByteArray& text) { return encoded(text, encoding, withMark); };
    };
    const auto savedIn = [](const QString& name) {
        return QStringLiteral("Vantorell read your library's index, which was saved in %1, and saved it again in UTF-8.")
            .arg(name);
    };
    const QString guessed = QStringLiteral("Vantorell guessed that your library's index was saved in Windows-1252 and "
                                           "saved it again in UTF-8.");
    const auto without = [](const QString& what) {
        return QStringLiteral("Vantorell read your library's index and saved it again without %1.").arg(what);
    };
    // The name in UTF-8, with its character beyond U+FFFF as CESU-8 writes it: the halves of its
    // UTF-16 surrogate pair, each as UTF-8 writes a character.
    const auto cesu8 = [](const QByteArray& t) {
        return QByteArray(t).replace("\xF0\x9F\x8C\x8A", "\xED\xA0\xBC\xED\xBC\x8A");
    };
    const auto raw = [](QStringConverter::Encoding encoding, QByteArray bytes,
                        std::function<QByteArray(const QByteArray&)> write = {}) {
        return [=](const QByteArray& t) { return withRaw(write ? write(t) : t, encoding, bytes); };
    };
    const Case cases[] = {
        {"UTF-8", unicode, [](const QByteArray& t) { return t; }, {}, {}},
        {"UTF-8 with its mark", unicode, [](const QByteArray& t) { return "\xEF\xBB\xBF" + t; }, {}, {}},
        {"UTF-16 little-endian", unicode, in(QStringConverter::Utf16LE), {}, savedIn("UTF-16")},
        {"UTF-16 big-endian", unicode, in(QStringConverter::Utf16BE), {}, savedIn("UTF-16")},
        {"UTF-32 little-endian", unicode, in(QStringConverter::Utf32LE), {}, savedIn("UTF-32")},
        {"UTF-32 big-endian", unicode, in(QStringConverter::Utf32BE), {}, savedIn("UTF-32")},
        {"UTF-16 little-endian without a mark", unicode, in(QStringConverter::Utf16LE, false), {}, savedIn("UTF-16")},
        {"UTF-16 big-endian without a mark", unicode, in(QStringConverter::Utf16BE, false), {}, savedIn("UTF-16")},
        {"UTF-32 little-endian without a mark", unicode, in(QStringConverter::Utf32LE, false), {}, savedIn("UTF-32")},
        {"Windows-1252", latin, windows1252, {}, guessed},
        // Accented capitals before symbols are valid UTF-8 pairs ("OLÉ”" is "OLɔ" in UTF-8).
        {"Windows-1252 with accented capitals before symbols", {"Crowd “OLÉ”", "CAFÉ™ — NIÑ…", "Door’s end"},
         windows1252, {}, guessed},
        // Windows-1252 of which every byte beyond ASCII pairs as UTF-8 is valid UTF-8 and read as
        // such ("OLÉ”" is "OLɔ"): nothing is said and its bytes stay as they are.
        {"Windows-1252 of which every byte beyond ASCII pairs as UTF-8",
         {QString::fromUtf8(windows1252("OLÉ”")), QString::fromUtf8(windows1252("CAFÉ™")),
          QString::fromUtf8(windows1252("COSÌ”"))},
         [](const QByteArray& t) { return t; }, {}, {}},
        {"Windows-1252 with a byte it leaves undefined", {latin[0], latin[1], "Stray " + mark + " byte"},
         raw(QStringConverter::Latin1, "\x81", windows1252), QStringLiteral("\u0081"), guessed},
        {"ISO-8859-15", {latin[1], "Price " + mark}, raw(QStringConverter::Latin1, "\xA4", windows1252),
         QStringLiteral("\u00A4"), guessed},
        {"ISO-8859-6", {"Rain " + mark, "Door"}, raw(QStringConverter::Utf8, "\xD5\xE8\xCA"),
         QStringLiteral("\u00D5\u00E8\u00CA"), guessed},
        {"CESU-8", unicode, cesu8, {}, savedIn("CESU-8")},
        {"UTF-8 with half a surrogate pair escaped", {unicode[0], "Drum " + mark, "Door"},
         raw(QStringConverter::Utf8, "\\ud83d"), replacement, lost({})},
        {"UTF-8 with a whole surrogate pair escaped", {unicode[0], "Ocean " + mark, "Door"},
         raw(QStringConverter::Utf8, "\\ud83c\\uDF0A"), QStringLiteral("🌊"), {}},
        {"UTF-8 with zero bytes after it", unicode, [](const QByteArray& t) { return t + QByteArray(5, '\0'); }, {},
         without("the zero bytes at its end")},
        {"UTF-8 with a zero byte before it", unicode, [](const QByteArray& t) { return '\0' + t; }, {},
         without("the zero byte at its start")},
        {"UTF-16 with a stray byte after it", unicode,
         [](const QByteArray& t) { return encoded(t, QStringConverter::Utf16LE) + '\n'; }, {},
         "Vantorell read your library's index in UTF-16 and saved it in UTF-8 without the stray byte at its end."},
        {"UTF-16 without a mark with zero bytes after it", unicode,
         [](const QByteArray& t) { return encoded(t, QStringConverter::Utf16BE, false) + QByteArray(3, '\0'); }, {},
         "Vantorell read your library's index in UTF-16 and saved it in UTF-8 without the zero bytes at its end."},
        {"UTF-16 with a lone surrogate", {unicode[0], "Half " + mark + " a pair", unicode[2]},
         [](const QByteArray& t) {
             return withRaw(encoded(t, QStringConverter::Utf16LE), QStringConverter::Utf16LE, QByteArray("\x00\xD8", 2));
         },
         replacement, lost(", saved in UTF-16,")},
        {"UTF-32 with a value past U+10FFFF", {unicode[0], "Past " + mark + " the end", unicode[2]},
         [](const QByteArray& t) {
             return withRaw(encoded(t, QStringConverter::Utf32BE), QStringConverter::Utf32BE, QByteArray("\x00\x11\x00\x00", 4));
         },
         replacement, lost(", saved in UTF-32,")},
        // A stray 0xED, "Ѽ" and a lone half of a pair: the stray byte and "Ѽ" are no pair.
        {"UTF-8 with a stray 0xED before a two-byte letter", {unicode[0], "Ocean " + mark, "Door"},
         raw(QStringConverter::Utf8, "\xED\xD1\xBC\xED\xBC\x8A"), QStringLiteral("\uFFFD\u047C\uFFFD"), lost({})},
        {"UTF-8 with bytes that are no 8-bit text", {unicode[0], "Stray " + mark + " byte", unicode[2]},
         [](const QByteArray& t) { return withRaw(t, QStringConverter::Utf8, "\x81"); }, replacement, lost({})},
        // One damaged byte among names whose words hold letters that UTF-8 makes of an 8-bit
        // text's accented capital and the symbol after it ("ə" is "É™", "ɔ" is "É”", "ɪ" is "Éª").
        {"Azerbaijani UTF-8 with a stray byte",
         {"Məktəb zəngi", "Səs yazısı", "Dəniz dalğası", "Rain " + mark + "soft", "Door"},
         raw(QStringConverter::Utf8, "\xC0"), replacement, lost({})},
        {"IPA UTF-8 with a stray byte", {"rain [reɪn]", "bell [bɛl]", "Rain " + mark + "soft", "Door"},
         raw(QStringConverter::Utf8, "\xC0"), replacement, lost({})},
        {"Bambara UTF-8 with a stray byte", {"Kɔnɔ", "Sanji bɛ na", "Rain " + mark + "soft", "Door"},
         raw(QStringConverter::Utf8, "\xC0"), replacement, lost({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QStringList files;
        QByteArrayList records;
        for (const QString& name : c.names) {
            const QJsonObject o = record(dir.path(), name);
            records << QJsonDocument(o).toJson(QJsonDocument::Compact);
            files << o.value(QStringLiteral("fileName")).toString();
        }
        const QByteArray original = c.write("[" + records.join(",\n") + "]");
        const QString index = dir.filePath(QStringLiteral("index.json"));
        writeFile(index, original);
        QStringList expected = c.names;
        expected.replaceInStrings(mark, c.read);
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
            if (c.notice.isEmpty()) {
                EXPECT_FALSE(first.damagedIndex());
                EXPECT_EQ(readFile(index), original);
            } else if (first.damagedIndex()) {
                keptAs = first.damagedIndex()->keptAs;
                EXPECT_EQ(LibraryStore::damagedIndexNotice(*first.damagedIndex()),
                          c.notice + QStringLiteral(" The original is kept as \u201C%1\u201D in the library folder.")
                                         .arg(QFileInfo(keptAs).fileName()));
                EXPECT_EQ(readFile(keptAs), original);
            } else {
                ADD_FAILURE() << "nothing was kept aside";
            }
            // One save: another sound renamed.
            if (first.items().isEmpty()) {
                ADD_FAILURE() << "nothing was read";
                continue;
            }
            ::await(first.rename(first.items().last(), QStringLiteral("Renamed")));
        }
        expected.last() = QStringLiteral("Renamed");
        EXPECT_EQ(keptAside(dir.path()), keptAs.isEmpty() ? QStringList() : QStringList{QFileInfo(keptAs).fileName()});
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
        if (keptAs.isEmpty())
            continue;
        EXPECT_EQ(readFile(keptAs), original);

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

// Catches an index decided byte run by byte run, or valid UTF-8 taken for an 8-bit text: an index
// holding one name alone beyond ASCII is read in UTF-8 whenever its bytes are valid UTF-8 (a
// Latin letter of any language, composed or not, Cyrillic, Greek, Arabic, Hebrew, CJK, emoji,
// symbols, and Windows-1252 whose accented capitals before symbols pair as UTF-8), and the same
// Windows-1252 beside a byte that is not UTF-8 is read as Windows-1252, as a whole; and what the
// writer writes of any name it writes raw, and reads back as UTF-8, the same.
TEST(IndexEncodingTest, AnEightBitTextIsDecidedAsAWholeAndRealUtf8NeverIsOne)
{
    const auto index = [](const QString& name) {
        const QJsonObject o{{"id", Text::uuidString(QUuid::createUuid())}, {"name", name}, {"fileName", "a.wav"},
                            {"duration", 1.5}, {"tags", QJsonArray{}}, {"descriptors", QJsonArray{}},
                            {"origin", "imported"}, {"createdAt", 0}};
        return "[" + QJsonDocument(o).toJson(QJsonDocument::Compact) + "]";
    };
    const QStringList realUtf8 = {
        "Crème brûlée", "Ñandú", "Łódź", "Ușă și țară", "Říční", "İstanbul ığdır", "Æsir ß", "Звук дождя", "Ελληνικά", "100 kΩ", "صوت المطر", "Rain مطر", "גשם", "Հայերեն", "雷の音", "Ocean 🌊",
        "© 2026, 20°C ±1", "Hawaiʻi", "lǔ", "Cafe\u0301 Vie\u0323\u0302t", "ʃ sibilant", "Naïve — “quoted”",
    };
    const QStringList eightBit = {"OLÉ”", "CAFÉ™", "OLÉ…", "PERCHÈ’", "COSÌ”", "PIÙ”", "NIÑ…", "ZÜ©", "PRICEÂ€"};
    for (const QString& name : realUtf8) {
        SCOPED_TRACE(name.toStdString());
        const LibraryIndexFile::Decoded read = LibraryIndexFile::decodeWithRecords(index(name));
        EXPECT_EQ(read.encoding, LibraryIndexFile::Encoding::utf8);
        EXPECT_EQ(names(read.items), QStringList{name});
    }
    for (const QString& name : eightBit) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = windows1252(index(name));
        ASSERT_TRUE(QByteArrayView(bytes).isValidUtf8()) << "every byte beyond ASCII pairs as UTF-8";
        const LibraryIndexFile::Decoded read = LibraryIndexFile::decodeWithRecords(bytes);
        EXPECT_EQ(read.encoding, LibraryIndexFile::Encoding::utf8);
        EXPECT_EQ(names(read.items), QStringList{QString::fromUtf8(windows1252(name.toUtf8()))});
        // Beside "é" followed by a quote, which begins no UTF-8 character.
        const QByteArray beside = windows1252(index(name).chopped(1) + "," + index(QStringLiteral("Café")).mid(1));
        const LibraryIndexFile::Decoded guessed = LibraryIndexFile::decodeWithRecords(beside);
        EXPECT_EQ(guessed.encoding, LibraryIndexFile::Encoding::windows1252);
        EXPECT_EQ(names(guessed.items), (QStringList{name, QStringLiteral("Café")}));
    }
    // What UTF-8 makes of those, written as names.
    QStringList written = realUtf8;
    for (const QString& name : eightBit)
        written << QString::fromUtf8(windows1252(name.toUtf8()));
    // Beside those, a Cyrillic letter typed into a Latin word, and a C1 control.
    written << QStringLiteral("Stepsш") << QStringLiteral("C1 \u0085 control");
    for (const QString& name : std::as_const(written)) {
        SCOPED_TRACE(name.toStdString());
        SoundItem item;
        item.id = QUuid::createUuid();
        item.name = name;
        item.fileName = QStringLiteral("a.wav");
        const QByteArray text = LibraryIndexFile::join({LibraryIndexFile::encode(item).value()});
        const LibraryIndexFile::Decoded read = LibraryIndexFile::decodeWithRecords(text);
        EXPECT_TRUE(text.contains(name.toUtf8())) << "written raw";
        EXPECT_EQ(read.encoding, LibraryIndexFile::Encoding::utf8);
        EXPECT_EQ(names(read.items), QStringList{name});
        ASSERT_EQ(read.records.size(), 1);
        EXPECT_EQ(LibraryIndexFile::join(read.records), text) << "written again as it was";
    }
}

// Catches a UTF-8 index as earlier versions wrote it (names raw) taken for Windows-1252 because of
// letters that whole languages write inside words, and rewritten in mojibake at the first start:
// each name, the only one beyond ASCII among English names or beside an emoji, is read as UTF-8
// with no notice and nothing rewritten; a save (another sound renamed) leaves every other record
// byte for byte, and the next start reads the same names.
TEST(IndexEncodingTest, AnIndexThatIsUtf8ThroughoutIsReadAsUtf8WhateverLettersItHolds)
{
    const QStringList realNames = {
        QStringLiteral("Məktəb zəngi"),             // Azerbaijani
        QStringLiteral("Nsuo tɔ"),                  // Twi
        QStringLiteral("sound [saʊnd]"),            // IPA
        QStringLiteral("t͡ʃaɪ"),                    // IPA with a tie bar
        QStringLiteral("Eʋegbe"),                   // Ewe
        QStringLiteral("Ọ̀jọ̀ ń rọ̀"),                // Yoruba
        QStringLiteral("Crème brûlée à la française"),
        QStringLiteral("Cafe\u0301 Vie\u0323\u0302t"), // decomposed
        QStringLiteral("Źdźbło w Łodzi"),           // Polish
        QStringLiteral("İstanbul ığdır şehri"),     // Turkish
        QStringLiteral("Stepsш"),                   // a Cyrillic letter typed into a Latin word
        QStringLiteral("Tiếng mưa rơi"),            // Vietnamese
        QStringLiteral("Ελληνικά 100 kΩ"),
        QStringLiteral("صوت المطر"),
        QStringLiteral("גשם חזק"),
        QStringLiteral("雷の音 천둥"),
        QStringLiteral("Ocean 🌊"),
        QStringLiteral("Hawaiʻi"),
    };
    for (const QString& realName : realNames) {
        for (const bool withEmoji : {false, true}) {
            SCOPED_TRACE(realName.toStdString() + (withEmoji ? ", beside an emoji" : ", among English names"));
            QTemporaryDir dir;
            QStringList written = {QStringLiteral("Rain"), realName, QStringLiteral("Door"), QStringLiteral("Wind")};
            if (withEmoji)
                written.insert(2, QStringLiteral("Fire 🔥"));
            QByteArrayList records;
            for (const QString& name : written)
                records << QJsonDocument(record(dir.path(), name)).toJson(QJsonDocument::Compact);
            const QByteArray original = "[" + records.join(",") + "]";
            ASSERT_TRUE(original.contains(realName.toUtf8())) << "written raw";
            const QString index = dir.filePath(QStringLiteral("index.json"));
            writeFile(index, original);
            EXPECT_EQ(LibraryIndexFile::decodeWithRecords(original).encoding, LibraryIndexFile::Encoding::utf8);

            const qsizetype door = written.indexOf(QStringLiteral("Door"));
            {
                LibraryStore store(dir.path());
                EXPECT_EQ(names(store.items()), written);
                EXPECT_FALSE(store.damagedIndex());
                EXPECT_EQ(readFile(index), original) << "rewritten at the opening";
                ASSERT_EQ(store.items().size(), written.size());
                ::await(store.rename(store.items().at(door), QStringLiteral("Door renamed")));
                records[door] = LibraryIndexFile::encode(store.items().at(door)).value();
            }
            written[door] = QStringLiteral("Door renamed");
            EXPECT_EQ(readFile(index), "[" + records.join(",") + "]") << "the other records byte for byte";
            EXPECT_EQ(keptAside(dir.path()), QStringList());
            LibraryStore again(dir.path());
            EXPECT_EQ(names(again.items()), written);
            EXPECT_FALSE(again.damagedIndex());
        }
    }
}

// Catches the scan of kept-aside indexes finding ids only in single-byte text: whatever the
// encoding of a kept-aside index (an 8-bit text, UTF-16 or UTF-32 with its mark or without, whole
// or cut short), no file whose id it holds is moved, and a file that no index names is.
TEST(IndexEncodingTest, NoFileWhoseIdAKeptAsideIndexHoldsMovesInAnyEncoding)
{
    struct Case {
        std::string what;
        std::function<QByteArray(const QByteArray&)> write;
    };
    std::vector<Case> cases{{"Windows-1252", windows1252}};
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

// Catches a kept-aside index searched in pieces that misses an id across the boundary of two: an
// id that begins 1, 18 or 35 characters before a piece ends, in UTF-8, UTF-16 or UTF-32, is found
// and its file stays; the orphan beside it moves.
TEST(IndexEncodingTest, AnIdAcrossTwoPiecesOfAKeptAsideIndexIsFound)
{
    struct Case {
        const char* what;
        QStringConverter::Encoding encoding;
        bool mark;
        int unit; // bytes per character of the text
    };
    const Case cases[] = {
        {"UTF-8", QStringConverter::Utf8, false, 1},
        {"UTF-16 little-endian without a mark", QStringConverter::Utf16LE, false, 2},
        {"UTF-32 big-endian", QStringConverter::Utf32BE, true, 4},
    };
    for (const Case& c : cases) {
        for (const int before : {1, 18, 35}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(before) + " characters before the boundary");
            QTemporaryDir dir;
            const QString id = Text::uuidString(QUuid::createUuid());
            writeFile(dir.filePath(id + QStringLiteral(".wav")), "audio");
            // "[", white space, then the record: the id starts before characters before the piece's end.
            const QByteArray head = "[" + QByteArray("{\"id\":\"");
            const qsizetype markBytes = c.mark ? c.unit : 0;
            const qsizetype spaces = (LibraryStore::keptAsidePiece - markBytes) / c.unit - before - head.size();
            const QByteArray text = "[" + QByteArray(spaces, ' ') + head.mid(1) + id.toLatin1() + "\"}]";
            const QByteArray bytes = encoded(text, c.encoding, c.mark);
            ASSERT_EQ(bytes.indexOf(encoded(id.toLatin1(), c.encoding, false)), LibraryStore::keptAsidePiece - before * c.unit);
            writeFile(dir.filePath(QStringLiteral("index.json.unreadable-20261215-101500")), bytes);
            writeFile(dir.filePath(QStringLiteral("index.json")), "[]");
            const QString orphan = Text::uuidString(QUuid::createUuid()) + QStringLiteral(".m4a");
            writeFile(dir.filePath(orphan), "orphan");

            LibraryStore store(dir.path());
            EXPECT_EQ(store.recoveredCount(), 1);
            EXPECT_EQ(readFile(dir.filePath(id + QStringLiteral(".wav"))), "audio");
            EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Recovered"))).entryList(QDir::Files), QStringList{orphan});
        }
    }
}

} // namespace
