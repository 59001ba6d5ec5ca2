#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

// A pull reader of JSON text for files read in bulk (the sound index, the library's index), which
// builds records as it goes instead of a whole document tree (several times the memory of the
// text, and slower). It accepts exactly the JSON grammar; every read returns false on an error,
// and the caller then rejects the whole document.
class JsonReader {
public:
    JsonReader(const char* begin, const char* end)
        : p_(begin)
        , end_(end)
    {
    }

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

    // A string, as valid UTF-8 (invalid bytes become U+FFFD, as Qt decodes them).
    bool string(std::string& out)
    {
        out.clear();
        if (!consume('"'))
            return false;
        bool ascii = true;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_++);
            if (c == '"') {
                if (!ascii) {
                    const QByteArray clean = QString::fromUtf8(out.data(), qsizetype(out.size())).toUtf8();
                    out.assign(clean.constData(), size_t(clean.size()));
                }
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80)
                ascii = false;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (p_ == end_)
                return false;
            switch (*p_++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t code = 0;
                if (!hex4(code))
                    return false;
                if (QChar::isHighSurrogate(code) && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    const char* back = p_;
                    p_ += 2;
                    char32_t low = 0;
                    if (hex4(low) && QChar::isLowSurrogate(low))
                        code = QChar::surrogateToUcs4(char16_t(code), char16_t(low));
                    else
                        p_ = back;
                }
                if (QChar::isSurrogate(code))
                    code = QChar::ReplacementCharacter;
                const QByteArray utf8 = QString::fromUcs4(&code, 1).toUtf8();
                out.append(utf8.constData(), size_t(utf8.size()));
                if (code >= 0x80)
                    ascii = false;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool number(double& out)
    {
        peek();
        const char* start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits())
                return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
        }
        const auto result = std::from_chars(start, p_, out);
        if (result.ec == std::errc::result_out_of_range)
            out = tooLarge(start, p_) ? (*start == '-' ? -HUGE_VAL : HUGE_VAL) : 0.0;
        else if (result.ec != std::errc())
            return false;
        return true;
    }

    // true or false.
    bool boolean(bool& out)
    {
        if (peek() == 't' && word("true")) {
            out = true;
            return true;
        }
        if (peek() == 'f' && word("false")) {
            out = false;
            return true;
        }
        return false;
    }
    // null, consumed when it is next.
    bool null() { return peek() == 'n' && word("null"); }

    // Any value, read and thrown away.
    bool skip(int depth = 0)
    {
        if (depth > 512)
            return false;
        switch (peek()) {
        case '"': return string(scratch_);
        case '{':
            ++p_;
            if (consume('}'))
                return true;
            do {
                if (!string(scratch_) || !consume(':') || !skip(depth + 1))
                    return false;
            } while (consume(','));
            return consume('}');
        case '[':
            ++p_;
            if (consume(']'))
                return true;
            do {
                if (!skip(depth + 1))
                    return false;
            } while (consume(','));
            return consume(']');
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: {
            double ignored = 0;
            return number(ignored);
        }
        }
    }

private:
    // Whether a valid number that a double cannot hold is too large rather than too small: the
    // power of ten of its first significant digit, exponent included, is then not negative.
    static bool tooLarge(const char* p, const char* end)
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
    bool digits()
    {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ > start;
    }
    bool hex4(char32_t& out)
    {
        if (end_ - p_ < 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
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
    bool word(std::string_view w)
    {
        if (size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }

    const char* p_;
    const char* end_;
    std::string scratch_;
};
