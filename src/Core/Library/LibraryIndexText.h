#pragma once

#include "Core/Library/LibraryIndexFile.h"

#include <QByteArray>

#include <string_view>

// How the library's index is found as text: its encoding, decided for the file as a whole, and
// its text as UTF-8 (see LibraryIndexFile::Decoded), and which characters its writer escapes so
// that its reader never takes them for an 8-bit text read as UTF-8.
namespace LibraryIndexFile {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Finds the encoding of bytes and puts their text, as UTF-8, into decoded (its encoding, text,
// unreadable characters and padding).
void readEncodedText(const QByteArray& bytes, Decoded& decoded);

// The size in bytes of one unit of the encoding (1 for the 8-bit and UTF-8 family).
int unitOf(Encoding encoding);

// Whether UTF-8 text holds a character that UTF-8 makes of an 8-bit Latin text (an accented
// capital and the symbol after it) rather than one that names hold.
bool holdsMisreadLatin(const char* begin, const char* end);

// record with each such character written as a \u escape.
QByteArray escapeMisreadLatin(QByteArray record);

} // namespace LibraryIndexFile
