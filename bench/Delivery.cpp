// The auto folder's sync plan for a library of 5,000 sounds against a folder listing of 5,000
// files (see bench/README.md). Inputs are built in memory: the plan never touches the disk.
#include "Core/Delivery/AutoFolder.h"
#include "Platform/Text.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int soundCount = 5000;

struct Inputs {
    std::vector<std::pair<QUuid, QString>> items;
    AutoFolder::Manifest manifest;
    QSet<QString> existing;
};

QString soundName(int i)
{
    static const char* const words[] = {"Door slam", "Whoosh", "Rain", "Thunder", "Laugh", "Punch", "Glass break", "Riser"};
    return QString::fromLatin1(words[i % 8]) + u' ' + QString::number(i / 8);
}

// Every sound has its file in the folder under its current name: the usual pass.
Inputs upToDate()
{
    Inputs in;
    for (int i = 0; i < soundCount; ++i) {
        const QUuid id = QUuid::createUuid();
        const QString name = soundName(i);
        in.items.emplace_back(id, name);
        in.manifest.insert(Text::uuidString(id), {name + QStringLiteral(".wav"), name});
        in.existing.insert(name + QStringLiteral(".wav"));
    }
    return in;
}

// A folder chosen again: empty manifest, every sound's plain name taken by the files already there.
Inputs chosenAgain()
{
    Inputs in = upToDate();
    in.manifest.clear();
    return in;
}

// Every sound renamed in the library since the last pass.
Inputs allRenamed()
{
    Inputs in = upToDate();
    for (auto& item : in.items)
        item.second += QStringLiteral(" (edit)");
    return in;
}

void runPlan(benchmark::State& state, Inputs (*make)())
{
    const Inputs in = make();
    size_t steps = 0;
    for (auto _ : state) {
        const auto plan = AutoFolder::plan(in.items, in.manifest, in.existing);
        steps = plan.size();
        benchmark::DoNotOptimize(plan.data());
    }
    state.counters["steps"] = double(steps);
    state.SetItemsProcessed(state.iterations() * soundCount);
}

void BM_PlanUpToDate(benchmark::State& state) { runPlan(state, upToDate); }
void BM_PlanFolderChosenAgain(benchmark::State& state) { runPlan(state, chosenAgain); }
void BM_PlanAllRenamed(benchmark::State& state) { runPlan(state, allRenamed); }

BENCHMARK(BM_PlanUpToDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanFolderChosenAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanAllRenamed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
