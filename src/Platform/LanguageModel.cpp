/*
 * Asks a chat-completions server for JSON records and checks what comes back against a schema.
 * Both requests read the settings, derive a URL from them and give up before any network use when
 * the URL or model name is unusable. respond() posts what requestBody() builds and passes a 200
 * answer to parseAnswer(), which ends in GenerationSchema::accepts(). isAvailable() keeps its last
 * result with the configuration it belongs to. An Http::Error becomes false or an empty answer.
 */
#include "Platform/LanguageModel.h"

#include "Platform/Clock.h"
#include "Platform/Http.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>


#include <chrono>
#include <mutex>

namespace {

std::mutex modelLock;
// Null until standard() is first called. Shared ownership lets a caller finish with a model that
// setStandard() has since replaced.
std::shared_ptr<LanguageModel> modelOfRun;

// Answers larger than this are not model answers we asked for.
constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;

QString typeWords(GenerationSchema::FieldType type)
{
    return type == GenerationSchema::FieldType::string ? QStringLiteral("a string")
                                                       : QStringLiteral("an array of strings");
}

} // namespace

// QJsonObject keeps its keys sorted, so the properties come out by name, while "required" follows
// the order of fields.
QJsonObject GenerationSchema::jsonSchema() const
{
    QJsonObject properties;
    QJsonArray required;
    for (const Field& field : fields) {
        QJsonObject property;
        if (field.type == FieldType::string) {
            property.insert(QStringLiteral("type"), QStringLiteral("string"));
        } else {
            property.insert(QStringLiteral("type"), QStringLiteral("array"));
            property.insert(QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}});
        }
        property.insert(QStringLiteral("description"), field.description);
        properties.insert(field.name, property);
        required.append(field.name);
    }
    // Extra members are forbidden to the model here, though accepts() lets them pass in an answer.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), required},
        {QStringLiteral("additionalProperties"), false},
    };
}

// Gives parts such as "title" (a string): A short title, joined by semicolons. The three-argument
// arg() substitutes in one pass, so a "%1" inside a description stays as it is.
QString GenerationSchema::describe() const
{
    QStringList parts;
    for (const Field& field : fields)
        parts << QStringLiteral("\"%1\" (%2): %3").arg(field.name, typeWords(field.type), field.description);
    return QStringLiteral("Answer with one JSON object and nothing else. Its fields: ") + parts.join(QStringLiteral("; "));
}

// A null value fails like a wrong type, an empty array passes as a list, and a schema without
// fields accepts every object.
bool GenerationSchema::accepts(const QJsonObject& object) const
{
    for (const Field& field : fields) {
        const auto it = object.constFind(field.name);
        if (it == object.constEnd())
            return false;
        if (field.type == FieldType::string) {
            if (!it->isString())
                return false;
        } else {
            if (!it->isArray())
                return false;
            const QJsonArray items = it->toArray();
            for (const QJsonValue& item : items)
                if (!item.isString())
                    return false;
        }
    }
    return true;
}

std::shared_ptr<LanguageModel> LanguageModel::standard()
{
    // Held across the check and the construction, so that two threads asking first get the same
    // client.
    std::lock_guard guard(modelLock);
    if (!modelOfRun)
        modelOfRun = std::make_shared<LocalModelClient>(UserDefaults::standard());
    return modelOfRun;
}

void LanguageModel::setStandard(std::shared_ptr<LanguageModel> model)
{
    std::lock_guard guard(modelLock);
    modelOfRun = std::move(model);
}

// The settings and the clock are kept by reference and must outlive the client.
LocalModelClient::LocalModelClient(const UserDefaults& defaults, Options options, Clock& clock)
    : defaults_(defaults)
    , options_(options)
    , clock_(clock)
{
}

LocalModelClient::LocalModelClient(const UserDefaults& defaults)
    : LocalModelClient(defaults, Options(), Clock::system())
{
}

LocalModelClient::~LocalModelClient() = default;

// Read anew for each request, so a changed setting counts from the next call. An unset value
// becomes empty text, which the callers take as not configured.
LocalModelClient::Config LocalModelClient::config() const
{
    return {defaults_.string(QStringLiteral("localModelURL")).valueOr({}).trimmed(),
            defaults_.string(QStringLiteral("localModelName")).valueOr({}).trimmed()};
}

QUrl LocalModelClient::endpoint(const QString& baseURL, const QString& path)
{
    QUrl url(baseURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A query or fragment would survive setPath() and end up behind the API path, so such a base
    // is refused. The empty QUrl returned is invalid, which is what the callers test.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return {};
    // Slashes go first so that "/v1/" is recognised as ending in "/v1". With the path "models",
    // both an empty base path and "/v1/" give "/v1/models", and "/api" gives "/api/v1/models".
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!base.endsWith(QLatin1String("/v1")))
        base += QLatin1String("/v1");
    url.setPath(base + QLatin1Char('/') + path);
    return url;
}

QJsonObject LocalModelClient::requestBody(const QString& model, const QString& instructions, const QString& prompt,
                                          const GenerationSchema& schema)
{
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), instructions + QStringLiteral("\n\n") + schema.describe()}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
    };
    const QJsonObject format{
        {QStringLiteral("type"), QStringLiteral("json_schema")},
        {QStringLiteral("json_schema"),
         QJsonObject{{QStringLiteral("name"), schema.name},
                     {QStringLiteral("strict"), true},
                     {QStringLiteral("schema"), schema.jsonSchema()}}},
    };
    // Without streaming the answer is one JSON document, as parseAnswer() needs.
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("response_format"), format},
        {QStringLiteral("stream"), false},
    };
}

// Parses twice: the body is a JSON envelope, and the message content inside it is a string that
// holds the record as JSON text.
std::optional<QJsonObject> LocalModelClient::parseAnswer(const QByteArray& body, const GenerationSchema& schema)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return std::nullopt;
    // A missing or mistyped step yields an empty object and at last an undefined value, so the one
    // isString() test below covers the whole chain.
    const QJsonValue content =
        choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    const QJsonDocument record = QJsonDocument::fromJson(content.toString().trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !record.isObject() || !schema.accepts(record.object()))
        return std::nullopt;
    return record.object();
}

QCoro::Task<bool> LocalModelClient::isAvailable()
{
    const Config config = this->config();
    const QUrl url = endpoint(config.base, QStringLiteral("models"));
    if (!url.isValid() || config.model.isEmpty())
        co_return false;
    // With the default 30000 ms, a result stored at 10000 is reused up to 39999 and asked for
    // again at 40000. A negative result is reused just as long.
    if (cachedFor_ == config && clock_.nowMs() - cachedAt_ < options_.availabilityCacheMs)
        co_return cachedAvailable_;

    Http::Request request{.url = url, .timeoutMs = options_.availabilityTimeoutMs, .clock = &clock_};
    // A redirect is not followed, so its 3xx status counts as unavailable.
    request.followRedirects = false;
    bool available = false;
    try {
        auto asking = Http::send(request);
        available = (co_await std::move(asking)).status == 200;
    } catch (const Http::Error&) {
    }
    // Stored under the configuration read before the wait: if the settings changed meanwhile, the
    // next call does not match and asks again. The age counts from the end of the request.
    cachedFor_ = config;
    cachedAvailable_ = available;
    cachedAt_ = clock_.nowMs();
    co_return available;
}

// The arguments are taken by value because the coroutine can be suspended after the caller's own
// copies are gone. Availability is not checked first; a server that is down ends in the catch
// below.
QCoro::Task<std::optional<QJsonObject>> LocalModelClient::respond(QString instructions, QString prompt,
                                                                   GenerationSchema schema)
{
    const Config config = this->config();
    const QUrl url = endpoint(config.base, QStringLiteral("chat/completions"));
    if (!url.isValid() || config.model.isEmpty())
        co_return std::nullopt;

    Http::Request request{.url = url, .method = "POST"};
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    request.body = QJsonDocument(requestBody(config.model, instructions, prompt, schema)).toJson(QJsonDocument::Compact);
    request.timeoutMs = options_.generationTimeoutMs;
    request.clock = &clock_;
    request.followRedirects = false;
    // Bounds how much of an answer is taken in, whatever the server sends.
    request.maxBytes = maxAnswerBytes;
    std::optional<QJsonObject> answer;
    try {
        auto sending = Http::send(request);
        const Http::Response response = co_await std::move(sending);
        if (response.status == 200)
            answer = parseAnswer(response.body, schema);
    } catch (const Http::Error&) {
    }
    co_return answer;
}
