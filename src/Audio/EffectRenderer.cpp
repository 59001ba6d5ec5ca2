#include "Audio/EffectRenderer.h"

#include "Audio/AudioExporter.h"
#include "Audio/VoiceDSP.h"
#include "Platform/AppPaths.h"
#include "Platform/AudioFile.h"
#include "Platform/DelayUnit.h"
#include "Platform/FrameTime.h"
#include "Platform/LongWork.h"
#include "Platform/ReverbUnit.h"
#include "Platform/Text.h"
#include "Platform/TimePitch.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace EffectRenderer {

namespace {

constexpr double rate48k = 48000;
constexpr double tolerance = 0.001;
constexpr qint64 echoTailFrames = 76'800;    // 1.6 s
constexpr qint64 reverbTailFrames = 105'600; // 2.2 s
constexpr qint64 marginFrames = 2048;
constexpr float quiet = 0.0005f;
constexpr qint64 trimPadFrames = 480; // 10 ms

// Echo: 0.24 s between repeats, 38 % fed back, repeats darkened above 7 kHz, up to 55 % wet.
constexpr double echoDelay = 0.24;
constexpr double echoFeedback = 38;
constexpr double echoLowPass = 7000;
constexpr double echoMaxWet = 55;
// Reverb: the large hall, up to 70 % wet.
constexpr double reverbMaxWet = 70;

bool echoOn(const EffectSettings& fx)
{
    return fx.echo > tolerance;
}

bool reverbOn(const EffectSettings& fx)
{
    return fx.reverb > tolerance;
}

AudioBuffer allocate(qint64 frames)
{
    try {
        return AudioBuffer(format(), frames);
    } catch (const std::bad_alloc&) {
        throw RenderError::memory();
    }
}

AudioBuffer allocateUnset(qint64 frames)
{
    try {
        return AudioBuffer::unset(format(), frames);
    } catch (const std::bad_alloc&) {
        throw RenderError::memory();
    }
}

std::vector<float*> channelPointers(AudioBuffer& buffer)
{
    std::vector<float*> out(static_cast<size_t>(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c)
        out[size_t(c)] = buffer.channel(c);
    return out;
}

} // namespace

QString RenderError::sentence() const
{
    switch (kind_) {
    case Kind::engine:
        return QStringLiteral("The audio engine stopped: ") + message_;
    case Kind::empty:
        return QStringLiteral("There is nothing to render here.");
    case Kind::memory:
        return QStringLiteral("Not enough memory to process this sound.");
    }
    return {};
}

const AudioFormat& format()
{
    static const AudioFormat internal{rate48k, 2};
    return internal;
}

AudioBuffer render(const QString& path, double start, double end, const EffectSettings& fx)
{
    AudioBuffer buffer = read(path, start, end);
    if (fx.reverse)
        reverse(buffer);
    if (fx.needsEngine())
        buffer = runEngine(buffer, fx);
    if (VoiceStyles::addsCharacter(fx.voice))
        VoiceDSP::apply(fx.voice, buffer);
    applyGainAndFades(buffer, fx);
    return buffer;
}

namespace {

// The echo and reverb the settings ask for, run over the engine's output in order, block by block
// or all at once alike (their state carries over).
struct Tails {
    std::optional<DelayUnit> delay;
    std::optional<ReverbUnit> reverb;

    Tails(const EffectSettings& fx, int channels)
    {
        if (echoOn(fx)) {
            delay.emplace(rate48k, channels);
            delay->setDelayTime(echoDelay);
            delay->setFeedback(echoFeedback);
            delay->setLowPassCutoff(echoLowPass);
            delay->setWetDryMix(std::min(fx.echo, 1.0) * echoMaxWet);
        }
        if (reverbOn(fx)) {
            reverb.emplace(rate48k, channels);
            reverb->setRoomSize(ReverbUnit::largeHallRoom);
            reverb->setWetDryMix(std::min(fx.reverb, 1.0) * reverbMaxWet);
        }
    }

    void process(const std::vector<float*>& outs, qint64 from, qint64 to)
    {
        if (!delay && !reverb)
            return;
        // A block at a time, so that the program's end stops a long sound between two of them.
        constexpr qint64 block = qint64(1) << 16;
        std::vector<float*> part(outs.size());
        for (qint64 at = from; at < to; at += block) {
            LongWork::checkpoint();
            const qint64 n = std::min(block, to - at);
            for (size_t c = 0; c < outs.size(); ++c)
                part[c] = outs[c] + at;
            if (delay)
                delay->process(part.data(), n);
            if (reverb)
                reverb->process(part.data(), n);
        }
    }
};

// Time-pitch of the input into the engine's output arrays (a copy when there is nothing to
// stretch or shift), telling `progress` how many frames are written as they come. Returns the
// frames written, from the first: the rest of the arrays is left as it was.
qint64 stretchInto(const AudioBuffer& input, const EffectSettings& fx, const std::vector<float*>& outs,
                   qint64 capacity, const std::function<void(qint64)>& progress)
{
    const qint64 n = input.channelCount() > 0 ? input.frameLength() : 0;
    if (n == 0)
        return 0;
    // The engine works in the internal format; a one-channel input feeds both sides.
    std::vector<const float*> ins(outs.size());
    for (size_t c = 0; c < ins.size(); ++c)
        ins[c] = input.channel(std::min(int(c), input.channelCount() - 1));
    const double rate = TimePitch::clampRate(fx.speed);
    const double cents = fx.totalPitch() * 100;
    if (rate == 1 && cents == 0) {
        // Nothing to stretch or shift: the sound passes straight to the echo and reverb.
        const qint64 count = std::min(n, capacity);
        for (size_t c = 0; c < outs.size(); ++c)
            std::memcpy(outs[c], ins[c], size_t(count) * sizeof(float));
        if (progress)
            progress(count);
        return count;
    }
    const qint64 written =
        TimePitch::process(ins.data(), int(ins.size()), n, rate48k, rate, cents, outs.data(), capacity, progress);
    if (written < 0)
        throw RenderError::engine(QStringLiteral("the audio engine did not respond"));
    return written;
}

// Gain, then the fades of a sound of `total` frames, on its frames first .. last-1: the same
// operations, in the same order, as applyGainAndFades on the whole sound.
void gainAndFadesOn(AudioBuffer& buffer, qint64 first, qint64 last, qint64 total, float gain, qint64 fadeIn,
                    qint64 fadeOut)
{
    for (int c = 0; c < buffer.channelCount(); ++c) {
        float* s = buffer.channel(c);
        if (gain != 1)
            for (qint64 i = first; i < last; ++i)
                s[i] *= gain;
        for (qint64 i = first; i < std::min(last, fadeIn); ++i)
            s[i] *= static_cast<float>(double(i) / double(fadeIn));
        for (qint64 i = std::max(first, total - fadeOut); fadeOut > 0 && i < last; ++i)
            s[i] *= static_cast<float>(double(total - 1 - i) / double(fadeOut));
    }
}

using Progress = std::function<void(qint64)>;
using Take = std::function<void(const AudioBuffer&, qint64, qint64)>;

// Frames first .. last-1 of the result to `take`, in blocks of at most 16384.
void handOverBlocks(const Take& take, const AudioBuffer& result, qint64 first, qint64 last)
{
    constexpr qint64 block = 16384;
    for (qint64 at = first; at < last && take; at += block)
        take(result, at, std::min(block, last - at));
}

// What the time-pitch stage of a block-wise render made: the frames it wrote, and the engine's
// capacity for the input it read.
struct Stretched {
    qint64 frames;
    qint64 capacity;
};

// The engine's part of a block-wise render: `stretch` writes the time-pitch of the input into the
// arrays (at most `capacityBound` frames), telling `progress` how far it got; the echo, reverb,
// voice, gain and fades follow behind it, and each block goes to `take` once nothing later can
// change it.
AudioBuffer engineBlocks(const EffectSettings& fx, qint64 capacityBound, const Take& take,
                         const std::function<Stretched(const std::vector<float*>&, const Progress&)>& stretch)
{
    const auto handOver = [&take](const AudioBuffer& result, qint64 first, qint64 last) {
        handOverBlocks(take, result, first, last);
    };
    const float gain = static_cast<float>(std::pow(10.0, fx.gainDb / 20));
    qint64 capacity = capacityBound;
    // Left unset: the stretcher writes its part, and the silence after it (where the echo and
    // reverb ring out) is written once the stretcher is done. Clearing the whole buffer first
    // made the start grow with the selection (80 ms for a minute, most of it page faults).
    AudioBuffer out = allocateUnset(capacity);
    std::vector<float*> outs = channelPointers(out);
    Tails tails(fx, out.channelCount());
    VoiceDSP::Stream voice(fx.voice, out.channelCount());
    // The fades' lengths at most; exact once the cut end is known.
    const double fadeInAtMost = fx.fadeIn > 0 ? fx.fadeIn * rate48k : 0.0;
    const double fadeOutAtMost = fx.fadeOut > 0 ? std::ceil(fx.fadeOut * rate48k) : 0.0;

    qint64 processed = 0; // frames through the echo and reverb
    qint64 loudEnd = 1;   // one past the last frame (from frame 1) that is not quiet, as trimSilence sees it
    qint64 emitted = 0;
    auto advance = [&](qint64 upto) {
        upto = std::min(upto, capacity);
        if (upto <= processed)
            return;
        tails.process(outs, processed, upto);
        for (qint64 i = std::max<qint64>(processed, 1); i < upto; ++i)
            for (size_t c = 0; c < outs.size(); ++c)
                if (std::fabs(outs[c][i]) >= quiet) {
                    loudEnd = i + 1;
                    break;
                }
        // The silent end is found before the voice filter, as render() cuts it before.
        voice.process(outs.data(), processed, upto - processed);
        processed = upto;
        // The cut end lies at least this far: frames before its fade-out are final.
        const qint64 endAtLeast = std::min(loudEnd + trimPadFrames, capacity);
        if (fadeInAtMost > double(endAtLeast))
            return; // the fade-in's length is not known yet
        const qint64 fadeIn = FrameTime::within(fx.fadeIn, rate48k, endAtLeast);
        const qint64 final = std::min<qint64>(processed, endAtLeast - qint64(std::min(fadeOutAtMost, double(endAtLeast))));
        if (final <= emitted)
            return;
        gainAndFadesOn(out, emitted, final, 0, gain, fadeIn, 0);
        handOver(out, emitted, final);
        emitted = final;
    };

    const Stretched made = stretch(outs, advance);
    const qint64 stretched = made.frames;
    capacity = std::min(made.capacity, capacityBound);
    for (float* channel : outs)
        std::fill(channel + stretched, channel + capacity, 0.0f);
    advance(capacity);
    // What trimSilence leaves of the engine's output, measured before the voice filter ran.
    out.setFrameLength(std::min(loudEnd + trimPadFrames, capacity));
    const qint64 total = out.frameLength();
    const qint64 fadeIn = FrameTime::within(fx.fadeIn, rate48k, total);
    const qint64 fadeOut = FrameTime::within(fx.fadeOut, rate48k, total);
    gainAndFadesOn(out, emitted, total, total, gain, fadeIn, fadeOut);
    handOver(out, emitted, total);
    return out;
}

// The frames of a file between two times, and how long they are at most once converted to 48 kHz.
struct FrameRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 convertedBound = 0;
};

FrameRange frameRange(AudioFile& file, double start, double end)
{
    const double r = file.sampleRate();
    const qint64 length = file.length();
    FrameRange range;
    range.first = FrameTime::within(start, r, length);
    range.last = FrameTime::within(end, r, length);
    if (range.last <= range.first)
        throw RenderError::empty();
    range.convertedBound = qint64(rate48k / r * double(range.last - range.first)) + 2048;
    return range;
}

// The range read and converted a block at a time into the one buffer the result needs.
AudioBuffer readRange(AudioFile& file, const FrameRange& range)
{
    try {
        AudioBuffer converted = AudioBuffer::unset(format(), range.convertedBound);
        if (file.readConverted(range.first, range.last - range.first, format(), converted) == 0)
            throw RenderError::empty(); // the file holds less than its header said
        return converted;
    } catch (const std::bad_alloc&) {
        throw RenderError::memory();
    }
}

} // namespace

AudioBuffer renderBlocks(const QString& path, double start, double end, const EffectSettings& fx,
                         const std::function<void(const AudioBuffer&, qint64, qint64)>& take)
{
    const auto handOver = [&take](const AudioBuffer& result, qint64 first, qint64 last) {
        handOverBlocks(take, result, first, last);
    };
    const float gain = static_cast<float>(std::pow(10.0, fx.gainDb / 20));
    if (!fx.needsEngine()) {
        // The length is the read range's: each block is final as soon as its voice filter ran.
        AudioBuffer result = read(path, start, end);
        if (fx.reverse)
            reverse(result);
        const qint64 total = result.frameLength();
        const qint64 fadeIn = FrameTime::within(fx.fadeIn, rate48k, total);
        const qint64 fadeOut = FrameTime::within(fx.fadeOut, rate48k, total);
        const std::vector<float*> channels = channelPointers(result);
        VoiceDSP::Stream voice(fx.voice, result.channelCount());
        constexpr qint64 block = 16384;
        for (qint64 at = 0; at < total; at += block) {
            const qint64 count = std::min(block, total - at);
            voice.process(channels.data(), at, count);
            gainAndFadesOn(result, at, at + count, total, gain, fadeIn, fadeOut);
            handOver(result, at, at + count);
        }
        return result;
    }

    AudioBuffer input = read(path, start, end);
    if (fx.reverse)
        reverse(input);
    const qint64 capacity = engineCapacity(input.frameLength(), fx);
    return engineBlocks(fx, capacity, take, [&](const std::vector<float*>& outs, const Progress& progress) {
        return Stretched{stretchInto(input, fx, outs, capacity, progress), capacity};
    });
}

AudioBuffer renderForListening(const QString& path, double start, double end, const EffectSettings& fx,
                               const std::function<void(const AudioBuffer&, qint64, qint64)>& take)
{
    const double rate = TimePitch::clampRate(fx.speed);
    const double cents = fx.totalPitch() * 100;
    if (!fx.needsEngine() || (rate == 1 && cents == 0))
        return renderBlocks(path, start, end, fx, take);
    AudioFile file(path);
    const FrameRange range = frameRange(file, start, end);
    // The converted range is at most this long; its exact length, and so the engine's, is known
    // once it is read.
    const qint64 capacityBound = engineCapacity(range.convertedBound, fx);
    return engineBlocks(fx, capacityBound, take, [&](const std::vector<float*>& outs, const Progress& progress) {
        TimePitch::Stream stream(int(outs.size()), rate48k, rate, cents, outs.data(), capacityBound, progress);
        qint64 n = 0;
        if (fx.reverse) {
            // Reversed, the sound starts at the range's end: the whole range is read first.
            AudioBuffer input = readRange(file, range);
            reverse(input);
            std::vector<const float*> ins(outs.size());
            for (size_t c = 0; c < ins.size(); ++c)
                ins[c] = input.channel(int(c));
            stream.push(ins.data(), input.frameLength());
            n = input.frameLength();
        } else {
            // Each block goes to the stretcher as it is read and converted.
            AudioBuffer block = allocateUnset(qint64(1) << 17);
            std::vector<const float*> ins(outs.size());
            const auto drain = [&](AudioBuffer& converted) {
                for (size_t c = 0; c < ins.size(); ++c)
                    ins[c] = converted.channel(int(c));
                stream.push(ins.data(), converted.frameLength());
                converted.setFrameLength(0);
            };
            try {
                n = file.readConverted(range.first, range.last - range.first, format(), block, drain);
            } catch (const std::bad_alloc&) {
                throw RenderError::memory();
            }
        }
        if (n == 0)
            throw RenderError::empty(); // the file holds less than its header said
        const qint64 stretched = stream.finish();
        if (stretched < 0)
            throw RenderError::engine(QStringLiteral("the audio engine did not respond"));
        return Stretched{stretched, engineCapacity(n, fx)};
    });
}

AudioBuffer read(const QString& path, double start, double end)
{
    AudioFile file(path);
    return readRange(file, frameRange(file, start, end));
}

void reverse(AudioBuffer& buffer)
{
    const qint64 n = buffer.frameLength();
    if (n < 2)
        return;
    for (int c = 0; c < buffer.channelCount(); ++c)
        std::reverse(buffer.channel(c), buffer.channel(c) + n);
}

qint64 engineCapacity(qint64 inputFrames, const EffectSettings& fx)
{
    const double rate = TimePitch::clampRate(fx.speed);
    const qint64 tail = (echoOn(fx) ? echoTailFrames : 0) + (reverbOn(fx) ? reverbTailFrames : 0);
    const double expected = std::trunc(double(tail) + double(std::max<qint64>(inputFrames, 0)) / rate);
    // A longer result would be cut short; refuse it rather than hand back part of the sound.
    if (expected > double(maximumFrames))
        throw RenderError::memory();
    return std::min(static_cast<qint64>(expected) + marginFrames, maximumFrames);
}

AudioBuffer runEngine(const AudioBuffer& input, const EffectSettings& fx)
{
    const qint64 n = input.channelCount() > 0 ? input.frameLength() : 0;
    const qint64 capacity = engineCapacity(n, fx);
    AudioBuffer out = allocate(capacity);
    const std::vector<float*> outs = channelPointers(out);
    stretchInto(input, fx, outs, capacity, {});
    Tails(fx, out.channelCount()).process(outs, 0, capacity);
    out.setFrameLength(capacity);
    trimSilence(out);
    return out;
}

void trimSilence(AudioBuffer& buffer)
{
    const qint64 n = buffer.frameLength();
    if (n < 2)
        return;
    const int channels = buffer.channelCount();
    qint64 last = 1;
    for (qint64 i = n - 1; i >= 1; --i) {
        bool loud = false;
        for (int c = 0; c < channels && !loud; ++c)
            loud = std::fabs(buffer.channel(c)[i]) >= quiet;
        if (loud) {
            last = i + 1;
            break;
        }
    }
    buffer.setFrameLength(std::min(last + trimPadFrames, n));
}

void applyGainAndFades(AudioBuffer& buffer, const EffectSettings& fx)
{
    const qint64 n = buffer.frameLength();
    const double r = buffer.sampleRate() > 0 ? buffer.sampleRate() : rate48k;
    const float g = static_cast<float>(std::pow(10.0, fx.gainDb / 20));
    for (int c = 0; c < buffer.channelCount() && g != 1; ++c) {
        float* s = buffer.channel(c);
        for (qint64 i = 0; i < n; ++i)
            s[i] *= g;
    }
    FrameTime::applyFades(buffer, 0, n, FrameTime::within(fx.fadeIn, r, n), FrameTime::within(fx.fadeOut, r, n));
}

QString newRenderPath(const QString& folder)
{
    return AppPaths::ownFile(folder, QStringLiteral("render-") + Text::uuidString(QUuid::createUuid()) + QStringLiteral(".wav"));
}

int removeRendersLeft(const QString& folder)
{
    static const QRegularExpression renderName(
        QStringLiteral("render-%1\\.wav").arg(Text::uuidPattern()));
    return AppPaths::removeFilesLeft(folder, renderName);
}

QString writeTemp(const AudioBuffer& buffer)
{
    const QString path = newRenderPath(AppPaths::tempFolder());
    try {
        AudioFile::writeWav(path, buffer, WavEncoding::float32);
    } catch (...) {
        AppPaths::removeOwnFile(path);
        throw;
    }
    return path;
}

} // namespace EffectRenderer
