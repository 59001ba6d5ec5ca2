#include "Platform/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

// Written here rather than with RapidJSON's writer: its stack of open containers (and that of its
// string buffer) adds an offset to a null pointer on its first push, which is undefined behaviour.
// The text is what that writer made: no white space, UTF-8 as it is, and only '"', '\' and the
// control characters escaped (\b \t \n \f \r, else \u00XX).
struct JsonWriter::Output {
    std::string text;
    // For each open container, whether it holds a value yet (the next one takes a comma).
    std::vector<bool> filled;
    // A key was written; its value follows without a comma.
    bool afterKey = false;

    void beforeValue()
    {
        if (afterKey) {
            afterKey = false;
            return;
        }
        if (!filled.empty()) {
            if (filled.back())
                text += ',';
            filled.back() = true;
        }
    }
    void open(char c)
    {
        beforeValue();
        text += c;
        filled.push_back(false);
    }
    void close(char c)
    {
        if (!filled.empty())
            filled.pop_back();
        text += c;
    }
    void quoted(const char* s, size_t size)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        text += '"';
        for (size_t i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\b': text += "\\b"; break;
            case '\t': text += "\\t"; break;
            case '\n': text += "\\n"; break;
            case '\f': text += "\\f"; break;
            case '\r': text += "\\r"; break;
            default:
                if (c < 0x20) {
                    text += "\\u00";
                    text += hex[c >> 4];
                    text += hex[c & 15];
                } else {
                    text += char(c);
                }
            }
        }
        text += '"';
    }
    // Both kinds of number in their shortest form that reads back the same (a float as a float:
    // 0.1f is "0.1", not the double it widens to).
    template <class T>
    bool number(T value)
    {
        if (!std::isfinite(value))
            return false;
        char digits[64];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        beforeValue();
        text.append(digits, size_t(result.ptr - digits));
        return true;
    }
};

JsonWriter::JsonWriter()
    : out_(std::make_unique<Output>())
{
}

JsonWriter::~JsonWriter() = default;

void JsonWriter::startObject() { out_->open('{'); }
void JsonWriter::endObject() { out_->close('}'); }
void JsonWriter::startArray() { out_->open('['); }
void JsonWriter::endArray() { out_->close(']'); }

void JsonWriter::key(std::string_view name)
{
    out_->beforeValue();
    out_->quoted(name.data(), name.size());
    out_->text += ':';
    out_->afterKey = true;
}

void JsonWriter::string(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    out_->beforeValue();
    out_->quoted(utf8.constData(), size_t(utf8.size()));
}

bool JsonWriter::number(double value) { return out_->number(value); }
bool JsonWriter::number(float value) { return out_->number(value); }

void JsonWriter::boolean(bool value)
{
    out_->beforeValue();
    out_->text += value ? "true" : "false";
}

QByteArray JsonWriter::bytes() const
{
    return QByteArray(out_->text.data(), qsizetype(out_->text.size()));
}
