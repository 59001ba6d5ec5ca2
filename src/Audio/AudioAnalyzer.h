#pragma once

#include "Platform/UserFacingError.h"

#include <QList>
#include <QString>
#include <QStringList>

// The loudness envelope of a sound file: RMS and peak of the one-channel fold-down in hops of
// about 10 ms, with descriptor tags.
struct AudioAnalysis {
    double duration = 0;   // the file's length in frames / its sample rate
    double sampleRate = 0; // of the file's processing format
    double hopSeconds = 0; // hop length in frames / sample rate
    QList<float> rms;      // per hop, linear (0 .. 1 at full scale)
    QList<float> peak;     // per hop, largest absolute sample, linear
    QStringList descriptors;

    // `bins` values from 0 to 1 made from `peak` (square-rooted so quiet passages show); empty
    // when there are no peaks or no bins.
    QList<float> thumbnail(int bins) const;

    bool operator==(const AudioAnalysis&) const = default;
};

namespace AudioAnalyzer {

class AnalysisError : public UserFacingErrorBase<AnalysisError> {
public:
    enum class Kind { empty };

    explicit AnalysisError(Kind k = Kind::empty)
        : kind_(k)
    {
    }
    Kind kind() const { return kind_; }
    QString sentence() const override;

private:
    Kind kind_;
};

// Reads the whole file once. Throws AnalysisError::empty for a file without frames, or the media
// layer's AudioFileError when the file cannot be opened or read. Synchronous; run it in the
// background.
AudioAnalysis analyze(const QString& path);

// The descriptor tags for an RMS envelope, the zero crossings of the whole file and its duration:
// length ("short", "hit" / "medium" / "long", "ambient"), attack ("punchy" / "swell", "rise") and
// brightness ("bright" / "deep", "low"), in that order. Used by analyze().
QStringList describe(const QList<float>& rms, qint64 crossings, double duration);

} // namespace AudioAnalyzer
