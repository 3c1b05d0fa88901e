#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/Clipper.h"
#include "processor/LiveLoudness.h"
#include "processor/MusicalLength.h"
#include "processor/Oversampler.h"
#include "processor/TransportGrid.h"
#include "processor/TruePeakLimiter.h"

#include <array>
#include <atomic>

class RiriduvazAudioProcessor final : public juce::AudioProcessor,
                                      private juce::AudioProcessorParameter::Listener,
                                      private juce::Timer
{
public:
    // The capture rings: 2^21 slots each, addressed with the mask.
    static constexpr int historySize = 1 << 21;
    static constexpr int historyMask = historySize - 1;
    static constexpr int stateSize = 37;       // the 21 bytes of the first version, the oversampling, the loudness reset, the sync and its length, the true-peak ceiling and the delta, the loudness graph, its span and the target, the scope's input, lanes, zoom and headroom
    static constexpr int firstStateSize = 21;  // what the first version wrote and still loads (at 1x)
    static constexpr int secondStateSize = 22; // with the oversampling: loads with the loudness reset on play
    static constexpr int thirdStateSize = 23;  // with the loudness reset: loads free-running (no sync)
    static constexpr int fourthStateSize = 25; // with the sync: loads with the true-peak ceiling and the delta off
    static constexpr int fifthStateSize = 27;  // with the ceiling and the delta: loads with the waveform shown, no target
    static constexpr int sixthStateSize = 30;  // with the loudness graph and the target: loads with the scope as it was

    RiriduvazAudioProcessor();
    ~RiriduvazAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Whether a block is a state this processor saves (either version), every field within
        its range: for tools that load a state file and must refuse anything else. */
    static bool isSavedState (const void* data, size_t sizeInBytes);

    //==============================================================================
    // Owned by the processor's parameter list; read once per block by the audio thread.
    juce::AudioParameterFloat* threshold = nullptr;
    juce::AudioParameterFloat* window = nullptr;
    juce::AudioParameterBool* clipEnabled = nullptr;
    juce::AudioParameterInt* clipMode = nullptr;
    juce::AudioParameterFloat* clipThresh = nullptr;
    juce::AudioParameterFloat* clipColor = nullptr;
    juce::AudioParameterChoice* oversampling = nullptr; // 1x to 16x around the clipper; not automatable
    juce::AudioParameterBool* loudnessResetOnPlay = nullptr; // the host's transport starting resets the loudness
    juce::AudioParameterBool* sync = nullptr;            // pages follow the host's bars when it gives a tempo
    juce::AudioParameterChoice* syncLength = nullptr;    // the page's musical length then, a MusicalLength index
    juce::AudioParameterBool* truePeak = nullptr;        // the clipper's output held under its ceiling in true peak; not automatable
    juce::AudioParameterBool* delta = nullptr;           // the output is what the clipper and the ceiling took
    // Preferences, not automatable: the display shows the loudness graph instead of the waveform,
    // the span the graph shows, the delivery target the strip and the graph measure against.
    juce::AudioParameterBool* loudnessGraph = nullptr;
    juce::AudioParameterChoice* loudnessSpan = nullptr;
    juce::AudioParameterChoice* loudnessTarget = nullptr; // 0 off, else loudnessTargets[index - 1]
    // Preferences of the waveform display, not automatable: the clipper's input drawn behind its
    // output, the lanes (a ScopeLanes index), the vertical zoom and the room above full scale.
    juce::AudioParameterBool* scopeInput = nullptr;
    juce::AudioParameterChoice* scopeLanes = nullptr;
    juce::AudioParameterFloat* scopeZoom = nullptr;
    juce::AudioParameterBool* scopeHeadroom = nullptr;

    // Shared with the editor without a lock: the audio thread is the only writer.
    // Scalars are written with release and read with acquire order; ring slots are
    // relaxed atomics so that every read sees a whole float.
    std::atomic<float> clipReductionDb { 0.0f };
    float clipStateLeft = 0.0f;  // audio thread only
    float clipStateRight = 0.0f; // audio thread only
    std::array<std::atomic<float>, historySize> historyLeft;
    std::array<std::atomic<float>, historySize> historyRight;
    // What reached the clipper, as late as the output it became: slot k of these and of the
    // rings above belong to the same instant. Equal to them while nothing processes the audio.
    std::array<std::atomic<float>, historySize> inputLeft;
    std::array<std::atomic<float>, historySize> inputRight;
    std::atomic<int> writeIndex { 0 };
    std::atomic<juce::int64> samplesRecorded { 0 }; // since the last prepare; the ring slot is this & historyMask
    std::atomic<double> currentSampleRate { 44100.0 };

    static_assert (std::atomic<float>::is_always_lock_free, "ring slots must be lock-free");
    static_assert (std::atomic<int>::is_always_lock_free, "writeIndex must be lock-free");
    static_assert (std::atomic<juce::int64>::is_always_lock_free, "the sample count must be lock-free");
    static_assert (std::atomic<double>::is_always_lock_free, "the sample rate must be lock-free");

    /** Where the host's bars and beats fall in the rings: written by the audio thread. */
    TransportGrid grid;

    /** The loudness of everything recorded, measured on the message thread. */
    LiveLoudness loudness { *this };

    /** Whether the processor's timer keeps the loudness measured (the editor's clock does too,
        while it is open); without it, only calls to loudness.catchUp() measure (orvel-render
        measures for itself; tests). */
    void setLiveLoudnessFollowed (bool followed) noexcept { liveLoudnessFollowed = followed; }

    /** The clipper's oversampling in use on the audio thread, 0 to 4 for 1x to 16x. */
    int getActiveOversampling() const noexcept { return activeOversampling; }

    /** Whether the true-peak ceiling is in use on the audio thread. */
    bool isTruePeakActive() const noexcept { return activeTruePeak; }

    /** The delay through the processor for an oversampling (0 to 4), with or without the
        true-peak ceiling, at a rate, in samples: what the host is told. */
    static int latencyFor (int oversamplingIndex, bool truePeakCeiling, double sampleRate) noexcept;

    /** The level the clipper's output stays under, linear: the threshold times the make-up gain
        (where HARD's samples stop; what the true-peak ceiling holds). */
    static float ceilingFor (float thresholdDb) noexcept;

private:
    void clearHistory() noexcept;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;
    void announceLatency();
    void useLatencySettings (int oversamplingIndex, bool truePeakCeiling) noexcept;

    /** The block through every stage, chunk by chunk: the clipper (at the host's rate or
        oversampled), the true-peak ceiling, the delta; recorded, peak sums added up. Returns the
        slot after the last recorded. */
    int processStages (juce::AudioBuffer<float>& buffer, const ClipSettings& settings, bool enabled, bool deltaOut,
                       int p, float& peakInSum, float& peakOutSum) noexcept;

    /** The delay through the stages in use on the audio thread, in samples. */
    int currentLatency() const noexcept;

    /** A chunk (at most hostRateChunk samples) of both streams through the clipper at the host's
        rate, or passed on with it off. */
    void clipAtHostRate (const ClipSettings& settings, bool enabled, const float* const* ins, float* const* outs,
                         int length) noexcept;

    /** A chunk (at most Oversampler::maxChunk samples) through the oversampler: the clipper at the
        higher rate, or, with it off, the input delayed by the same latency (the filters still
        run, so switching on is seamless). */
    void clipOversampled (const ClipSettings& settings, bool enabled, const float* const* ins, float* const* outs,
                          int length) noexcept;

    /** Reads the play head once for the block: the loudness reset, the grid. */
    void followTransport (juce::int64 recorded, int numSamples) noexcept;

    /** Records the output's sample pairs and the input's (as late as the output) into the rings
        from slot p onwards; returns the slot after the last. */
    int recordHistory (const float* left, const float* right, const float* inLeft, const float* inRight, int numSamples,
                       int p) noexcept;

    // The oversampling: passed on by the message thread (or a prepare), taken up by the audio
    // thread at the start of its next block. Everything it needs is allocated here.
    static constexpr int oversamplingPollMs = 100;
    std::atomic<int> requestedOversampling { 0 };
    int activeOversampling = 0; // audio thread only
    Oversampler oversampler;
    std::array<std::vector<float>, 2> bypassDelay; // the clipper off: the input, delayed by the latency
    std::vector<float> oversampledWork;

    // The true-peak ceiling, passed on as the oversampling is (its look-ahead changes the latency).
    std::atomic<bool> requestedTruePeak { false };
    bool activeTruePeak = false; // audio thread only
    TruePeakLimiter limiter;

    // The delta: the input delayed by the whole latency, less the output.
    static constexpr int dryDelayCapacity = 4096; // a power of two above the longest latency
    static constexpr int dryDelayMask = dryDelayCapacity - 1;
    static constexpr int hostRateChunk = 256;
    std::array<std::vector<float>, 2> dryDelay;
    int dryDelayPos = 0;

    bool liveLoudnessFollowed = true;

    // A plug-in's timer may run on the plug-in's own message thread while the host destroys the
    // processor from another: the destructor waits here for a callback in progress (the loudness
    // catching up takes a while), and callbacks after it do nothing.
    juce::CriticalSection timerGuard;
    bool timerRetired = false;
    bool transportWasPlaying = false; // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriduvazAudioProcessor)
};
