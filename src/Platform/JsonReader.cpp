#include "Platform/JsonReader.h"

#include <QChar>
#include <QString>

#include <rapidjson/reader.h>

#include <cmath>

namespace {

// The text between two pointers as RapidJSON reads it, 0 past the end. Unlike its MemoryStream,
// the parser may copy it into locals (StreamTraits below), which keeps the position in a register.
struct SpanStream {
    using Ch = char;
    const char* p;
    const char* begin;
    const char* end;

    Ch Peek() const { return p == end ? '\0' : *p; }
    Ch Take() { return p == end ? '\0' : *p++; }
    size_t Tell() const { return size_t(p - begin); }
    // Only read, never written in place.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) { }
    void Flush() { }
    size_t PutEnd(Ch*) { return 0; }
};

} // namespace

template <>
struct rapidjson::StreamTraits<SpanStream> {
    enum { copyOptimization = 1 };
};

namespace {

// One value at a time: the reader stops after it. Strings are decoded in place, in a copy of
// their own: read from the text itself, RapidJSON would gather them on its internal stack, whose
// first push adds an offset to a null pointer (undefined behaviour, as clang's sanitizer reports).
// The same holds for its iterative parser, so skip() walks values with the reads of this class.
constexpr unsigned literalFlags = rapidjson::kParseStopWhenDoneFlag;
constexpr unsigned stringFlags = literalFlags | rapidjson::kParseInsituFlag;
constexpr int maxDepth = 512;

// Whether a valid number that a double cannot hold is too large rather than too small: the
// power of ten of its first significant digit, exponent included, is then not negative.
bool tooLarge(const char* p, const char* end)
{
    if (*p == '-')
        ++p;
    long long power = 0;
    if (*p == '0') {
        // 0.000123: the first significant digit is at the 10^-4 place.
        for (p += 2; p < end && *p == '0'; ++p)
            --power;
        --power;
    } else {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p)
            ++power;
    }
    while (p < end && *p != 'e' && *p != 'E')
        ++p;
    if (p < end) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        long long exponent = 0;
        for (; p < end && exponent < 1000000000000LL; ++p)
            exponent = exponent * 10 + (*p - '0');
        power += negative ? -exponent : exponent;
    }
    return power >= 0;
}

bool hex4(const std::string& text, size_t at, char32_t& out)
{
    if (at + 4 > text.size())
        return false;
    out = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= char32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= char32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= char32_t(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// One scalar value: a string into *text, a literal into kind and flag.
struct ValueHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueHandler> {
    enum Kind { none, textKind, boolKind, nullKind };
    Kind kind = none;
    std::string* text = nullptr;
    bool flag = false;
    // Whether UTF-8 of a UTF-16 surrogate may stay in a string (to become U+FFFD with the other
    // invalid bytes); when not, such a string stops the reading with lonelySurrogate set.
    bool surrogateBytesAllowed = false;
    bool lonelySurrogate = false;

    bool Default() { return false; }
    bool Null()
    {
        kind = nullKind;
        return true;
    }
    bool Bool(bool b)
    {
        kind = boolKind;
        flag = b;
        return true;
    }
    bool String(const char* s, rapidjson::SizeType size, bool)
    {
        kind = textKind;
        if (!text)
            return false;
        bool ascii = true;
        for (rapidjson::SizeType i = 0; i < size && ascii; ++i)
            ascii = static_cast<unsigned char>(s[i]) < 0x80;
        if (ascii) {
            text->assign(s, size);
            return true;
        }
        if (!surrogateBytesAllowed) {
            // RapidJSON writes a lone \uDC00-\uDFFF escape as the 3 bytes ED B0-BF xx.
            for (rapidjson::SizeType i = 0; i + 1 < size; ++i) {
                if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
                    lonelySurrogate = true;
                    return false;
                }
            }
        }
        const QByteArray clean = QString::fromUtf8(s, qsizetype(size)).toUtf8();
        text->assign(clean.constData(), size_t(clean.size()));
        return true;
    }
};

// Reads one literal at p; on success p moves past it, on an error it stays.
template <class Handler>
rapidjson::ParseErrorCode literalAt(rapidjson::Reader& reader, const char*& p, const char* end, Handler& handler)
{
    SpanStream stream{p, p, end};
    const rapidjson::ParseResult result = reader.Parse<literalFlags>(stream, handler);
    if (!result.IsError())
        p = stream.p;
    return result.Code();
}

// The length of the string at p up to and including its closing quote, or 0 when it has none.
size_t quotedLength(const char* p, const char* end)
{
    const size_t size = size_t(end - p);
    size_t close = 1;
    while (close < size && p[close] != '"')
        close += p[close] == '\\' ? 2 : 1;
    return close < size ? close + 1 : 0;
}

// Decodes the quoted string held whole in copy, in place; true when nothing follows it.
bool stringIn(rapidjson::Reader& reader, std::string& copy, ValueHandler& handler, rapidjson::ParseErrorCode& code)
{
    rapidjson::InsituStringStream stream(copy.data());
    code = reader.Parse<stringFlags>(stream, handler).Code();
    return code == rapidjson::kParseErrorNone && stream.Tell() == copy.size();
}

} // namespace

struct JsonReader::Parser {
    rapidjson::Reader reader;
    std::string copy;    // the string being decoded, with its lone surrogate escapes made U+FFFD
    std::string skipped;   // texts read and thrown away by skipWalk()
};

JsonReader::JsonReader(const char* begin, const char* end)
    : p_(begin)
    , end_(end)
    , parser_(std::make_unique<Parser>())
{
}

JsonReader::~JsonReader() = default;

double JsonReader::outOfRange(const char* begin, const char* end)
{
    return tooLarge(begin, end) ? (*begin == '-' ? -HUGE_VAL : HUGE_VAL) : 0.0;
}

bool JsonReader::decodedString(std::string& out)
{
    out.clear();
    if (peek() != '"')
        return false;
    const size_t length = quotedLength(p_, end_);
    if (length == 0)
        return false;
    parser_->copy.assign(p_, length);
    ValueHandler handler;
    handler.text = &out;
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    if (stringIn(parser_->reader, parser_->copy, handler, code)) {
        p_ += length;
        return true;
    }
    if (code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid || handler.lonelySurrogate)
        return stringWithLoneSurrogates(out, length);
    return false;
}

// The string at p_ (length bytes with its quotes) once more, from a copy in which every \u escape
// of half a surrogate pair (a high one not followed by a low one, or a low one on its own) is \uFFFD.
bool JsonReader::stringWithLoneSurrogates(std::string& out, size_t length)
{
    std::string& copy = parser_->copy;
    copy.assign(p_, length);
    for (size_t i = 0; i + 1 < copy.size();) {
        char32_t code = 0;
        if (copy[i] != '\\') {
            ++i;
        } else if (copy[i + 1] != 'u' || !hex4(copy, i + 2, code)) {
            i += 2;
        } else {
            char32_t low = 0;
            if (QChar::isHighSurrogate(code) && i + 8 <= copy.size() && copy[i + 6] == '\\' && copy[i + 7] == 'u'
                && hex4(copy, i + 8, low) && QChar::isLowSurrogate(low)) {
                i += 12;
                continue;
            }
            if (QChar::isSurrogate(code))
                copy.replace(i + 2, 4, "FFFD");
            i += 6;
        }
    }
    ValueHandler handler;
    handler.text = &out;
    handler.surrogateBytesAllowed = true;
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    if (!stringIn(parser_->reader, copy, handler, code))
        return false;
    p_ += length;
    return true;
}

bool JsonReader::boolean(bool& out)
{
    const char next = peek();
    if (next != 't' && next != 'f')
        return false;
    ValueHandler handler;
    if (literalAt(parser_->reader, p_, end_, handler) != rapidjson::kParseErrorNone)
        return false;
    out = handler.flag;
    return true;
}

bool JsonReader::null()
{
    if (peek() != 'n')
        return false;
    ValueHandler handler;
    return literalAt(parser_->reader, p_, end_, handler) == rapidjson::kParseErrorNone;
}

bool JsonReader::skip()
{
    return skipWalk(0);
}

bool JsonReader::skipWalk(int depth)
{
    if (depth > maxDepth)
        return false;
    switch (peek()) {
    case '"': return string(parser_->skipped);
    case '{':
        ++p_;
        if (consume('}'))
            return true;
        do {
            if (!string(parser_->skipped) || !consume(':') || !skipWalk(depth + 1))
                return false;
        } while (consume(','));
        return consume('}');
    case '[':
        ++p_;
        if (consume(']'))
            return true;
        do {
            if (!skipWalk(depth + 1))
                return false;
        } while (consume(','));
        return consume(']');
    case 't':
    case 'f': {
        bool ignored = false;
        return boolean(ignored);
    }
    case 'n': return null();
    default: {
        double ignored = 0;
        return number(ignored);
    }
    }
}
