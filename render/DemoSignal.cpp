#include "render/DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <vector>

DemoSignal::DemoSignal (double s)
    : seconds (s), frames ((juce::int64) (s * sampleRate))
{
}

int DemoSignal::read (float* interleaved, int count)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double bassNotes[] { 55.0, 55.0, 65.41, 73.42, 49.0, 55.0, 82.41, 73.42 };
    const int n = (int) juce::jmin ((juce::int64) count, frames - position);

    for (int k = 0; k < n; ++k, ++position)
    {
        const double t = (double) position / sampleRate;
        const double beat = std::fmod (t, 0.5);                     // a kick every half second
        // Each sound rises over a few milliseconds (a raised cosine): an instant start would click.
        auto rise = [] (double since, double length) { return since >= length ? 1.0 : 0.5 - 0.5 * std::cos (3.14159265358979323846 * since / length); };
        const double kick = rise (beat, 0.002) * std::exp (-beat * 18.0)
                            * std::sin (twoPi * (50.0 + 90.0 * std::exp (-beat * 40.0)) * beat);
        const double offBeat = std::fmod (t + 0.25, 0.5);          // a snare-like burst between them
        const double snare = rise (offBeat, 0.001) * std::exp (-offBeat * 30.0) * (random.nextDouble() * 2.0 - 1.0);
        const double note = bassNotes[(int) (t / 1.0) % 8];
        // The bass's phase runs on from note to note: a new note starts where the last one left
        // off, not with a jump (which would click).
        const double sinceNote = std::fmod (t, 1.0);
        // Its swell on each note rises from where the last one's ended.
        const double swellOnNote = rise (sinceNote, 0.005);
        const double bass = 0.35 * std::sin (twoPi * bassPhase)
                            * (0.6 + 0.4 * (swellOnNote * std::exp (-sinceNote * 3.0) + (1.0 - swellOnNote) * std::exp (-3.0)));
        bassPhase += note / sampleRate;
        bassPhase -= std::floor (bassPhase);
        const double pad = 0.08 * std::sin (twoPi * 220.0 * t) * std::sin (twoPi * 0.1 * t);

        // The last bars grow louder and run past full scale.
        const double swell = t > 0.7 * seconds ? 1.0 + 0.6 * (t - 0.7 * seconds) / (0.3 * seconds) : 1.0;
        interleaved[2 * k]     = (float) (swell * (0.6 * kick + 0.25 * snare + bass + pad));
        interleaved[2 * k + 1] = (float) (swell * (0.55 * kick + 0.3 * snare + bass - pad));
    }

    return n;
}

juce::AudioBuffer<float> makeDemoSignal (double seconds)
{
    DemoSignal demo (seconds);
    const int frames = (int) demo.totalFrames();
    std::vector<float> interleaved ((size_t) frames * 2);
    demo.read (interleaved.data(), frames);

    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        audio.setSample (0, i, interleaved[(size_t) (2 * i)]);
        audio.setSample (1, i, interleaved[(size_t) (2 * i + 1)]);
    }
    return audio;
}
