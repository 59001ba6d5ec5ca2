#pragma once

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

class QIODevice;

// DEFLATE streams through zlib. Window bits follow zlib: -15 is a raw stream (no header, no
// checksum), 15 a zlib-wrapped one, 31 a gzip-wrapped one.
namespace Deflate {

// Compresses input as one complete stream; nothing on a zlib failure.
std::optional<QByteArray> compress(const QByteArray& input, int windowBits = -15, int level = 9);

// Inflates one raw DEFLATE stream. A stream that is corrupt, wrapped or cut short gives nothing.
std::optional<QByteArray> inflateRaw(const QByteArray& input);

// Inflates one raw DEFLATE stream a piece at a time, reading the compressed bytes from a device only
// as they are needed, so neither the whole input nor the whole output is held at once. It accepts
// exactly the streams inflateRaw accepts and gives the same bytes.
class RawInflater {
public:
    explicit RawInflater(QIODevice& input);
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Appends the next inflated bytes, at most max, to out: false when the stream is corrupt,
    // wrapped or cut short or the device fails; true with nothing appended once the stream ended.
    bool read(std::string& out, size_t max);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Deflate
