// The smart cutter on the envelope of a 10-minute recording (60,000 hops of 10 ms): speech-like
// bursts of varied level and length between pauses (see bench/README.md).
#include "Audio/SmartCutter.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

AudioAnalysis tenMinutes()
{
    AudioAnalysis a;
    a.sampleRate = 48000;
    a.hopSeconds = 0.01;
    const int hops = 60000;
    a.duration = hops * a.hopSeconds;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0, 1);
    while (a.rms.size() < hops) {
        const int gap = 20 + int(rng() % 80);
        const int burst = 5 + int(rng() % 150);
        const float level = 0.02f + 0.6f * unit(rng);
        for (int i = 0; i < gap && a.rms.size() < hops; ++i)
            a.rms.append(0.0005f * unit(rng));
        for (int i = 0; i < burst && a.rms.size() < hops; ++i)
            a.rms.append(level * (0.7f + 0.3f * unit(rng)));
    }
    for (float v : a.rms)
        a.peak.append(std::min(1.0f, v * 1.6f));
    return a;
}

void BM_Candidates10Minutes(benchmark::State& state)
{
    const AudioAnalysis a = tenMinutes();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartCutter::candidates(a, 6).size());
}
BENCHMARK(BM_Candidates10Minutes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
