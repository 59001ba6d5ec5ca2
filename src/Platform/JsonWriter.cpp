#include "Platform/JsonWriter.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>

struct JsonWriter::Output {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

namespace {

// RapidJSON writes a float as the double it widens to (0.1f as 0.10000000149011612): both kinds
// are formatted here and handed over as they are.
template <class T>
bool writeNumber(rapidjson::Writer<rapidjson::StringBuffer>& writer, T value)
{
    if (!std::isfinite(value))
        return false;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return writer.RawValue(text, size_t(result.ptr - text), rapidjson::kNumberType);
}

} // namespace

JsonWriter::JsonWriter()
    : out_(std::make_unique<Output>())
{
}

JsonWriter::~JsonWriter() = default;

void JsonWriter::startObject() { out_->writer.StartObject(); }
void JsonWriter::endObject() { out_->writer.EndObject(); }
void JsonWriter::startArray() { out_->writer.StartArray(); }
void JsonWriter::endArray() { out_->writer.EndArray(); }

void JsonWriter::key(std::string_view name)
{
    out_->writer.Key(name.data(), rapidjson::SizeType(name.size()));
}

void JsonWriter::string(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    out_->writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

bool JsonWriter::number(double value) { return writeNumber(out_->writer, value); }
bool JsonWriter::number(float value) { return writeNumber(out_->writer, value); }
void JsonWriter::boolean(bool value) { out_->writer.Bool(value); }

QByteArray JsonWriter::bytes() const
{
    return QByteArray(out_->buffer.GetString(), qsizetype(out_->buffer.GetSize()));
}
