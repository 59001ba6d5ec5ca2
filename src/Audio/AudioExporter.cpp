#include "Audio/AudioExporter.h"

#include "Audio/AudioExporterSpill.h"
#include "Platform/AudioFile.h"
#include "Platform/FrameTime.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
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
    try {
        if (request.preset == ExportPreset::studio && !(request.fadeIn > 0) && !(request.fadeOut > 0)) {
            // Nothing needs the whole sound: it goes to the file a block at a time.
            const auto writer = makeWriter();
            AudioBuffer block;
            const qint64 written = file.readConverted(first, count, target, block, [&writer](AudioBuffer& b) {
                writer->write(b);
                b.setFrameLength(0);
            });
            if (written == 0) // the file holds less than its header said
                throw ExportError::emptyRange();
            writer->finish();
            return ExportResult{written, 48000, target.channels};
        }
        // The fades are placed from the end and the level is read from the peak, so the length
        // and the peak of the converted range are needed before its first frame is written: it
        // is converted once into a spill file, measured from the blocks' peaks there, and then
        // faded, levelled and written a block at a time. The result is the same as process() on
        // the whole range.
        Spill spill(QFileInfo(destination).absolutePath(), target.channels);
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
    } catch (const std::bad_alloc&) {
        throw ExportError::bufferFailed();
    }
}

} // namespace AudioExporter
