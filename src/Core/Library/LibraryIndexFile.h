#pragma once

#include "Core/Library/SoundItem.h"

#include <QByteArray>
#include <QList>
#include <optional>

// The library's "index.json": one compact JSON array of records in library order. Each record is
// encoded on its own, so a change re-encodes only the record it touches and the index is the
// records joined.
namespace LibraryIndexFile {

// The record's JSON object; nothing when it holds a number JSON cannot (infinite or NaN).
std::optional<QByteArray> encode(const SoundItem& item);

// The index text of records encoded by encode(), in order.
QByteArray join(const QList<QByteArray>& records);

// The records of an index, or nothing unless every record decodes: an array of objects with the
// eight required keys of the right kinds and a known origin; missing optional keys (or null)
// leave their field absent, other keys are skipped, and where a key repeats its last value counts.
// The text is read as asUtf8() gives it, in the encoding its mark names.
std::optional<QList<SoundItem>> decode(const QByteArray& bytes);

// The encoding of an index's text, as a text editor may save it: UTF-8 (with or without its
// byte-order mark), or UTF-16 or UTF-32 in either byte order, known by its byte-order mark.
enum class Encoding { utf8, utf16LittleEndian, utf16BigEndian, utf32LittleEndian, utf32BigEndian };
Encoding encodingOf(const QByteArray& bytes);
// The encoding's name as the user knows it ("UTF-16").
QString nameOf(Encoding encoding);
// The index's text as UTF-8: UTF-16 and UTF-32 decoded (their mark dropped, what does not decode
// replaced by U+FFFD), UTF-8 as it is (a byte-order mark before it is passed over by the reader).
QByteArray asUtf8(const QByteArray& bytes, Encoding encoding);

// The records of decode() with each one's text for the index, without encoding again what is
// already written as encode() writes it: such a record's text is a view of text (the bytes
// decoded), which must be kept while any of them is in use; the others are encoded.
//
// What can be read is kept: a record that does not decode (but is a whole JSON value) is left
// out, and where the text breaks off (a file cut short, text that is not JSON, anything after
// the array) the records before are kept and the reading stops.
struct Decoded {
    // The index's text as UTF-8 (see asUtf8).
    QByteArray text;
    // What the bytes were: when not UTF-8, the index written back differs from them though every
    // record was read.
    Encoding encoding = Encoding::utf8;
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
