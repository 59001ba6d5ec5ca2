/*
 * Checks the way from raw samples to sound labels: how the stream analyzer cuts windows, what the
 * log-mel front end yields, what the heuristic and ONNX classifiers answer, and which of the two
 * the settings select. The analyzer tests feed a ramp, whose sample values tell frame positions,
 * to a fake engine that keeps what it receives and can be told to throw. The classifier tests use
 * synthesised signals instead, and the ONNX ones also need the small model and label file from the
 * fixtures folder. Analyzer tests call complete() after the last chunk, because the tail is
 * settled there.
 */
#include "Platform/HeuristicSoundClassifier.h"
#include "Platform/LogMel.h"
#include "Platform/OnnxSoundClassifier.h"
#include "Platform/SoundClassifierEngine.h"
#include "Platform/UserDefaults.h"

#include "support/AudioFixtures.h"
#include "support/TestPaths.h"
#include "support/CaseNames.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Records the first sample of every window it is given (the stream carries a ramp, so that is the
// window's start) and the window's length.
class RecordingEngine : public SoundClassifierEngine {
public:
    QList<SoundClassification> classify(const AudioBuffer& window) override
    {
        // Recording comes before the throw below, so a call that fails is still counted in starts.
        starts.append(window.channel(0)[0]);
        lengths.append(window.frameLength());
        windows.append(window);
        // With throwAt = 1 the first call sees size 1 and returns, and the second sees size 2 and
        // throws; a negative value turns throwing off.
        if (throwAt >= 0 && starts.size() > throwAt)
            throw std::runtime_error("engine broke");
        // One fixed label is enough, since the analyzer tests look at how many labels arrive and
        // not at which.
        return {{QStringLiteral("x"), 0.5}};
    }
    QString backendName() const override { return QStringLiteral("recording"); }

    QList<float> starts;
    QList<qint64> lengths;
    QList<AudioBuffer> windows;
    int throwAt = -1;
};

// Sample i holds first + i, so consecutive chunks join into one unbroken count. A float holds
// whole numbers exactly up to 2^24, far above the positions used here, which is why the tests can
// compare with ==.
AudioBuffer ramp(qint64 first, qint64 count, double rate = 100)
{
    AudioBuffer buffer(1, rate, count);
    buffer.setFrameLength(count);
    for (qint64 i = 0; i < count; ++i)
        buffer.channel(0)[i] = float(first + i);
    return buffer;
}

// Wraps one channel of samples for classify(). The frame length is set before the copy, and the
// copy fills exactly samples.size() frames.
AudioBuffer mono(const std::vector<float>& samples, double rate)
{
    AudioBuffer buffer(1, rate, qint64(samples.size()));
    buffer.setFrameLength(qint64(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.channel(0));
    return buffer;
}

// The committed fixtures (made by tests/fixtures/make_classifier_model.py).
QString fixture(const QString& name)
{
    // sourceDir() gives the root above tests, so "/tests" is added to it; when it is empty, the
    // path compiled in as QT_TESTCASE_SOURCEDIR is used as the tests folder itself.
    const QString source = TestPaths::sourceDir();
    const QString tests = source.isEmpty() ? QStringLiteral(QT_TESTCASE_SOURCEDIR) : source + QStringLiteral("/tests");
    return tests + QStringLiteral("/fixtures/") + name;
}

// A stream of total frames, fed chunk frames at a time, and the window starts expected from it.
// The starts are floats so that they compare directly with the samples the engine recorded.
struct WindowCase {
    qint64 total;
    qint64 chunk;
    QList<float> starts;
};

class AnalyzerWindows : public testing::TestWithParam<WindowCase> {};

// Catches windows cut at the wrong place, frames lost between fed chunks, and a tail that no window
// covers (or a stream shorter than a window that is never classified).
TEST_P(AnalyzerWindows, CutsOverlappingWindowsAndCoversTheTail)
{
    const WindowCase c = GetParam();
    // Shared ownership lets the test read the recordings while the analyzer holds the same engine.
    auto engine = std::make_shared<RecordingEngine>();
    SoundStreamAnalyzer analyzer({100, 1}, engine);
    QList<qint64> reported;
    analyzer.setObserver([&](const QList<SoundClassification>& labels, qint64 start) {
        EXPECT_EQ(labels.size(), 1);
        reported.append(start);
    });
    // The last chunk is cut to what remains: for total 250 and chunk 70 the feeds start at 0, 70,
    // 140 and 210, and the last one has 40 frames.
    for (qint64 at = 0; at < c.total; at += c.chunk)
        analyzer.analyze(ramp(at, std::min(c.chunk, c.total - at)), at);
    analyzer.complete();
    analyzer.complete(); // a second completion adds nothing

    EXPECT_EQ(engine->starts, c.starts);
    for (qsizetype w = 0; w < engine->windows.size(); ++w) {
        const AudioBuffer& window = engine->windows[w];
        ASSERT_EQ(window.frameLength(), 100);
        for (qint64 i = 0; i < 100; ++i) {
            // Frame i of a window must carry stream position start + i, and positions past the end
            // must be zero: with total 60, frames 60 to 99 of the single window are padding.
            const qint64 at = qint64(c.starts[w]) + i;
            ASSERT_EQ(window.channel(0)[i], at < c.total ? float(at) : 0.0f) << "window " << w << " frame " << i;
        }
    }
    // The observer must be told the same starts that the samples show, in the same order.
    QList<qint64> expected;
    for (float s : c.starts)
        expected.append(qint64(s));
    EXPECT_EQ(reported, expected);
}

// Windows are 100 frames long and start 50 apart. At total 250 the window from 150 ends exactly at
// the end, so no extra one follows. At total 260 ten frames remain, and a last window is moved
// back to 260 - 100 = 160 to cover them. The same 260 frames go in as pieces of 33 and as one
// piece, so chunk size must not change the cuts.
INSTANTIATE_TEST_SUITE_P(Streams, AnalyzerWindows,
                         testing::Values(WindowCase{250, 70, {0, 50, 100, 150}},
                                         WindowCase{260, 33, {0, 50, 100, 150, 160}},
                                         WindowCase{260, 260, {0, 50, 100, 150, 160}},
                                         WindowCase{100, 7, {0}},
                                         WindowCase{60, 60, {0}}),
    CaseNames::from([](const WindowCase& c) { return QString::asprintf("total %lld chunk %lld", qlonglong(c.total), qlonglong(c.chunk)); }));

// Catches a gap in the stream that shifts later audio instead of being heard as silence.
TEST(SoundStreamAnalyzer, GapBeforeAPositionIsSilence)
{
    auto engine = std::make_shared<RecordingEngine>();
    SoundStreamAnalyzer analyzer({100, 1}, engine);
    // The ramp starts at 1 so that no real sample can be mistaken for silence. It fills frames 0
    // to 39, and the next feed is placed at 80, which leaves 40 to 79 as the gap; its 20 frames
    // then end at 100, exactly one window.
    analyzer.analyze(ramp(1, 40), 0);
    analyzer.analyze(ramp(500, 20), 80);
    analyzer.complete();
    ASSERT_EQ(engine->windows.size(), 1);
    const float* w = engine->windows[0].channel(0);
    EXPECT_EQ(w[39], 40.0f);
    EXPECT_EQ(w[40], 0.0f);
    EXPECT_EQ(w[79], 0.0f);
    EXPECT_EQ(w[80], 500.0f);
    EXPECT_EQ(w[99], 519.0f);
}

// Catches an engine failure that escapes the analyzer, or windows reported after it.
TEST(SoundStreamAnalyzer, EngineFailureStopsQuietly)
{
    auto engine = std::make_shared<RecordingEngine>();
    engine->throwAt = 1;
    SoundStreamAnalyzer analyzer({100, 1}, engine);
    int reported = 0;
    analyzer.setObserver([&](const QList<SoundClassification>&, qint64) { ++reported; });
    // 400 frames would give seven windows, at 0 to 300 in steps of 50. The engine throws on the
    // second, so one report and two engine calls show that the analyzer gave up there, and
    // complete() must not start it again.
    EXPECT_NO_THROW(analyzer.analyze(ramp(0, 400), 0));
    EXPECT_NO_THROW(analyzer.complete());
    EXPECT_TRUE(analyzer.failed());
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(engine->starts.size(), 2);
}

// Catches a mel front end whose bands depend on the sample rate or put a tone in the wrong band.
TEST(LogMel, ToneLandsInItsBandAtAnyRate)
{
    const LogMel::Settings settings;
    const double melLow = LogMel::melFromHz(settings.fMin);
    const double melHigh = LogMel::melFromHz(settings.fMax);
    int expectedBand = 0;
    double nearest = 1e9;
    for (int b = 0; b < settings.melBands; ++b) {
        // Band centres are evenly spaced in mel, not in Hz. Dividing by melBands + 1 leaves both
        // fMin and fMax as outer edges, so band 0 is centred one step above fMin.
        const double centre = LogMel::hzFromMel(melLow + (melHigh - melLow) * (b + 1) / (settings.melBands + 1));
        if (std::abs(centre - 1000.0) < nearest) {
            nearest = std::abs(centre - 1000.0);
            expectedBand = b;
        }
    }
    std::vector<double> levels;
    for (int rate : {16000, 44100, 48000}) {
        const auto tone = AudioFixtures::sine(1000, rate, rate, 0.5f);
        const auto values = LogMel::compute(tone.data(), qint64(tone.size()), rate, settings);
        ASSERT_EQ(values.size(), size_t(settings.frames * settings.melBands));
        // Values are stored frame by frame with melBands entries each, so this points at frame 50,
        // away from the start of the tone.
        const float* frame = values.data() + 50 * settings.melBands;
        const int loudest = int(std::max_element(frame, frame + settings.melBands) - frame);
        // One band of slack allows for 1000 Hz falling between two centres.
        EXPECT_NEAR(loudest, expectedBand, 1) << rate;
        levels.push_back(frame[loudest]);
    }
    // Levels are natural logarithms, so 0.7 allows a factor of about two in energy between 16000
    // and 48000 Hz.
    EXPECT_NEAR(levels[0], levels[2], 0.7); // the same tone gives about the same level
    const auto quiet = std::vector<float>(16000, 0.0f);
    const auto silent = LogMel::compute(quiet.data(), 16000, 16000, settings);
    // Silence must come out as the logarithm of a 1e-10 floor, about -23.03, and not as minus
    // infinity.
    EXPECT_FLOAT_EQ(silent[0], float(std::log(1e-10)));
}

struct HeuristicCase {
    const char* name;
    std::vector<float> samples;
    QString expected; // empty: nothing recognised
};

// One second with a 60 Hz sine that starts at 0.2 s and fades at exp(-18t), to about a sixth after
// 0.1 s. The hit ends at 0.7 s, so the writes stay inside the buffer: at 48000 Hz they cover 9600
// to 33599.
std::vector<float> lowHit(int rate)
{
    std::vector<float> s(size_t(rate), 0.0f);
    for (int i = 0; i < rate / 2; ++i) {
        const double t = double(i) / rate;
        s[size_t(rate / 5 + i)] = float(0.8 * std::exp(-t * 18.0) * std::sin(2 * std::numbers::pi * 60.0 * t));
    }
    return s;
}

// A squared half sine shapes the noise: zero at the start, full level at half a second, then back
// towards zero. This slow rise and fall is what sets it apart from the steady noise case.
std::vector<float> noiseSwell(int rate)
{
    std::vector<float> s = AudioFixtures::noise(rate, 0.6f, 7);
    for (int i = 0; i < rate; ++i)
        s[size_t(i)] *= float(std::pow(std::sin(std::numbers::pi * double(i) / rate), 2.0));
    return s;
}

// Catches the built-in classifier naming the wrong kind of sound, claiming more than it may, or
// naming a steady tone at all.
TEST(HeuristicSoundClassifier, NamesOnlyBroadKindsAtLowConfidence)
{
    const int rate = 48000;
    const HeuristicCase cases[] = {
        {"silence", AudioFixtures::silence(rate), QStringLiteral("silence")},
        {"low hit", lowHit(rate), QStringLiteral("thump_thud")},
        {"noise swell", noiseSwell(rate), QStringLiteral("whoosh_swoosh_swish")},
        {"steady tone", AudioFixtures::sine(440, rate, rate, 0.5f), QString()},
        {"steady noise", AudioFixtures::noise(rate, 0.5f, 3), QString()},
    };
    HeuristicSoundClassifier engine;
    for (const auto& c : cases) {
        const auto labels = engine.classify(mono(c.samples, rate));
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(labels.isEmpty()) << c.name << ": " << labels.value(0).identifier.toStdString();
            continue;
        }
        ASSERT_EQ(labels.size(), 1) << c.name;
        EXPECT_EQ(labels[0].identifier, c.expected) << c.name;
        EXPECT_GT(labels[0].confidence, 0.05) << c.name;
        EXPECT_LE(labels[0].confidence, HeuristicSoundClassifier::maxConfidence) << c.name;
    }
}

// Catches AudioSet display names turned into identifiers the naming tables do not know.
TEST(OnnxSoundClassifier, LabelIdentifiers)
{
    // Most rows follow one pattern: lower case, with runs of other characters turned into a single
    // underscore and none left at the ends. Choir, Hubbub and Computer keyboard expect names that
    // this pattern would not give, and a name without letters gives an empty identifier.
    const std::pair<const char*, const char*> cases[] = {
        {"Whoosh, swoosh, swish", "whoosh_swoosh_swish"},
        {"Wind noise (microphone)", "wind_noise_microphone"},
        {"Tick-tock", "tick_tock"},
        {"  Speech ", "speech"},
        {"Choir", "choir_singing"},
        {"Hubbub, speech noise, speech babble", "babble"},
        {"Computer keyboard", "typing_computer_keyboard"},
        {"(...)", ""},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(OnnxSoundClassifier::labelIdentifier(QString::fromUtf8(name)), QString::fromUtf8(id)) << name;
}

// Catches a labels reader that takes the header or the wrong column, or breaks on quoted commas.
TEST(OnnxSoundClassifier, ReadsCsvAndPlainLabelFiles)
{
    EXPECT_EQ(OnnxSoundClassifier::readLabels(fixture(QStringLiteral("tiny-tagger-3class-labels.csv"))),
              (QStringList{"silence", "whoosh_swoosh_swish", "thump_thud"}));
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("labels.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // Covers CRLF and LF endings, a blank line that must not become a label, and a comma that must
    // stay within its label in a plain file.
    plain.write("Glass breaking\r\n\r\nSlap, smack\n");
    // Closing flushes the text to disk before readLabels opens the file by name.
    plain.close();
    EXPECT_EQ(OnnxSoundClassifier::readLabels(plain.fileName()), (QStringList{"glass_breaking", "slap_smack"}));
    EXPECT_TRUE(OnnxSoundClassifier::readLabels(dir.filePath(QStringLiteral("missing.csv"))).isEmpty());
}

// Catches a broken model path: the front end feeding the network the wrong layout, outputs mapped
// to the wrong labels, or scores outside 0..1.
TEST(OnnxSoundClassifier, RunsTheModelOnTheLogMelFrontEnd)
{
    QString error;
    const auto engine = OnnxSoundClassifier::load(fixture(QStringLiteral("tiny-tagger-3class.onnx")),
                                                  fixture(QStringLiteral("tiny-tagger-3class-labels.csv")), &error);
    ASSERT_TRUE(engine) << error.toStdString();
    EXPECT_EQ(engine->backendName(), QStringLiteral("onnx"));

    auto score = [](const QList<SoundClassification>& labels, const char* id) {
        for (const auto& l : labels)
            if (l.identifier == QLatin1String(id))
                return l.confidence;
        // -1 lies outside the score range, so an absent label fails the greater-than checks.
        return -1.0;
    };
    const auto low = engine->classify(mono(AudioFixtures::sine(60, 48000, 48000, 0.8f), 48000));
    ASSERT_EQ(low.size(), 3);
    EXPECT_GT(score(low, "thump_thud"), 0.9);
    EXPECT_LT(score(low, "whoosh_swoosh_swish"), 0.1);
    EXPECT_LT(score(low, "silence"), 0.1);

    // This input is at 16000 Hz and the others at 48000, so the model must answer correctly at
    // both rates.
    const auto hiss = engine->classify(mono(AudioFixtures::noise(16000, 0.5f, 1), 16000));
    EXPECT_GT(score(hiss, "whoosh_swoosh_swish"), 0.9);

    const auto quiet = engine->classify(mono(AudioFixtures::silence(48000), 48000));
    EXPECT_GT(score(quiet, "silence"), 0.9);
    for (const auto& l : quiet) {
        EXPECT_GE(l.confidence, 0.0);
        EXPECT_LE(l.confidence, 1.0);
    }
}

// Catches a missing or broken model that is used anyway (or crashes) instead of falling back to
// the built-in classifier.
TEST(SoundClassifierEngine, SettingsChooseTheBackend)
{
    // Declared first and so destroyed last, after the file and the settings that live in it.
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.onnx")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a model");
    junk.close();

    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    EXPECT_EQ(SoundClassifierEngine::fromSettings(defaults)->backendName(), QStringLiteral("heuristic"));

    defaults.setString(QStringLiteral("classifierModelPath"), junk.fileName());
    defaults.setString(QStringLiteral("classifierLabelsPath"), fixture(QStringLiteral("tiny-tagger-3class-labels.csv")));
    QString error;
    EXPECT_FALSE(OnnxSoundClassifier::load(junk.fileName(), fixture(QStringLiteral("tiny-tagger-3class-labels.csv")),
                                           &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(SoundClassifierEngine::fromSettings(defaults)->backendName(), QStringLiteral("heuristic"));

    // The labels path set above still holds, so model and labels are now both usable. The next
    // step keeps this model and breaks the labels path, which must be enough to bring back the
    // heuristic classifier.
    defaults.setString(QStringLiteral("classifierModelPath"), fixture(QStringLiteral("tiny-tagger-3class.onnx")));
    EXPECT_EQ(SoundClassifierEngine::fromSettings(defaults)->backendName(), QStringLiteral("onnx"));

    defaults.setString(QStringLiteral("classifierLabelsPath"), dir.filePath(QStringLiteral("none.csv")));
    EXPECT_EQ(SoundClassifierEngine::fromSettings(defaults)->backendName(), QStringLiteral("heuristic"));
}

} // namespace
