#include "Core/Library/LibraryIndexFile.h"

#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"
#include "Platform/Text.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace {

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

private:
    bool decoded(QString& out)
    {
        json_.peek();
        const char* begin = json_.position();
        if (!json_.string(buffer_))
            return false;
        out = QString::fromUtf8(buffer_.data(), qsizetype(buffer_.size()));
        // Kept as it is only without escapes and in valid UTF-8 (else it reads back as written).
        if (std::string_view(buffer_) != std::string_view(begin + 1, size_t(json_.position() - begin - 2)))
            canonical_ = false;
        return true;
    }

    static constexpr size_t maxShared = 4096;
    JsonReader& json_;
    std::string buffer_;
    std::string key_;
    std::unordered_map<std::string_view, QString> shared_;
    bool canonical_ = true;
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

// Decodes the index in out.text into out's items; with records, also each record's text: a view
// of the text where it is what writeItem() writes, else the record encoded. A record that does
// not decode is left out when it is a whole value; otherwise the reading stops there.
void decodeIndex(LibraryIndexFile::Decoded& out, bool records)
{
    const char* begin = out.text.constData();
    const char* end = begin + out.text.size();
    if (std::string_view(begin, size_t(end - begin)).starts_with(byteOrderMark))
        begin += byteOrderMark.size();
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
            if (ok)
                continue;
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
    out.brokenOff = !json.atEnd();
}

} // namespace

namespace LibraryIndexFile {

std::optional<QByteArray> encode(const SoundItem& item)
{
    JsonWriter json;
    if (!writeItem(json, item))
        return std::nullopt;
    return json.bytes();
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
// value that is no code point, become U+FFFD and count as unreadable. A unit (or pair) cut short
// at the end becomes U+FFFD too, where the reading then stops as in any index cut short.
QByteArray wideAsUtf8(const QByteArray& bytes, const WideEncoding& row, bool& unreadable)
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
    if (p != end)
        unread(true);
    return out;
}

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

// Text that is not valid UTF-8 as UTF-8: the characters that are valid as they are, every other
// byte as Windows-1252 when each of them is one of its characters (an 8-bit Latin text), else
// as U+FFFD.
QByteArray invalidUtf8AsUtf8(const QByteArray& bytes, bool& eightBit, bool& unreadable)
{
    const auto* begin = reinterpret_cast<const uchar*>(bytes.constData());
    const auto* end = begin + bytes.size();
    eightBit = true;
    for (const uchar* p = begin; p < end && eightBit;) {
        const int length = utf8Length(p, end);
        eightBit = length > 0 || windows1252(*p) != 0;
        p += std::max(length, 1);
    }
    unreadable = !eightBit;
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const uchar* p = begin; p < end;) {
        const int length = utf8Length(p, end);
        if (length > 0) {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        } else {
            appendUtf8(out, eightBit ? windows1252(*p) : replacement);
            ++p;
        }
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
        decoded.text = wideAsUtf8(bytes, *wide, decoded.unreadableCharacters);
    } else if (QByteArrayView(bytes).isValidUtf8()) {
        decoded.encoding = Encoding::utf8;
        decoded.text = bytes;
    } else {
        bool eightBit = false;
        decoded.text = invalidUtf8AsUtf8(bytes, eightBit, decoded.unreadableCharacters);
        decoded.encoding = eightBit ? Encoding::windows1252 : Encoding::utf8;
    }
}

Decoded read(const QByteArray& bytes, bool withRecords)
{
    Decoded decoded;
    readText(bytes, decoded);
    decodeIndex(decoded, withRecords);
    return decoded;
}

} // namespace

QString nameOf(Encoding encoding)
{
    if (encoding == Encoding::windows1252)
        return QStringLiteral("Windows-1252");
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
