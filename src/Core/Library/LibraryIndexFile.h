#pragma once

#include "Core/Library/SoundItem.h"

#include <QByteArray>
#include <QList>
#include <optional>

// The library's "index.json": one compact JSON array of records in library order. Each record is
// encoded on its own, so a change re-encodes only the record it touches and the index is the
// records joined.
namespace LibraryIndexFile {

// The record's JSON object, its texts in UTF-8; nothing when it holds a number JSON cannot
// (infinite or NaN).
std::optional<QByteArray> encode(const SoundItem& item);

// The index text of records encoded by encode(), in order.
QByteArray join(const QList<QByteArray>& records);

// The records of an index, or nothing unless every record decodes: an array of objects with the
// eight required keys of the right kinds and a known origin; missing optional keys (or null)
// leave their field absent, other keys are skipped, and where a key repeats its last value counts.
// The text is read in the encoding it was found to be in (see Decoded).
std::optional<QList<SoundItem>> decode(const QByteArray& bytes);

// An index larger than this is far beyond any library's (a million records take about 110 MB):
// it is not read.
constexpr qint64 largestIndexSize = qint64(1) << 30;

// The encoding of an index's text, as a text editor may save it: UTF-8 (with or without its
// byte-order mark); CESU-8 (UTF-8 with each character beyond U+FFFF written as the two halves of
// its UTF-16 surrogate pair); UTF-16 or UTF-32 in either byte order, known by its byte-order mark
// or, without one, by the zero bytes beside the ASCII its JSON begins with; or an 8-bit Latin text
// in Windows-1252 (as an editor's "ANSI", "Western" or Latin-1 option saves it), the five bytes it
// leaves undefined read as Latin-1 reads them. Which of UTF-8 and an 8-bit text the bytes are is
// decided for the file as a whole, never byte run by byte run: bytes that are valid UTF-8 from
// the first to the last are UTF-8, whatever letters they hold; an 8-bit text is weighed only
// where bytes that are not UTF-8 are there, and is then a guess (see isGuess()).
enum class Encoding { utf8, cesu8, utf16LittleEndian, utf16BigEndian, utf32LittleEndian, utf32BigEndian, windows1252 };
// The encoding's name as the user knows it ("UTF-16").
QString nameOf(Encoding encoding);
// Whether the encoding was guessed from what the text holds rather than known from its bytes.
inline bool isGuess(Encoding encoding) { return encoding == Encoding::windows1252; }

// Bytes around the index's JSON that hold no text, passed over: zero bytes before it and after it
// (as a crash leaves a file's tail), and the bytes of a UTF-16 or UTF-32 unit cut short at its end.
struct Padding {
    // How many bytes before the text, and after it.
    int before = 0;
    int after = 0;
    // Whether some of those after it are not zero (a stray byte of a unit cut short).
    bool strayAfter = false;

    bool any() const { return before > 0 || after > 0; }
    bool operator==(const Padding&) const = default;
};

// The records of decode() with each one's text for the index, without encoding again what is
// already written as encode() writes it: such a record's text is a view of text (the bytes
// decoded), which must be kept while any of them is in use; the others are encoded.
//
// What can be read is kept: a record that does not decode (but is a whole JSON value) is left
// out, and where the text breaks off (a file cut short, text that is not JSON, anything after
// the array but zero bytes) the records before are kept and the reading stops.
struct Decoded {
    // The index's text as UTF-8: the bytes themselves when they are read as valid UTF-8 (a
    // byte-order mark before them is passed over by the reader), else decoded from their encoding.
    QByteArray text;
    // What the bytes were: when not UTF-8, the index written back differs from them though every
    // record was read.
    Encoding encoding = Encoding::utf8;
    // Whether some characters of the records read could not be decoded (bytes that are no
    // character of the encoding, a lone half of a UTF-16 surrogate pair, in its encoding or in a
    // JSON escape, a UTF-32 value that is no code point): each is read as U+FFFD, so what was read
    // differs from the bytes though every record was read.
    bool unreadableCharacters = false;
    // Passed over around the text: what was read differs from the bytes though it is whole.
    Padding padding;
    QList<SoundItem> items;
    QList<QByteArray> records;
    // How many records were left out.
    int leftOut = 0;
    // Whether the reading stopped at text it could not read (also when the text is no array).
    bool brokenOff = false;

    bool whole() const { return leftOut == 0 && !brokenOff; }
};
Decoded decodeWithRecords(const QByteArray& bytes);

} // namespace LibraryIndexFile
