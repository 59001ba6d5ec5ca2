#include "Platform/AudioFile.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace AudioFixtures;

namespace {

struct LengthCase {
    const char* label;
    int rate;
    int channels;
    qint64 frames;
    Encoding encoding;
    const char* extension; // "wav", or what ffmpeg makes of the WAV (its M4A files state their
                           // length in whole milliseconds, so those cases are whole milliseconds)
};

class AudioFileLength : public ::testing::TestWithParam<LengthCase> {};

// Catches lengths taken from container estimates (encoder delay and padding counted as audio,
// or a WAV header read wrong) instead of the frames the file really decodes to.
TEST_P(AudioFileLength, ExactFrameCountAndFormat)
{
    const auto& c = GetParam();
    QTemporaryDir dir;
    QString path = tone(dir.path(), c.rate, c.channels, c.frames, c.encoding);
    ASSERT_FALSE(path.isEmpty());
    if (QString::fromLatin1(c.extension) != QLatin1String("wav")) {
        if (!haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        QString error;
        path = encode(path, QString::fromLatin1(c.extension), &error);
        ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    }
    AudioFile file(path);
    EXPECT_EQ(file.processingFormat(), (AudioFormat{double(c.rate), c.channels}));
    EXPECT_EQ(file.length(), c.frames);

    // Reading everything gives the same count, and the read ends there.
    AudioBuffer buffer(file.processingFormat(), 4096);
    qint64 total = 0;
    while (const qint64 n = file.read(buffer))
        total += n;
    EXPECT_EQ(total, c.frames);
    EXPECT_EQ(file.read(buffer), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AudioFileLength,
    ::testing::Values(LengthCase{"wav_s16_44100_mono", 44100, 1, 44100 + 17, Encoding::s16, "wav"},
                      LengthCase{"wav_s24_48000_stereo", 48000, 2, 50000, Encoding::s24, "wav"},
                      LengthCase{"wav_f32_22050_stereo", 22050, 2, 1000, Encoding::f32, "wav"},
                      LengthCase{"wav_s16_96000_6ch", 96000, 6, 9600, Encoding::s16, "wav"},
                      LengthCase{"mp3_44100_stereo", 44100, 2, 44100 + 333, Encoding::s16, "mp3"},
                      LengthCase{"mp3_48000_mono", 48000, 1, 30000, Encoding::s16, "mp3"},
                      LengthCase{"m4a_48000_stereo", 48000, 2, 48096, Encoding::s16, "m4a"},
                      LengthCase{"m4a_44100_mono", 44100, 1, 22050, Encoding::s16, "m4a"}),
    [](const auto& p) { return std::string(p.param.label); });

// Catches AAC files written with the encoder's priming or padding counted as audio, or with the
// end of the sound cut off.
TEST(AudioFileWrite, M4AKeepsTheExactLength)
{
    QTemporaryDir dir;
    for (const qint64 frames : {qint64(48100), qint64(1), qint64(1024), qint64(100000)}) {
        SCOPED_TRACE(frames);
        AudioBuffer buffer(2, 48000, frames);
        buffer.setFrameLength(frames);
        const auto tone = sine(1000, frames, 48000, 0.5f);
        std::copy(tone.begin(), tone.end(), buffer.channel(0));
        std::copy(tone.begin(), tone.end(), buffer.channel(1));
        const QString path = dir.filePath(QStringLiteral("out-%1.m4a").arg(frames));
        AudioFile::writeM4A(path, buffer, 256000);
        AudioFile back(path);
        EXPECT_EQ(back.processingFormat(), (AudioFormat{48000, 2}));
        EXPECT_EQ(back.length(), frames);
    }
}

// Catches written files that come out private (a temporary file's owner-only mode) where any new
// file would be readable by others, or that drop the permissions of the file they replace.
TEST(AudioFileWrite, FilesGetTheModeOfANewOrReplacedFile)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QFile::Permissions fresh = plain.permissions();

    AudioBuffer buffer(1, 48000, 4800);
    buffer.setFrameLength(4800);
    const QString m4a = dir.filePath(QStringLiteral("new.m4a"));
    const QString wav = dir.filePath(QStringLiteral("new.wav"));
    AudioFile::writeM4A(m4a, buffer, 128000);
    AudioFile::writeWav(wav, buffer, WavEncoding::int24);
    EXPECT_EQ(QFile::permissions(m4a), fresh);
    EXPECT_EQ(QFile::permissions(wav), fresh);

    const QFile::Permissions kept = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup;
    for (const QString& path : {m4a, wav})
        ASSERT_TRUE(QFile::setPermissions(path, kept));
    AudioFile::writeM4A(m4a, buffer, 128000);
    AudioFile::writeWav(wav, buffer, WavEncoding::int24);
    EXPECT_EQ(QFile::permissions(m4a), kept);
    EXPECT_EQ(QFile::permissions(wav), kept);
}

// Catches one writer sweeping away another's half-made file as a leftover: several threads
// write into one folder at once and every file must arrive.
TEST(AudioFileWrite, WritersInOneFolderAtOnceAllSucceed)
{
    QTemporaryDir dir;
    AudioBuffer buffer(1, 48000, 480);
    buffer.setFrameLength(480);
    std::fill_n(buffer.channel(0), 480, 0.25f);
    constexpr int threads = 6;
    constexpr int filesEach = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < filesEach; ++i) {
                try {
                    AudioFile::writeWav(dir.filePath(QStringLiteral("w%1-%2.wav").arg(t).arg(i)), buffer,
                                        WavEncoding::float32);
                } catch (...) {
                    ++failures;
                }
            }
        });
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), threads * filesEach);
}

// Catches the program's end leaving the temporary files of writes it cut short (a save whose task
// is never resumed), or taking more than those: the files at every name still held go, a writer's
// part file inside its caller's name as well, and a file under a released name (moved into place)
// or of the user's stays.
TEST(AudioFileWrite, TheEndRemovesTheFilesOfUnfinishedWritesOnly)
{
    QTemporaryDir dir;
    const auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4;
    };
    const QString save = AudioFile::holdTemporaryName(dir.path(), QStringLiteral("8F0C.wav"));
    const QString part = AudioFile::holdTemporaryName(dir.path(), QFileInfo(save).fileName());
    const QString done = AudioFile::holdTemporaryName(dir.path(), QStringLiteral("77AB.wav"));
    ASSERT_TRUE(touch(save) && touch(part) && touch(done) && touch(dir.filePath(QStringLiteral("Rain.wav"))));
    ASSERT_TRUE(QFile::rename(done, dir.filePath(QStringLiteral("Thunder.wav"))));
    ASSERT_TRUE(touch(done)); // a file of the same name made by someone else after the release
    AudioFile::releaseTemporaryName(done);

    AudioFile::removeUnfinished();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QFileInfo(done).fileName(), QStringLiteral("Rain.wav"), QStringLiteral("Thunder.wav")}));
    AudioFile::releaseTemporaryName(part);
    AudioFile::releaseTemporaryName(save);
}

// Catches wrong sample scaling or channel order for each PCM encoding.
TEST(AudioFileRead, PcmSamplesComeBackAsWritten)
{
    QTemporaryDir dir;
    const Channels channels{sine(441, 2000, 44100, 0.5f), noise(2000, 0.25f, 7)};
    for (const Encoding encoding : {Encoding::s16, Encoding::s24, Encoding::f32}) {
        SCOPED_TRACE(encodingName(encoding).toStdString());
        const QString path =
            writeWav(dir.path(), QStringLiteral("mix-44100-2-%1.wav").arg(encodingName(encoding)), 44100, channels, encoding);
        AudioFile file(path);
        AudioBuffer buffer = file.readRange(0, 5000);
        ASSERT_EQ(buffer.frameLength(), 2000);
        const float tolerance = encoding == Encoding::s16 ? 1.0f / 32768 : encoding == Encoding::s24 ? 1e-6f : 0;
        for (int c = 0; c < 2; ++c)
            for (qint64 i = 0; i < 2000; i += 7)
                ASSERT_NEAR(buffer.channel(c)[i], channels[size_t(c)][size_t(i)], tolerance) << c << " " << i;
    }
}

// Catches seeks that land a few frames off (or restart at 0) when reading a range, and reads past
// the end that return stale data.
TEST(AudioFileRead, RangesStartAtTheExactFrame)
{
    QTemporaryDir dir;
    // A ramp makes every frame's value its own index.
    std::vector<float> ramp(30000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 32768.0f;
    const QString wav = writeWav(dir.path(), QStringLiteral("ramp-48000-1-f32.wav"), 48000, {ramp}, Encoding::f32);
    AudioFile file(wav);
    for (const qint64 first : {qint64(12345), qint64(100), qint64(29999), qint64(0)}) {
        const AudioBuffer part = file.readRange(first, 10);
        ASSERT_EQ(part.frameLength(), std::min<qint64>(10, 30000 - first));
        EXPECT_FLOAT_EQ(part.channel(0)[0] * 32768.0f, float(first));
    }
    EXPECT_EQ(file.readRange(30000, 10).frameLength(), 0);
    EXPECT_EQ(file.readRange(40000, 10).frameLength(), 0);

    if (!haveFfmpeg())
        return;
    // Compressed files reach a range by decoding; forward and backward moves must agree.
    const QString tonePath = tone(dir.path(), 48000, 1, 48000, Encoding::s16, 1000, 0.5f);
    const QString mp3 = encode(tonePath, QStringLiteral("mp3"));
    ASSERT_FALSE(mp3.isEmpty());
    AudioFile compressed(mp3);
    const AudioBuffer later = compressed.readRange(24000, 480);
    const AudioBuffer earlier = compressed.readRange(23520, 960);
    ASSERT_EQ(later.frameLength(), 480);
    ASSERT_EQ(earlier.frameLength(), 960);
    for (qint64 i = 0; i < 480; ++i)
        ASSERT_FLOAT_EQ(later.channel(0)[i], earlier.channel(0)[480 + i]);
}

// Catches a cut-off file whose header claims more audio than it holds: the length must be what
// the file really gives, and reading must stop there without garbage or a crash.
TEST(AudioFileRead, CutOffFiles)
{
    QTemporaryDir dir;
    const QString wav = tone(dir.path(), 48000, 1, 10000);
    ASSERT_TRUE(QFile::resize(wav, 44 + 5000 * 2 + 1));
    AudioFile file(wav);
    EXPECT_EQ(file.length(), 5000);
    EXPECT_EQ(file.readRange(0, 10000).frameLength(), 5000);

    if (!haveFfmpeg())
        return;
    const QString mp3 = encode(tone(dir.path(), 44100, 2, 88200), QStringLiteral("mp3"));
    ASSERT_FALSE(mp3.isEmpty());
    ASSERT_TRUE(QFile::resize(mp3, QFileInfo(mp3).size() / 2));
    AudioFile cut(mp3);
    const qint64 length = cut.length();
    EXPECT_GT(length, 20000);
    EXPECT_LT(length, 88200);
    AudioBuffer buffer(cut.processingFormat(), 1 << 16);
    qint64 total = 0;
    while (const qint64 n = cut.read(buffer))
        total += n;
    EXPECT_EQ(total, length);
}

// Catches protocol strings and non-files reaching the demuxer, and text files taken for audio.
TEST(AudioFileOpen, RefusesWhatIsNotALocalMediaFile)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Just some words, not sound at all.\n");
    f.close();
    const QString wav = tone(dir.path(), 48000, 1, 100);

    struct Case {
        QString path;
        AudioFileError::Kind kind;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:9/x.wav"), AudioFileError::Kind::notLocalFile},
        {QStringLiteral("file:") + wav, AudioFileError::Kind::notLocalFile},
        {QStringLiteral("concat:") + wav + QStringLiteral("|") + wav, AudioFileError::Kind::notLocalFile},
        {QStringLiteral("pipe:0"), AudioFileError::Kind::notLocalFile},
        {dir.path(), AudioFileError::Kind::notLocalFile},
        {dir.filePath(QStringLiteral("missing.wav")), AudioFileError::Kind::notLocalFile},
        {text, AudioFileError::Kind::cannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            AudioFile file(c.path);
            ADD_FAILURE() << "opened";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.sentence().toStdString();
            EXPECT_FALSE(error.sentence().isEmpty());
        }
    }
}

} // namespace

namespace {

qint64 decodedFrames(const QString& path)
{
    AudioFile file(path);
    AudioBuffer buffer(file.processingFormat(), 1 << 15);
    qint64 total = 0;
    while (const qint64 n = file.read(buffer))
        total += n;
    return total;
}

// Catches lengths taken from a header that differ from what the file decodes to (an encoder's
// delay or padding counted, a track's edit ignored), compressed files decoded only to learn their
// length where the file states it, and stated lengths believed for files cut short.
TEST(AudioFileLength, StatedByTheFileWithoutDecoding)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString stereo = tone(dir.path(), 44100, 2, 44100 * 3 + 77);
    const QString mono48 = tone(dir.path(), 48000, 1, 48000 * 2 + 5);
    const QString mono22 = tone(dir.path(), 22050, 1, 22050 * 2 + 9);
    auto made = [&dir](const QString& name, const QStringList& arguments) {
        const QString out = dir.filePath(name);
        const QString error = runFfmpeg(QStringList(arguments) << out);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return out;
    };
    const QStringList stated{
        stereo,
        encode(stereo, QStringLiteral("aiff")),
        encode(stereo, QStringLiteral("flac")),
        encode(stereo, QStringLiteral("mp3")),
        encode(mono48, QStringLiteral("mp3")),
        encode(mono22, QStringLiteral("mp3")), // MPEG-2 frames of 576 samples
        encode(mono48, QStringLiteral("m4a")),
        made(QStringLiteral("fast.m4a"), {QStringLiteral("-i"), stereo, QStringLiteral("-c:a"), QStringLiteral("aac"),
                                          QStringLiteral("-movflags"), QStringLiteral("+faststart")}),
        video(dir.path(), QStringLiteral("mp4"), 2, true, 48000, 2),
    };
    for (const QString& path : stated) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        ASSERT_FALSE(path.isEmpty());
        const AudioFile file(path);
        EXPECT_GE(file.knownLength(), 0);
        EXPECT_EQ(file.knownLength(), decodedFrames(path));
    }

    // Cut to half: whatever the header says, the length is what the file decodes to.
    const QString fast = stated[7];
    for (const QString& path : {stated[2], stated[3], fast}) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
        AudioFile file(path);
        EXPECT_EQ(file.knownLength(), -1);
        const qint64 decoded = decodedFrames(path);
        EXPECT_GT(decoded, 0);
        EXPECT_EQ(file.length(), decoded);
    }

    // An MP3 header stating more frames than the file holds one after the other (4,000 frames
    // stated in a file of under a hundred) is not believed.
    {
        const QString claims = dir.filePath(QStringLiteral("claims.mp3"));
        ASSERT_TRUE(QFile::copy(stated[4], claims));
        QFile f(claims);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qsizetype tag = std::max(f.peek(4096).indexOf("Info"), f.peek(4096).indexOf("Xing"));
        ASSERT_GT(tag, 0);
        ASSERT_TRUE(f.seek(tag + 8));
        ASSERT_EQ(f.write(QByteArray::fromHex("00000fa0")), 4);
        f.close();
        AudioFile file(claims);
        EXPECT_EQ(file.knownLength(), -1);
        EXPECT_EQ(file.length(), decodedFrames(claims));
    }

    // An MP3 without the encoder's header is counted once; a later AudioFile of it knows the count.
    const QString bare = made(QStringLiteral("bare.mp3"), {QStringLiteral("-i"), stereo, QStringLiteral("-write_xing"), QStringLiteral("0")});
    AudioFile first(bare);
    EXPECT_EQ(first.knownLength(), -1);
    const qint64 counted = first.length();
    EXPECT_EQ(counted, decodedFrames(bare));
    EXPECT_EQ(AudioFile(bare).knownLength(), counted);
}

// Catches damaged packets of a file that states its length dropped from its time line, so the file
// decoded to less than it said and everything after the damage moved earlier: they play as
// silence for as long as they last.
TEST(AudioFileRead, DamagedPacketsPlayAsSilence)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString m4a = encode(tone(dir.path(), 48000, 1, 48000), QStringLiteral("m4a"));
    ASSERT_FALSE(m4a.isEmpty());
    QFile original(m4a);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const qsizetype samples = bytes.indexOf("mdat") + 4;
    ASSERT_GT(samples, 4);
    // Bytes starting an element the mono stream does not have, over a few packets: the first
    // ones (the encoder's priming, which the decoder drops, and the sound after it) or some in
    // the middle of the sample data.
    for (const qsizetype at : {samples, qsizetype(bytes.size() / 2 - 750)}) {
        SCOPED_TRACE(at);
        const QString path = dir.filePath(QStringLiteral("damaged-%1.m4a").arg(at));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes).replace(at, 1500, QByteArray(1500, '\x7f')));
        f.close();
        AudioFile file(path);
        EXPECT_EQ(file.knownLength(), 48000);
        const AudioBuffer all = file.readRange(0, 48000);
        ASSERT_EQ(all.frameLength(), 48000);
        EXPECT_EQ(decodedFrames(path), 48000);
        qint64 silent = 0;
        qint64 longest = 0;
        for (qint64 i = 0; i < all.frameLength(); ++i) {
            silent = all.channel(0)[i] == 0.0f ? silent + 1 : 0;
            longest = std::max(longest, silent);
        }
        EXPECT_GE(longest, 2048);
        EXPECT_LT(longest, 12000);
    }
}

// Writes `value` as a little-endian field of `size` bytes at `offset` of the file.
bool patch(const QString& path, qint64 offset, quint32 value, int size)
{
    QFile f(path);
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == size;
}

// Catches lengths taken from a WAV header that lies about the blocks or the data size: the reader
// cuts data into packets of whole blocks and the decoder drops what a packet holds past its last
// whole frame, so a block that is not one frame makes the file decode to more or fewer frames than
// the header's count (block align 4096: 2 frames stated, 4096 read).
TEST(AudioFileRead, HeadersThatLieAboutBlocksOrDataSize)
{
    struct Case {
        const char* label;
        int channels;
        int blockAlign;    // -1: as written (a frame)
        quint32 dataSize;  // 0: as written
    } cases[] = {
        {"block of 4096 bytes", 2, 4096, 0},
        {"block of 3 bytes, frames of 4", 2, 3, 0},
        {"block of 4096 bytes, frames of 6", 3, 4096, 0},
        {"no block align, frames of 6", 3, 0, 0},
        {"data size past the end", 2, -1, 0x7fffffff},
        {"data size past the end, block of 4096 bytes", 3, 4096, 0x7fffffff},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = tone(dir.path(), 48000, c.channels, 4146);
        if (c.blockAlign >= 0) {
            ASSERT_TRUE(patch(path, 32, quint32(c.blockAlign), 2));
        }
        if (c.dataSize > 0) {
            ASSERT_TRUE(patch(path, 40, c.dataSize, 4));
        }
        AudioFile file(path);
        const qint64 length = file.length();
        AudioBuffer buffer(file.processingFormat(), 4096);
        qint64 total = 0;
        while (const qint64 n = file.read(buffer))
            total += n;
        EXPECT_EQ(length, total);
        EXPECT_GT(total, 0);
        EXPECT_EQ(AudioFile(path).length(), total);
        QFile::remove(path);
    }
}

// Catches header rates too low to serve: a few kilobytes stating 1 Hz became a sound of hours
// (gigabytes once resampled to 48 kHz for export), and 8 Hz failed export with "Invalid argument".
TEST(AudioFileOpen, SampleRatesBelowOneKilohertzAreRefused)
{
    struct Case {
        quint32 rate;
        bool opens;
    } cases[] = {{1, false}, {8, false}, {999, false}, {1000, true}, {8000, true}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const QString path = tone(dir.path(), 48000, 2, 2048);
        ASSERT_TRUE(patch(path, 24, c.rate, 4));
        ASSERT_TRUE(patch(path, 28, c.rate * 4, 4));
        try {
            AudioFile file(path);
            EXPECT_TRUE(c.opens);
            EXPECT_EQ(file.sampleRate(), double(c.rate));
            EXPECT_EQ(file.length(), 2048);
            // What an export does with it: all of it converted to 48 kHz.
            AudioBuffer out;
            EXPECT_GT(file.readConverted(0, file.length(), {48000, 2}, out), 0);
        } catch (const AudioFileError& error) {
            EXPECT_FALSE(c.opens);
            EXPECT_EQ(error.sentence(), QStringLiteral("This is not a format Vantorell can read."));
        }
        QFile::remove(path);
    }
}

// Catches lengths taken from an AIFF header's frame count (48,000 here) where the sound chunk holds
// fewer: the reader never found the chunk and the whole file was counted as frames from its first
// byte, or the chunk ends before the file does and the bytes after it were counted.
TEST(AudioFileRead, AiffSoundChunkHoldingLessThanTheHeaderCounts)
{
    // Big-endian chunks after the format chunk (one channel, 48,000 frames of 16 bits at 48 kHz as
    // an 80-bit float).
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray bytes(id);
        for (int shift : {24, 16, 8, 0})
            bytes.append(char((body.size() >> shift) & 0xff));
        return bytes + body;
    };
    const QByteArray application = chunk("APPL", QByteArray(400, '\x11'));
    const QByteArray sound = chunk("SSND", QByteArray(8, '\0') + QByteArray(800, '\x22'));
    const struct {
        const char* label;
        QByteArray chunks;
        qint64 frames;
    } cases[] = {
        {"no sound chunk", application, 0},
        {"400 frames, then another chunk", sound + application, 400},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray body = "AIFF" + chunk("COMM", QByteArray::fromHex("0001" "0000bb80" "0010" "400ebb80000000000000")) + c.chunks;
        const QString path = dir.filePath(QStringLiteral("lost.aiff"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(chunk("FORM", body));
        f.close();
        AudioFile file(path);
        EXPECT_EQ(file.length(), c.frames);
        EXPECT_EQ(decodedFrames(path), c.frames);
    }
}

// Catches a length remembered for a file that was replaced since: a file counted, removed and
// written again at the same path and size within the same millisecond keeps its times (and often
// its inode), so only its bytes tell it apart (2 channels decode to 4,146 frames, 3 to 2,763).
TEST(AudioFileLength, CountedLengthOfAReplacedFile)
{
    QTemporaryDir dir;
    // Stated frames of 2 or 3 bytes in blocks of 4096, data past the end: counted by decoding.
    auto made = [&dir](int channels) {
        const QString path = tone(dir.path(), 48000, 1, 4146);
        EXPECT_TRUE(patch(path, 22, quint32(channels), 2));
        EXPECT_TRUE(patch(path, 32, 4096, 2));
        EXPECT_TRUE(patch(path, 34, 8, 2));
        EXPECT_TRUE(patch(path, 40, 0x7fffffff, 4));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray stereo = made(2);
    const QByteArray three = made(3);
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    auto write = [&path](const QByteArray& bytes) {
        QFile::remove(path);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        const QFileInfo info(path);
        return std::pair(info.lastModified(), info.metadataChangeTime());
    };
    // Tries for a replacement that keeps the first file's times to the millisecond.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto first = write(stereo);
        AudioFile counted(path);
        const auto second = write(three);
        AudioBuffer buffer(counted.processingFormat(), 4096);
        while (counted.read(buffer) > 0) {
        }
        ASSERT_EQ(counted.length(), 4146);
        AudioFile replaced(path);
        ASSERT_EQ(replaced.length(), 2763);
        ASSERT_EQ(decodedFrames(path), 2763);
        if (first == second)
            break;
    }
}

} // namespace

namespace {

// Catches seeks in compressed files that land a few frames off (time stamps misread, the encoder's
// delay counted twice), that decode the first frames after the seek point without what comes
// before them, or that silently restart from the beginning wrong: a range read after a seek must
// equal the same frames decoded from the start (AAC decoders differ a little with their history; a
// frame off differs by up to 0.07 in the 1777 Hz tone). Tones, not noise: AAC decoders fill noise
// bands randomly.
TEST(AudioFileRead, SeekingLandsOnTheExactFrame)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString source = writeWav(dir.path(), QStringLiteral("mix-44100-2-s16.wav"), 44100,
                                    {sine(523, 44100 * 12, 44100, 0.4f), sine(1777, 44100 * 12, 44100, 0.3f)}, Encoding::s16);
    auto made = [&dir, &source](const QString& name, const QStringList& arguments) {
        const QString out = dir.filePath(name);
        const QString error = runFfmpeg(QStringList{QStringLiteral("-i"), source} << arguments << out);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return out;
    };
    const QStringList files{
        made(QStringLiteral("cbr.mp3"), {}),
        made(QStringLiteral("vbr.mp3"), {QStringLiteral("-q:a"), QStringLiteral("2")}),
        made(QStringLiteral("bare.mp3"), {QStringLiteral("-write_xing"), QStringLiteral("0")}),
        made(QStringLiteral("aac.m4a"), {QStringLiteral("-c:a"), QStringLiteral("aac")}),
        made(QStringLiteral("lossless.flac"), {}),
        video(dir.path(), QStringLiteral("mp4"), 12, true, 48000, 2),
        // Millisecond time stamps cannot place a frame: read from the start instead, still exact.
        made(QStringLiteral("opus.mka"), {QStringLiteral("-c:a"), QStringLiteral("libopus")}),
    };
    for (const QString& path : files) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        AudioFile whole(path);
        const AudioBuffer all = whole.readRange(0, whole.length());
        ASSERT_GT(all.frameLength(), 44100 * 10);
        AudioFile file(path);
        const double rate = file.sampleRate();
        // Late, then back, then a little ahead, then up to the very end.
        const qint64 starts[] = {qint64(9.73 * rate), qint64(3.1 * rate) + 17, qint64(3.2 * rate), all.frameLength() - 700};
        for (const qint64 first : starts) {
            SCOPED_TRACE(first);
            const AudioBuffer part = file.readRange(first, 1000);
            ASSERT_EQ(part.frameLength(), std::min<qint64>(1000, all.frameLength() - first));
            for (int c = 0; c < part.channelCount(); ++c)
                for (qint64 i = 0; i < part.frameLength(); ++i)
                    ASSERT_NEAR(part.channel(c)[i], all.channel(c)[first + i], 5e-3f) << c << " " << i;
        }
    }
}

} // namespace
