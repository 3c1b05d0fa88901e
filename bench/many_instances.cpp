// Many instances in one process, as a host runs them: every processor fed a steady full-scale
// sine in 256-sample blocks, in real time, on an audio thread of its own, while the message
// thread runs all their timers (the live loudness meters among them). Reports the message
// thread's busy share and whether any meter fell behind.
//
// usage: orvel_many_instances [INSTANCES [SECONDS]]   (default 64 instances, 60 s)

#include "processor/RiriduvazAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
}

int main (int argc, char** argv)
{
    const int instances = argc > 1 ? std::max (1, std::atoi (argv[1])) : 64;
    const double seconds = argc > 2 ? std::max (1.0, std::atof (argv[2])) : 60.0;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::unique_ptr<RiriduvazAudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<RiriduvazAudioProcessor>());
        processors.back()->prepareToPlay (rate, blockSize);
    }

    std::atomic<double> audioBusy { 0.0 };
    const auto blocks = (long long) std::ceil (seconds * rate / blockSize);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const double step = 2.0 * M_PI * 997.0 / rate;
        auto next = std::chrono::steady_clock::now();
        const double cpuAtStart = threadCpuSeconds();

        for (long long b = 0; b < blocks; ++b)
        {
            for (auto& p : processors)
            {
                double ph = phase;
                for (int i = 0; i < blockSize; ++i, ph += step)
                    buffer.setSample (0, i, (float) std::sin (ph)), buffer.setSample (1, i, (float) std::sin (ph));
                p->processBlock (buffer, midi);
            }
            phase = std::fmod (phase + step * blockSize, 2.0 * M_PI);

            next += std::chrono::microseconds ((long long) (1.0e6 * blockSize / rate));
            std::this_thread::sleep_until (next);
        }

        audioBusy = (threadCpuSeconds() - cpuAtStart) / seconds;
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    const double cpuAtStart = threadCpuSeconds();
    const auto wallAtStart = std::chrono::steady_clock::now();
    juce::MessageManager::getInstance()->runDispatchLoop();
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallAtStart).count();
    const double busy = (threadCpuSeconds() - cpuAtStart) / wall;
    audio.join();

    // Every meter should have measured all but the last moments of the run, and none lost any.
    int behind = 0;
    double leastMeasured = seconds;
    for (auto& p : processors)
    {
        const auto r = p->loudness.read();
        leastMeasured = std::min (leastMeasured, r.measuredSeconds);
        behind += r.fellBehind ? 1 : 0;
    }

    std::printf ("%d instances, %.0f s of a full-scale sine at 48 kHz in blocks of %d, in real time\n", instances, seconds, blockSize);
    std::printf ("message thread busy: %.1f %% of %.1f s\n", 100.0 * busy, wall);
    std::printf ("audio thread busy: %.1f %%\n", 100.0 * audioBusy.load());
    std::printf ("least measured by a meter: %.2f s; meters that fell behind (GAP): %d\n", leastMeasured, behind);

    processors.clear();
    const bool ok = behind == 0 && leastMeasured >= seconds - 1.0 && busy < 0.5;
    std::printf ("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
