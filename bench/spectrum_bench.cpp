// The spectrum's cost: one frame windowed, transformed and turned into levels, at each resolution,
// through KISS FFT; and the octave and third-octave bands' filters over a second of audio.

#include "measure/OctaveBands.h"
#include "measure/Spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Both cases build their analyser and a fixed two-sine input before the timed loop, so
// construction and signal generation are not measured. Each iteration then feeds the same samples
// to the same analyser object.
static void BM_SpectrumFrame (benchmark::State& state)
{
    Spectrum spectrum ((int) state.range (0), (Spectrum::Window) state.range (1));
    // Both buffers take their lengths from the spectrum, so they follow whichever resolution the
    // case asks for.
    std::vector<float> x ((size_t) spectrum.size()), levels ((size_t) spectrum.bins());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (0.01 * (double) i) + 0.1 * std::sin (1.3 * (double) i));
    for (auto _ : state)
    {
        spectrum.analyse (x.data(), levels.data());
        // Nothing reads the levels, so this keeps the compiler from treating them as unused.
        benchmark::DoNotOptimize (levels.data());
    }
    state.SetLabel (std::to_string (spectrum.size()) + " points");
}
BENCHMARK (BM_SpectrumFrame)->ArgsProduct ({ { 10, 13, 16 }, { 0 } })->Unit (benchmark::kMicrosecond);

static void BM_OctaveBandsSecond (benchmark::State& state)
{
    const auto width = (OctaveBands::Width) state.range (0);
    OctaveBands bands (48000.0, width, {});
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (0.01 * (double) i) + 0.1 * std::sin (1.3 * (double) i));
    for (auto _ : state)
    {
        bands.process (x.data(), (int) x.size());
        // Closing the frame is timed along with the filtering.
        bands.endFrame (1.0);
    }
    state.SetLabel (std::to_string (bands.bands()) + " bands, one second at 48 kHz");
}
// An iteration covers 48000 samples, one second, so 10 ms would mean 1 % of real time.
BENCHMARK (BM_OctaveBandsSecond)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
