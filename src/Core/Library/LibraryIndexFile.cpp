#include "Core/Library/LibraryIndexFile.h"
#include "Core/Library/LibraryIndexText.h"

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
        // Kept as it is only without escapes and in valid UTF-8 (else it reads back as written).
        const std::string_view written(begin + 1, size_t(json_.position() - begin - 2));
        if (std::string_view(buffer_) != written) {
            canonical_ = false;
            // Read as U+FFFD.
            if (escapesHalfAPair(written))
                unreadable_ = true;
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
    if (std::string_view(begin, size_t(end - begin)).starts_with(LibraryIndexFile::byteOrderMark))
        begin += LibraryIndexFile::byteOrderMark.size();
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

Decoded read(const QByteArray& bytes, bool withRecords)
{
    Decoded decoded;
    readEncodedText(bytes, decoded);
    decodeIndex(decoded, withRecords, unitOf(decoded.encoding));
    return decoded;
}

} // namespace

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
