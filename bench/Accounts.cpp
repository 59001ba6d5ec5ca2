// Reading a generation reply from the cloud service that carries 10 MB of audio: the JSON parse, the
// walk to the audio part and the strict Base64 decoding, alone and behind a request to a local server.
#include "Core/Accounts/VantorellCloud.h"
#include "Platform/SecretStore.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Builds a synthetic reply from seeded random bytes and times VantorellCloud on it in two ways:
// audio() called directly on the reply in memory, and generate() fetching the same reply from a
// FakeHttpServer. Building the reply, starting the server and signing in happen before the timed
// loops, so they do not count.
constexpr int audioBytes = 10 * 1024 * 1024;

// The fixed seed gives the same bytes on every call, so the exported Base64 text matches the
// reply. The size must stay a multiple of 4: fillRange writes whole 32-bit words, and a remainder
// would stay uninitialised.
QByteArray audio()
{
    QByteArray bytes(audioBytes, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// The empty "thought" step comes first, so the audio is not in the first step. Base64 turns
// 10,485,760 bytes into 13,981,016 characters.
QByteArray generationReply(const QByteArray& bytes)
{
    const QJsonObject part{{"type", "audio"}, {"mime_type", "audio/mpeg"}, {"data", QString::fromLatin1(bytes.toBase64())}};
    const QJsonArray steps{QJsonObject{{"type", "thought"}, {"content", QJsonArray{}}},
                           QJsonObject{{"type", "model_output"}, {"content", QJsonArray{part}}}};
    return QJsonDocument(QJsonObject{{"steps", steps}}).toJson(QJsonDocument::Compact);
}

void BM_AudioInReply(benchmark::State& state)
{
    const QByteArray reply = generationReply(audio());
    // The Base64 text alone, for `base64 -d` beside this figure.
    if (const char* path = std::getenv("VANTORELL_BENCH_BASE64_OUT")) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly))
            file.write(audio().toBase64());
    }
    for (auto _ : state) {
        auto media = VantorellCloud::audio(reply);
        benchmark::DoNotOptimize(media);
    }
    // Throughput counts the bytes of the JSON reply, about 14 MB a pass, not the 10 MB decoded.
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_AudioInReply)->Unit(benchmark::kMillisecond);

void BM_GenerateOverLoopback(benchmark::State& state)
{
    FakeHttpServer service(FakeHttpServer::Threading::ownThread);
    service.on("POST", "/v1/generate", FakeHttpServer::Response::json(generationReply(audio())));
    service.on("POST", "/v1/session",
               FakeHttpServer::Response::json(R"({"token":"t","email":"a@b","credits":9,"costs":{"clip":1,"song":2}})"));
    MemorySecretStore secrets;
    VantorellCloud cloud(service.url("/"), secrets);
    await(cloud.signIn({{"provider", "email"}}));
    for (auto _ : state) {
        const GeminiBridge::Media media = await(cloud.generate(QStringLiteral("rain"), false));
        benchmark::DoNotOptimize(media.data.size());
    }
}
// Wall time, because CPU time would leave out the waiting for the server.
BENCHMARK(BM_GenerateOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The Qt application object must exist before the benchmarks run, hence a main() written out
    // here.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
