#include "AI/SoundClassifier.h"

#include "Platform/AudioFile.h"
#include "Platform/FrameTime.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// How much of the file one read brings in while classifying.
constexpr qint64 readSeconds = 4;

} // namespace

namespace SoundClassifier {

const QSet<QString>& voiceAndMusic()
{
    static const QSet<QString> labels = {
        QStringLiteral("speech"),   QStringLiteral("babble"),  QStringLiteral("chatter"),
        QStringLiteral("singing"),  QStringLiteral("music"),   QStringLiteral("rapping"),
        QStringLiteral("humming"),  QStringLiteral("whispering"), QStringLiteral("choir_singing"),
        QStringLiteral("orchestra"),
    };
    return labels;
}

QList<HeardLabel> classify(const QString& path, double start, double end, int top)
{
    return classify(path, start, end, top, SoundClassifierEngine::current());
}

QList<HeardLabel> classify(const QString& path, double start, double end, int top,
                           std::shared_ptr<SoundClassifierEngine> engine)
{
    AudioFile file(path);
    const AudioFormat format = file.processingFormat();
    const double rate = format.sampleRate;

    const qint64 length = file.length();
    const qint64 first = FrameTime::within(start, rate, length);
    const qint64 count = FrameTime::within(end, rate, length) - first;
    if (count <= 0)
        return {};

    // Read and classified a few seconds at a time: the analyser keeps only what its next window
    // needs, so a stretch of an hour is never held whole (it was twice: the read and the
    // analyser's copy, beside the player's own while a sound opens).
    file.setFramePosition(first);
    AudioBuffer buffer;
    try {
        buffer = AudioBuffer(format, std::min<qint64>(count, std::max<qint64>(1, qint64(rate) * readSeconds)));
    } catch (const std::bad_alloc&) {
        return {};
    }

    QHash<QString, double> best;
    SoundStreamAnalyzer analyzer(format, std::move(engine), 1.0);
    analyzer.setObserver([&best](const QList<SoundClassification>& labels, qint64) {
        for (const auto& label : labels) {
            double& value = best[label.identifier];
            value = std::max(value, label.confidence);
        }
    });
    for (qint64 done = 0; done < count;) {
        const qint64 n = file.read(buffer, count - done);
        if (n <= 0)
            break;
        analyzer.analyze(buffer, done);
        done += n;
    }

    // A stretch shorter than one window is completed with silence up to one second.
    const qint64 second = qint64(std::trunc(rate));
    if (count < second) {
        try {
            AudioBuffer silence(format, second - count);
            silence.setFrameLength(second - count);
            for (int c = 0; c < silence.channelCount(); ++c)
                std::fill(silence.channel(c), silence.channel(c) + silence.frameLength(), 0.0f);
            analyzer.analyze(silence, count);
        } catch (const std::bad_alloc&) {
        }
    }
    analyzer.complete();

    QList<HeardLabel> kept;
    for (auto it = best.constBegin(); it != best.constEnd(); ++it)
        if (it.key() != QLatin1String("silence") && it.value() > 0.05)
            kept.append({it.key(), it.value()});
    std::sort(kept.begin(), kept.end(), [](const HeardLabel& a, const HeardLabel& b) {
        return a.confidence != b.confidence ? a.confidence > b.confidence : a.name < b.name;
    });
    if (kept.size() > std::max(top, 0))
        kept.resize(std::max(top, 0));
    return kept;
}

} // namespace SoundClassifier
