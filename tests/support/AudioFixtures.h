#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Audio fixtures made in code. WAV files come from a small RIFF writer of its own, so fixtures do
// not depend on the code under test; compressed files and videos come from the `ffmpeg` command.
// File names state the fixture's properties ("tone-1000hz-44100-1-s16.wav").
namespace AudioFixtures {

enum class Encoding { s16, s24, f32 };
QString encodingName(Encoding encoding);

// One array of samples per channel, all of the same length.
using Channels = std::vector<std::vector<float>>;

// Mono signals.
std::vector<float> sine(double frequency, qint64 frames, int rate, float amplitude);
std::vector<float> silence(qint64 frames);
// Uniform white noise in -amplitude .. amplitude, the same for the same seed.
std::vector<float> noise(qint64 frames, float amplitude, quint32 seed);
// Sine bursts of `burstSeconds` at `amplitude`, each followed by `gapSeconds` of silence,
// starting with a gap.
std::vector<float> bursts(int rate, int count, double burstSeconds, double gapSeconds, float amplitude,
                          double frequency = 440);

// Writes folder/name as a WAV file (s16 and s24 are PCM, f32 is IEEE float) and returns its path.
QString writeWav(const QString& folder, const QString& name, int rate, const Channels& channels,
                 Encoding encoding);
// A sine of `frames` frames, the same in every channel, written as
// "tone-<frequency>hz-<rate>-<channels>-<encoding>-<frames>f.wav".
QString tone(const QString& folder, int rate, int channels, qint64 frames, Encoding encoding = Encoding::s16,
             double frequency = 1000, float amplitude = 0.5f);

// Whether the ffmpeg command is installed.
bool haveFfmpeg();
// Runs ffmpeg with the given arguments (after "-v error -y"); returns its error output on failure,
// an empty string on success.
QString runFfmpeg(const QStringList& arguments);
// Encodes a WAV file next to it with the same base name and the given extension ("mp3", "m4a");
// returns the new path, or an empty string (with the reason in *error).
QString encode(const QString& wav, const QString& extension, QString* error = nullptr);
// An MP3 of the WAV file with a 64x64 cover picture, "<base>-cover.mp3".
QString mp3WithCover(const QString& wav, QString* error = nullptr);
// A short video ("mp4", "mov" or "m4v") of a coloured frame, with a 440 Hz sine track at `rate`
// and `channels` when `withAudio`: "video-<seconds>s-<rate>-<channels>.<ext>" or
// "video-<seconds>s-silent.<ext>". The audio track is encoded with `audioCodec` ("aac", "pcm_s16le").
QString video(const QString& folder, const QString& extension, double seconds, bool withAudio, int rate = 44100,
              int channels = 2, const QString& audioCodec = QStringLiteral("aac"), QString* error = nullptr);

} // namespace AudioFixtures
