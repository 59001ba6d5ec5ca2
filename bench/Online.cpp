// Online search: six page requests to a service that answers each after 200 ms. The finder runs
// them at once, so a call should take about one delay, not six. Side by side: the same six
// requests one after another, and curl fetching the six addresses in parallel and in turn.
#include "Core/Search/Openverse.h"
#include "Core/Search/SoundFinder.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <benchmark/benchmark.h>

namespace {

// Sets the scale of the results: six requests in turn wait at least 6 x 200 = 1,200 ms, six at
// once about 200 ms.
constexpr int delayMs = 200;

// Points to the server that lives in main. It is null until main sets it, so server() and
// endpoint() may be called only from then on.
FakeHttpServer* running = nullptr;

FakeHttpServer& server()
{
    return *running;
}

void route(FakeHttpServer& instance)
{
    {
        QJsonArray results;
        for (int i = 0; i < 20; ++i) {
            results.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)},
                                       {"title", QStringLiteral("dog bark %1.wav").arg(i)},
                                       {"url", QStringLiteral("https://cdn.example/%1.mp3").arg(i)},
                                       {"duration", 2500},
                                       {"tags", QJsonArray{QJsonObject{{"name", "dog"}}}}});
        }
        // The page count of 12 lies above the six pages requested here, so no request asks for a
        // page past the stated end.
        const QJsonObject page{{"results", results}, {"page_count", 12}, {"result_count", 240}};
        instance.on("GET", "/v1/audio/", FakeHttpServer::Response::json(QJsonDocument(page)).withDelay(delayMs));
    }
}

Openverse::Endpoint endpoint()
{
    return {.base = server().baseUrl()};
}

// Three pages of the terms plus one page for each of three typed words: six requests.
void BM_FinderSixPages(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state) {
        const SoundFinder::Batch batch = await(SoundFinder::find({"dog", "bark", "loud"}, {"dog", "bark", "loud"},
                                                                 "dog bark", 1, 10.0, endpoint()));
        found = std::size_t(batch.sounds.size());
    }
    // The server's total is divided by the rounds: 60 requests over 10 rounds show as 6. Clearing
    // the count afterwards lets a repetition start from zero.
    state.counters["requests"] = double(server().requestCount()) / double(state.iterations());
    state.counters["sounds"] = double(found);
    server().clearRequests();
}
// Real time is needed because the work is mostly waiting, which CPU time would hardly show.
BENCHMARK(BM_FinderSixPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

QCoro::Task<int> sixInTurn()
{
    int sounds = 0;
    const QStringList tags{QStringLiteral("dog")};
    for (int page = 1; page <= 6; ++page) {
        auto paging = Openverse::page(std::nullopt, tags, page, std::nullopt, endpoint());
        // Awaited inside the loop, so the next page is requested only after this one has arrived.
        const SearchPage result = co_await std::move(paging);
        sounds += int(result.sounds.size());
    }
    co_return sounds;
}

void BM_PagesInTurn(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(sixInTurn()));
}
BENCHMARK(BM_PagesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One curl process fetches all six addresses, so its start is part of each round's time.
void curl(benchmark::State& state, bool parallel)
{
    QStringList arguments{"-s", "-o", "/dev/null"};
    if (parallel)
        arguments << "-Z" << "--parallel-immediate" << "--parallel-max" << "6";
    for (int page = 1; page <= 6; ++page) {
        arguments << Openverse::pageURL(std::nullopt, {"dog"}, page, server().baseUrl()).toString(QUrl::FullyEncoded);
        // curl pairs each -o with one address. The list already opens with one, so five more make
        // six.
        if (page < 6)
            arguments << "-o" << "/dev/null";
    }
    for (auto _ : state) {
        QProcess process;
        process.start("curl", arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            state.SkipWithError("curl failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
}

void BM_CurlParallel(benchmark::State& state)
{
    curl(state, true);
}
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_CurlInTurn(benchmark::State& state)
{
    curl(state, false);
}
BENCHMARK(BM_CurlInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The curl benchmarks block the main thread in waitForFinished, so the server has to answer
    // from another one.
    FakeHttpServer instance(FakeHttpServer::Threading::ownThread);
    route(instance);
    running = &instance;
    benchmark::Initialize(&argc, argv);
    // Ends the program before a mistyped option can start a full run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
