#pragma once

#include "Platform/LogMel.h"
#include "Platform/SoundClassifierEngine.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// An audio-tagging model in ONNX form, run by OpenCV DNN.
//
// The model takes one window as a log-mel spectrogram, a float tensor of shape
// (1, 1, frames, melBands) = (1, 1, 100, 64) from LogMel::compute with its default settings over
// the mono mix of the window, and gives one score per class (shape (1, classes)), each from 0 to 1
// (an AudioSet-style model ending in a sigmoid; scores outside 0..1 are clamped).
//
// The labels file names the classes in output order, either as an AudioSet class list (CSV with a
// header naming a "display_name" column, e.g. `0,/m/09x0r,"Speech"`) or as one name per line. Names
// become the label identifiers the naming tables use (labelIdentifier).
class OnnxSoundClassifier final : public SoundClassifierEngine {
public:
    ~OnnxSoundClassifier() override;

    // Loads the model and its labels; nothing when either cannot be read, the model does not load,
    // or the labels file names no class. The reason goes to *error when given.
    static std::shared_ptr<OnnxSoundClassifier> load(const QString& modelPath, const QString& labelsPath,
                                                     QString* error = nullptr);

    // The label identifiers of a labels file, in class order; empty when it cannot be read.
    static QStringList readLabels(const QString& path);
    // A display name as a label identifier: a few AudioSet names map to the platform's identifiers
    // ("Choir" -> "choir_singing"); otherwise lower case, every run of characters that are not
    // letters or digits becomes one underscore, none at either end
    // ("Whoosh, swoosh, swish" -> "whoosh_swoosh_swish", "Wind noise (microphone)" ->
    // "wind_noise_microphone").
    static QString labelIdentifier(const QString& displayName);

    QList<SoundClassification> classify(const AudioBuffer& window) override;
    QString backendName() const override { return QStringLiteral("onnx"); }

    const QStringList& labels() const { return labels_; }
    static LogMel::Settings frontEnd() { return {}; }

private:
    struct Model;
    OnnxSoundClassifier(std::unique_ptr<Model> model, QStringList labels);

    std::unique_ptr<Model> model_;
    QStringList labels_;
    std::mutex lock_;
};
