#pragma once

#include "Audio/EffectSettings.h"
#include "Platform/AudioBuffer.h"
#include "Platform/UserFacingError.h"

#include <QString>

#include <functional>

// The one effect path: a time range of a sound file and its EffectSettings become processed
// audio in the internal format (48 kHz, two planar float channels), offline. The chain is always
// read, reverse, time-pitch with echo and reverb, voice character, gain and fades.
// Every function is synchronous and meant for background threads; several renders may run at once.
namespace EffectRenderer {

class RenderError : public UserFacingErrorBase<RenderError> {
public:
    enum class Kind { engine, empty, memory };

    static RenderError engine(QString message) { return RenderError(Kind::engine, std::move(message)); }
    static RenderError empty() { return RenderError(Kind::empty, {}); }
    static RenderError memory() { return RenderError(Kind::memory, {}); }

    Kind kind() const { return kind_; }
    // What the engine case carries after "The audio engine stopped: ".
    QString message() const { return message_; }
    QString sentence() const override;

private:
    RenderError(Kind kind, QString message)
        : kind_(kind)
        , message_(std::move(message))
    {
    }

    Kind kind_;
    QString message_;
};

// The internal audio format: 48 000 Hz, two channels.
const AudioFormat& format();

// The longest result the engine stage makes: 600 s at 48 kHz.
constexpr qint64 maximumFrames = 28'800'000;

// The whole chain for [start, end) seconds of the file at path. Throws RenderError, or the media
// layer's AudioFileError when the file cannot be opened, read or converted into the internal format.
AudioBuffer render(const QString& path, double start, double end, const EffectSettings& fx);

// The result of render() handed on in order a block at a time, each as soon as nothing later can
// change it, so playback can start before the render ends: `take(result, first, count)` gets frames
// first .. first+count-1 of `result`, the buffer being rendered (read them during the call only).
// With time-pitch, echo or reverb the first blocks come while the stretcher still runs (the silent
// end is cut and faded only once it is known); without them as soon as the range is read. The
// voice filter runs block by block in both. Returns the result, equal sample for sample to
// render()'s. Throws as render() does.
AudioBuffer renderBlocks(const QString& path, double start, double end, const EffectSettings& fx,
                         const std::function<void(const AudioBuffer& result, qint64 first, qint64 count)>& take);

// renderBlocks() for listening: the same chain, but a speed or pitch change runs through
// TimePitch::Stream fed as the range is read (the whole range first only when reversed), so the
// first block comes after a few thousand frames of input whatever the selection's length, where
// the offline stretcher works through the whole selection before its first output. The
// stretched sound has the same length and lines up with render()'s, but differs from it sample
// for sample: what is saved comes from render(). Without a speed or pitch change it is
// renderBlocks(). Throws as render() does.
AudioBuffer renderForListening(const QString& path, double start, double end, const EffectSettings& fx,
                               const std::function<void(const AudioBuffer& result, qint64 first, qint64 count)>& take);

// [start, end) seconds of the file in the internal format. A negative start reads from the
// beginning; an end past the file stops at its end. An empty range throws RenderError::empty.
AudioBuffer read(const QString& path, double start, double end);

// Reverses every channel in place.
void reverse(AudioBuffer& buffer);

// Time-pitch, echo and reverb, with the silent end cut. Throws RenderError::memory when the
// result would be longer than maximumFrames or cannot be allocated, RenderError::engine when the
// stretcher stops producing.
AudioBuffer runEngine(const AudioBuffer& input, const EffectSettings& fx);

// Frames the engine stage renders before the silent end is cut: the stretched input, the echo
// (1.6 s) and reverb (2.2 s) tails and a margin of 2048 frames. Throws RenderError::memory when
// the expected length is beyond maximumFrames.
qint64 engineCapacity(qint64 inputFrames, const EffectSettings& fx);

// Shortens the buffer to 10 ms past its last frame that is not quiet (|sample| >= 0.0005 in
// some channel). Frame 0 is never examined; buffers under 2 frames keep their length.
void trimSilence(AudioBuffer& buffer);

// Gain, then a linear fade-in and fade-out (reaching exactly 0 at the first and last frame), in place.
void applyGainAndFades(AudioBuffer& buffer, const EffectSettings& fx);

// A new path "render-<UUID>.wav" in folder, a private temporary folder or a named subfolder of one,
// for a render this run writes for itself: the file goes at the end of the run where it is still
// there (AppPaths::ownFile); the caller removes it before with AppPaths::removeOwnFile.
QString newRenderPath(const QString& folder);
// Removes the renders that earlier runs left in such a folder (AppPaths::removeFilesLeft): files
// named as newRenderPath() names them, nothing else. Returns how many were removed.
int removeRendersLeft(const QString& folder);

// Writes the buffer as a new 32-bit float WAV file at newRenderPath() in the private temporary
// folder and returns its path; the caller removes it. Throws the media layer's AudioFileError, or
// AppPaths::TempFolderError.
QString writeTemp(const AudioBuffer& buffer);

} // namespace EffectRenderer
