#pragma once

#include "Platform/SoundClassifierEngine.h"

// The built-in classifier used when no model is configured. From the level envelope, the onset and
// the spread of energy over frequency it recognises only a few broad kinds of sound:
// "silence", a punchy low hit ("thump_thud") and a noisy swell ("whoosh_swoosh_swish"). Its
// confidence never exceeds maxConfidence, so it never triggers an automatic rename on its own.
class HeuristicSoundClassifier final : public SoundClassifierEngine {
public:
    static constexpr double maxConfidence = 0.5;

    // Measures of one window, public so they can be checked on their own.
    struct Features {
        double rmsDb = -160;        // RMS level of the mono mix, dBFS
        double peakDb = -160;       // peak of the 10 ms level envelope, dBFS
        double onsetRiseDb = 0;     // largest rise of the envelope within 20 ms
        double riseSeconds = 0;     // from the start of the sound (-40 dB below peak) to its peak
        double decayDb = 0;         // how far the envelope falls in the 250 ms after its peak
        double lowShare = 0;        // share of energy below 250 Hz
        double highShare = 0;       // share of energy above 2 kHz
        double flatness = 0;        // spectral flatness (0 tonal .. 1 noise-like), over the loud part
    };

    static Features measure(const AudioBuffer& window);
    static QList<SoundClassification> judge(const Features& features);

    QList<SoundClassification> classify(const AudioBuffer& window) override;
    QString backendName() const override { return QStringLiteral("heuristic"); }
};
