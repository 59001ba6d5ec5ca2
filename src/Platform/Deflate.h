#pragma once

#include <QByteArray>
#include <optional>

// DEFLATE streams through zlib. Window bits follow zlib: -15 is a raw stream (no header, no
// checksum), 15 a zlib-wrapped one, 31 a gzip-wrapped one.
namespace Deflate {

// Compresses input as one complete stream; nothing on a zlib failure.
std::optional<QByteArray> compress(const QByteArray& input, int windowBits = -15, int level = 9);

// Inflates one raw DEFLATE stream. A stream that is corrupt, wrapped or cut short gives nothing.
std::optional<QByteArray> inflateRaw(const QByteArray& input);

} // namespace Deflate
