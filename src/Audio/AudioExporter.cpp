#include "Audio/AudioExporter.h"

#include "Audio/AudioExporterPipeline.h"
#include "Audio/AudioExporterSpill.h"
#include "Platform/AudioFile.h"
#include "Platform/FrameTime.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <new>

QString toString(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::anyEditor:
        return QStringLiteral("anyEditor");
    case ExportPreset::shortForm:
        return QStringLiteral("shortForm");
    case ExportPreset::studio:
        return QStringLiteral("studio");
    }
    return {};
}

std::optional<ExportPreset> exportPresetFromString(const QString& raw)
{
    for (const ExportPreset preset : allExportPresets())
        if (toString(preset) == raw)
            return preset;
    return std::nullopt;
}

const QList<ExportPreset>& allExportPresets()
{
    static const QList<ExportPreset> all{ExportPreset::anyEditor, ExportPreset::shortForm, ExportPreset::studio};
    return all;
}

namespace AudioExporter {

namespace {

// The gain that levels a sound of this peak to -1 dBFS (at most +24 dB); none for silence.
std::optional<float> levellingGain(float peak)
{
    if (!(peak > 0.0001f))
        return std::nullopt;
    return std::min(0.8912509f / peak, 16.0f);
}

void scale(AudioBuffer& buffer, float gain)
{
    for (int c = 0; c < buffer.channelCount(); ++c) {
        float* s = buffer.channel(c);
        for (qint64 i = 0; i < buffer.frameLength(); ++i)
            s[i] *= gain;
    }
}

// The most samples an export holds in memory: a range up to this long is held whole, and longer
// fades go through the spill.
constexpr double kMostHeldSamples = double(1 << 23);

// About the most frames a range of `count` source frames at `rate` comes to at 48 kHz.
qint64 convertedBound(qint64 count, double rate)
{
    return qint64(48000.0 / rate * double(count)) + 2048;
}

// Converted blocks on their way out, each released in order with the fades that fall on it
// applied. The fade-out is placed from the range's end, known only once the last block has come,
// and the fade-in (at most half the range) is settled once the range is longer than twice it: until
// then the blocks they may reach are held. Blocks outside both leave at once, so the queue holds
// about the fades' length and a block, whatever the range's length.
class FadeQueue {
public:
    using Release = std::function<void(AudioBuffer& block, qint64 start)>;

    FadeQueue(double fadeIn, double fadeOut, Release release)
        : fadeIn_(fadeIn)
        , fadeOut_(fadeOut)
        , fadeOutBound_(FrameTime::within(fadeOut, 48000, std::numeric_limits<qint64>::max()))
        , release_(std::move(release))
    {
    }

    // About the most samples a queue holds for these fades: twice the fade-in or the fade-out,
    // whichever is longer, and a margin for the blocks that straddle them.
    static double heldBound(double fadeIn, double fadeOut, int channels)
    {
        const auto frames = [](double seconds) { return seconds > 0 ? seconds * 48000 : 0.0; };
        return (std::max(2 * frames(fadeIn), frames(fadeOut)) + 2 * 65536 * 2) * channels;
    }

    // Takes the block's frames: it comes back empty, with storage of a released block to fill next.
    void push(AudioBuffer& block)
    {
        if (block.frameLength() == 0)
            return;
        const qint64 start = total_;
        total_ += block.frameLength();
        AudioBuffer next;
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        held_.push_back({std::move(block), start});
        block = std::move(next);
        block.setFrameLength(0);
        while (!held_.empty() && canLeave(held_.front())) {
            const qint64 fadeIn = FrameTime::within(fadeIn_, 48000, total_ / 2);
            leave(total_, fadeIn, 0);
        }
    }

    // The range is complete: the held blocks leave with their fades. Returns its frame count.
    qint64 finish()
    {
        const qint64 fadeIn = FrameTime::within(fadeIn_, 48000, total_ / 2);
        const qint64 fadeOut = FrameTime::within(fadeOut_, 48000, total_ / 2);
        while (!held_.empty())
            leave(total_, fadeIn, fadeOut);
        return total_;
    }

private:
    struct Held {
        AudioBuffer block;
        qint64 start;
    };

    // A block may leave once no fade-out can reach it and the fade-in's length is known.
    bool canLeave(const Held& h) const
    {
        if (total_ - (h.start + h.block.frameLength()) < fadeOutBound_)
            return false;
        // More frames than twice the fade-in: the range's half can no longer cut it short.
        const double fadeInFrames = fadeIn_ * 48000;
        return !(fadeInFrames > 0) || fadeInFrames < double(total_ / 2);
    }

    void leave(qint64 total, qint64 fadeIn, qint64 fadeOut)
    {
        Held h = std::move(held_.front());
        held_.pop_front();
        FrameTime::applyFades(h.block, h.start, total, fadeIn, fadeOut);
        release_(h.block, h.start);
        spare_.push_back(std::move(h.block));
    }

    double fadeIn_;
    double fadeOut_;
    qint64 fadeOutBound_;
    Release release_;
    std::deque<Held> held_;
    std::vector<AudioBuffer> spare_;
    qint64 total_ = 0;
};

// The export of a faded or levelled range through a spill file: the range is converted once into
// the spill, measured from the blocks' peaks there, and then faded, levelled and written a block
// at a time.
ExportResult exportThroughSpill(AudioFile& file, qint64 first, qint64 count, const ExportRequest& request,
                                const AudioFormat& target,
                                const std::function<std::unique_ptr<AudioFileWriter>()>& makeWriter,
                                const QString& folder)
{
    Spill spill(folder, target.channels);
    AudioBuffer converted;
    file.readConverted(first, count, target, converted, [&spill](AudioBuffer& b) {
        spill.append(b);
        b.setFrameLength(0);
    });
    const qint64 n = spill.frames();
    if (n == 0)
        throw ExportError::emptyRange();
    const qint64 fadeIn = FrameTime::within(request.fadeIn, 48000, n / 2);
    const qint64 fadeOut = FrameTime::within(request.fadeOut, 48000, n / 2);
    auto faded = [&](int b) {
        return spill.blockStart(b) < fadeIn || spill.blockStart(b) + spill.blockLength(b) > n - fadeOut;
    };
    AudioBuffer block = AudioBuffer::unset(target, spill.longestBlock());
    auto load = [&](int b) {
        spill.read(b, block);
        if (faded(b))
            FrameTime::applyFades(block, spill.blockStart(b), n, fadeIn, fadeOut);
    };
    std::optional<float> gain;
    if (request.preset != ExportPreset::studio) {
        // A fade only lowers samples: the blocks outside the fades keep their peaks, and those
        // inside are faded to measure them.
        float peak = 0;
        for (int b = 0; b < spill.blockCount(); ++b) {
            if (!faded(b)) {
                peak = std::max(peak, spill.blockPeak(b));
                continue;
            }
            load(b);
            peak = std::max(peak, block.peak());
        }
        gain = levellingGain(peak);
    }
    const auto writer = makeWriter();
    for (int b = 0; b < spill.blockCount(); ++b) {
        load(b);
        if (gain)
            scale(block, *gain);
        writer->write(block);
    }
    writer->finish();
    return ExportResult{n, 48000, target.channels};
}

// The export of a range held in memory: read and converted once from the file already open, then
// faded, levelled and written whole.
ExportResult exportHeld(AudioFile& file, qint64 first, qint64 count, const ExportRequest& request,
                        const AudioFormat& target,
                        const std::function<std::unique_ptr<AudioFileWriter>()>& makeWriter)
{
    AudioBuffer range = AudioBuffer::unset(target, convertedBound(count, file.sampleRate()));
    if (file.readConverted(first, count, target, range) == 0) // the file holds less than its header said
        throw ExportError::emptyRange();
    process(range, request.preset, request.fadeIn, request.fadeOut);
    const auto writer = makeWriter();
    writer->write(range);
    writer->finish();
    return ExportResult{range.frameLength(), 48000, target.channels};
}

} // namespace

QString ExportError::sentence() const
{
    switch (kind_) {
    case Kind::conversionFailed:
        return QStringLiteral("Could not convert the audio: ") + detail_;
    case Kind::emptyRange:
        return QStringLiteral("The selected part is empty.");
    case Kind::bufferFailed:
        return QStringLiteral("Not enough memory to process this sound.");
    }
    return {};
}

AudioBuffer convert(AudioBuffer buffer, const AudioFormat& from, const AudioFormat& to)
{
    if (from.sampleRate == to.sampleRate && from.channels == to.channels)
        return buffer;
    if (!from.isValid() || !to.isValid() || buffer.format() != from)
        throw ExportError::conversionFailed(QStringLiteral("unsupported format"));
    try {
        return AudioFile::convert(buffer, to);
    } catch (const std::bad_alloc&) {
        throw ExportError::bufferFailed();
    } catch (const UserFacingError& error) {
        const QString text = error.sentence();
        throw ExportError::conversionFailed(text.isEmpty() ? QStringLiteral("unknown error") : text);
    }
}

void process(AudioBuffer& buffer, ExportPreset preset, double fadeIn, double fadeOut)
{
    const qint64 n = buffer.frameLength();
    const double rate = buffer.sampleRate();
    const qint64 fadeInFrames = FrameTime::within(fadeIn, rate, n / 2);
    const qint64 fadeOutFrames = FrameTime::within(fadeOut, rate, n / 2);
    const int channels = buffer.channelCount();
    if (channels == 0)
        return;
    FrameTime::applyFades(buffer, 0, n, fadeInFrames, fadeOutFrames);
    if (preset == ExportPreset::studio)
        return;
    if (const std::optional<float> gain = levellingGain(buffer.peak()))
        scale(buffer, *gain);
}

ExportResult exportAudio(const ExportRequest& request, const QString& destination)
{
    return exportAudio(request, destination, ExportRoute::automatic);
}

ExportResult exportAudio(const ExportRequest& request, const QString& destination, ExportRoute route)
{
    AudioFile file(request.source);
    const double rate = file.sampleRate();
    const qint64 length = file.length();
    const qint64 first = FrameTime::within(request.start, rate, length);
    const qint64 last = FrameTime::within(request.end, rate, length);
    const qint64 count = last - first;
    if (count <= 0)
        throw ExportError::emptyRange();

    const int sourceChannels = file.channelCount();
    const AudioFormat target{48000, std::min(sourceChannels, 2)};
    // The writers put the file beside the destination under a temporary name and move it into
    // place when it is complete, so a failed export never costs the file that was there.
    auto makeWriter = [&] {
        return request.preset == ExportPreset::shortForm
            ? AudioFileWriter::m4a(destination, target, sourceChannels == 1 ? 128000 : 256000)
            : AudioFileWriter::wav(destination, target, WavEncoding::int24);
    };
    const bool levelled = request.preset != ExportPreset::studio;
    if (route == ExportRoute::automatic) {
        if (double(convertedBound(count, rate)) * target.channels <= kMostHeldSamples)
            route = ExportRoute::held;
        else if (FadeQueue::heldBound(request.fadeIn, request.fadeOut, target.channels) <= kMostHeldSamples)
            route = ExportRoute::twoPasses;
        else
            route = ExportRoute::spill;
    }
    try {
        // A short range is decoded once: a part of a long compressed file costs a seek and a
        // decode of the part, which two passes would each repeat.
        if (route == ExportRoute::held)
            return exportHeld(file, first, count, request, target, makeWriter);
        if (route == ExportRoute::spill && (levelled || request.fadeIn > 0 || request.fadeOut > 0))
            return exportThroughSpill(file, first, count, request, target, makeWriter,
                                      QFileInfo(destination).absolutePath());

        // The level is read from the peak of the faded range, so a levelled export converts the
        // range once without writing to find it, and again to write (each time decoding, converting
        // and measuring or writing on threads of their own). The fades are placed from the end: the
        // blocks they may reach wait in a queue until the range's length is known.
        std::optional<float> gain;
        if (levelled) {
            float peak = 0;
            FadeQueue measure(request.fadeIn, request.fadeOut, [&peak](AudioBuffer& b, qint64) {
                peak = std::max(peak, b.peak());
            });
            convertRange(request.source, first, count, target, [&measure](AudioBuffer& b) { measure.push(b); });
            if (measure.finish() == 0) // the file holds less than its header said
                throw ExportError::emptyRange();
            gain = levellingGain(peak);
        }
        const auto writer = makeWriter();
        FadeQueue out(request.fadeIn, request.fadeOut, [&writer, gain](AudioBuffer& b, qint64) {
            if (gain)
                scale(b, *gain);
            writer->write(b);
        });
        convertRange(request.source, first, count, target, [&out](AudioBuffer& b) { out.push(b); });
        const qint64 n = out.finish();
        if (n == 0)
            throw ExportError::emptyRange();
        writer->finish();
        return ExportResult{n, 48000, target.channels};
    } catch (const std::bad_alloc&) {
        throw ExportError::bufferFailed();
    }
}

} // namespace AudioExporter
