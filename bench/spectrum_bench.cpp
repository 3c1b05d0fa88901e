// The spectrum's cost: one frame windowed, transformed and turned into levels, at each resolution
// and window, through the framework's FFT.

#include "measure/Spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

static void BM_SpectrumFrame (benchmark::State& state)
{
    Spectrum spectrum ((int) state.range (0), (Spectrum::Window) state.range (1));
    std::vector<float> x ((size_t) spectrum.size()), levels ((size_t) spectrum.bins());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (0.01 * (double) i) + 0.1 * std::sin (1.3 * (double) i));
    for (auto _ : state)
    {
        spectrum.analyse (x.data(), levels.data());
        benchmark::DoNotOptimize (levels.data());
    }
    state.SetLabel (std::to_string (spectrum.size()) + " points");
}
BENCHMARK (BM_SpectrumFrame)->ArgsProduct ({ { 10, 13, 16 }, { 0 } })->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
