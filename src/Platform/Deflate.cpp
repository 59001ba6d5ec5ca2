/*
 * Runs zlib over whole buffers at once or piece by piece from a device. compress() and
 * inflateRaw() open and close their zlib stream within the call, whereas RawInflater keeps one in
 * State, so that each read() resumes where the last one stopped. Only Z_STREAM_END marks a stream
 * as complete; input that runs out before it is a failure.
 */
#include "Platform/Deflate.h"

#include <QIODevice>

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace Deflate {

std::optional<QByteArray> compress(const QByteArray& input, int windowBits, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out;
    // deflateBound() gives the largest size the result can take, so a single Z_FINISH call can
    // complete the stream without growing the buffer.
    out.resize(qsizetype(deflateBound(&stream, uLong(input.size()))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.truncate(written);
    return out;
}

std::optional<QByteArray> inflateRaw(const QByteArray& input)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    QByteArray out;
    // A first guess, doubled whenever it is full: 1000 input bytes start with 4096, then 8192.
    out.resize(std::max<qsizetype>(input.size() * 4, 4096));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    qsizetype inputLeft = input.size();
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            // zlib counts in uInt, so larger input is handed over in chunks; next_in is set just
            // once because inflate() advances it itself.
            const auto chunk = uInt(std::min<qsizetype>(inputLeft, std::numeric_limits<uInt>::max()));
            stream.avail_in = chunk;
            inputLeft -= chunk;
        }
        if (qsizetype(stream.total_out) == out.size())
            out.resize(out.size() * 2);
        const qsizetype room = out.size() - qsizetype(stream.total_out);
        // Set anew on each pass because resize() may have moved the data.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = uInt(std::min<qsizetype>(room, std::numeric_limits<uInt>::max()));
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0)
            break; // the input ended before the stream did
        if (status == Z_BUF_ERROR)
            status = Z_OK; // only the output was full
    }
    const auto produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

// Keeps the zlib stream at a fixed address, which zlib needs because its internal state points
// back to it. The device is only referenced, so it must outlive the inflater.
struct RawInflater::State {
    explicit State(QIODevice& device)
        : input(device)
    {
        ready = inflateInit2(&stream, -15) == Z_OK;
    }
    ~State()
    {
        if (ready)
            inflateEnd(&stream);
    }

    QIODevice& input;
    z_stream stream{};
    bool ready = false;
    bool ended = false;
    bool failed = false;
    bool inputEnded = false;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(bufferSize);
    static constexpr qint64 bufferSize = 256 * 1024;
};

RawInflater::RawInflater(QIODevice& input)
    : state_(std::make_unique<State>(input))
{
    state_->failed = !state_->ready;
}

RawInflater::~RawInflater() = default;

// Grows out by max, inflates straight into the new room and trims it to what was produced, so
// earlier content stays, as do bytes inflated before a failure. A failure is final: later calls
// return false at once. With max 0 nothing is appended either, so only a larger max tells the
// caller that the stream has ended.
bool RawInflater::read(std::string& out, size_t max)
{
    State& s = *state_;
    if (s.failed)
        return false;
    const size_t start = out.size();
    out.resize(start + max);
    size_t produced = 0;
    while (!s.ended && produced < max) {
        if (s.stream.avail_in == 0 && !s.inputEnded) {
            const qint64 got = s.input.read(s.buffer.get(), State::bufferSize);
            if (got < 0) {
                s.failed = true;
                break;
            }
            // Even with no input left inflate() still runs, since it may hold output that did not
            // fit last time.
            s.inputEnded = got == 0;
            s.stream.next_in = reinterpret_cast<Bytef*>(s.buffer.get());
            s.stream.avail_in = uInt(got);
        }
        const auto room = uInt(std::min<size_t>(max - produced, std::numeric_limits<uInt>::max()));
        s.stream.next_out = reinterpret_cast<Bytef*>(out.data() + start + produced);
        s.stream.avail_out = room;
        // Z_BUF_ERROR only means that no progress was possible, so it counts as a failure just
        // when the device has nothing more to give.
        const int status = inflate(&s.stream, Z_NO_FLUSH);
        produced += room - s.stream.avail_out;
        if (status == Z_STREAM_END) {
            s.ended = true;
        } else if (status == Z_BUF_ERROR && s.stream.avail_in == 0 && s.inputEnded) {
            s.failed = true; // the input ended before the stream did
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            s.failed = true;
        }
        if (s.failed)
            break;
    }
    out.resize(start + produced);
    return !s.failed;
}

} // namespace Deflate
