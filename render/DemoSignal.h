#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A built-in programme for trying the renderer without a file: drum-like bursts, a bass
    line and a pad, with a few overs past full scale in its last bars. Stereo, 48 kHz, made as
    it is read, so that any length takes no memory. */
class DemoSignal final
{
public:
    static constexpr double sampleRate = 48000.0;

    explicit DemoSignal (double seconds);

    juce::int64 totalFrames() const noexcept { return frames; }

    /** The next `count` frames, interleaved left and right; fewer at the end. Returns how many. */
    int read (float* interleaved, int count);

private:
    double seconds;
    juce::int64 frames, position = 0;
    juce::Random random { 2026 };
    double bassPhase = 0.0; // in cycles
};

/** The whole programme at once, for short lengths (the end-to-end probe plays it). */
juce::AudioBuffer<float> makeDemoSignal (double seconds);
