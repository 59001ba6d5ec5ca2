#include "Audio/AudioExporter.h"

#include "Platform/AudioFile.h"
#include "Platform/FrameTime.h"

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
    const float peak = buffer.peak();
    if (!(peak > 0.0001f))
        return;
    const float gain = std::min(0.8912509f / peak, 16.0f);
    for (int c = 0; c < channels; ++c) {
        float* s = buffer.channel(c);
        for (qint64 i = 0; i < n; ++i)
            s[i] *= gain;
    }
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

    AudioBuffer range;
    try {
        range = file.readRange(first, count);
    } catch (const std::bad_alloc&) {
        throw ExportError::bufferFailed();
    }
    if (range.isEmpty()) // the file holds less than its header said
        throw ExportError::emptyRange();
    const int sourceChannels = file.channelCount();
    const AudioFormat target{48000, std::min(sourceChannels, 2)};
    const AudioFormat from = range.format();
    AudioBuffer converted = convert(std::move(range), from, target);
    process(converted, request.preset, request.fadeIn, request.fadeOut);

    // The writers put the file beside the destination under a temporary name and move it into
    // place when it is complete, so a failed export never costs the file that was there.
    if (request.preset == ExportPreset::shortForm)
        AudioFile::writeM4A(destination, converted, sourceChannels == 1 ? 128000 : 256000);
    else
        AudioFile::writeWav(destination, converted, WavEncoding::int24);
    return ExportResult{converted.frameLength(), 48000, target.channels};
}

} // namespace AudioExporter
