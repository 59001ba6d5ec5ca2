#include "Audio/AudioAnalyzer.h"
#include "Audio/AudioExporter.h"
#include "Audio/WaveformPeaks.h"
#include "Platform/AudioFile.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace AudioFixtures;

namespace {

// Cuts the file right after its header: everything before the first sample stays, the header
// still promises every frame.
bool cutAfterHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    f.close();
    qsizetype dataStart = -1;
    if (bytes.startsWith("RIFF"))
        dataStart = bytes.indexOf("data") + 8;
    else if (bytes.startsWith("FORM"))
        dataStart = bytes.indexOf("SSND") + 16; // chunk id and size, then offset and block size
    return dataStart > 16 && QFile::resize(path, dataStart);
}

// Catches a file cut right after its header answered differently by each reader: its length
// promised by the header, an analysis that finds no audio, 600 zero peaks, an export that writes
// an empty file and reports success. Its length is what it decodes to, everywhere.
TEST(DamagedFiles, CutRightAfterTheHeader)
{
    QTemporaryDir dir;
    QStringList files{tone(dir.path(), 48000, 2, 48000)};
    if (haveFfmpeg()) {
        const QString aiff = encode(tone(dir.path(), 44100, 1, 48000), QStringLiteral("aiff"));
        ASSERT_FALSE(aiff.isEmpty());
        files << aiff;
    }
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(cutAfterHeader(path));
        AudioFile file(path);
        EXPECT_EQ(file.length(), 0);
        EXPECT_EQ(file.readRange(0, 48000).frameLength(), 0);
        EXPECT_EQ(file.length(), 0);
        EXPECT_THROW(AudioAnalyzer::analyze(path), AudioAnalyzer::AnalysisError);
        EXPECT_TRUE(WaveformPeaks::compute(path, 600).isEmpty());
        for (const ExportPreset preset : allExportPresets()) {
            const QString out = dir.filePath(preset == ExportPreset::shortForm ? "cut.m4a" : "cut.wav");
            try {
                AudioExporter::exportAudio({path, 0, 1, preset, 0, 0}, out);
                ADD_FAILURE() << "exported " << toString(preset).toStdString();
            } catch (const AudioExporter::ExportError& error) {
                EXPECT_EQ(error.kind(), AudioExporter::ExportError::Kind::emptyRange);
            }
            EXPECT_FALSE(QFile::exists(out));
        }
    }
}

// Writes a small WAV file and then states another rate and channel count in its header.
QString withHeader(const QString& folder, const QString& name, int frames, int channels, quint32 rate,
                   quint16 statedChannels)
{
    const QString path = writeWav(folder, name, 48000, Channels(size_t(channels), std::vector<float>(size_t(frames), 0.25f)),
                                  Encoding::s16);
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return {};
    f.seek(22); // the format chunk's channel count, then its sample rate
    f.write(reinterpret_cast<const char*>(&statedChannels), 2);
    f.write(reinterpret_cast<const char*>(&rate), 4);
    return path;
}

// Catches headers no audio file has taken at their word: an 844-byte file claiming 1.6 GHz made an
// export allocate 1.3 GB, a 2 KB one claiming 512 channels at 2 GHz cost the analysis 629 MB. Such
// files are refused as a format Vantorell cannot read, by every reader.
TEST(DamagedFiles, AbsurdRatesAndChannelCounts)
{
    QTemporaryDir dir;
    const QString fast = withHeader(dir.path(), "fast.wav", 400, 1, 1'600'000'000, 1);
    const QString wide = withHeader(dir.path(), "wide.wav", 2, 512, 2'000'000'000, 512);
    const QString wideOnly = withHeader(dir.path(), "wide-only.wav", 2, 65, 48000, 65);
    ASSERT_EQ(QFileInfo(fast).size(), 844);
    ASSERT_LT(QFileInfo(wide).size(), 2100);
    for (const QString& path : {fast, wide, wideOnly}) {
        SCOPED_TRACE(path.toStdString());
        try {
            AudioFile file(path);
            ADD_FAILURE() << "opened";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.kind(), AudioFileError::Kind::cannotOpen);
            EXPECT_EQ(error.sentence(), QStringLiteral("This is not a format Vantorell can read."));
        }
        EXPECT_THROW(AudioAnalyzer::analyze(path), AudioFileError);
        EXPECT_THROW(AudioExporter::exportAudio({path, 0, 1, ExportPreset::anyEditor, 0, 0}, dir.filePath("x.wav")),
                     AudioFileError);
        EXPECT_TRUE(WaveformPeaks::compute(path, 600).isEmpty());
    }
    // The largest rate and channel count still read.
    const QString edge = withHeader(dir.path(), "edge.wav", 10, 64, 768000, 64);
    AudioFile file(edge);
    EXPECT_EQ(file.processingFormat(), (AudioFormat{768000, 64}));
    EXPECT_EQ(file.length(), 10);
}

} // namespace
