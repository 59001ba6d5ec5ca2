/*
 * Drives LocalModelClient over real HTTP against a fake server in the test process, with settings
 * in a temporary file and a clock that moves only when a test advances it. The fixture writes a
 * working URL and model name; client() builds a client on them, and ask() sends one fixed question
 * and waits for the record or for no answer. Tests then change the server's routes, the settings
 * or the clock between calls and count the requests that arrived, which shows whether the client
 * went to the network at all.
 */
#include "Platform/Clock.h"
#include "Platform/LanguageModel.h"
#include "Platform/UserDefaults.h"

#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Shared by ask() and the tests. RequestShape relies on the names, the field order (it becomes the
// "required" list) and the descriptions, which must show up in the system message.
const GenerationSchema schema{
    QStringLiteral("SoundNameIdea"),
    {{QStringLiteral("name"), GenerationSchema::FieldType::string, QStringLiteral("The name.")},
     {QStringLiteral("tags"), GenerationSchema::FieldType::stringList, QStringLiteral("Some tags.")}},
};

// Wraps `content` as the assistant message of a chat completion. The content is a string, so a
// model's record is JSON text inside JSON and gets parsed a second time by the client; passing
// plain words gives a valid envelope with a bad record.
QByteArray completion(const QString& content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}})
        .toJson(QJsonDocument::Compact);
}

class LocalModelClientTest : public testing::Test {
protected:
    LocalModelClientTest()
        : defaults(dir.filePath(QStringLiteral("settings.ini")))
    {
        defaults.setString(QStringLiteral("localModelURL"), server.baseUrl().toString());
        defaults.setString(QStringLiteral("localModelName"), QStringLiteral("tiny-model"));
    }

    // The time limits run on the manual clock, so the default 5000 ms does not pass by itself
    // however slow the machine is. Only the generation limit varies between tests.
    LocalModelClient client(int generationTimeoutMs = 5000)
    {
        LocalModelClient::Options options;
        options.availabilityTimeoutMs = 1000;
        options.generationTimeoutMs = generationTimeoutMs;
        options.availabilityCacheMs = 30000;
        return LocalModelClient(defaults, options, clock);
    }

    std::optional<QJsonObject> ask(LocalModelClient& c)
    {
        return await(c.respond(QStringLiteral("Name the sound."), QStringLiteral("Current name: Take 3"), schema));
    }

    // Declaration order matters: `defaults` is built from a path inside `dir`, so `dir` must come
    // first.
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeHttpServer server;
    ManualClock clock;
};

// Catches a request that is not an OpenAI-style chat completion with a JSON-schema response format,
// or that leaves the schema out of the instructions.
TEST_F(LocalModelClientTest, RequestShape)
{
    server.on("POST", "/v1/chat/completions",
              FakeHttpServer::Response::json(completion(R"({"name":"Door Slam","tags":["door","slam"]})")));
    auto c = client();
    const auto answer = ask(c);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (QJsonObject{{"name", "Door Slam"}, {"tags", QJsonArray{"door", "slam"}}}));

    // Asserted, not just expected, because first() below needs a request to exist.
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
    const QJsonObject body = request.json().object();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("tiny-model"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("system"));
    const QString system = messages[0].toObject().value("content").toString();
    // The caller's instructions come first, unchanged, then a blank line, then the description of
    // the schema's fields.
    EXPECT_TRUE(system.startsWith(QStringLiteral("Name the sound.\n\n")));
    EXPECT_TRUE(system.contains(QStringLiteral("\"tags\" (an array of strings): Some tags.")));
    // Comparing the whole object also rules out extra keys in the user message.
    EXPECT_EQ(messages[1].toObject(), (QJsonObject{{"role", "user"}, {"content", "Current name: Take 3"}}));
    const QJsonObject format = body.value("response_format").toObject();
    EXPECT_EQ(format.value("type").toString(), QStringLiteral("json_schema"));
    const QJsonObject jsonSchema = format.value("json_schema").toObject();
    EXPECT_EQ(jsonSchema.value("name").toString(), QStringLiteral("SoundNameIdea"));
    const QJsonObject inner = jsonSchema.value("schema").toObject();
    EXPECT_EQ(inner.value("required").toArray(), (QJsonArray{"name", "tags"}));
    EXPECT_EQ(inner.value("properties").toObject().value("tags").toObject().value("items").toObject().value("type"),
              QJsonValue("string"));
}

// Catches answers taken at face value: malformed bodies, records of the wrong shape or type, HTTP
// errors and dropped connections must all be "no answer", never an exception.
TEST_F(LocalModelClientTest, BadAnswersAreNoAnswer)
{
    // Each case breaks one thing. The "server error" body is a well-formed record, so only its
    // status 500 can cause the refusal; "closed" gives no HTTP response at all.
    const std::pair<const char*, FakeHttpServer::Response> cases[] = {
        {"not json", FakeHttpServer::Response::json(QByteArray("{choices: oops"))},
        {"no choices", FakeHttpServer::Response::json(QByteArray(R"({"choices":[]})"))},
        {"content not json", FakeHttpServer::Response::json(completion("Door Slam"))},
        {"content an array", FakeHttpServer::Response::json(completion(R"(["Door Slam"])"))},
        {"name a number", FakeHttpServer::Response::json(completion(R"({"name":3,"tags":["a"]})"))},
        {"tags a string", FakeHttpServer::Response::json(completion(R"({"name":"A","tags":"a"})"))},
        {"tag not a string", FakeHttpServer::Response::json(completion(R"({"name":"A","tags":["a",1]})"))},
        {"missing tags", FakeHttpServer::Response::json(completion(R"({"name":"A"})"))},
        {"server error", FakeHttpServer::Response::json(completion(R"({"name":"A","tags":[]})"), 500)},
        {"closed", FakeHttpServer::Response::closed()},
    };
    for (const auto& [what, response] : cases) {
        server.clearRoutes();
        server.on("POST", "/v1/chat/completions", response);
        // A new client for each case, so nothing it remembers from an earlier failure can decide
        // this one.
        auto c = client();
        std::optional<QJsonObject> answer;
        EXPECT_NO_THROW(answer = ask(c)) << what;
        EXPECT_FALSE(answer) << what;
    }
}

// Catches a slow server that holds the caller beyond the time-out, or a time-out that fires early.
TEST_F(LocalModelClientTest, SlowAnswerTimesOut)
{
    // The 60 s delay is far beyond the 150 ms limit, so the answer cannot arrive first.
    server.on("POST", "/v1/chat/completions",
              FakeHttpServer::Response::json(completion(R"({"name":"A","tags":[]})")).withDelay(60000));
    auto c = client(150);
    auto asking = c.respond(QStringLiteral("Name the sound."), QStringLiteral("Current name: Take 3"), schema);
    // The request must be on its way before the clock moves, otherwise the advance could pass
    // before the client has started counting its limit.
    ASSERT_TRUE(server.waitForRequests(1));
    clock.advance(149);
    // Lets a time-out that fired too early finish the task, so that isReady() would show it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(asking.isReady());
    // 149 + 1 reaches exactly the 150 ms limit, and the task must end there with no answer.
    clock.advance(1);
    EXPECT_FALSE(await(std::move(asking)));
}

// Catches a client that asks an unconfigured or non-http endpoint, or reports an unreachable
// model as available.
TEST_F(LocalModelClientTest, UnconfiguredOrOddURLsAreUnavailable)
{
    auto c = client();
    // An empty setting, two foreign schemes, an address without a scheme and a URL without a host.
    // One client serves them all, so it has to read the setting again on each call.
    for (const char* url : {"", "ftp://127.0.0.1/", "file:///tmp/model", "127.0.0.1:8080", "http:///v1"}) {
        defaults.setString(QStringLiteral("localModelURL"), QString::fromUtf8(url));
        EXPECT_FALSE(await(c.isAvailable())) << url;
        EXPECT_FALSE(ask(c)) << url;
    }
    // The good URL is restored so that the missing model name alone makes the client unavailable.
    defaults.setString(QStringLiteral("localModelURL"), server.baseUrl().toString());
    defaults.remove(QStringLiteral("localModelName"));
    EXPECT_FALSE(await(c.isAvailable()));
    // Every refusal above must happen before anything is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

// Catches an availability check that is not cached (a request per search) or cached forever, or
// that trusts a server answering with an error.
TEST_F(LocalModelClientTest, AvailabilityIsCheckedAndCached)
{
    server.on("GET", "/v1/models", FakeHttpServer::Response::json(QByteArray(R"({"data":[{"id":"tiny-model"}]})")));
    auto c = client();
    EXPECT_TRUE(await(c.isAvailable()));
    EXPECT_TRUE(await(c.isAvailable()));
    // Two questions, one request: the second was answered from the cache.
    EXPECT_EQ(server.requestsTo("/v1/models").size(), 1);

    server.clearRoutes();
    server.on("GET", "/v1/models", FakeHttpServer::Response::statusOnly(503));
    // 31000 ms is just past the 30000 ms the cache lasts, so the 503 is seen; before that the old
    // "available" would still hold.
    clock.advance(31000);
    EXPECT_FALSE(await(c.isAvailable()));
    EXPECT_EQ(server.requestsTo("/v1/models").size(), 2);

    // A changed setting is checked at once.
    defaults.setString(QStringLiteral("localModelURL"), server.baseUrl().toString() + QStringLiteral("/v1/"));
    // The clock has not moved since the 503, so only the changed URL can explain a new request.
    // The model list is empty here, yet the client counts as available: a successful reply is
    // enough, and the configured name need not be listed.
    server.on("GET", "/v1/models", FakeHttpServer::Response::json(QByteArray(R"({"data":[]})")));
    EXPECT_TRUE(await(c.isAvailable()));
    EXPECT_EQ(server.requestsTo("/v1/models").size(), 3);
}

// Catches base URLs joined into the wrong endpoint path.
TEST(LocalModelClient, Endpoints)
{
    // "/v1" is added unless the path already ends in it, with or without a trailing slash: "/api"
    // becomes "/api/v1/chat/completions" and "/api/v1/" gains only "chat/completions". A base with
    // a query or a scheme other than http or https gives an empty URL.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/chat/completions"},
        {"https://models.local/v1", "https://models.local/v1/chat/completions"},
        {"http://host/api/v1/", "http://host/api/v1/chat/completions"},
        {"http://host/api", "http://host/api/v1/chat/completions"},
        {"http://host/v1?key=1", ""},
        {"javascript:alert(1)", ""},
    };
    for (const auto& [base, expected] : cases)
        EXPECT_EQ(LocalModelClient::endpoint(QString::fromUtf8(base), QStringLiteral("chat/completions")).toString(),
                  QString::fromUtf8(expected))
            << base;
}

} // namespace
