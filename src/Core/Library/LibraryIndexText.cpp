#include "Core/Library/LibraryIndexText.h"

#include <algorithm>
#include <cstring>

namespace LibraryIndexFile {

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
    if (end - p < 3 || p[0] != 0xED || p[1] < 0xA0 || p[1] > 0xBF || (p[2] & 0xC0) != 0x80)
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
    // Characters of UTF-8 beyond ASCII.
    qsizetype characters = 0;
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
        if (length > 1) {
            ++census.characters;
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

} // namespace

// Finds the encoding of bytes and puts their text, as UTF-8, into decoded.
void readEncodedText(const QByteArray& bytes, Decoded& decoded)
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
    // Decided for the file as a whole. Bytes that are UTF-8 from the first to the last are UTF-8,
    // whatever letters they hold, as text editors and browsers decide: what an earlier version
    // wrote reads back as written, and nothing is said or written back. The cost, accepted: a
    // Windows-1252 text whose every byte beyond ASCII happens to pair as UTF-8 (accented capitals
    // before symbols only, "SKÅ™") reads as that UTF-8 ("SKř"); its bytes are written back
    // unchanged, so nothing is lost.
    // Where bytes that are not UTF-8 are there, only their count weighs, never the letters
    // around them: whole languages write inside words the letters that UTF-8 makes of an 8-bit
    // text's accented capital and the symbol after it ("ə" is "É™", "ɔ" is "É”"). An 8-bit text's
    // bytes beyond ASCII mostly begin no UTF-8 character; a UTF-8 text with damage holds more
    // valid characters than damaged bytes. So the bytes that begin no UTF-8 character make an
    // 8-bit text of it where they are at least as many as its characters of UTF-8 beyond ASCII
    // (an accented capital before a symbol is one, so "Crowd “OLÉ”" has one of each), halves of a
    // surrogate pair as CESU-8 writes them counted with the characters; otherwise it is UTF-8
    // with damage, read as written but for those bytes. The cost, accepted: a Windows-1252 text
    // whose accented capitals before symbols outnumber its other bytes beyond ASCII reads as
    // UTF-8 with damage, and its original is kept aside. A byte-order mark says UTF-8.
    const Census census = censusOf(bytes);
    const bool utf8Throughout = census.invalid == 0 && census.pairs == 0 && census.halves == 0;
    const bool eightBit = census.invalid > 0
        && !bytes.startsWith(QByteArrayView(byteOrderMark.data(), qsizetype(byteOrderMark.size())))
        && census.invalid >= census.characters + census.pairs + census.halves;
    if (eightBit) {
        decoded.encoding = Encoding::windows1252;
        decoded.text = eightBitAsUtf8(bytes);
    } else if (utf8Throughout) {
        decoded.encoding = Encoding::utf8;
        decoded.text = bytes;
    } else {
        decoded.encoding = census.pairs > 0 ? Encoding::cesu8 : Encoding::utf8;
        decoded.text = utf8AsUtf8(bytes, decoded.unreadableCharacters);
    }
}

int unitOf(Encoding encoding)
{
    const WideEncoding* wide = wideEncoding(encoding);
    return wide ? wide->unit : 1;
}

QString nameOf(Encoding encoding)
{
    if (encoding == Encoding::windows1252)
        return QStringLiteral("Windows-1252");
    if (encoding == Encoding::cesu8)
        return QStringLiteral("CESU-8");
    const WideEncoding* row = wideEncoding(encoding);
    return QString::fromLatin1(row ? row->name : "UTF-8");
}

} // namespace LibraryIndexFile
