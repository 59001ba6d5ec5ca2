#pragma once

#include <memory>
#include <string>

// A pull reader of JSON text for files read in bulk (the sound index, the library's index), which
// builds records as it goes instead of a whole document tree (several times the memory of the
// text, and slower). The caller walks the structure with peek() and consume(); each value (a
// string, a number, a literal, or a whole value thrown away by skip()) is read by RapidJSON.
// Every read returns false on an error, and the caller then rejects the whole document.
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
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
        return p_ < end_ ? *p_ : '\0';
    }
    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++p_;
        return true;
    }
    bool atEnd() { return peek() == '\0' && p_ == end_; }

    // A string, as valid UTF-8.
    bool string(std::string& out);
    bool number(double& out);
    // true or false.
    bool boolean(bool& out);
    // null, consumed when it is next.
    bool null();
    // Any value, read and thrown away. Values nested more than 512 deep are refused.
    bool skip();

private:
    struct Parser;

    bool skipWalk(int depth);
    bool stringWithLoneSurrogates(std::string& out);

    const char* p_;
    const char* end_;
    std::unique_ptr<Parser> parser_;
};
