#include "processor/RiriduvazAudioProcessor.h"
#include "render/DemoSignal.h"
#include "tests/support/RollingTransport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

// processBlock cost per sample for 512-sample stereo blocks, beside a floor that only
// copies the input into two rings with the mask. Each case reports its ratio to the floor.
namespace
{
    constexpr int blockSize = 512;
    constexpr int ringSize = HistoryBuffer::size;
    constexpr int ringMask = HistoryBuffer::mask;

    juce::AudioBuffer<float> loudSine()
    {
        // About 8 dB over a -6 dB threshold: the clipper works on most samples.
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = 1.3f * std::sin (0.031f * (float) i);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, -s);
        }
        return buffer;
    }

    void reportPerSample (benchmark::State& state)
    {
        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    }

    void BM_Floor (benchmark::State& state)
    {
        auto left = std::make_unique<std::array<std::atomic<float>, ringSize>>();
        auto right = std::make_unique<std::array<std::atomic<float>, ringSize>>();
        auto buffer = loudSine();
        int p = 0;

        for (auto _ : state)
        {
            const float* l = buffer.getReadPointer (0);
            const float* r = buffer.getReadPointer (1);
            for (int i = 0; i < blockSize; ++i, ++p)
            {
                (*left)[(size_t) (p & ringMask)].store (l[i], std::memory_order_relaxed);
                (*right)[(size_t) (p & ringMask)].store (r[i], std::memory_order_relaxed);
            }
            p &= ringMask;
            benchmark::ClobberMemory();
        }

        reportPerSample (state);
    }

    void processBlockCase (benchmark::State& state, bool truePeak, bool delta)
    {
        const int mode = (int) state.range (0);   // -1: clipper off
        const float colour = (float) state.range (1);
        const int oversampling = (int) state.range (2); // 0 to 4 for 1x to 16x
        auto processor = std::make_unique<RiriduvazAudioProcessor>();
        *processor->oversampling = oversampling;
        *processor->truePeak = truePeak;
        *processor->delta = delta;
        processor->setLiveLoudnessFollowed (false); // its thread is measured on its own below
        processor->prepareToPlay (48000.0, blockSize);
        juce::MidiBuffer midi;

        if (mode >= 0)
        {
            *processor->clipMode = mode;
            *processor->clipThresh = -6.0f;
            *processor->clipColor = colour;
            *processor->clipEnabled = true;
        }

        const auto source = loudSine();
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            // Clipping works in place, so every block starts from the same loud input.
            buffer.copyFrom (0, 0, source, 0, 0, blockSize);
            buffer.copyFrom (1, 0, source, 1, 0, blockSize);
            processor->processBlock (buffer, midi);
            benchmark::ClobberMemory();
        }

        reportPerSample (state);
        const char* names[] { "off", "soft", "tape", "asat", "limit", "hard" };
        state.SetLabel (std::string (names[mode + 1]) + " colour " + std::to_string ((int) colour)
                        + (oversampling > 0 ? " " + std::to_string (1 << oversampling) + "x" : std::string())
                        + (truePeak ? " true-peak ceiling" : "") + (delta ? " delta" : ""));
    }

    void BM_ProcessBlock (benchmark::State& state)          { processBlockCase (state, false, false); }
    void BM_ProcessBlockCeiling (benchmark::State& state)   { processBlockCase (state, true, false); }
    void BM_ProcessBlockDelta (benchmark::State& state)     { processBlockCase (state, false, true); }

    // The live loudness meter's thread: one second of recorded audio measured (catching up with
    // the rings), per stereo frame. Off the audio thread: what it costs the machine, not the
    // audio deadline. 0: the demo programme, 1: a steady 1 kHz sine at -6 dBFS (every cycle
    // comes near the loudest), 2: silence, 3: a full-scale 997 Hz square, 4: full-scale white noise.
    void BM_LiveLoudness (benchmark::State& state)
    {
        const int signal = (int) state.range (0);
        constexpr int second = 48000;
        auto processor = std::make_unique<RiriduvazAudioProcessor>();
        processor->setLiveLoudnessFollowed (false);
        processor->prepareToPlay (48000.0, blockSize);
        juce::MidiBuffer midi;

        juce::AudioBuffer<float> audio (2, second);
        audio.clear();
        if (signal == 0)
            audio = makeDemoSignal (1.0);
        else if (signal == 1)
            for (int i = 0; i < second; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, 0.5f * std::sin (6.283185307f * 1000.0f * (float) i / second));
        else if (signal == 3)
            for (int i = 0; i < second; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, std::fmod (997.0 * i / second, 1.0) < 0.5 ? 1.0f : -1.0f);
        else if (signal == 4)
        {
            juce::Random random (4);
            for (int i = 0; i < second; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        }

        juce::AudioBuffer<float> block (2, blockSize);
        for (auto _ : state)
        {
            state.PauseTiming();
            for (int start = 0; start + blockSize <= second; start += blockSize)
            {
                block.copyFrom (0, 0, audio, 0, start, blockSize);
                block.copyFrom (1, 0, audio, 1, start, blockSize);
                processor->processBlock (block, midi);
            }
            state.ResumeTiming();
            processor->loudness.catchUp (3600.0);
        }

        state.SetItemsProcessed ((int64_t) state.iterations() * (second / blockSize) * blockSize);
        const char* names[] { "demo programme", "steady sine", "silence", "full-scale square", "full-scale white noise" };
        state.SetLabel (names[signal]);
    }
}

BENCHMARK (BM_Floor);
BENCHMARK (BM_LiveLoudness)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlock)->Args ({ -1, 0, 0 })
    ->Args ({ 0, 0, 0 })->Args ({ 0, 1, 0 })
    ->Args ({ 1, 0, 0 })->Args ({ 1, 1, 0 })
    ->Args ({ 2, 0, 0 })->Args ({ 2, 1, 0 })
    ->Args ({ 3, 0, 0 })->Args ({ 3, 1, 0 })
    ->Args ({ 4, 0, 0 })->Args ({ 4, 1, 0 });

// Oversampled: every curve (the coloured ones at colour 1) at 4x, 8x and 16x, and the clipper
// off at 16x (the filters still run, so that switching on is seamless).
BENCHMARK (BM_ProcessBlock)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 1 }, { 2, 3, 4 } })->Args ({ -1, 0, 4 });

// The true-peak ceiling after HARD at every factor (against BM_ProcessBlock of the same
// arguments), and with the clipper off (its delay still runs); the delta at 1x and 16x.
BENCHMARK (BM_ProcessBlockCeiling)->ArgsProduct ({ { 4 }, { 0 }, { 0, 1, 2, 3, 4 } })->Args ({ -1, 0, 0 });
BENCHMARK (BM_ProcessBlock)->Args ({ 4, 0, 1 });
BENCHMARK (BM_ProcessBlockDelta)->Args ({ 4, 0, 0 })->Args ({ 4, 0, 4 });

// The clipper off with a host's transport rolling: the play head read and the grid of its bars
// and beats recorded, block by block, against BM_ProcessBlock/-1/0/0 without one.
static void BM_ProcessBlockRolling (benchmark::State& state)
{
    auto processor = std::make_unique<RiriduvazAudioProcessor>();
    RollingTransport transport (*processor);
    processor->setPlayHead (&transport);
    processor->setLiveLoudnessFollowed (false);
    processor->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    reportPerSample (state);
    state.SetLabel ("off, transport rolling");
    processor->setPlayHead (nullptr);
}
BENCHMARK (BM_ProcessBlockRolling);

// Prints each case's time per sample and its ratio to the floor after the usual table.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            // With repetitions, only the median speaks for a case.
            if (run.repetitions > 1 && ! (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                continue;

            const double nsPerSample = run.GetAdjustedRealTime() / blockSize;
            if (run.run_name.function_name == "BM_Floor")
                floorNs = nsPerSample;
            results.push_back ({ run.run_name.str() + " " + run.report_label, nsPerSample });
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%-44s %12s %10s\n", "case", "ns/sample", "x floor");
        for (const auto& r : results)
            std::printf ("%-44s %12.3f %10.2f\n", r.first.c_str(), r.second, floorNs > 0.0 ? r.second / floorNs : 0.0);
    }

private:
    double floorNs = 0.0;
    std::vector<std::pair<std::string, double>> results;
};

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
