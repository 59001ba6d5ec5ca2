/*
 * Reads audio files through a decoder, converts blocks between sample rates and channel counts,
 * and writes WAV and M4A files. A read first brings the decoder to the frame position, then
 * decodes and moves that position on; a converted read passes each block through a converter that
 * mixes channels before it resamples. Lengths that a file does not declare are found by decoding
 * and shared between readers through a table under a mutex. Converters and writers work in steps
 * and need their finish() after the last block: it brings out the frames still waiting in a
 * resampler, or completes the file.
 */
#include "Platform/AudioFile.h"

#include "Platform/FfmpegAacWriter.h"
#include "Platform/FfmpegDecoder.h"
#include "Platform/LongWork.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// The pointers borrow the buffer's memory, so they hold only while it lives and is not
// reallocated.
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
    // The gain from input i to output o sits at o * from + i; remixInto() reads the matrix by the
    // same rule.
    std::vector<double> matrix(size_t(to) * size_t(from), 0.0);
    auto at = [&](int o, int i) -> double& { return matrix[size_t(o) * size_t(from) + size_t(i)]; };
    // The average treats all channels alike, an LFE channel included: six inputs get 1/6 each.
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
        // Inputs are dealt to the outputs in turn and each output averages its share. Five into
        // three puts inputs 0 and 3 on output 0 and inputs 1 and 4 on output 1, at 0.5 each, and
        // input 2 alone on output 2 at 1. With fewer inputs than outputs, the outputs left over
        // stay silent.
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
        // Back and top centre land here too, as does any other position not listed above.
        default: // centre channels
            at(0, i) = M_SQRT1_2;
            at(1, i) = M_SQRT1_2;
            break;
        }
    }
    av_channel_layout_uninit(&layout);
    // No gain is negative, so a row's sum is the loudest its output can get from full-scale input.
    // For 5.1 each row sums to 1 + 0.707 + 0.707 = 2.414, which brings the fronts to 0.414 and the
    // centre and surrounds to 0.293. Both rows are divided by the same number, which keeps the
    // balance between left and right.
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

// Mixes frames from .. from+count-1 of the input into `to` channels at dst[c]: one to many copies
// at unity, anything else by the matrix (foldMatrix).
void remixInto(const AudioBuffer& input, qint64 from, qint64 count, int to, const std::vector<double>& matrix,
               float* const* dst)
{
    const int channels = input.channelCount();
    // This case has to come first: the converter builds no matrix for mono input, so the lookup
    // below would read an empty vector.
    if (channels == 1) {
        for (int c = 0; c < to; ++c)
            std::memcpy(dst[c], input.channel(0) + from, size_t(count) * sizeof(float));
        return;
    }
    for (int o = 0; o < to; ++o) {
        float* out = dst[o];
        // The output may be memory that was never set, and the inputs are added onto it one by
        // one.
        std::fill(out, out + count, 0.0f);
        for (int i = 0; i < channels; ++i) {
            const float gain = float(matrix[size_t(o) * size_t(channels) + size_t(i)]);
            // Besides saving a pass, this keeps a NaN or infinity in a dropped channel out of the
            // output, since zero times either is NaN.
            if (gain == 0.0f)
                continue;
            const float* src = input.channel(i) + from;
            for (qint64 k = 0; k < count; ++k)
                out[k] += gain * src[k];
        }
    }
}

// Room for `extra` more frames after the buffer's held ones; a larger buffer keeps them.
void reserveMore(AudioBuffer& buffer, const AudioFormat& format, qint64 extra)
{
    // A buffer of another format is replaced and its frames are dropped, so an empty default
    // AudioBuffer takes on the format of the first frames put into it.
    if (buffer.format() != format || buffer.frameCapacity() == 0) {
        if (buffer.format() != format || buffer.frameCapacity() < extra)
            buffer = AudioBuffer::unset(format, extra);
        return;
    }
    const qint64 held = buffer.frameLength();
    if (buffer.frameCapacity() - held >= extra)
        return;
    // Growing by at least half keeps the total copying in proportion to the length over many small
    // additions. With a capacity of 100000, 90000 held and 20000 more wanted, 110000 would do but
    // 150000 is allocated.
    AudioBuffer larger = AudioBuffer::unset(format, std::max(held + extra, buffer.frameCapacity() + buffer.frameCapacity() / 2));
    for (int c = 0; c < format.channels; ++c)
        std::memcpy(larger.channel(c), buffer.channel(c), size_t(held) * sizeof(float));
    larger.setFrameLength(held);
    buffer = std::move(larger);
}

} // namespace

// Owns the context, so a constructor that throws after the allocation still frees it: resampler_
// is a finished member by then.
struct AudioConverter::Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};

AudioConverter::AudioConverter(const AudioFormat& from, const AudioFormat& to)
    : from_(from)
    , to_(to)
{
    if (!from.isValid() || !to.isValid())
        throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
    // Mono input needs no matrix, because remixInto() copies it to each output.
    if (from.channels != to.channels && from.channels > 1)
        matrix_ = foldMatrix(from.channels, to.channels);
    if (from.sampleRate == to.sampleRate)
        return;
    inRate_ = int(std::lround(from.sampleRate));
    outRate_ = int(std::lround(to.sampleRate));
    // Channels are mixed before the resampler sees them, so it gets the output layout on both
    // sides and changes the rate alone.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, to.channels);
    resampler_ = std::make_unique<Resampler>();
    int result = swr_alloc_set_opts2(&resampler_->context, &layout, AV_SAMPLE_FMT_FLTP, outRate_, &layout,
                                     AV_SAMPLE_FMT_FLTP, inRate_, 0, nullptr);
    // The resampler keeps its own copy of the layout, so this one can go whether or not the call
    // succeeded.
    av_channel_layout_uninit(&layout);
    if (result >= 0)
        result = swr_init(resampler_->context);
    if (result < 0)
        throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(result));
    // finish() pads a short sound in place up to kShortestResample frames, so mixed_ needs that
    // room from the start; reserveMore() only ever enlarges it.
    mixed_ = AudioBuffer::unset({from.sampleRate, to.channels}, kShortestResample);
}

AudioConverter::~AudioConverter() = default;

void AudioConverter::push(const AudioBuffer& block, AudioBuffer& out)
{
    if (block.format() != from_)
        throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
    // Long blocks go through in steps with a checkpoint before each: 150000 frames are taken as
    // 65536, 65536 and 18928. With a resampler this also limits how much gathers in mixed_.
    constexpr qint64 step = qint64(1) << 16;
    const qint64 n = block.frameLength();
    for (qint64 done = 0; done < n; done += step) {
        LongWork::checkpoint();
        const qint64 count = std::min(step, n - done);
        // Without a resampler the frames go straight to the output; with one they wait in mixed_
        // until its first call.
        AudioBuffer& target = resampler_ ? mixed_ : out;
        const qint64 at = target.frameLength();
        reserveMore(target, {from_.sampleRate, to_.channels}, count);
        // The pointers are taken after reserveMore(), which may have moved the samples to a larger
        // buffer.
        std::vector<float*> dst(size_t(to_.channels));
        for (int c = 0; c < to_.channels; ++c)
            dst[size_t(c)] = target.channel(c) + at;
        if (from_.channels == to_.channels) {
            for (int c = 0; c < to_.channels; ++c)
                std::memcpy(dst[size_t(c)], block.channel(c) + done, size_t(count) * sizeof(float));
        } else {
            remixInto(block, done, count, to_.channels, matrix_, dst.data());
        }
        target.setFrameLength(at + count);
        if (!resampler_)
            continue;
        // Fewer frames than kShortestResample in all wait, so a short sound can be padded at the end.
        if (fed_ == 0 && mixed_.frameLength() < kShortestResample)
            continue;
        resample(mixed_.frameLength(), out);
        // swr_convert() takes in all the input it is given and keeps inside what has not come out
        // yet, so these frames are done with and mixed_ can be filled from its start again.
        mixed_.setFrameLength(0);
    }
}

// Feeds the first frames of mixed_ to the resampler and appends what comes out to out. Zero frames
// mean a flush: the input is then null, which tells swr_convert() to give up what it holds, and
// the loop goes on until a call makes nothing. With input a single round is enough.
void AudioConverter::resample(qint64 frames, AudioBuffer& out)
{
    std::vector<const uint8_t*> in(size_t(to_.channels));
    for (int c = 0; c < to_.channels; ++c)
        in[size_t(c)] = reinterpret_cast<const uint8_t*>(mixed_.channel(c));
    const bool flush = frames == 0;
    while (true) {
        // The resampler sizes its work buffers by the room it is offered: offer what this block
        // can make, not more.
        const int bound = swr_get_out_samples(resampler_->context, int(frames));
        if (bound < 0)
            throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(bound));
        // Done in each round of a flush, and before the pointers are taken, because growing out
        // moves its samples.
        reserveMore(out, to_, bound);
        const qint64 at = out.frameLength();
        std::vector<uint8_t*> dst(size_t(to_.channels));
        for (int c = 0; c < to_.channels; ++c)
            dst[size_t(c)] = reinterpret_cast<uint8_t*>(out.channel(c) + at);
        const int made = swr_convert(resampler_->context, dst.data(), bound, flush ? nullptr : in.data(), int(frames));
        if (made < 0)
            throw AudioFileError(AudioFileError::Kind::unsupported, Ffmpeg::errorText(made));
        out.setFrameLength(at + made);
        // Once this is above zero, push() no longer holds frames back and finish() no longer pads.
        fed_ += frames;
        if (!flush || made == 0)
            return;
    }
}

// Without a resampler push() has already delivered everything. finished_ makes a second call do
// nothing, so the tail is not flushed twice.
void AudioConverter::finish(AudioBuffer& out)
{
    if (!resampler_ || finished_)
        return;
    finished_ = true;
    const qint64 waiting = mixed_.frameLength();
    if (fed_ == 0 && waiting == 0)
        return;
    if (fed_ == 0) {
        // Fewer input frames than kShortestResample come out of the resampler short or empty: its
        // flush holds back about one filter length. They are padded with silence and the result
        // cut back to what a longer input gives: every output frame that starts inside the input.
        for (int c = 0; c < to_.channels; ++c)
            std::fill(mixed_.channel(c) + waiting, mixed_.channel(c) + kShortestResample, 0.0f);
        // out may already hold frames from elsewhere, so the cut below is counted from here and
        // leaves them alone.
        const qint64 before = out.frameLength();
        resample(kShortestResample, out);
        resample(0, out);
        // For 100 frames from 44100 to 48000 Hz this is 108.84 rounded up, so 109 frames. The
        // smaller of the two lengths is kept below, so the buffer is never lengthened over samples
        // nobody wrote.
        const auto frames = qint64(std::ceil(double(waiting) * outRate_ / inRate_));
        out.setFrameLength(std::min(out.frameLength(), before + frames));
        return;
    }
    if (waiting > 0)
        resample(waiting, out);
    resample(0, out);
}

namespace {

// Appends the lowest byte first: 0x1234 in size 2 becomes 34 12. Bits above the given size are
// dropped.
void putLE(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

namespace {

// Lengths counted by decoding, by file and content, so each file is counted once per run whichever
// AudioFile asks.
std::mutex countedMutex;
// To be called with countedMutex held for as long as the reference is used, since the table is
// shared between threads.
QHash<QString, qint64>& countedLengths()
{
    static QHash<QString, qint64> counted;
    return counted;
}

// The path (its extension guides the reader), the file's identity and its times to the nanosecond,
// and for a file changed in the last seconds a digest of its bytes too: file times tick coarsely
// (up to two seconds on FAT), so a file rewritten at the same size within one tick keeps them.
// Empty when the file cannot be read.
QString countedKey(const QString& path)
{
    constexpr time_t kSettleSeconds = 3;
    QFile file(path);
    // The open handle is asked, not the path, so that identity, times and digest all belong to one
    // file even if the path is replaced meanwhile.
    struct stat info {};
    if (!file.open(QIODevice::ReadOnly) || fstat(file.handle(), &info) != 0)
        return {};
    // The line breaks between the parts keep neighbouring numbers from running together, so 12 and
    // 3 differ from 1 and 23.
    QString key = QFileInfo(path).absoluteFilePath();
    for (const qint64 part : {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec),
                              qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec)})
        key += QLatin1Char('\n') + QString::number(part);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The change time is used because a program can set the modification time back, while the
    // system moves this one at each change. A time in the future passes the test as well and gets
    // a digest.
    if (info.st_ctim.tv_sec >= now.tv_sec - kSettleSeconds) {
        QCryptographicHash digest(QCryptographicHash::Blake2b_256);
        if (!digest.addData(&file))
            return {};
        key += QLatin1Char('\n') + QString::fromLatin1(digest.result().toHex());
    }
    return key;
}

} // namespace

AudioFile::AudioFile(const QString& path)
    : path_(path)
    , decoder_(std::make_unique<FfmpegDecoder>(path))
    , position_(0)
{
    format_ = decoder_->format();
    // Taken now, from the file the decoder opened: the count it makes belongs to it.
    if (decoder_->declaredLength() < 0)
        countKey_ = countedKey(path);
}

AudioFile::~AudioFile() = default;
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;

// The frame position and any learned length stay as they are, so seekDecoder() can go for the same
// frame again with the new decoder.
void AudioFile::reopen()
{
    decoder_ = std::make_unique<FfmpegDecoder>(path_);
}

// Answers without decoding, and gives -1 when nothing is known yet. A length learned by reading to
// the end comes before the declared one, as the file may end at another frame than it states.
qint64 AudioFile::knownLength() const
{
    if (length_ >= 0)
        return length_;
    if (decoder_->declaredLength() >= 0)
        return decoder_->declaredLength();
    if (countKey_.isEmpty())
        return -1;
    const std::lock_guard lock(countedMutex);
    return countedLengths().value(countKey_, -1);
}

// The first call may decode the whole file when no length is declared or shared; later calls
// return the stored value.
qint64 AudioFile::length()
{
    if (length_ < 0)
        length_ = knownLength();
    if (length_ >= 0)
        return length_;
    // Nothing states it: count what a second decoder produces, leaving the read position alone.
    FfmpegDecoder counter(path_);
    qint64 total = 0;
    // Goes on in pieces of 1048576 frames until a skip passes none, which marks the end.
    while (const qint64 n = counter.skip(qint64(1) << 20))
        total += n;
    learnLength(total);
    return length_;
}

// Takes the frame at which decoding ended. Only a count for a file without a declared length goes
// into the shared table; callers must not hold countedMutex, which is locked here and is not
// recursive.
void AudioFile::learnLength(qint64 frames)
{
    length_ = frames;
    if (decoder_->declaredLength() >= 0)
        return;
    if (countKey_.isEmpty())
        return;
    const std::lock_guard lock(countedMutex);
    QHash<QString, qint64>& counted = countedLengths();
    // Emptying a full table costs no more than counting again, and readers that already have their
    // length keep it.
    if (counted.size() > 4096)
        counted.clear();
    counted.insert(countKey_, frames);
}

// Only the number changes; the decoder follows at the next read, so several moves in a row cost
// nothing. A position past the end is accepted, and reads there give 0 frames.
void AudioFile::setFramePosition(qint64 frame)
{
    position_ = std::max<qint64>(frame, 0);
}

// Brings the decoder to position_ and tells whether it stands there. False means that there is no
// frame to read at that position.
bool AudioFile::seekDecoder()
{
    if (length_ >= 0 && position_ >= length_)
        return false;
    if (decoder_->position() == position_)
        return true;
    // A seek in the file, landing on the exact frame, where the read position lies behind or far
    // ahead; close ahead, decoding on is cheaper. Time stamps that do not lead back to the frame
    // leave decoding from the start.
    const qint64 ahead = position_ - decoder_->position();
    // At 48000 Hz a gap of up to 96000 frames is decoded through and a longer one is sought. PCM
    // is sought for any gap.
    if (decoder_->isPcm() || ahead < 0 || double(ahead) > 2 * format_.sampleRate) {
        try {
            if (decoder_->seek(position_)) {
                decoder_->skip(0); // decodes the lead-in up to the frame
                if (decoder_->position() == position_ || decoder_->endReached())
                    return decoder_->position() == position_;
            }
        } catch (const AudioFileError&) {
        }
        // Reached when the seek was refused, threw, or landed on another frame. The decoder's
        // state cannot be relied on then, so a new one takes over and the skip below covers the
        // distance from wherever it stands.
        reopen();
    }
    decoder_->skip(position_ - decoder_->position());
    if (decoder_->position() < position_) { // the file ends before the read position
        // With the length recorded, the next call for such a position returns at the first test
        // without decoding again.
        if (decoder_->endReached())
            learnLength(decoder_->position());
        return false;
    }
    return true;
}

// Writes up to frames frames into the buffer from frame offset on and returns how many came, 0 at
// the end. The caller makes sure that offset + frames fits the capacity, and sets the buffer's
// frame length itself.
qint64 AudioFile::decodeInto(AudioBuffer& buffer, qint64 offset, qint64 frames)
{
    if (!seekDecoder())
        return 0;
    std::vector<float*> out(static_cast<size_t>(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c)
        out[size_t(c)] = buffer.channel(c);
    const qint64 n = decoder_->decode(out.data(), offset, frames);
    // The position is taken from the decoder rather than added up, so the next call finds the two
    // equal and reads straight on.
    position_ = decoder_->position();
    // Fewer frames than asked for do not prove the end by themselves; the length is learned only
    // when the decoder says so too.
    if (n < frames && decoder_->endReached())
        learnLength(decoder_->position());
    return n;
}

qint64 AudioFile::read(AudioBuffer& buffer, qint64 frames)
{
    if (buffer.channelCount() != format_.channels)
        throw AudioFileError(AudioFileError::Kind::unsupported,
                             QStringLiteral("The buffer has %1 channels, the file %2.")
                                 .arg(buffer.channelCount())
                                 .arg(format_.channels));
    // The buffer is filled from its start and its old content replaced, so the capacity is the
    // limit and not the present frame length.
    frames = std::clamp<qint64>(frames, 0, buffer.frameCapacity());
    const qint64 n = decodeInto(buffer, 0, frames);
    buffer.setFrameLength(n);
    return n;
}

AudioBuffer AudioFile::readRange(qint64 first, qint64 count)
{
    first = std::max<qint64>(first, 0);
    // Depends on first being clamped already. In a file of 1000 frames, 500 frames from 900 become
    // 100, and a start past the end gives 0. Without a declared or counted length this call
    // decodes the whole file.
    count = std::clamp<qint64>(count, 0, std::max<qint64>(length() - first, 0));
    AudioBuffer buffer = AudioBuffer::unset(format_, count);
    setFramePosition(first);
    qint64 done = 0;
    while (done < count) {
        const qint64 n = decodeInto(buffer, done, count - done);
        // The file can end before its stated length; the buffer then reports only the frames that
        // really came.
        if (n == 0)
            break;
        done += n;
    }
    buffer.setFrameLength(done);
    return buffer;
}

// Appends the converted range to out and returns the number of frames made. It does not ask for
// the length, so a count past the end simply stops there and an undeclared length costs no extra
// decoding.
qint64 AudioFile::readConverted(qint64 first, qint64 count, const AudioFormat& target, AudioBuffer& out,
                                const std::function<void(AudioBuffer&)>& drain)
{
    AudioConverter converter(format_, target);
    first = std::max<qint64>(first, 0);
    count = std::max<qint64>(count, 0);
    // A block is bounded in samples, whatever the channel count.
    const qint64 blockFrames = std::max<qint64>(1, std::min<qint64>(qint64(1) << 16, (qint64(1) << 21) / format_.channels));
    AudioBuffer block = AudioBuffer::unset(format_, std::min(blockFrames, count));
    setFramePosition(first);
    qint64 total = 0;
    // The new frames are counted before drain runs, so drain may empty out to keep memory small.
    // For the same reason before is read afresh ahead of each conversion.
    auto handOver = [&](qint64 before) {
        total += out.frameLength() - before;
        if (drain)
            drain(out);
    };
    for (qint64 left = count; left > 0;) {
        const qint64 n = read(block, std::min(left, block.frameCapacity()));
        if (n == 0)
            break;
        left -= n;
        const qint64 before = out.frameLength();
        converter.push(block, out);
        handOver(before);
    }
    const qint64 before = out.frameLength();
    converter.finish(out);
    // drain runs here once more even if finish() added nothing, so a caller gets at least one call
    // for an empty range.
    handOver(before);
    return total;
}

AudioBuffer AudioFile::convert(const AudioBuffer& input, const AudioFormat& target)
{
    if (!target.isValid() || !input.format().isValid())
        throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("unsupported format"));
    AudioConverter converter(input.format(), target);
    // About what the conversion makes, so the output is allocated once.
    AudioBuffer output = AudioBuffer::unset(
        target, qint64(target.sampleRate / input.sampleRate() * double(input.frameLength())) + 2048);
    converter.push(input, output);
    converter.finish(output);
    return output;
}

namespace {

// The nearest integer, ties to even, as std::lrintf rounds in the default mode (out of range and
// NaN give the lowest int), without a library call per sample.
inline qint32 nearestInt(float v)
{
#if defined(__SSE__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    const long r = std::lrintf(v);
    return r < INT_MIN || r > INT_MAX ? INT_MIN : qint32(r);
#endif
}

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
        // Opened without O_CREAT: the file has to exist by now, which is why part_ is initialised
        // before this.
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
        // first is clamped before count, whose limit depends on it, so a range outside the held
        // frames shrinks or becomes empty and is not an error.
        first = std::clamp<qint64>(first, 0, buffer.frameLength());
        count = std::clamp<qint64>(count, 0, buffer.frameLength() - first);
        const qint64 frameBytes = qint64(channels) * bytesPerSample_;
        // Checked with the frames of earlier calls and before anything of this call is written.
        // Stereo 24-bit takes 6 bytes a frame, which allows 715827871 frames.
        if ((frames_ + count) * frameBytes > kMaximumDataBytes)
            throw AudioFileError(AudioFileError::Kind::unsupported, QStringLiteral("too long for a WAV file"));
        constexpr qint64 chunk = 16384;
        // Room for one chunk, filled again for each one, so memory use does not grow with the
        // length of the sound.
        bytes_.resize(size_t(std::min(chunk, count) * frameBytes));
        for (qint64 start = 0; start < count; start += chunk) {
            LongWork::checkpoint();
            const qint64 n = std::min(chunk, count - start);
            char* out = bytes_.data();
            for (qint64 i = first + start; i < first + start + n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const float v = buffer.channel(c)[i];
                    if (isFloat_) {
                        std::memcpy(out, &v, 4); // the program runs on little-endian machines only
                        out += 4;
                    } else {
                        // The scale is 2^23, so 0.5 becomes 4194304 and -1 becomes -8388608. Full
                        // scale +1 gives 8388608, one more than 24 bits can hold, hence the second
                        // clamp to 8388607, stored as ff ff 7f. Float files take the samples as
                        // they are, beyond full scale too.
                        const float scaled = std::clamp(v, -1.0f, 1.0f) * 8388608.0f;
                        const qint32 sample = std::clamp(nearestInt(scaled), -8388608, 8388607);
                        out[0] = char(sample & 0xff);
                        out[1] = char((sample >> 8) & 0xff);
                        out[2] = char((sample >> 16) & 0xff);
                        out += 3;
                    }
                }
            }
            // The byte array only points into bytes_; that works because put() has written it out
            // before the next chunk fills the vector.
            put(QByteArray::fromRawData(bytes_.data(), qsizetype(out - bytes_.data())));
        }
        frames_ += count;
    }

    // To be called once, after the last write(). The order matters: the sizes go in first, then
    // close() reports any late write failure, and only then is the part file committed.
    void finish() override
    {
        // The header's length depends on the encoding alone, 44 bytes for 24-bit and 58 for float,
        // so this one covers the first exactly and touches no sample.
        const QByteArray sizes = header(frames_ * format_.channels * bytesPerSample_);
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            throw Ffmpeg::systemWriteError();
        put(sizes);
        // fd_ is set to -1 before the result is tested, so the destructor does not close the
        // descriptor again when this throws.
        if (::close(std::exchange(fd_, -1)) != 0)
            throw Ffmpeg::systemWriteError();
        part_.commit();
    }

private:
    // The RIFF size is a 32-bit field and counts up to 50 header bytes on top of the samples;
    // leaving 64 free keeps it from wrapping.
    static constexpr qint64 kMaximumDataBytes = qint64(0xFFFFFFFF) - 64;

    // Runs in the initialiser of part_, so a refused format throws before there is a part file.
    // The channel count must fit the header's 16-bit field.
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
        // Counts all that follows the first 8 bytes. For 100 stereo frames of 24 bits it is 4 + 24
        // + 8 + 600 = 636, in a file of 644 bytes.
        const quint32 riffSize = 4 + (8 + fmtSize) + (isFloat_ ? 12 : 0) + 8 + quint32(dataBytes);
        QByteArray h;
        h.append("RIFF");
        putLE(h, riffSize, 4);
        h.append("WAVEfmt ");
        putLE(h, fmtSize, 4);
        // In WAV 3 marks IEEE float samples and 1 marks integer PCM. The float form has a longer
        // fmt chunk, ending in an extension size of zero, and a fact chunk with the number of
        // frames.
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

    void put(const QByteArray& bytes) { Ffmpeg::writeAll(fd_, bytes.constData(), bytes.size()); }

    AudioFormat format_;
    bool isFloat_;
    int bytesPerSample_;
    Ffmpeg::PartFile part_;
    int fd_ = -1;
    // Raised only when a write() has gone through completely; finish() works out the sizes in the
    // header from it.
    qint64 frames_ = 0;
    std::vector<char> bytes_;
};

// Passes planar channel pointers on to the AAC writer, with no interleaving or scaling here.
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
        // The pointers already start at frame first, so the writer is told only the count.
        const auto in = planes(buffer, first);
        writer_.write(in.data(), count);
    }

    void finish() override { writer_.finish(); }

private:
    FfmpegAacWriter writer_;
    int channels_;
};

} // namespace

// The part file is opened and a first header written during construction, so an unsupported format
// or a file that cannot be opened throws before any audio is handed over.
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
    // The same limit as in WavFileWriter, tested here before a writer exists, so a buffer that is
    // too long creates no file. The two limits have to stay equal.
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

// The calls for temporary files from here on go straight to the Ffmpeg functions, so callers of
// AudioFile follow the same naming and removal rules as the part files of the WAV writer.
int AudioFile::removeLeftovers(const QString& folder)
{
    return Ffmpeg::removeLeftoverParts(folder);
}

int AudioFile::removeLeftovers(const QString& folder, const QStringList& names)
{
    return Ffmpeg::removeLeftoverParts(folder, names);
}

QString AudioFile::holdTemporaryName(const QString& folder, const QString& stem)
{
    return Ffmpeg::holdPartName(folder, stem);
}

void AudioFile::releaseTemporaryName(const QString& path)
{
    Ffmpeg::releaseHeldPartName(path);
}

void AudioFile::removeUnfinished()
{
    Ffmpeg::removeUnfinishedParts();
}

void AudioFile::removeUnfinishedAndStop()
{
    Ffmpeg::removeUnfinishedPartsAndStop();
}
