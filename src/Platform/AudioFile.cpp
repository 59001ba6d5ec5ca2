#include "Platform/AudioFile.h"

#include "Platform/FfmpegAacWriter.h"
#include "Platform/FfmpegDecoder.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

std::vector<const float*> planes(const AudioBuffer& buffer, qint64 offset = 0)
{
    std::vector<const float*> result(size_t(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c)
        result[size_t(c)] = buffer.channel(c) + offset;
    return result;
}

// Gains from each of `from` channels (in FFmpeg's default order for that count) into `to` channels,
// row by row: two to one averages; many to two sends left-side channels left, right-side right and
// centre ones to both at -3 dB (surrounds at -3 dB, LFE dropped), scaled so no output can exceed
// full scale; counts without a standard layout spread evenly.
std::vector<double> foldMatrix(int from, int to)
{
    std::vector<double> matrix(size_t(to) * size_t(from), 0.0);
    auto at = [&](int o, int i) -> double& { return matrix[size_t(o) * size_t(from) + size_t(i)]; };
    if (to == 1) {
        for (int i = 0; i < from; ++i)
            at(0, i) = 1.0 / from;
        return matrix;
    }
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, from);
    const bool known = to == 2 && layout.order == AV_CHANNEL_ORDER_NATIVE;
    if (!known) {
        av_channel_layout_uninit(&layout);
        std::vector<int> share(size_t(to), 0);
        for (int i = 0; i < from; ++i)
            ++share[size_t(i % to)];
        for (int i = 0; i < from; ++i)
            at(i % to, i) = 1.0 / share[size_t(i % to)];
        return matrix;
    }
    for (int i = 0; i < from; ++i) {
        switch (av_channel_layout_channel_from_index(&layout, unsigned(i))) {
        case AV_CHAN_FRONT_LEFT:
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_WIDE_LEFT:
        case AV_CHAN_STEREO_LEFT:
            at(0, i) = 1;
            break;
        case AV_CHAN_FRONT_RIGHT:
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_WIDE_RIGHT:
        case AV_CHAN_STEREO_RIGHT:
            at(1, i) = 1;
            break;
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_TOP_FRONT_LEFT:
        case AV_CHAN_TOP_BACK_LEFT:
            at(0, i) = M_SQRT1_2;
            break;
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_TOP_FRONT_RIGHT:
        case AV_CHAN_TOP_BACK_RIGHT:
            at(1, i) = M_SQRT1_2;
            break;
        case AV_CHAN_LOW_FREQUENCY:
        case AV_CHAN_LOW_FREQUENCY_2:
            break;
        default: // centre channels
            at(0, i) = M_SQRT1_2;
            at(1, i) = M_SQRT1_2;
            break;
        }
    }
    av_channel_layout_uninit(&layout);
    double top = 0;
    for (int o = 0; o < to; ++o) {
        double sum = 0;
        for (int i = 0; i < from; ++i)
            sum += at(o, i);
        top = std::max(top, sum);
    }
    if (top > 1)
        for (double& g : matrix)
            g /= top;
    return matrix;
}

// Mixes the input's channels into the target count at the input's rate: one to many copies at
// unity, anything else by foldMatrix.
AudioBuffer remix(const AudioBuffer& input, int channels)
{
    const qint64 n = input.frameLength();
    const int from = input.channelCount();
    AudioBuffer output(channels, input.sampleRate(), n);
    output.setFrameLength(n);
    if (from == 1) {
        for (int c = 0; c < channels; ++c)
            std::memcpy(output.channel(c), input.channel(0), size_t(n) * sizeof(float));
        return output;
    }
    std::vector<double> matrix = foldMatrix(from, channels);
    for (int o = 0; o < channels; ++o) {
        float* dst = output.channel(o);
        std::fill(dst, dst + n, 0.0f);
        for (int i = 0; i < from; ++i) {
            const float gain = float(matrix[size_t(o) * size_t(from) + size_t(i)]);
            if (gain == 0.0f)
                continue;
            const float* src = input.channel(i);
            for (qint64 k = 0; k < n; ++k)
                dst[k] += gain * src[k];
        }
    }
    return output;
}

struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// Fewer input frames than this come out of the resampler short or empty: its flush holds back
// about one filter length. Shorter inputs are padded with silence and the result cut back.
constexpr qint64 kShortestResample = 64;

AudioBuffer resample(const AudioBuffer& input, double rate)
{
    const int channels = input.channelCount();
    const int inRate = int(std::lround(input.sampleRate()));
    const int outRate = int(std::lround(rate));
    if (input.frameLength() > 0 && input.frameLength() < kShortestResample) {
        AudioBuffer padded(input.format(), kShortestResample);
        padded.setFrameLength(kShortestResample);
        for (int c = 0; c < channels; ++c)
            std::memcpy(padded.channel(c), input.channel(c), size_t(input.frameLength()) * sizeof(float));
        AudioBuffer output = resample(padded, rate);
        // What a longer input gives: every output frame that starts inside the input.
        const auto frames = qint64(std::ceil(double(input.frameLength()) * outRate / inRate));
        output.setFrameLength(std::min(output.frameLength(), frames));
        return output;
    }
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, outRate, &layout, AV_SAMPLE_FMT_FLTP,
                                     inRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    std::unique_ptr<SwrContext, SwrFree> swr(raw);
    if (result >= 0)
        result = swr_init(swr.get());
    if (result < 0)
        throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(result));

    const qint64 n = input.frameLength();
    const qint64 capacity = qint64(double(outRate) / inRate * double(n)) + 2048;
    AudioBuffer output(channels, rate, capacity);
    qint64 produced = 0;
    const qint64 block = 1 << 18;
    for (qint64 done = 0;; done += block) {
        const bool flush = done >= n;
        const qint64 count = flush ? 0 : std::min(block, n - done);
        auto in = planes(input, done);
        std::vector<uint8_t*> out(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c)
            out[size_t(c)] = reinterpret_cast<uint8_t*>(output.channel(c) + produced);
        // The resampler sizes its work buffers by the room it is offered: offer what this block
        // can make, not the whole rest of the output.
        const int bound = swr_get_out_samples(swr.get(), int(count));
        if (bound < 0)
            throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(bound));
        const int room = int(std::min<qint64>(capacity - produced, bound));
        const int made = swr_convert(swr.get(), out.data(), room,
                                     flush ? nullptr : reinterpret_cast<const uint8_t**>(in.data()), int(count));
        if (made < 0)
            throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(made));
        produced += made;
        if (flush && (made == 0 || produced >= capacity))
            break;
    }
    output.setFrameLength(produced);
    return output;
}

void putLE(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

AudioFile::AudioFile(const QString& path)
    : path_(path)
    , decoder_(std::make_unique<FfmpegDecoder>(path))
    , position_(0)
{
    format_ = decoder_->format();
}

AudioFile::~AudioFile() = default;
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;

void AudioFile::reopen()
{
    decoder_ = std::make_unique<FfmpegDecoder>(path_);
}

qint64 AudioFile::length()
{
    if (length_ >= 0)
        return length_;
    if (decoder_->declaredLength() >= 0)
        return length_ = decoder_->declaredLength();
    // A compressed file: count what a second decoder produces, leaving the read position alone.
    FfmpegDecoder counter(path_);
    qint64 total = 0;
    while (const qint64 n = counter.skip(qint64(1) << 20))
        total += n;
    return length_ = total;
}

void AudioFile::setFramePosition(qint64 frame)
{
    position_ = std::max<qint64>(frame, 0);
}

bool AudioFile::seekDecoder()
{
    if (length_ >= 0 && position_ >= length_)
        return false;
    if (decoder_->position() == position_)
        return true;
    // PCM files seek exactly; others decode up to the read position.
    if (decoder_->isPcm() && decoder_->seekPcm(position_))
        return true;
    if (decoder_->position() > position_)
        reopen();
    decoder_->skip(position_ - decoder_->position());
    if (decoder_->position() < position_) { // the file ends before the read position
        if (decoder_->endReached())
            length_ = decoder_->position();
        return false;
    }
    return true;
}

qint64 AudioFile::decodeInto(AudioBuffer& buffer, qint64 offset, qint64 frames)
{
    if (!seekDecoder())
        return 0;
    std::vector<float*> out(static_cast<size_t>(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c)
        out[size_t(c)] = buffer.channel(c);
    const qint64 n = decoder_->decode(out.data(), offset, frames);
    position_ = decoder_->position();
    if (n < frames && decoder_->endReached())
        length_ = decoder_->position();
    return n;
}

qint64 AudioFile::read(AudioBuffer& buffer, qint64 frames)
{
    if (buffer.channelCount() != format_.channels)
        throw AudioFileError(AudioFileError::Kind::unsupported,
                             QStringLiteral("The buffer has %1 channels, the file %2.")
                                 .arg(buffer.channelCount())
                                 .arg(format_.channels));
    frames = std::clamp<qint64>(frames, 0, buffer.frameCapacity());
    const qint64 n = decodeInto(buffer, 0, frames);
    buffer.setFrameLength(n);
    return n;
}

AudioBuffer AudioFile::readRange(qint64 first, qint64 count)
{
    first = std::max<qint64>(first, 0);
    count = std::clamp<qint64>(count, 0, std::max<qint64>(length() - first, 0));
    AudioBuffer buffer(format_, count);
    setFramePosition(first);
    qint64 done = 0;
    while (done < count) {
        const qint64 n = decodeInto(buffer, done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    buffer.setFrameLength(done);
    return buffer;
}

AudioBuffer AudioFile::convert(const AudioBuffer& input, const AudioFormat& target)
{
    if (!target.isValid() || !input.format().isValid())
        throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
    if (input.format() == target) {
        AudioBuffer copy(target, input.frameLength());
        copy.setFrameLength(input.frameLength());
        for (int c = 0; c < target.channels; ++c)
            std::memcpy(copy.channel(c), input.channel(c), size_t(input.frameLength()) * sizeof(float));
        return copy;
    }
    if (input.channelCount() == target.channels)
        return resample(input, target.sampleRate);
    AudioBuffer mixed = remix(input, target.channels);
    if (mixed.sampleRate() == target.sampleRate)
        return mixed;
    return resample(mixed, target.sampleRate);
}

namespace {

// WAV: a header stating sizes patched in at the end, then interleaved samples written a block at a
// time through one descriptor (so each failure comes back with errno).
class WavFileWriter final : public AudioFileWriter {
public:
    WavFileWriter(const QString& path, const AudioFormat& format, WavEncoding encoding)
        : format_(format)
        , isFloat_(encoding == WavEncoding::float32)
        , bytesPerSample_(encoding == WavEncoding::int24 ? 3 : 4)
        , part_(validated(path, format))
    {
        fd_ = ::open(QFile::encodeName(part_.path()).constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw Ffmpeg::systemWriteError();
        put(header(0)); // the sizes are written again once they are known
    }

    ~WavFileWriter() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void write(const AudioBuffer& buffer, qint64 first, qint64 count) override
    {
        const int channels = format_.channels;
        if (buffer.channelCount() != channels)
            throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
        first = std::clamp<qint64>(first, 0, buffer.frameLength());
        count = std::clamp<qint64>(count, 0, buffer.frameLength() - first);
        const qint64 frameBytes = qint64(channels) * bytesPerSample_;
        if ((frames_ + count) * frameBytes > kMaximumDataBytes)
            throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("too long for a WAV file"));
        constexpr qint64 chunk = 16384;
        bytes_.resize(size_t(std::min(chunk, count) * frameBytes));
        for (qint64 start = 0; start < count; start += chunk) {
            const qint64 n = std::min(chunk, count - start);
            char* out = bytes_.data();
            for (qint64 i = first + start; i < first + start + n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const float v = buffer.channel(c)[i];
                    if (isFloat_) {
                        std::memcpy(out, &v, 4); // the program runs on little-endian machines only
                        out += 4;
                    } else {
                        const float scaled = std::clamp(v, -1.0f, 1.0f) * 8388608.0f;
                        const qint32 sample = qint32(std::clamp(std::lrintf(scaled), -8388608L, 8388607L));
                        out[0] = char(sample & 0xff);
                        out[1] = char((sample >> 8) & 0xff);
                        out[2] = char((sample >> 16) & 0xff);
                        out += 3;
                    }
                }
            }
            put(QByteArray::fromRawData(bytes_.data(), qsizetype(out - bytes_.data())));
        }
        frames_ += count;
    }

    void finish() override
    {
        const QByteArray sizes = header(frames_ * format_.channels * bytesPerSample_);
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            throw Ffmpeg::systemWriteError();
        put(sizes);
        if (::close(std::exchange(fd_, -1)) != 0)
            throw Ffmpeg::systemWriteError();
        part_.commit();
    }

private:
    static constexpr qint64 kMaximumDataBytes = qint64(0xFFFFFFFF) - 64;

    static const QString& validated(const QString& path, const AudioFormat& format)
    {
        if (format.channels < 1 || format.channels > 0xFFFF || format.sampleRate < 1 || format.sampleRate > 0x7FFFFFFF)
            throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
        return path;
    }

    QByteArray header(qint64 dataBytes) const
    {
        const int channels = format_.channels;
        const quint32 fmtSize = isFloat_ ? 18 : 16;
        const quint32 riffSize = 4 + (8 + fmtSize) + (isFloat_ ? 12 : 0) + 8 + quint32(dataBytes);
        QByteArray h;
        h.append("RIFF");
        putLE(h, riffSize, 4);
        h.append("WAVEfmt ");
        putLE(h, fmtSize, 4);
        putLE(h, isFloat_ ? 3 : 1, 2);
        putLE(h, quint32(channels), 2);
        const quint32 rate = quint32(std::lround(format_.sampleRate));
        putLE(h, rate, 4);
        putLE(h, rate * quint32(channels * bytesPerSample_), 4);
        putLE(h, quint32(channels * bytesPerSample_), 2);
        putLE(h, quint32(bytesPerSample_ * 8), 2);
        if (isFloat_) {
            putLE(h, 0, 2);
            h.append("fact");
            putLE(h, 4, 4);
            putLE(h, quint32(dataBytes / (channels * bytesPerSample_)), 4);
        }
        h.append("data");
        putLE(h, quint32(dataBytes), 4);
        return h;
    }

    void put(const QByteArray& bytes)
    {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                throw Ffmpeg::systemWriteError();
            }
            data += n;
            left -= n;
        }
    }

    AudioFormat format_;
    bool isFloat_;
    int bytesPerSample_;
    Ffmpeg::PartFile part_;
    int fd_ = -1;
    qint64 frames_ = 0;
    std::vector<char> bytes_;
};

class M4AFileWriter final : public AudioFileWriter {
public:
    M4AFileWriter(const QString& path, const AudioFormat& format, int bitRate)
        : writer_(path, int(std::lround(format.sampleRate)), format.channels, bitRate)
        , channels_(format.channels)
    {
    }

    void write(const AudioBuffer& buffer, qint64 first, qint64 count) override
    {
        if (buffer.channelCount() != channels_)
            throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
        first = std::clamp<qint64>(first, 0, buffer.frameLength());
        count = std::clamp<qint64>(count, 0, buffer.frameLength() - first);
        const auto in = planes(buffer, first);
        writer_.write(in.data(), count);
    }

    void finish() override { writer_.finish(); }

private:
    FfmpegAacWriter writer_;
    int channels_;
};

} // namespace

std::unique_ptr<AudioFileWriter> AudioFileWriter::wav(const QString& path, const AudioFormat& format, WavEncoding encoding)
{
    return std::make_unique<WavFileWriter>(path, format, encoding);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::m4a(const QString& path, const AudioFormat& format, int bitRate)
{
    return std::make_unique<M4AFileWriter>(path, format, bitRate);
}

void AudioFile::writeWav(const QString& path, const AudioBuffer& buffer, WavEncoding encoding)
{
    const qint64 dataBytes = buffer.frameLength() * buffer.channelCount() * (encoding == WavEncoding::int24 ? 3 : 4);
    if (dataBytes > qint64(0xFFFFFFFF) - 64)
        throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("too long for a WAV file"));
    const auto writer = AudioFileWriter::wav(path, buffer.format(), encoding);
    writer->write(buffer);
    writer->finish();
}

void AudioFile::writeM4A(const QString& path, const AudioBuffer& buffer, int bitRate)
{
    const auto writer = AudioFileWriter::m4a(path, buffer.format(), bitRate);
    writer->write(buffer);
    writer->finish();
}

int AudioFile::removeLeftovers(const QString& folder)
{
    return Ffmpeg::removeLeftoverParts(folder);
}
