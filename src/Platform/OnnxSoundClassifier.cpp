/*
 * Turns a window of audio into a score per named sound class. Loading reads the labels first and
 * then the network, and yields an object only when both succeeded. Classification averages the
 * channels, computes log-mel features, runs the network and pairs score i with label i, so label
 * order must match the model's output order. The network is the state that calls share, and a
 * mutex guards its use.
 */
#include "Platform/OnnxSoundClassifier.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>

// Defined here so that the header needs no OpenCV include.
struct OnnxSoundClassifier::Model {
    cv::dnn::Net net;
};

namespace {

// One CSV line split into fields; double quotes group and "" is a quote.
QStringList csvFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // Inside quotes, a doubled quote adds one quote and the second is skipped: "a
                // ""b""" becomes a "b".
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // The last field has no comma after it, so it is added here; even an empty line gives one
    // empty field.
    fields << field;
    return fields;
}

// AudioSet names whose platform identifiers differ from their spelled-out form.
const QHash<QString, QString>& aliases()
{
    // Keys are compared after trimming and lower-casing, so a new entry must be written in lower
    // case.
    static const QHash<QString, QString> table = {
        {QStringLiteral("choir"), QStringLiteral("choir_singing")},
        {QStringLiteral("hubbub, speech noise, speech babble"), QStringLiteral("babble")},
        {QStringLiteral("computer keyboard"), QStringLiteral("typing_computer_keyboard")},
        {QStringLiteral("splash, splatter"), QStringLiteral("liquid_splashing")},
        {QStringLiteral("shatter"), QStringLiteral("glass_breaking")},
    };
    return table;
}

} // namespace

OnnxSoundClassifier::OnnxSoundClassifier(std::unique_ptr<Model> model, QStringList labels)
    : model_(std::move(model))
    , labels_(std::move(labels))
{
}

// Defaulted here because deleting the unique_ptr's Model needs the complete type.
OnnxSoundClassifier::~OnnxSoundClassifier() = default;

QString OnnxSoundClassifier::labelIdentifier(const QString& displayName)
{
    const QString key = displayName.trimmed().toLower();
    if (const auto it = aliases().constFind(key); it != aliases().constEnd())
        return *it;
    QString id;
    bool gap = false;
    for (const QChar ch : key) {
        // Combining marks are kept, so a letter stored apart from its accent does not split the
        // word.
        if (ch.isLetterOrNumber() || ch.category() == QChar::Mark_NonSpacing) {
            // The underscore waits for the next kept character, so a closing parenthesis at the
            // end leaves none, and an empty id never gets a leading one.
            if (gap && !id.isEmpty())
                id += QLatin1Char('_');
            gap = false;
            id += ch;
        } else {
            gap = true;
        }
    }
    return id;
}

QStringList OnnxSoundClassifier::readLabels(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList labels;
    int column = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == 0) {
            const QStringList header = csvFields(line);
            // Without a display_name column the first line is itself a label, and column stays -1
            // for the whole file.
            column = int(header.indexOf(QStringLiteral("display_name")));
            if (column >= 0)
                continue;
        }
        // A final newline leaves an empty last line, which must not count as a class.
        if (line.trimmed().isEmpty())
            continue;
        QString name = line;
        if (column >= 0) {
            const QStringList fields = csvFields(line);
            // A row too short for the column still adds an empty label, so the labels after it
            // keep their index.
            name = column < fields.size() ? fields[column] : QString();
        }
        labels << labelIdentifier(name);
    }
    return labels;
}

std::shared_ptr<OnnxSoundClassifier> OnnxSoundClassifier::load(const QString& modelPath, const QString& labelsPath,
                                                               QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::shared_ptr<OnnxSoundClassifier>();
    };
    const QFileInfo info(modelPath);
    if (!info.isFile() || !info.isReadable())
        return fail(QStringLiteral("the model file %1 cannot be read").arg(modelPath));
    QStringList labels = readLabels(labelsPath);
    if (labels.isEmpty())
        return fail(QStringLiteral("the labels file %1 names no class").arg(labelsPath));

    auto model = std::make_unique<Model>();
    try {
        // OpenCV reports a bad model by throwing; the catch turns that into the null result
        // callers get for other failures.
        model->net = cv::dnn::readNetFromONNX(QFile::encodeName(info.absoluteFilePath()).toStdString());
    } catch (const cv::Exception& e) {
        return fail(QStringLiteral("the model does not load: %1").arg(QString::fromStdString(e.msg)));
    }
    if (model->net.empty())
        return fail(QStringLiteral("the model is empty"));
    model->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    model->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<OnnxSoundClassifier>(new OnnxSoundClassifier(std::move(model), std::move(labels)));
}

QList<SoundClassification> OnnxSoundClassifier::classify(const AudioBuffer& window)
{
    const qint64 n = window.frameLength();
    const int channels = window.channelCount();
    std::vector<float> mono(size_t(std::max<qint64>(n, 0)), 0.0f);
    // Each channel adds its share: stereo samples 0.5 and 0.3 give 0.25 + 0.15 = 0.4.
    for (int c = 0; c < channels; ++c)
        for (qint64 i = 0; i < n; ++i)
            mono[size_t(i)] += window.channel(c)[i] / float(channels);

    const LogMel::Settings settings = frontEnd();
    std::vector<float> features = LogMel::compute(mono.data(), n, window.sampleRate(), settings);
    const int shape[] = {1, 1, settings.frames, settings.melBands};
    // This Mat only wraps the memory of features, which must stay alive and unresized until the
    // forward pass is done.
    const cv::Mat blob(4, shape, CV_32F, features.data());

    cv::Mat scores;
    {
        // Setting the input and running must be one step, or two threads could get each other's
        // scores. The clone is taken under the lock because the net may reuse its output memory on
        // the next run.
        std::lock_guard guard(lock_);
        model_->net.setInput(blob);
        scores = model_->net.forward().clone();
    }
    if (scores.depth() != CV_32F)
        scores.convertTo(scores, CV_32F);
    // The shorter list decides: 10 scores with 8 labels give 8 results.
    const size_t count = std::min<size_t>(scores.total(), size_t(labels_.size()));
    const float* data = scores.ptr<float>();
    QList<SoundClassification> result;
    result.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        const double value = double(data[i]);
        // Clamping would let NaN through, so non-finite scores become 0 first; 1.2 becomes 1.
        result.append({labels_[qsizetype(i)], std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0});
    }
    return result;
}
