/*
 * Makes the sound and video files that tests read. Generators return plain float samples for one
 * channel, writeWav() packs such channels into a WAV file byte by byte, and the remaining makers
 * hand files or synthetic sources to the ffmpeg program. Makers return the path of the new file,
 * or an empty string on failure. File names are built from the parameters or the input's name, so
 * a repeated call overwrites its earlier result.
 */
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AudioFixtures {

namespace {

// Appends the low size bytes of value, lowest first, whatever the host's byte order: 0x1234 in 2
// bytes becomes 34 12. The size may be at most 4, the width of value.
void put(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// Gives 2.0 as "2" and 0.5 as "0.5", always with a point whatever the locale, so it suits both
// file names and ffmpeg arguments.
QString number(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::s16:
        return QStringLiteral("s16");
    case Encoding::s24:
        return QStringLiteral("s24");
    case Encoding::f32:
        return QStringLiteral("f32");
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new encoding is not handled above.
    return {};
}

// Phase comes from the sample's index rather than a running sum, so long tones do not drift. A
// quarter of the rate, such as 12000 Hz at 48000, gives about 0, a, 0, -a for amplitude a. Zero or
// negative frames give an empty vector.
std::vector<float> sine(double frequency, qint64 frames, int rate, float amplitude)
{
    std::vector<float> out(size_t(std::max<qint64>(frames, 0)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return out;
}

std::vector<float> silence(qint64 frames)
{
    return std::vector<float>(size_t(std::max<qint64>(frames, 0)), 0.0f);
}

// The same seed gives the same samples on every run, so tests can repeat; seed 0 gives those of
// seed 1.
std::vector<float> noise(qint64 frames, float amplitude, quint32 seed)
{
    std::vector<float> out(size_t(std::max<qint64>(frames, 0)));
    quint32 state = seed ? seed : 1;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits run from 0 to 16777215, which a float holds exactly. Divided by 8388608
        // and less 1, they cover -1 up to just below 1.
        v = amplitude * (float(state >> 8) / float(1 << 23) - 1.0f);
    }
    return out;
}

// Silence stands before, between and after the bursts, so there is one gap more than bursts. At
// 8000 Hz, 2 bursts of 0.5 s with gaps of 0.25 s make 3 * 2000 + 2 * 4000 = 14000 frames. The gap
// must not be negative, as it is cast to an unsigned size.
std::vector<float> bursts(int rate, int count, double burstSeconds, double gapSeconds, float amplitude,
                          double frequency)
{
    std::vector<float> out;
    const auto gap = qint64(gapSeconds * rate);
    const auto burst = sine(frequency, qint64(burstSeconds * rate), rate, amplitude);
    for (int b = 0; b < count; ++b) {
        out.insert(out.end(), size_t(gap), 0.0f);
        out.insert(out.end(), burst.begin(), burst.end());
    }
    out.insert(out.end(), size_t(gap), 0.0f);
    return out;
}

// Takes one vector per channel and interleaves them. The first sets the frame count, so the others
// must be at least as long. The sizes in the header have 32 bits, which limits the sound to just
// under 4 GiB.
QString writeWav(const QString& folder, const QString& name, int rate, const Channels& channels, Encoding encoding)
{
    const int count = int(channels.size());
    const qint64 frames = count ? qint64(channels[0].size()) : 0;
    const int bytes = encoding == Encoding::s16 ? 2 : encoding == Encoding::s24 ? 3 : 4;
    const bool isFloat = encoding == Encoding::f32;
    const auto dataSize = quint32(frames * count * bytes);

    QByteArray data;
    data.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's head make 36, plus the samples.
    put(data, 36 + dataSize, 4);
    data.append("WAVEfmt ");
    put(data, 16, 4);
    // Format tag 3 means IEEE float and 1 means integer PCM.
    put(data, isFloat ? 3 : 1, 2);
    put(data, quint32(count), 2);
    put(data, quint32(rate), 4);
    // Bytes per second, then bytes per frame: 16-bit stereo at 48000 Hz gives 192000 and 4.
    put(data, quint32(qint64(rate) * count * bytes), 4);
    put(data, quint32(count * bytes), 2);
    put(data, quint32(bytes * 8), 2);
    data.append("data");
    put(data, dataSize, 4);
    data.reserve(data.size() + qsizetype(dataSize));
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < count; ++c) {
            const float v = channels[size_t(c)][size_t(i)];
            if (isFloat) {
                quint32 raw;
                // Copies the float's bits unchanged, so float files keep values beyond 1.0 that
                // the integer encodings clip.
                std::memcpy(&raw, &v, 4);
                put(data, raw, 4);
            } else {
                const double full = encoding == Encoding::s16 ? 32768.0 : 8388608.0;
                // Full scale has one step less above zero than below: in 16 bits 1.0 becomes
                // 32767, -1.0 becomes -32768 and 0.5 becomes 16384. Without the limit 1.0 would
                // wrap to the lowest value.
                const double clipped = std::clamp(double(v) * full, -full, full - 1);
                // put() keeps the low bytes of the two's complement, so -1 in 24 bits is written
                // as FF FF FF.
                put(data, quint32(qint32(std::lround(clipped))), bytes);
            }
        }
    }
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

// Every channel gets the same samples. 440 Hz, 48000, 2 channels, s16 and 4800 frames are named
// tone-440hz-48000-2-s16-4800f.wav. The amplitude is not in the name, so tones that differ only in
// it need separate folders.
QString tone(const QString& folder, int rate, int channels, qint64 frames, Encoding encoding, double frequency,
             float amplitude)
{
    const auto one = sine(frequency, frames, rate, amplitude);
    const Channels all(size_t(channels), one);
    const QString name = QStringLiteral("tone-%1hz-%2-%3-%4-%5f.wav")
                             .arg(number(frequency))
                             .arg(rate)
                             .arg(channels)
                             .arg(encodingName(encoding))
                             .arg(frames);
    return writeWav(folder, name, rate, all, encoding);
}

bool haveFfmpeg()
{
    // The search runs once per process; a PATH changed after the first call has no effect here.
    static const bool found = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    return found;
}

// Returns an empty string for success and the reason otherwise, the form finish() expects.
QString runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("ffmpeg"));
    // Standard input is left alone and existing files are overwritten, so ffmpeg cannot stop to
    // ask a question.
    process.setArguments(QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                     QStringLiteral("-y")}
                         + arguments);
    process.start();
    // Also false when the program could not be started. After a timeout, the QProcess destructor
    // kills the process.
    if (!process.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish: ") + process.errorString();
    // The fixed suffix keeps the result non-empty even when ffmpeg printed nothing, since empty
    // would mean success.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError()).trimmed() + QStringLiteral(" (ffmpeg failed)");
    return {};
}

namespace {

QString finish(const QString& path, const QString& failure, QString* error)
{
    // Written on success too, which clears an older message in the caller's string.
    if (error)
        *error = failure;
    return failure.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

} // namespace

// The result lies beside the input, whose name is cut at the last dot only, so "tone-440.5hz"
// stays whole. The extension must differ from the input's, or both paths would be the same.
QString encode(const QString& wav, const QString& extension, QString* error)
{
    const QFileInfo info(wav);
    const QString out = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + extension);
    QStringList args{QStringLiteral("-i"), wav};
    // Other extensions leave the codec to ffmpeg's default for that container.
    if (extension == QLatin1String("m4a"))
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << out;
    return finish(out, runFfmpeg(args), error);
}

QString mp3WithCover(const QString& wav, QString* error)
{
    const QFileInfo info(wav);
    const QString out = info.dir().filePath(info.completeBaseName() + QStringLiteral("-cover.mp3"));
    // Input 0 is the sound and input 1 a generated red picture. One frame of it is stored as PNG,
    // and attached_pic marks it as cover art instead of a video track.
    const QStringList args{QStringLiteral("-i"), wav, QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("color=c=red:s=64x64:d=1"),
                           QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"), QStringLiteral("1:v"),
                           QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("png"),
                           QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"),
                           QStringLiteral("-id3v2_version"), QStringLiteral("3"), out};
    return finish(out, runFfmpeg(args), error);
}

// Without audio, the rate, channels and codec are ignored and the name says "silent". Otherwise
// the codec becomes part of the name: 1.5 s, 44100, 2, "aac" and "mp4" give
// video-1.5s-44100-2-aac.mp4.
QString video(const QString& folder, const QString& extension, double seconds, bool withAudio, int rate, int channels,
              const QString& audioCodec, QString* error)
{
    const QString name = withAudio
        ? QStringLiteral("video-%1s-%2-%3-%4.%5").arg(number(seconds)).arg(rate).arg(channels).arg(audioCodec, extension)
        : QStringLiteral("video-%1s-silent.%2").arg(number(seconds), extension);
    const QString out = QDir(folder).filePath(name);
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=blue:s=64x64:r=25:d=%1").arg(number(seconds))};
    // The second input has to be added before the output options below, because ffmpeg applies
    // options to the next file named after them.
    if (withAudio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(number(seconds))
             << QStringLiteral("-ac") << QString::number(channels) << QStringLiteral("-c:a") << audioCodec;
    }
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << out;
    return finish(out, runFfmpeg(args), error);
}

} // namespace AudioFixtures
