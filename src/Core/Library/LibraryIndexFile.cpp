#include "Core/Library/LibraryIndexFile.h"

#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"
#include "Platform/Text.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace {

// The length of the valid UTF-8 character at p (before end), or 0 when none begins there.
int utf8Length(const uchar* p, const uchar* end)
{
    const qsizetype left = end - p;
    const uchar b = p[0];
    const auto continuation = [&](int i, uchar low = 0x80, uchar high = 0xBF) {
        return i < left && p[i] >= low && p[i] <= high;
    };
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const uchar low = b == 0xE0 ? 0xA0 : 0x80;
        const uchar high = b == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const uchar low = b == 0xF0 ? 0x90 : 0x80;
        const uchar high = b == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// The character Windows-1252 gives a byte, or 0 for the five bytes it leaves undefined.
char32_t windows1252(uchar b)
{
    static constexpr char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
}

bool isLatinLetter(uchar b)
{
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

// Whether c, the character of a two-byte UTF-8 sequence after the byte before, is one that UTF-8
// makes of an 8-bit Latin text's accented capital (0xC0-0xDF) and the symbol after it (0x80-0xBF:
// a quote, a dash, "…", "™", "°") rather than one that names hold. Such are a C1 control (but the
// five that Windows-1252 leaves undefined, which no such text holds) and, right after a Latin
// letter (where a capital that ends a word stands), a letter of Latin's rarely written extensions
// or of IPA, a combining mark that no Latin letter is made with, or a letter of a script never
// written inside a Latin word (Cyrillic to NKo). Latin-1's letters and symbols, Latin Extended-A,
// Romanian's "ș" and "ț", the spacing modifier letters ("ʻ") and Greek are real names' own.
bool misreadLatin(char32_t c, uchar before)
{
    if (c >= 0x80 && c < 0xA0)
        return windows1252(uchar(c)) != 0;
    if (!isLatinLetter(before))
        return false;
    if (c >= 0x200 && c < 0x2B0)
        return c < 0x218 || c > 0x21B;
    if (c >= 0x300 && c < 0x370) {
        // The marks that Latin letters decompose into.
        const bool latinMark = c <= 0x304 || (c >= 0x306 && c <= 0x30C) || c == 0x30F || c == 0x311 || c == 0x31B
            || (c >= 0x323 && c <= 0x328) || c == 0x32D || c == 0x32E || c == 0x330 || c == 0x331;
        return !latinMark;
    }
    return c >= 0x400 && c < 0x800;
}

// The character of the two-byte UTF-8 sequence at p, when one begins there (before end), else 0.
char32_t twoByteCharacter(const uchar* p, const uchar* end)
{
    if (end - p < 2 || p[0] < 0xC2 || p[0] > 0xDF || (p[1] & 0xC0) != 0x80)
        return 0;
    return char32_t(p[0] & 0x1F) << 6 | char32_t(p[1] & 0x3F);
}

// Whether UTF-8 text holds a character that misreadLatin() counts.
bool holdsMisreadLatin(const char* begin, const char* end)
{
    const auto* first = reinterpret_cast<const uchar*>(begin);
    const auto* last = reinterpret_cast<const uchar*>(end);
    for (const uchar* p = first; p < last; ++p) {
        const char32_t c = twoByteCharacter(p, last);
        if (c && misreadLatin(c, p == first ? 0 : p[-1]))
            return true;
    }
    return false;
}

// record with each character that misreadLatin() counts written as a \u escape.
QByteArray escapeMisreadLatin(QByteArray record)
{
    if (!holdsMisreadLatin(record.cbegin(), record.cend()))
        return record;
    const auto* p = reinterpret_cast<const uchar*>(record.constData());
    const auto* end = p + record.size();
    QByteArray out;
    out.reserve(record.size() + 16);
    while (p < end) {
        const char32_t c = twoByteCharacter(p, end);
        // Judged after what is written before it, as a reader finds it.
        if (c && misreadLatin(c, out.isEmpty() ? 0 : uchar(out.back()))) {
            out.append("\\u");
            out.append(QByteArray::number(uint(c), 16).rightJustified(4, '0'));
            p += 2;
        } else {
            out.append(char(*p++));
        }
    }
    return out;
}

// Whether the text of a JSON string (between its quotes) escapes half a surrogate pair without
// the other half, which is no character.
bool escapesHalfAPair(std::string_view text)
{
    const auto escapedUnit = [&](size_t i, char32_t& unit) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return false;
        unit = 0;
        for (size_t k = i + 2; k < i + 6; ++k) {
            const char c = text[k];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                         : -1;
            if (digit < 0)
                return false;
            unit = unit << 4 | char32_t(digit);
        }
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        char32_t unit = 0;
        char32_t low = 0;
        if (!escapedUnit(i, unit)) {
            // Another escape: its character is not the start of one.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDBFF && escapedUnit(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
            i += 11;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        } else {
            i += 5;
        }
    }
    return false;
}

// One record as a JSON object, keys in a fixed order, optional ones only when present; false for a
// number JSON cannot hold.
bool writeItem(JsonWriter& json, const SoundItem& item)
{
    const auto texts = [&](std::string_view name, const QStringList& values) {
        json.key(name);
        json.startArray();
        for (const QString& value : values)
            json.string(value);
        json.endArray();
    };
    const auto optionalText = [&](std::string_view name, const std::optional<QString>& value) {
        if (value) {
            json.key(name);
            json.string(*value);
        }
    };
    json.startObject();
    json.key("id");
    json.string(Text::uuidString(item.id));
    json.key("name");
    json.string(item.name);
    json.key("fileName");
    json.string(item.fileName);
    json.key("duration");
    if (!json.number(item.duration))
        return false;
    texts("tags", item.tags);
    texts("descriptors", item.descriptors);
    json.key("origin");
    json.string(toString(item.origin));
    json.key("createdAt");
    if (!json.number(item.createdAt))
        return false;
    if (item.nameIsAuto) {
        json.key("nameIsAuto");
        json.boolean(*item.nameIsAuto);
    }
    optionalText("sourceID", item.sourceID);
    optionalText("license", item.license);
    optionalText("credit", item.credit);
    optionalText("pageURL", item.pageURL);
    if (item.thumbnail) {
        json.key("thumbnail");
        json.startArray();
        for (const float value : *item.thumbnail)
            if (!json.number(value))
                return false;
        json.endArray();
    }
    json.endObject();
    return true;
}

// Reads the records' texts, and tells whether a record's text can be written back as it is. Texts
// that many records share (tags, descriptors, origins, licences, credits) are made once and
// shared between the records, which saves an allocation for each and the memory of the copies.
class TextReader {
public:
    explicit TextReader(JsonReader& json)
        : json_(json)
    {
    }

    // A text of its own (names, file names, addresses).
    bool text(QString& out)
    {
        std::string_view plain;
        if (json_.plainString(plain)) {
            out = QString::fromLatin1(plain.data(), qsizetype(plain.size()));
            return true;
        }
        return decoded(out);
    }

    // A text that other records are likely to hold too.
    bool shared(QString& out)
    {
        std::string_view plain;
        if (!json_.plainString(plain))
            return decoded(out);
        const auto it = shared_.find(plain);
        if (it != shared_.end()) {
            out = it->second;
            return true;
        }
        out = QString::fromLatin1(plain.data(), qsizetype(plain.size()));
        // Bounded, for an index whose "shared" texts are all different.
        if (shared_.size() < maxShared)
            shared_.emplace(plain, out);
        return true;
    }

    // A key: a view of the text, or of a copy when it had to be decoded.
    bool key(std::string_view& out)
    {
        if (json_.plainString(out))
            return true;
        if (!json_.string(key_))
            return false;
        out = key_;
        canonical_ = false;
        return true;
    }

    // The record's id: 36 characters of a UUID (the nil UUID included).
    bool id(QUuid& out)
    {
        std::string_view plain;
        QString text;
        if (json_.plainString(plain)) {
            if (plain.size() != 36)
                return false;
            out = QUuid::fromString(QLatin1StringView(plain.data(), qsizetype(plain.size())));
            // Written upper case.
            if (std::any_of(plain.cbegin(), plain.cend(), [](char c) { return c >= 'a' && c <= 'f'; }))
                canonical_ = false;
        } else if (json_.peek() == '"' && decoded(text)) {
            if (text.size() != 36)
                return false;
            out = QUuid::fromString(text);
            canonical_ = false;
        } else {
            return false;
        }
        // QUuid reads malformed text as the nil UUID, which is itself a valid id.
        if (!out.isNull())
            return true;
        static const QByteArray nilText = QUuid().toString(QUuid::WithoutBraces).toLatin1();
        return text.isEmpty() ? plain == std::string_view(nilText.constData(), size_t(nilText.size()))
                              : text == QLatin1StringView(nilText);
    }

    // A number, as a double or as a float; any JSON form of it reads back the same.
    template <class T>
    bool number(T& out)
    {
        const char next = json_.peek();
        if (next != '-' && (next < '0' || next > '9'))
            return false;
        double value = 0;
        if (!json_.number(value))
            return false;
        // A value the type cannot hold is refused (infinity could not be written again).
        constexpr T largest = std::numeric_limits<T>::max();
        if constexpr (std::is_same_v<T, float>) {
            // Judged as the float it rounds to: the largest one is written as 3.4028235e+38,
            // which as a double lies above it, as does all up to half its last step beyond.
            if (std::fabs(value) > double(largest)) {
                const double step = double(largest) - double(std::nextafter(largest, 0.0f));
                if (!(std::fabs(value) < double(largest) + step / 2))
                    return false;
                value = std::copysign(double(largest), value);
            }
        } else if (!(std::fabs(value) <= largest)) {
            return false;
        }
        out = T(value);
        return true;
    }

    // Whether everything read since the last call can be written back as it is.
    bool takeCanonical()
    {
        const bool canonical = canonical_;
        canonical_ = true;
        return canonical;
    }
    void notCanonical() { canonical_ = false; }
    // Whether a text read since the last call held a character that could not be decoded.
    bool takeUnreadable()
    {
        const bool unreadable = unreadable_;
        unreadable_ = false;
        return unreadable;
    }

private:
    bool decoded(QString& out)
    {
        json_.peek();
        const char* begin = json_.position();
        if (!json_.string(buffer_))
            return false;
        out = QString::fromUtf8(buffer_.data(), qsizetype(buffer_.size()));
        // Kept as it is only without escapes, in valid UTF-8 and without what encode() escapes
        // (else it reads back as written).
        const std::string_view written(begin + 1, size_t(json_.position() - begin - 2));
        if (std::string_view(buffer_) != written) {
            canonical_ = false;
            // Read as U+FFFD.
            if (escapesHalfAPair(written))
                unreadable_ = true;
        } else if (holdsMisreadLatin(begin, json_.position())) {
            canonical_ = false;
        }
        return true;
    }

    static constexpr size_t maxShared = 4096;
    JsonReader& json_;
    std::string buffer_;
    std::string key_;
    std::unordered_map<std::string_view, QString> shared_;
    bool canonical_ = true;
    bool unreadable_ = false;
};

bool readTexts(JsonReader& json, TextReader& texts, QStringList& out)
{
    out.clear();
    if (!json.consume('['))
        return false;
    if (json.consume(']'))
        return true;
    do {
        QString text;
        if (json.peek() != '"' || !texts.shared(text))
            return false;
        out.append(std::move(text));
    } while (json.consume(','));
    return json.consume(']');
}

// An optional key: null leaves it out; a value of the wrong kind fails.
bool readOptionalText(JsonReader& json, TextReader& texts, std::optional<QString>& out, bool shared = false)
{
    out.reset();
    if (json.null()) {
        texts.notCanonical();
        return true;
    }
    if (json.peek() != '"')
        return false;
    QString text;
    if (!(shared ? texts.shared(text) : texts.text(text)))
        return false;
    out = std::move(text);
    return true;
}

bool readThumbnail(JsonReader& json, TextReader& texts, std::optional<Thumbnail>& out)
{
    out.reset();
    if (json.null()) {
        texts.notCanonical();
        return true;
    }
    if (!json.consume('['))
        return false;
    QList<float> values;
    values.reserve(48);
    if (!json.consume(']')) {
        do {
            float value = 0;
            if (!texts.number(value))
                return false;
            values.push_back(value);
        } while (json.consume(','));
        if (!json.consume(']'))
            return false;
    }
    out = std::move(values);
    return true;
}

// One record object. The eight keys from id to createdAt are required, the others may be missing
// (or null); other keys are skipped; where a key repeats, its last value counts. canonical tells
// whether the record's text can be joined into an index as it is: compact, every key known and
// once, no null, the id in upper case, texts without escapes in valid UTF-8 (the order of the
// keys carries no meaning, and a number reads back the same whatever its form).
bool decodeItem(JsonReader& json, TextReader& texts, SoundItem& item, bool& canonical)
{
    enum Required : unsigned {
        hasId = 1,
        hasName = 2,
        hasFileName = 4,
        hasDuration = 8,
        hasTags = 16,
        hasDescriptors = 32,
        hasOrigin = 64,
        hasCreatedAt = 128,
        all = 255
    };
    unsigned seen = 0;
    unsigned keys = 0;
    const auto once = [&](int bit) {
        if (keys & (1u << bit))
            texts.notCanonical();
        keys |= 1u << bit;
    };
    texts.takeCanonical();
    texts.takeUnreadable();
    const size_t spaces = json.spaces();
    if (!json.consume('{'))
        return false;
    if (!json.consume('}')) {
        std::string_view key;
        do {
            if (!texts.key(key) || !json.consume(':'))
                return false;
            bool ok = true;
            if (key == "id") {
                once(0);
                ok = texts.id(item.id);
                seen |= hasId;
            } else if (key == "name") {
                once(1);
                ok = json.peek() == '"' && texts.text(item.name);
                seen |= hasName;
            } else if (key == "fileName") {
                once(2);
                ok = json.peek() == '"' && texts.text(item.fileName);
                seen |= hasFileName;
            } else if (key == "duration") {
                once(3);
                ok = texts.number(item.duration);
                seen |= hasDuration;
            } else if (key == "tags") {
                once(4);
                ok = readTexts(json, texts, item.tags);
                seen |= hasTags;
            } else if (key == "descriptors") {
                once(5);
                ok = readTexts(json, texts, item.descriptors);
                seen |= hasDescriptors;
            } else if (key == "origin") {
                once(6);
                QString text;
                ok = json.peek() == '"' && texts.shared(text);
                const auto origin = ok ? soundOriginFromString(text) : std::nullopt;
                ok = ok && origin.has_value();
                if (ok)
                    item.origin = *origin;
                seen |= hasOrigin;
            } else if (key == "createdAt") {
                once(7);
                ok = texts.number(item.createdAt);
                seen |= hasCreatedAt;
            } else if (key == "nameIsAuto") {
                once(8);
                bool value = false;
                if (json.null()) {
                    item.nameIsAuto.reset();
                    texts.notCanonical();
                } else if ((ok = json.boolean(value))) {
                    item.nameIsAuto = value;
                }
            } else if (key == "sourceID") {
                once(9);
                ok = readOptionalText(json, texts, item.sourceID);
            } else if (key == "license") {
                once(10);
                ok = readOptionalText(json, texts, item.license, true);
            } else if (key == "credit") {
                once(11);
                ok = readOptionalText(json, texts, item.credit, true);
            } else if (key == "pageURL") {
                once(12);
                ok = readOptionalText(json, texts, item.pageURL);
            } else if (key == "thumbnail") {
                once(13);
                ok = readThumbnail(json, texts, item.thumbnail);
            } else {
                texts.notCanonical();
                ok = json.skip();
            }
            if (!ok)
                return false;
        } while (json.consume(','));
        if (!json.consume('}'))
            return false;
    }
    canonical = texts.takeCanonical() && json.spaces() == spaces;
    return seen == all;
}

// Some editors put one before the text.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Passes over zero bytes and the white space between them from p on (before end), counting the
// zero characters.
const char* pastZeros(const char* p, const char* end, int& zeros)
{
    for (; p < end && (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'); ++p)
        zeros += *p == '\0';
    return p;
}

// Decodes the index in out.text into out's items; with records, also each record's text: a view
// of the text where it is what writeItem() writes, else the record encoded. A record that does
// not decode is left out when it is a whole value; otherwise the reading stops there. Zero bytes
// before and after the array are passed over and counted in out.padding, in bytes of unit each.
void decodeIndex(LibraryIndexFile::Decoded& out, bool records, int unit)
{
    const char* begin = out.text.constData();
    const char* end = begin + out.text.size();
    if (std::string_view(begin, size_t(end - begin)).starts_with(byteOrderMark))
        begin += byteOrderMark.size();
    int zeros = 0;
    if (const char* text = pastZeros(begin, end, zeros); zeros > 0) {
        begin = text;
        out.padding.before = zeros * unit;
    }
    JsonReader json(begin, end);
    TextReader texts(json);
    out.brokenOff = true;
    if (!json.consume('['))
        return;
    if (!json.consume(']')) {
        do {
            // Read in place: a record is large to move.
            SoundItem& item = out.items.emplaceBack();
            json.peek();
            const char* start = json.position();
            bool canonical = false;
            bool ok = decodeItem(json, texts, item, canonical);
            if (ok && records) {
                if (canonical) {
                    out.records.append(QByteArray::fromRawData(start, json.position() - start));
                } else if (std::optional<QByteArray> encoded = LibraryIndexFile::encode(item)) {
                    out.records.append(std::move(*encoded));
                } else {
                    ok = false;
                }
            }
            if (ok) {
                out.unreadableCharacters = texts.takeUnreadable() || out.unreadableCharacters;
                continue;
            }
            out.items.removeLast();
            // Read again as any value, to pass over it.
            json.seek(start);
            if (!json.skip())
                return;
            ++out.leftOut;
        } while (json.consume(','));
        if (!json.consume(']'))
            return;
    }
    if (!json.atEnd()) {
        zeros = 0;
        if (pastZeros(json.position(), end, zeros) != end)
            return;
        out.padding.after += zeros * unit;
    }
    out.brokenOff = false;
}

} // namespace

namespace LibraryIndexFile {

std::optional<QByteArray> encode(const SoundItem& item)
{
    JsonWriter json;
    if (!writeItem(json, item))
        return std::nullopt;
    return escapeMisreadLatin(json.bytes());
}

QByteArray join(const QList<QByteArray>& records)
{
    qsizetype size = 2 + records.size();
    for (const QByteArray& record : records)
        size += record.size();
    QByteArray bytes;
    bytes.reserve(size);
    bytes.append('[');
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i)
            bytes.append(',');
        bytes.append(records.at(i));
    }
    bytes.append(']');
    return bytes;
}

namespace {

// UTF-16 and UTF-32, and how each is known and named. UTF-32's little-endian mark begins as
// UTF-16's does, so it comes first; so does UTF-32 without a mark, whose ASCII characters are a
// UTF-16 character and a zero unit each.
struct WideEncoding {
    Encoding encoding;
    int unit;
    bool bigEndian;
    QByteArrayView mark;
    const char* name;
};
constexpr WideEncoding wideEncodings[] = {
    {Encoding::utf32LittleEndian, 4, false, QByteArrayView("\xFF\xFE\x00\x00", 4), "UTF-32"},
    {Encoding::utf32BigEndian, 4, true, QByteArrayView("\x00\x00\xFE\xFF", 4), "UTF-32"},
    {Encoding::utf16LittleEndian, 2, false, QByteArrayView("\xFF\xFE", 2), "UTF-16"},
    {Encoding::utf16BigEndian, 2, true, QByteArrayView("\xFE\xFF", 2), "UTF-16"},
};

const WideEncoding* wideEncoding(Encoding encoding)
{
    for (const WideEncoding& row : wideEncodings)
        if (row.encoding == encoding)
            return &row;
    return nullptr;
}

// The code unit of row's size and byte order at p.
char32_t unitAt(const WideEncoding& row, const char* p)
{
    char32_t value = 0;
    for (int i = 0; i < row.unit; ++i) {
        const auto byte = char32_t(uchar(p[row.bigEndian ? i : row.unit - 1 - i]));
        value = (value << 8) | byte;
    }
    return value;
}

// Whether bytes without a byte-order mark are plainly text in row's encoding: the index's JSON
// begins with ASCII (white space, "[", "{", a key), so its first units are ASCII characters each
// beside zero bytes, which valid UTF-8 text never holds.
bool looksWide(const QByteArray& bytes, const WideEncoding& row)
{
    const qsizetype units = std::min<qsizetype>(4, bytes.size() / row.unit);
    if (units == 0)
        return false;
    for (qsizetype i = 0; i < units; ++i) {
        const char32_t unit = unitAt(row, bytes.constData() + i * row.unit);
        if (unit == 0 || unit >= 0x80)
            return false;
    }
    return true;
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

constexpr char32_t replacement = 0xFFFD;

// UTF-16 or UTF-32 as UTF-8, the mark passed over. A lone half of a surrogate pair, and a UTF-32
// value that is no code point, become U+FFFD and count as unreadable. A pair cut short at the end
// becomes U+FFFD too, where the reading then stops as in any index cut short; the bytes of a unit
// cut short there hold no character and are passed over, counted in padding.
QByteArray wideAsUtf8(const QByteArray& bytes, const WideEncoding& row, bool& unreadable, Padding& padding)
{
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    if (bytes.startsWith(row.mark))
        p += row.mark.size();
    QByteArray out;
    out.reserve((end - p) / row.unit + 16);
    const auto unread = [&](bool cutShort = false) {
        appendUtf8(out, replacement);
        unreadable = unreadable || !cutShort;
    };
    for (; end - p >= row.unit; p += row.unit) {
        const char32_t unit = unitAt(row, p);
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        if (row.unit == 4) {
            if (surrogate || unit > 0x10FFFF)
                unread();
            else
                appendUtf8(out, unit);
        } else if (!surrogate) {
            appendUtf8(out, unit);
        } else if (unit <= 0xDBFF && end - p < 4) {
            unread(true);
        } else if (const char32_t low = unit <= 0xDBFF ? unitAt(row, p + 2) : 0; low >= 0xDC00 && low <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            p += 2;
        } else {
            unread();
        }
    }
    padding.after = int(end - p);
    padding.strayAfter = std::any_of(p, end, [](char c) { return c != '\0'; });
    return out;
}

// A UTF-16 surrogate as UTF-8 writes a character (0xED 0xA0-0xBF 0x80-0xBF), which is no
// character of UTF-8 but is how CESU-8 writes the halves of a pair: the surrogate, or 0.
char32_t surrogateAt(const uchar* p, const uchar* end)
{
    if (end - p < 3 || p[0] != 0xED || p[1] < 0xA0 || (p[2] & 0xC0) != 0x80)
        return 0;
    return 0xD000 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
}

// The character of the surrogate pair that CESU-8 writes at p, or 0 when none is there.
char32_t surrogatePairAt(const uchar* p, const uchar* end)
{
    const char32_t high = surrogateAt(p, end);
    const char32_t low = high && high <= 0xDBFF ? surrogateAt(p + 3, end) : 0;
    return low >= 0xDC00 ? 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00) : 0;
}

// What bytes in no wide encoding hold beyond ASCII, to tell UTF-8 from an 8-bit text.
struct Census {
    // Characters of UTF-8 that names hold, and two-byte ones that misreadLatin() counts.
    qsizetype named = 0;
    qsizetype misread = 0;
    // Surrogate pairs as CESU-8 writes them, and lone halves so written.
    qsizetype pairs = 0;
    qsizetype halves = 0;
    // Bytes that begin none of these.
    qsizetype invalid = 0;
};

Census censusOf(const QByteArray& bytes)
{
    const auto* begin = reinterpret_cast<const uchar*>(bytes.constData());
    const auto* end = begin + bytes.size();
    Census census;
    for (const uchar* p = begin; p < end;) {
        if (*p < 0x80) {
            // Eight bytes of ASCII at a time.
            std::uint64_t eight = 0;
            while (end - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080ULL) == 0))
                p += 8;
            while (p < end && *p < 0x80)
                ++p;
            continue;
        }
        const int length = utf8Length(p, end);
        if (length == 2) {
            ++(misreadLatin(twoByteCharacter(p, end), p == begin ? 0 : p[-1]) ? census.misread : census.named);
        } else if (length > 2) {
            ++census.named;
        } else if (surrogatePairAt(p, end)) {
            ++census.pairs;
            p += 6;
            continue;
        } else if (surrogateAt(p, end)) {
            ++census.halves;
            p += 3;
            continue;
        } else {
            ++census.invalid;
            ++p;
            continue;
        }
        p += length;
    }
    return census;
}

// UTF-8 (or CESU-8) with its faults as UTF-8: a surrogate pair as CESU-8 writes it becomes its
// character; a lone half of one, and every byte that begins no character, become U+FFFD and count
// as unreadable.
QByteArray utf8AsUtf8(const QByteArray& bytes, bool& unreadable)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const auto* end = p + bytes.size();
    QByteArray out;
    out.reserve(bytes.size() + 16);
    while (p < end) {
        if (const int length = utf8Length(p, end)) {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        } else if (const char32_t c = surrogatePairAt(p, end)) {
            appendUtf8(out, c);
            p += 6;
        } else {
            appendUtf8(out, replacement);
            unreadable = true;
            p += surrogateAt(p, end) ? 3 : 1;
        }
    }
    return out;
}

// An 8-bit text as UTF-8: each byte the character Windows-1252 gives it, or Latin-1 where
// Windows-1252 gives none.
QByteArray eightBitAsUtf8(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char b : bytes) {
        const char32_t c = windows1252(uchar(b));
        appendUtf8(out, c ? c : uchar(b));
    }
    return out;
}

// Finds the encoding of bytes and puts their text, as UTF-8, into decoded.
void readText(const QByteArray& bytes, Decoded& decoded)
{
    const WideEncoding* wide = nullptr;
    for (const WideEncoding& row : wideEncodings)
        if (!wide && bytes.startsWith(row.mark))
            wide = &row;
    for (const WideEncoding& row : wideEncodings)
        if (!wide && looksWide(bytes, row))
            wide = &row;
    if (wide) {
        decoded.encoding = wide->encoding;
        decoded.text = wideAsUtf8(bytes, *wide, decoded.unreadableCharacters, decoded.padding);
        return;
    }
    // Decided for the file as a whole. Bytes that begin no UTF-8 character make an 8-bit text of
    // it unless its characters of UTF-8 outnumber them (a UTF-8 text with damage); where every
    // byte is UTF-8, only when more of its characters are what UTF-8 makes of an 8-bit text than
    // are names' own. A byte-order mark says UTF-8.
    const Census census = censusOf(bytes);
    const qsizetype forUtf8 = census.named + census.pairs + census.halves;
    const qsizetype forEightBit = census.misread + census.invalid;
    const bool eightBit = !bytes.startsWith(QByteArrayView(byteOrderMark.data(), qsizetype(byteOrderMark.size())))
        && (census.invalid > 0 ? forEightBit >= forUtf8 : forEightBit > forUtf8);
    if (eightBit) {
        decoded.encoding = Encoding::windows1252;
        decoded.text = eightBitAsUtf8(bytes);
    } else if (census.invalid == 0 && census.pairs == 0 && census.halves == 0) {
        decoded.encoding = Encoding::utf8;
        decoded.text = bytes;
    } else {
        decoded.encoding = census.pairs > 0 ? Encoding::cesu8 : Encoding::utf8;
        decoded.text = utf8AsUtf8(bytes, decoded.unreadableCharacters);
    }
}

Decoded read(const QByteArray& bytes, bool withRecords)
{
    Decoded decoded;
    readText(bytes, decoded);
    const WideEncoding* wide = wideEncoding(decoded.encoding);
    decodeIndex(decoded, withRecords, wide ? wide->unit : 1);
    return decoded;
}

} // namespace

QString nameOf(Encoding encoding)
{
    if (encoding == Encoding::windows1252)
        return QStringLiteral("Windows-1252");
    if (encoding == Encoding::cesu8)
        return QStringLiteral("CESU-8");
    const WideEncoding* row = wideEncoding(encoding);
    return QString::fromLatin1(row ? row->name : "UTF-8");
}

std::optional<QList<SoundItem>> decode(const QByteArray& bytes)
{
    Decoded decoded = read(bytes, false);
    if (!decoded.whole())
        return std::nullopt;
    return std::move(decoded.items);
}

Decoded decodeWithRecords(const QByteArray& bytes)
{
    return read(bytes, true);
}

} // namespace LibraryIndexFile
