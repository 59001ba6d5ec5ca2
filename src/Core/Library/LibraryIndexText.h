#pragma once

#include "Core/Library/LibraryIndexFile.h"

#include <QByteArray>

#include <string_view>

// How the library's index is found as text: its encoding, decided for the file as a whole, and
// its text as UTF-8 (see LibraryIndexFile::Decoded).
namespace LibraryIndexFile {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Finds the encoding of bytes and puts their text, as UTF-8, into decoded (its encoding, text,
// unreadable characters and padding).
void readEncodedText(const QByteArray& bytes, Decoded& decoded);

// The size in bytes of one unit of the encoding (1 for the 8-bit and UTF-8 family).
int unitOf(Encoding encoding);

} // namespace LibraryIndexFile
