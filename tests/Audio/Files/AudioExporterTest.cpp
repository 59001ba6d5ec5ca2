#include "Audio/AudioExporter.h"
#include "Platform/AudioFile.h"
#include "Platform/FrameTime.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <functional>
#include <limits>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace AudioFixtures;

namespace {

constexpr float minusOneDb = 0.8912509f;

// The format tag and bit depth in a WAV file's header.
std::pair<int, int> wavFormat(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray h = f.read(44);
    auto u16 = [&h](int at) { return int(quint8(h[at])) | (int(quint8(h[at + 1])) << 8); };
    return {u16(20), u16(34)};
}

AudioBuffer readAll(const QString& path)
{
    AudioFile file(path);
    return file.readRange(0, file.length());
}

struct PresetCase {
    const char* label;
    int rate;
    int channels;
    float amplitude;
    ExportPreset preset;
    int outChannels;
    float outPeak;
};

class ExportPresets : public ::testing::TestWithParam<PresetCase> {};

// Catches a preset written at the wrong rate, channel count, length, encoding or level.
TEST_P(ExportPresets, WrittenAndReadBack)
{
    const auto& c = GetParam();
    QTemporaryDir dir;
    const QString source = tone(dir.path(), c.rate, c.channels, c.rate * 3, Encoding::s16, 1000, c.amplitude);
    const bool m4a = c.preset == ExportPreset::shortForm;
    const QString out = dir.filePath(QStringLiteral("out.") + (m4a ? QStringLiteral("m4a") : QStringLiteral("wav")));
    const ExportResult result = AudioExporter::exportAudio({source, 0.5, 2.5, c.preset, 0, 0}, out);
    EXPECT_EQ(result, (ExportResult{96000, 48000, c.outChannels}));

    AudioFile written(out);
    EXPECT_EQ(written.processingFormat(), (AudioFormat{48000, c.outChannels}));
    // AAC in M4A keeps the exact length: the encoder's priming and padding are trimmed on reading.
    EXPECT_EQ(written.length(), 96000);
    const AudioBuffer back = readAll(out);
    if (m4a) {
        // AAC is lossy and overshoots a loud sine's peak by about 1 dB; its RMS (peak / sqrt 2 for
        // a sine) stays within a per cent.
        double sum = 0;
        for (qint64 i = 0; i < back.frameLength(); ++i)
            sum += double(back.channel(0)[i]) * back.channel(0)[i];
        EXPECT_NEAR(std::sqrt(sum / double(back.frameLength())), c.outPeak / M_SQRT2, 0.01 * c.outPeak);
    } else {
        // 24-bit PCM is exact to about 1e-7; resampling a sine may overshoot its peak by 0.5 %.
        EXPECT_NEAR(back.peak(), c.outPeak, c.rate == 48000 ? 2e-4f : 0.005f * c.outPeak);
    }
    if (!m4a) {
        EXPECT_EQ(wavFormat(out), std::make_pair(1, 24));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presets, ExportPresets,
    ::testing::Values(PresetCase{"anyEditor_mono44100", 44100, 1, 0.5f, ExportPreset::anyEditor, 1, minusOneDb},
                      PresetCase{"anyEditor_6ch48000", 48000, 6, 0.5f, ExportPreset::anyEditor, 2, minusOneDb},
                      PresetCase{"studio_stereo48000", 48000, 2, 0.5f, ExportPreset::studio, 2, 0.5f},
                      PresetCase{"studio_mono22050", 22050, 1, 0.5f, ExportPreset::studio, 1, 0.5f},
                      PresetCase{"shortForm_mono44100", 44100, 1, 0.5f, ExportPreset::shortForm, 1, minusOneDb},
                      PresetCase{"shortForm_stereo48000", 48000, 2, 0.5f, ExportPreset::shortForm, 2, minusOneDb},
                      PresetCase{"anyEditor_quiet", 48000, 1, 0.01f, ExportPreset::anyEditor, 1, 0.16f},
                      PresetCase{"anyEditor_nearSilence", 48000, 1, 0.00005f, ExportPreset::anyEditor, 1, 0.00005f}),
    [](const auto& p) { return std::string(p.param.label); });

// Catches a 48 kHz stereo range altered on the way (converted, resampled or shifted).
TEST(AudioExporter, NativeFormatPassesThroughUnchanged)
{
    QTemporaryDir dir;
    const Channels channels{noise(48000, 0.4f, 1), noise(48000, 0.3f, 2)};
    const QString source = writeWav(dir.path(), QStringLiteral("noise-48000-2-f32.wav"), 48000, channels, Encoding::f32);
    const QString out = dir.filePath(QStringLiteral("same.wav"));
    AudioExporter::exportAudio({source, 0.25, 0.5, ExportPreset::studio, 0, 0}, out);
    const AudioBuffer back = readAll(out);
    ASSERT_EQ(back.frameLength(), 12000);
    for (int c = 0; c < 2; ++c)
        for (qint64 i = 0; i < 12000; i += 11)
            ASSERT_NEAR(back.channel(c)[i], channels[size_t(c)][size_t(12000 + i)], 1.0f / 8388608 * 1.01f);

    // convert() hands back a buffer already in the target format without touching it.
    AudioBuffer b(2, 48000, 4);
    b.setFrameLength(4);
    const float* before = b.channel(0);
    const AudioBuffer same = AudioExporter::convert(std::move(b), {48000, 2}, {48000, 2});
    EXPECT_EQ(same.channel(0), before);
}

// Catches empty ranges written as empty files instead of failing with the user's sentence.
TEST(AudioExporter, EmptyRanges)
{
    QTemporaryDir dir;
    const QString source = tone(dir.path(), 48000, 1, 48000 * 3);
    for (const auto& [start, end] : {std::pair{2.0, 2.0}, std::pair{4.0, 5.0}, std::pair{2.5, 1.0}}) {
        try {
            AudioExporter::exportAudio({source, start, end, ExportPreset::anyEditor, 0, 0}, dir.filePath("x.wav"));
            ADD_FAILURE() << start << " .. " << end;
        } catch (const AudioExporter::ExportError& error) {
            EXPECT_EQ(error.sentence(), QStringLiteral("The selected part is empty."));
        }
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("x.wav")));
    EXPECT_EQ(AudioExporter::ExportError::conversionFailed("unsupported format").sentence(),
              QStringLiteral("Could not convert the audio: unsupported format"));
    EXPECT_EQ(AudioExporter::ExportError::bufferFailed().sentence(), QStringLiteral("Not enough memory to process this sound."));
}

// Catches seconds past what a frame number holds (an endless end, a huge start or fade) turned into
// garbage frames: a whole-file export refused as empty, or no fade at all.
TEST(AudioExporter, UnboundedSeconds)
{
    QTemporaryDir dir;
    const QString source = tone(dir.path(), 48000, 1, 48000 * 3);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double start, end;
        qint64 frames; // 0: refused as empty
    } cases[] = {{0, inf, 144000}, {1, 1e300, 96000}, {std::nan(""), 1, 48000}, {1e300, inf, 0}, {0, std::nan(""), 0}};
    for (const auto& c : cases) {
        try {
            const ExportResult r = AudioExporter::exportAudio({source, c.start, c.end, ExportPreset::studio, 0, 0},
                                                              dir.filePath("x.wav"));
            EXPECT_EQ(r.frames, c.frames) << c.start << " .. " << c.end;
        } catch (const AudioExporter::ExportError& error) {
            EXPECT_EQ(c.frames, 0) << c.start << " .. " << c.end;
            EXPECT_EQ(error.kind(), AudioExporter::ExportError::Kind::emptyRange);
        }
    }
    AudioBuffer b(1, 48000, 4800);
    b.setFrameLength(4800);
    std::fill(b.channel(0), b.channel(0) + 4800, 0.5f);
    AudioExporter::process(b, ExportPreset::studio, 1e300, inf);
    EXPECT_FLOAT_EQ(b.channel(0)[1200], 0.25f);
    EXPECT_FLOAT_EQ(b.channel(0)[4799 - 1200], 0.25f);
}

// Catches fades longer than half the sound, fades applied after levelling, and wrong fade shapes.
TEST(AudioExporter, FadesThenLevel)
{
    const auto constant = [](qint64 n, float v) {
        AudioBuffer b(1, 48000, n);
        b.setFrameLength(n);
        std::fill(b.channel(0), b.channel(0) + n, v);
        return b;
    };
    // 0.1 s with a 1 s fade-in: the fade covers 0.05 s (2400 frames) only.
    AudioBuffer a = constant(4800, 0.5f);
    AudioExporter::process(a, ExportPreset::studio, 1.0, 0);
    EXPECT_FLOAT_EQ(a.channel(0)[0], 0);
    EXPECT_FLOAT_EQ(a.channel(0)[1200], 0.25f);
    EXPECT_FLOAT_EQ(a.channel(0)[2400], 0.5f);
    EXPECT_FLOAT_EQ(a.channel(0)[4799], 0.5f);

    // A loud end under a fade-out: the peak is measured after the fade, so the gain follows the
    // body of the sound (0.5), not the faded 1.0 at the very end.
    AudioBuffer b = constant(48000, 0.5f);
    std::fill(b.channel(0) + 47900, b.channel(0) + 48000, 1.0f);
    AudioExporter::process(b, ExportPreset::anyEditor, 0, 0.5);
    EXPECT_NEAR(b.channel(0)[1000], minusOneDb, 1e-5f);
    EXPECT_NEAR(b.peak(), minusOneDb, 1e-5f);
}

// Catches the old file lost, a partial file left behind, or a reason other than the system's when
// writing the new one fails.
TEST(AudioExporter, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString source = tone(dir.path(), 48000, 2, 48000 * 4);
    QDir out(dir.filePath(QStringLiteral("out")));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    for (const ExportPreset preset : allExportPresets()) {
        SCOPED_TRACE(toString(preset).toStdString());
        const QString dest = out.filePath(preset == ExportPreset::shortForm ? "take.m4a" : "take.wav");
        QFile old(dest);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();

        // Files may not grow past 8 KiB while the export writes (root ignores permissions, so a
        // size limit is the dependable way to make the write fail part-way).
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &small);
        QString why;
        try {
            AudioExporter::exportAudio({source, 0, 4, preset, 0, 0}, dest);
        } catch (const AudioFileError& error) {
            why = error.sentence();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        // The system's own reason, for every preset (the WAV presets once said "Unknown error").
        EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(EFBIG)));
        std::signal(SIGXFSZ, previousHandler);

        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old contents"));
        old.close();
        EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden).size(), 1) << out.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

        // The same export without the limit replaces the file.
        AudioExporter::exportAudio({source, 0, 4, preset, 0, 0}, dest);
        EXPECT_EQ(AudioFile(dest).length(), 192000);
        QFile::remove(dest);
    }
}

// Catches temporary files of exports killed part-way piling up beside the destination: the next
// export into the folder removes those whose writer is gone, and keeps everything else.
TEST(AudioExporter, LeftoversOfKilledExportsAreRemoved)
{
    QTemporaryDir dir;
    const QString source = tone(dir.path(), 48000, 1, 4800);
    QDir out(dir.filePath(QStringLiteral("out")));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    auto touch = [&out](const QString& name) {
        QFile f(out.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("partial") == 7;
    };
    // No process has this id (ids stop far below it).
    const QString gone = QStringLiteral(".take.m4a.vantorell-2147483646-k3x9.part");
    const QString running = QStringLiteral(".take.m4a.vantorell-%1-k3x9.part").arg(getppid());
    const QString notOurs = QStringLiteral(".take.m4a.x1.part");
    for (const QString& name : {gone, running, notOurs})
        ASSERT_TRUE(touch(name));

    AudioExporter::exportAudio({source, 0, 1, ExportPreset::shortForm, 0, 0}, out.filePath("take.m4a"));
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString(),
              QStringList({running, notOurs, QStringLiteral("take.m4a")}).join(' ').toStdString());

    // The same for a folder the program names at start.
    ASSERT_TRUE(touch(gone));
    EXPECT_EQ(AudioFile::removeLeftovers(out.path()), 1);
    EXPECT_FALSE(out.exists(gone));
}

// Catches presets whose raw strings or order differ from the stored ones.
TEST(ExportPreset, RawValues)
{
    QStringList raw;
    for (const ExportPreset p : allExportPresets())
        raw << toString(p);
    EXPECT_EQ(raw, (QStringList{"anyEditor", "shortForm", "studio"}));
    EXPECT_EQ(exportPresetFromString("shortForm"), ExportPreset::shortForm);
    EXPECT_EQ(exportPresetFromString("AnyEditor"), std::nullopt);
}

} // namespace

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What an export wrote before it streamed: the whole converted range held at once, then faded,
// levelled and written in one go.
ExportResult exportWhole(const ExportRequest& request, const QString& destination)
{
    AudioFile file(request.source);
    const double rate = file.sampleRate();
    const qint64 first = FrameTime::within(request.start, rate, file.length());
    const qint64 last = FrameTime::within(request.end, rate, file.length());
    const AudioFormat target{48000, std::min(file.channelCount(), 2)};
    AudioBuffer range = AudioBuffer::unset(target, qint64(48000.0 / rate * double(last - first)) + 2048);
    file.readConverted(first, last - first, target, range);
    AudioExporter::process(range, request.preset, request.fadeIn, request.fadeOut);
    const auto writer = request.preset == ExportPreset::shortForm
        ? AudioFileWriter::m4a(destination, target, file.channelCount() == 1 ? 128000 : 256000)
        : AudioFileWriter::wav(destination, target, WavEncoding::int24);
    writer->write(range);
    writer->finish();
    return {range.frameLength(), 48000, target.channels};
}

using Export = std::function<ExportResult(const ExportRequest&, const QString&)>;

Export along(AudioExporter::ExportRoute route)
{
    return [route](const ExportRequest& request, const QString& destination) {
        return AudioExporter::exportAudio(request, destination, route);
    };
}

// Exports every preset over several ranges and fades of six fixtures along the route and compares
// each file byte for byte with what `expected` writes for the same request.
void expectSameBytes(AudioExporter::ExportRoute route, const Export& expected)
{
    QTemporaryDir dir;
    std::vector<float> loudEnds = sine(300, 44100 * 5, 44100, 0.2f);
    std::fill(loudEnds.begin(), loudEnds.begin() + 4410, 0.95f);
    std::fill(loudEnds.end() - 13230, loudEnds.end(), -0.9f);
    QStringList sources{
        writeWav(dir.path(), QStringLiteral("mix-44100-2-f32.wav"), 44100,
                 {sine(441, 44100 * 4, 44100, 0.4f), noise(44100 * 4, 0.3f, 3)}, Encoding::f32),
        tone(dir.path(), 48000, 6, 48000 * 3, Encoding::s24, 300, 0.2f),
        tone(dir.path(), 22050, 1, 22050 * 4 + 5),
        writeWav(dir.path(), QStringLiteral("loud-ends-44100-1-s16.wav"), 44100, {loudEnds}, Encoding::s16),
    };
    if (haveFfmpeg()) {
        sources << encode(sources[0], QStringLiteral("mp3")) << encode(sources[0], QStringLiteral("m4a"));
        ASSERT_FALSE(sources.contains(QString()));
    }
    // The last fades span several blocks, and its fade-in is cut to half the range.
    const struct {
        double start, end, fadeIn, fadeOut;
    } ranges[] = {{0, 1e9, 0, 0}, {0.37, 2.91, 0.5, 0.8}, {0, 1e9, 0.6, 0.6}, {0.2, 1e9, 9, 1.7}};
    for (const QString& source : sources) {
        for (const ExportPreset preset : allExportPresets()) {
            for (const auto& r : ranges) {
                SCOPED_TRACE((QFileInfo(source).fileName() + QLatin1Char(' ') + toString(preset)
                              + QStringLiteral(" from %1 fades %2 %3").arg(r.start).arg(r.fadeIn).arg(r.fadeOut))
                                 .toStdString());
                const QString extension = preset == ExportPreset::shortForm ? ".m4a" : ".wav";
                const QString routed = dir.filePath("routed" + extension);
                const QString reference = dir.filePath("reference" + extension);
                const ExportRequest request{source, r.start, r.end, preset, r.fadeIn, r.fadeOut};
                EXPECT_EQ(AudioExporter::exportAudio(request, routed, route), expected(request, reference));
                const QByteArray a = bytesOf(routed);
                ASSERT_FALSE(a.isEmpty());
                EXPECT_TRUE(a == bytesOf(reference));
            }
        }
    }
    // The spill file leaves nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("spill")), QStringList());
}

// Catches a block-wise export whose file differs by a single byte from the whole-range export: a
// resampler restarted per block, a source read again that decodes differently the second time (AAC
// after a seek back), fades placed per block or before the range's length is known, a level read
// from one block or before the fades, frames lost or doubled at block edges or among the blocks
// held for the fades. The loud ends sit inside the fades, so the level depends on the faded peak.
TEST(AudioExporter, StreamedFileIsByteForByteTheWholeRangeExport)
{
    expectSameBytes(AudioExporter::ExportRoute::twoPasses, exportWhole);
}

// Catches the same faults in the export through a spill file (the route of fades too long to hold).
TEST(AudioExporter, SpilledFileIsByteForByteTheWholeRangeExport)
{
    expectSameBytes(AudioExporter::ExportRoute::spill, exportWhole);
}

// Catches a range held in memory (the route of a part or a short sound, and of every range of the
// other tests here) written otherwise than the streamed export of long ranges writes it.
TEST(AudioExporter, HeldFileIsByteForByteTheStreamedFile)
{
    expectSameBytes(AudioExporter::ExportRoute::held, along(AudioExporter::ExportRoute::twoPasses));
}

// How often the file at path is opened while fn runs, as the kernel tells a watcher of it. Reads
// and closes are watched too: the kernel merges an event into the same one queued just before it.
int opensDuring(const QString& path, const std::function<void()>& fn)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS | IN_CLOSE) < 0) {
        ADD_FAILURE() << "no watch on " << path.toStdString() << ": " << std::strerror(errno);
        return -1;
    }
    fn();
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(fd, events, sizeof events)) > 0;) {
        for (const char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return opens;
}

// Catches a part decoded twice, once to measure its peak and once to write it (for a part of a
// long compressed file, two seeks and two decodes): a faded, levelled export of a part opens its
// source no more often than one read of the part does.
TEST(AudioExporter, APartIsDecodedOnce)
{
    QTemporaryDir dir;
    QStringList sources{tone(dir.path(), 44100, 2, 44100 * 6, Encoding::s16, 300, 0.3f)};
    if (haveFfmpeg()) {
        sources << encode(sources[0], QStringLiteral("mp3"));
        ASSERT_FALSE(sources.contains(QString()));
    }
    for (const QString& source : sources) {
        const auto readPart = [&source] {
            AudioFile file(source);
            const qint64 length = file.length();
            AudioBuffer part;
            file.readConverted(length / 4, length / 2, {48000, 2}, part);
        };
        readPart(); // a length the file has to be decoded for is counted once and remembered
        const int plain = opensDuring(source, readPart);
        ASSERT_GT(plain, 0);
        for (const ExportPreset preset : allExportPresets()) {
            SCOPED_TRACE((QFileInfo(source).fileName() + QLatin1Char(' ') + toString(preset)).toStdString());
            const QString out = dir.filePath(preset == ExportPreset::shortForm ? "part.m4a" : "part.wav");
            EXPECT_EQ(opensDuring(source, [&] { AudioExporter::exportAudio({source, 1.5, 4.5, preset, 0.5, 0.5}, out); }),
                      plain);
        }
    }
}

} // namespace
