#pragma once

#include "Platform/AudioBuffer.h"
#include "Platform/UserFacingError.h"

#include <QList>
#include <QString>

#include <optional>

// How a delivered file is encoded and levelled. All write 48 000 Hz, one channel for mono sources
// and two otherwise.
enum class ExportPreset {
    anyEditor, // WAV, 24-bit PCM, peaks brought to -1 dBFS
    shortForm, // AAC in M4A (128 kbit/s mono, 256 kbit/s otherwise), peaks brought to -1 dBFS
    studio,    // WAV, 24-bit PCM, the source's level
};

QString toString(ExportPreset preset);
std::optional<ExportPreset> exportPresetFromString(const QString& raw);
// Every preset, in their defined order.
const QList<ExportPreset>& allExportPresets();

// A time range of a sound file to deliver.
struct ExportRequest {
    QString source;      // path of the sound file
    double start = 0;    // seconds; below 0 counts as 0
    double end = 0;      // seconds; beyond the file counts as its end
    ExportPreset preset = ExportPreset::anyEditor;
    double fadeIn = 0;   // seconds of linear fade-in
    double fadeOut = 0;  // seconds of linear fade-out

    bool operator==(const ExportRequest&) const = default;
};

// What was written.
struct ExportResult {
    qint64 frames = 0;
    double sampleRate = 48000;
    int channels = 0;

    bool operator==(const ExportResult&) const = default;
};

namespace AudioExporter {

class ExportError : public UserFacingErrorBase<ExportError> {
public:
    enum class Kind { conversionFailed, emptyRange, bufferFailed };

    static ExportError conversionFailed(QString detail) { return ExportError(Kind::conversionFailed, std::move(detail)); }
    static ExportError emptyRange() { return ExportError(Kind::emptyRange, {}); }
    static ExportError bufferFailed() { return ExportError(Kind::bufferFailed, {}); }

    Kind kind() const { return kind_; }
    // The text conversionFailed carries.
    QString detail() const { return detail_; }
    QString sentence() const override;

private:
    ExportError(Kind k, QString detail)
        : kind_(k)
        , detail_(std::move(detail))
    {
    }

    Kind kind_;
    QString detail_;
};

// Writes the request's range to `destination` (named "….m4a" for shortForm, "….wav" otherwise):
// read, converted to 48 000 Hz (at most two channels), faded, levelled by the preset and encoded.
// (Named exportAudio because `export` is a reserved word.) An existing file at the destination is
// replaced only once the new file is complete; a failure leaves it as it was and no partial file.
// Throws ExportError, or the media layer's AudioFileError for opening, reading and writing.
ExportResult exportAudio(const ExportRequest& request, const QString& destination);

// Where an export keeps the range while its length and peak are found: converted once and held in
// memory (`held`), converted twice from the source (once to measure, once to write), or once into
// a spill file beside the destination that is read back. `automatic` holds a range of up to about
// eight million converted samples (a part, a short sound: 87 s of stereo), converts a longer one
// twice, and spills it when its fades are too long to hold in memory. All give the same bytes.
enum class ExportRoute { automatic, held, twoPasses, spill };
ExportResult exportAudio(const ExportRequest& request, const QString& destination, ExportRoute route);

// The buffer in the target format; a buffer already in it comes back as it is, without a copy.
// Throws ExportError (conversionFailed, bufferFailed).
AudioBuffer convert(AudioBuffer buffer, const AudioFormat& from, const AudioFormat& to);

// Fades (each at most half the sound) and then, unless the preset is studio, a gain that brings
// the peak to -1 dBFS (0.8912509), at most 16 times, none for near silence. In place.
void process(AudioBuffer& buffer, ExportPreset preset, double fadeIn, double fadeOut);

} // namespace AudioExporter
