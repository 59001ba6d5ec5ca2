#pragma once

#include <charconv>
#include <memory>
#include <string>
#include <string_view>

// A pull reader of JSON text for files read in bulk (the sound index, the library's index), which
// builds records as it goes instead of a whole document tree (several times the memory of the
// text, and slower). The caller walks the structure with peek() and consume(). RapidJSON reads
// strings (escapes, surrogate pairs, control characters) and literals; skip() walks a value with
// the reads below. Two kinds of value are read here because it is faster: a string of plain ASCII
// without escapes, copied as it is (RapidJSON decodes the others in place, in a copy), and
// numbers, checked against the grammar and converted by from_chars (the nearest double;
// RapidJSON's own conversion is not always). Every read returns false on an error; the caller
// decides how much of the document that costs.
//
// Where RapidJSON is stricter than this reader, the reader keeps its own rules: a number beyond a
// double's range reads as infinity or zero by its size (RapidJSON rejects the large ones), and a
// \u escape of half a surrogate pair reads as U+FFFD (RapidJSON rejects or keeps it). Invalid
// UTF-8 inside strings becomes U+FFFD, as Qt decodes it.
class JsonReader {
public:
    JsonReader(const char* begin, const char* end);
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // The next character after white space, or 0 at the end.
    char peek()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
            ++spaces_;
        }
        return p_ < end_ ? *p_ : '\0';
    }
    // How many white space characters between values have been passed over so far.
    size_t spaces() const { return spaces_; }
    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++p_;
        return true;
    }
    bool atEnd() { return peek() == '\0' && p_ == end_; }

    // Where the reader is: the first character it has not read.
    const char* position() const { return p_; }
    // Goes back to a position() taken before, to read from there again.
    void seek(const char* position) { p_ = position; }

    // A string, as valid UTF-8.
    bool string(std::string& out)
    {
        std::string_view plain;
        if (plainString(plain)) {
            out.assign(plain);
            return true;
        }
        return decodedString(out);
    }
    // The next value when it is a string of plain ASCII without escapes, as a view of the text
    // between its quotes (valid as long as the text is); otherwise false, and nothing is read.
    bool plainString(std::string_view& out)
    {
        if (peek() != '"')
            return false;
        for (const char* q = p_ + 1; q < end_; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            if (c == '"') {
                out = std::string_view(p_ + 1, size_t(q - p_ - 1));
                p_ = q + 1;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return false;
        }
        return false;
    }

    bool number(double& out)
    {
        peek();
        const char* p = p_;
        if (p < end_ && *p == '-')
            ++p;
        if (p < end_ && *p == '0')
            ++p;
        else if (!digits(p))
            return false;
        if (p < end_ && *p == '.' && !digits(++p))
            return false;
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-'))
                ++p;
            if (!digits(p))
                return false;
        }
        const auto result = std::from_chars(p_, p, out);
        if (result.ec == std::errc::result_out_of_range)
            out = outOfRange(p_, p);
        else if (result.ec != std::errc())
            return false;
        p_ = p;
        return true;
    }
    // true or false.
    bool boolean(bool& out);
    // null, consumed when it is next.
    bool null();
    // Any value, read and thrown away. Values nested more than 512 deep are refused.
    bool skip();

private:
    struct Parser;

    bool digits(const char*& p) const
    {
        const char* start = p;
        while (p < end_ && *p >= '0' && *p <= '9')
            ++p;
        return p > start;
    }
    // A valid number that a double cannot hold: infinity when too large, zero when too small.
    static double outOfRange(const char* begin, const char* end);
    bool decodedString(std::string& out);
    bool stringWithLoneSurrogates(std::string& out, size_t length);
    bool skipWalk(int depth);

    const char* p_;
    const char* end_;
    size_t spaces_ = 0;
    std::unique_ptr<Parser> parser_;
};
