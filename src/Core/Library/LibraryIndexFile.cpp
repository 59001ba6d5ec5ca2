#include "Core/Library/LibraryIndexFile.h"

#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"
#include "Platform/Text.h"

#include <cmath>
#include <limits>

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

bool readText(JsonReader& json, QString& out)
{
    std::string text;
    if (!json.string(text))
        return false;
    out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

bool readNumber(JsonReader& json, double& out)
{
    const char next = json.peek();
    if (next != '-' && (next < '0' || next > '9'))
        return false;
    return json.number(out) && std::isfinite(out);
}

bool readTexts(JsonReader& json, QStringList& out)
{
    out.clear();
    if (!json.consume('['))
        return false;
    if (json.consume(']'))
        return true;
    do {
        QString text;
        if (json.peek() != '"' || !readText(json, text))
            return false;
        out.append(std::move(text));
    } while (json.consume(','));
    return json.consume(']');
}

// An optional key: null leaves it out; a value of the wrong kind fails.
bool readOptionalText(JsonReader& json, std::optional<QString>& out)
{
    out.reset();
    if (json.null())
        return true;
    if (json.peek() != '"')
        return false;
    QString text;
    if (!readText(json, text))
        return false;
    out = std::move(text);
    return true;
}

bool readThumbnail(JsonReader& json, std::optional<Thumbnail>& out)
{
    out.reset();
    if (json.null())
        return true;
    if (!json.consume('['))
        return false;
    QList<float> values;
    values.reserve(48);
    if (!json.consume(']')) {
        do {
            double value = 0;
            const char next = json.peek();
            if ((next != '-' && (next < '0' || next > '9')) || !json.number(value))
                return false;
            // A value no float holds would come back as infinity, which no later save can write.
            if (!(std::fabs(value) <= double(std::numeric_limits<float>::max())))
                return false;
            values.push_back(float(value));
        } while (json.consume(','));
        if (!json.consume(']'))
            return false;
    }
    out = std::move(values);
    return true;
}

// One record object. The eight keys from id to createdAt are required, the others may be missing
// (or null); other keys are skipped; where a key repeats, its last value counts.
bool decodeItem(JsonReader& json, SoundItem& item)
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
    if (!json.consume('{'))
        return false;
    if (!json.consume('}')) {
        std::string key;
        do {
            if (!json.string(key) || !json.consume(':'))
                return false;
            bool ok = true;
            if (key == "id") {
                QString text;
                ok = json.peek() == '"' && readText(json, text);
                if (ok) {
                    item.id = QUuid::fromString(text);
                    // QUuid reads malformed text as the nil UUID, which is itself a valid id.
                    static const QString nilText = QUuid().toString(QUuid::WithoutBraces);
                    ok = text.size() == 36 && (!item.id.isNull() || text == nilText);
                }
                seen |= hasId;
            } else if (key == "name") {
                ok = json.peek() == '"' && readText(json, item.name);
                seen |= hasName;
            } else if (key == "fileName") {
                ok = json.peek() == '"' && readText(json, item.fileName);
                seen |= hasFileName;
            } else if (key == "duration") {
                ok = readNumber(json, item.duration);
                seen |= hasDuration;
            } else if (key == "tags") {
                ok = readTexts(json, item.tags);
                seen |= hasTags;
            } else if (key == "descriptors") {
                ok = readTexts(json, item.descriptors);
                seen |= hasDescriptors;
            } else if (key == "origin") {
                QString text;
                ok = json.peek() == '"' && readText(json, text);
                const auto origin = ok ? soundOriginFromString(text) : std::nullopt;
                ok = ok && origin.has_value();
                if (ok)
                    item.origin = *origin;
                seen |= hasOrigin;
            } else if (key == "createdAt") {
                ok = readNumber(json, item.createdAt);
                seen |= hasCreatedAt;
            } else if (key == "nameIsAuto") {
                bool value = false;
                if (json.null())
                    item.nameIsAuto.reset();
                else if ((ok = json.boolean(value)))
                    item.nameIsAuto = value;
            } else if (key == "sourceID") {
                ok = readOptionalText(json, item.sourceID);
            } else if (key == "license") {
                ok = readOptionalText(json, item.license);
            } else if (key == "credit") {
                ok = readOptionalText(json, item.credit);
            } else if (key == "pageURL") {
                ok = readOptionalText(json, item.pageURL);
            } else if (key == "thumbnail") {
                ok = readThumbnail(json, item.thumbnail);
            } else {
                ok = json.skip();
            }
            if (!ok)
                return false;
        } while (json.consume(','));
        if (!json.consume('}'))
            return false;
    }
    return seen == all;
}

std::optional<QList<SoundItem>> decodeIndex(const QByteArray& bytes)
{
    JsonReader json(bytes.constData(), bytes.constData() + bytes.size());
    QList<SoundItem> items;
    if (!json.consume('['))
        return std::nullopt;
    if (!json.consume(']')) {
        do {
            SoundItem item;
            if (!decodeItem(json, item))
                return std::nullopt;
            items.append(std::move(item));
        } while (json.consume(','));
        if (!json.consume(']'))
            return std::nullopt;
    }
    if (!json.atEnd())
        return std::nullopt;
    return items;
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

std::optional<QList<SoundItem>> decode(const QByteArray& bytes)
{
    return decodeIndex(bytes);
}

} // namespace LibraryIndexFile
