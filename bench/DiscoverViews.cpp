// Building the Discover results: 120 result rows drawn from a search, as every change of the
// screen's state rebuilds them.
#include "Views/Discover/DiscoverView.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

// Each pass flips the selection of the single row s1, so passes alternate between selecting and
// clearing it while the result list stays the same. The rows counter reports how many results the
// flow holds at the end.
void BM_Discover120Rows(benchmark::State& state)
{
    QList<OnlineSound> found;
    for (int i = 0; i < 120; ++i) {
        OnlineSound sound;
        sound.id = QStringLiteral("s%1").arg(i);
        sound.title = QStringLiteral("Wooden door slam number %1").arg(i);
        sound.tags = {"door", "wood", "slam", "foley"};
        sound.duration = 1.5;
        // Multiples of 7 from 0 to 119 make 18 sounds "by" and leave 102 as "cc0".
        sound.license = i % 7 == 0 ? QStringLiteral("by") : QStringLiteral("cc0");
        found.append(sound);
    }
    DiscoverFlow::Services services;
    // Answers any query with the same list, captured by value, and finishes without suspending, so
    // no index or disk work enters the figures.
    services.localSearch = [found](QString, SearchPlanner::Plan plan, QString, bool,
                                   std::optional<double>) -> QCoro::Task<DiscoverSearch::Outcome> {
        DiscoverSearch::Outcome outcome;
        outcome.results = found;
        outcome.plan = plan;
        co_return outcome;
    };
    services.indexReady = [] { return true; };
    DiscoverView view(services);
    view.resize(1100, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        qFatal("not shown");
    view.flow().startSearch(QStringLiteral("door"));
    view.flow().showMore();
    view.flow().showMore();
    QCoreApplication::processEvents();
    int rows = 0;
    for (auto _ : state) {
        // A tick rebuilds the list; the old rows go with the next event loop turn.
        view.flow().toggleSelected(QStringLiteral("s1"));
        state.PauseTiming();
        // This loop never returns to an event loop, so deferred deletions have to be delivered by
        // hand. Otherwise discarded widgets would pile up from pass to pass and distort later
        // timings.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rows = int(view.flow().results().size());
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Discover120Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
