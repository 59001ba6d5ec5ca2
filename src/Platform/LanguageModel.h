#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;
class UserDefaults;

// The shape of a record a language model fills: named fields, each a string or a list of strings,
// each with the description the model sees. Every field is required.
struct GenerationSchema {
    enum class FieldType { string, stringList };
    struct Field {
        QString name;
        FieldType type = FieldType::string;
        QString description;

        bool operator==(const Field&) const = default;
    };

    QString name;
    QList<Field> fields;

    bool operator==(const GenerationSchema&) const = default;

    // The JSON Schema of the record (an object with exactly these required properties).
    QJsonObject jsonSchema() const;
    // The schema in words, appended to the instructions so that models without constrained
    // decoding know it too.
    QString describe() const;
    // Whether an object has every field with its type (extra members are ignored).
    bool accepts(const QJsonObject& object) const;
};

// The on-device language model: an availability check and guided generation of a record.
// Answers never fail loudly: anything short of a record that fits the schema is "no answer".
// Use from the main thread.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    // Whether the model can answer now. Cheap after the first call (the answer is cached briefly).
    virtual QCoro::Task<bool> isAvailable() = 0;
    // The record the model generates for the prompt under the instructions, checked against the
    // schema; nothing when the model is unavailable, slow, fails or answers out of shape.
    virtual QCoro::Task<std::optional<QJsonObject>> respond(QString instructions, QString prompt,
                                                            GenerationSchema schema) = 0;

    // The model of this run (a LocalModelClient over the standard settings unless replaced).
    static std::shared_ptr<LanguageModel> standard();
    // Replaces the model of this run (tests); null goes back to the default.
    static void setStandard(std::shared_ptr<LanguageModel> model);
};

// A local OpenAI-compatible server named in the settings "localModelURL" (http or https, for
// example "http://127.0.0.1:8080" or ".../v1") and "localModelName". Generation posts to
// "/v1/chat/completions" with a "json_schema" response format; availability asks "/v1/models".
class LocalModelClient final : public LanguageModel {
public:
    struct Options {
        int availabilityTimeoutMs = 1500;
        int generationTimeoutMs = 30000;
        // How long an availability answer is reused.
        qint64 availabilityCacheMs = 30000;
    };

    explicit LocalModelClient(const UserDefaults& defaults, Options options, Clock& clock);
    explicit LocalModelClient(const UserDefaults& defaults);
    ~LocalModelClient() override;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<QJsonObject>> respond(QString instructions, QString prompt,
                                                    GenerationSchema schema) override;

    // The endpoint for a path under "/v1" of a configured base URL; invalid for anything that is
    // not an http or https URL with a host.
    static QUrl endpoint(const QString& baseURL, const QString& path);
    // The body of a generation request.
    static QJsonObject requestBody(const QString& model, const QString& instructions, const QString& prompt,
                                   const GenerationSchema& schema);
    // The record in a chat-completions answer, checked against the schema.
    static std::optional<QJsonObject> parseAnswer(const QByteArray& body, const GenerationSchema& schema);

private:
    struct Config {
        QString base;
        QString model;
        bool operator==(const Config&) const = default;
    };
    Config config() const;

    const UserDefaults& defaults_;
    Options options_;
    Clock& clock_;
    std::optional<Config> cachedFor_;
    bool cachedAvailable_ = false;
    qint64 cachedAt_ = 0;
};
