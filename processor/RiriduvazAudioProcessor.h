#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/Engine.h"
#include "processor/HistoryBuffer.h"
#include "processor/LiveLoudness.h"
#include "processor/MusicalLength.h"
#include "processor/Parameters.h"
#include "processor/ReductionHold.h"

#include <atomic>

class RiriduvazAudioProcessor final : public juce::AudioProcessor,
                                      private juce::AudioProcessorParameter::Listener,
                                      private juce::Timer
{
public:
    RiriduvazAudioProcessor();
    ~RiriduvazAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Whether the processed audio goes on to the output: always in a plug-in; in the standalone
        only once its user passes it through (an analyser listens, and stays silent, by
        default). Lock-free; read once per block. */
    void setOutputPassed (bool passed) noexcept { outputPassed.store (passed, std::memory_order_relaxed); }
    bool isOutputPassed() const noexcept { return outputPassed.load (std::memory_order_relaxed); }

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

    /** Every parameter's value, as the table in Parameters orders them. */
    Parameters::Values currentValues() const;
    /** One parameter's value as a plain number (an index, 0 or 1 for a switch); the audio thread reads its settings so. */
    float currentValue (Parameters::Index index) const noexcept { return valueOf (parameterAt[(size_t) index], kindAt[(size_t) index]); }

    //==============================================================================
private:
    // The parameters as the table in Parameters makes them, until the constructor hands them to
    // the framework; each pointer below binds itself to its own as it is initialised.
    struct Made
    {
        Made();
        template <typename Parameter>
        Parameter* as (Parameters::Index index) const { return dynamic_cast<Parameter*> (list[(size_t) index].get()); }
        std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    } made;
    // Each parameter and its kind by index, for reading one without a look-up.
    std::array<const juce::AudioProcessorParameter*, Parameters::count> parameterAt {};
    std::array<Parameters::Kind, Parameters::count> kindAt {};
    static float valueOf (const juce::AudioProcessorParameter* p, Parameters::Kind kind) noexcept
    {
        switch (kind)
        {
            case Parameters::Kind::number: return static_cast<const juce::AudioParameterFloat*> (p)->get();
            case Parameters::Kind::toggle: return static_cast<const juce::AudioParameterBool*> (p)->get() ? 1.0f : 0.0f;
            case Parameters::Kind::steps:  return (float) static_cast<const juce::AudioParameterInt*> (p)->get();
            case Parameters::Kind::choice: break;
        }
        return (float) static_cast<const juce::AudioParameterChoice*> (p)->getIndex();
    }

public:
    // Owned by the processor's parameter list, made from the table in Parameters; read once
    // per block by the audio thread.
    juce::AudioParameterFloat* threshold = made.as<juce::AudioParameterFloat> (Parameters::threshold);
    juce::AudioParameterFloat* window = made.as<juce::AudioParameterFloat> (Parameters::window);
    juce::AudioParameterBool* clipEnabled = made.as<juce::AudioParameterBool> (Parameters::clipEnabled);
    juce::AudioParameterInt* clipMode = made.as<juce::AudioParameterInt> (Parameters::clipMode);
    juce::AudioParameterFloat* clipThresh = made.as<juce::AudioParameterFloat> (Parameters::clipThresh);
    juce::AudioParameterFloat* clipColor = made.as<juce::AudioParameterFloat> (Parameters::clipColor);
    juce::AudioParameterChoice* oversampling = made.as<juce::AudioParameterChoice> (Parameters::oversampling); // 1x to 16x around the clipper; not automatable
    juce::AudioParameterBool* loudnessResetOnPlay = made.as<juce::AudioParameterBool> (Parameters::loudnessResetOnPlay); // the host's transport starting resets the loudness
    juce::AudioParameterBool* sync = made.as<juce::AudioParameterBool> (Parameters::sync);            // pages follow the host's bars when it gives a tempo
    juce::AudioParameterChoice* syncLength = made.as<juce::AudioParameterChoice> (Parameters::syncLength);    // the page's musical length then, a MusicalLength index
    juce::AudioParameterBool* truePeak = made.as<juce::AudioParameterBool> (Parameters::truePeak);        // the clipper's output held under its ceiling in true peak; not automatable
    juce::AudioParameterBool* delta = made.as<juce::AudioParameterBool> (Parameters::delta);           // the output is what the clipper and the ceiling took
    // Preferences, not automatable: the display shows the loudness graph instead of the waveform,
    // the span the graph shows, the delivery target the strip and the graph measure against.
    juce::AudioParameterBool* loudnessGraph = made.as<juce::AudioParameterBool> (Parameters::loudnessGraph);
    juce::AudioParameterChoice* loudnessSpan = made.as<juce::AudioParameterChoice> (Parameters::loudnessSpan);
    juce::AudioParameterChoice* loudnessTarget = made.as<juce::AudioParameterChoice> (Parameters::loudnessTarget); // 0 off, else loudnessTargets[index - 1]
    // Preferences of the waveform display, not automatable: the clipper's input drawn behind its
    // output, the lanes (a ScopeLanes index), the vertical zoom and the room above full scale.
    juce::AudioParameterBool* scopeInput = made.as<juce::AudioParameterBool> (Parameters::scopeInput);
    juce::AudioParameterChoice* scopeLanes = made.as<juce::AudioParameterChoice> (Parameters::scopeLanes);
    juce::AudioParameterFloat* scopeZoom = made.as<juce::AudioParameterFloat> (Parameters::scopeZoom);
    juce::AudioParameterBool* scopeHeadroom = made.as<juce::AudioParameterBool> (Parameters::scopeHeadroom);
    juce::AudioParameterChoice* loudnessScale = made.as<juce::AudioParameterChoice> (Parameters::loudnessScale);  // the loudness graph's and strip's scale
    juce::AudioParameterChoice* loudnessUnits = made.as<juce::AudioParameterChoice> (Parameters::loudnessUnits);  // readings in LUFS or in LU from the target
    juce::AudioParameterBool* loudnessPauseStopped = made.as<juce::AudioParameterBool> (Parameters::loudnessPauseStopped); // the host's transport stopped pauses the loudness
    juce::AudioParameterBool* loudnessPaused = made.as<juce::AudioParameterBool> (Parameters::loudnessPaused);   // the user's pause
    juce::AudioParameterBool* trigger = made.as<juce::AudioParameterBool> (Parameters::trigger);          // pages start at a rising crossing
    juce::AudioParameterFloat* triggerLevel = made.as<juce::AudioParameterFloat> (Parameters::triggerLevel);    // of this sample value
    juce::AudioParameterBool* stereoField = made.as<juce::AudioParameterBool> (Parameters::stereoField);      // the stereo field in the display's place
    juce::AudioParameterChoice* view = made.as<juce::AudioParameterChoice> (Parameters::view); // the view shown, a Views index; the two switches above follow it
    // The spectrum view's settings, SpectrumChoices indices.
    juce::AudioParameterChoice* spectrumResolution = made.as<juce::AudioParameterChoice> (Parameters::spectrumResolution);
    juce::AudioParameterChoice* spectrumWindow = made.as<juce::AudioParameterChoice> (Parameters::spectrumWindow);
    juce::AudioParameterChoice* spectrumAveraging = made.as<juce::AudioParameterChoice> (Parameters::spectrumAveraging);
    juce::AudioParameterChoice* spectrumHold = made.as<juce::AudioParameterChoice> (Parameters::spectrumHold);
    juce::AudioParameterChoice* spectrumSlope = made.as<juce::AudioParameterChoice> (Parameters::spectrumSlope);
    juce::AudioParameterChoice* spectrumSmoothing = made.as<juce::AudioParameterChoice> (Parameters::spectrumSmoothing);
    juce::AudioParameterChoice* spectrumChannels = made.as<juce::AudioParameterChoice> (Parameters::spectrumChannels);
    juce::AudioParameterChoice* spectrumDisplay = made.as<juce::AudioParameterChoice> (Parameters::spectrumDisplay);
    juce::AudioParameterBool* scopeSpectrum = made.as<juce::AudioParameterBool> (Parameters::scopeSpectrum);

    // Shared with the editor without a lock: the audio thread is the only writer (release on
    // write, acquire on read).
    std::atomic<float> clipReductionDb { 0.0f };
    ReductionHold clipReductionHold; // the deepest since the clipper panel's meter last looked

    /** The audio path (the clipper, the oversampler, the ceiling, the delta): the audio
        thread's once prepared. */
    Engine engine;

    /** Everything recorded: the rings, their write position, the rate, the host's bars. */
    HistoryBuffer history;

    /** The loudness of everything recorded, measured on the message thread. */
    LiveLoudness loudness { history };

    /** Whether the processor's timer keeps the loudness measured (the editor's clock does too,
        while it is open); without it, only calls to loudness.catchUp() measure (orvel-render
        measures for itself; tests). */
    void setLiveLoudnessFollowed (bool followed) noexcept { liveLoudnessFollowed = followed; }

    /** The clipper's oversampling in use on the audio thread, 0 to 4 for 1x to 16x. */
    int getActiveOversampling() const noexcept { return engine.oversampling(); }

    /** Whether the true-peak ceiling is in use on the audio thread. */
    bool isTruePeakActive() const noexcept { return engine.truePeakCeiling(); }

    /** The delay through the processor for an oversampling (0 to 4), with or without the
        true-peak ceiling, at a rate, in samples: what the host is told. */
    static int latencyFor (int oversamplingIndex, bool truePeakCeiling, double sampleRate) noexcept
    {
        return Engine::latencyFor (oversamplingIndex, truePeakCeiling, sampleRate);
    }

    /** The level the clipper's output stays under, linear: the threshold times the make-up gain
        (where HARD's samples stop; what the true-peak ceiling holds). */
    static float ceilingFor (float thresholdDb) noexcept;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;
    void announceLatency();

    /** Reads the play head once for the block: the loudness reset, the grid. */
    void followTransport (juce::int64 recorded, int numSamples) noexcept;

    // The oversampling and the ceiling change the latency: passed on by the message thread (or
    // a prepare), taken up by the audio thread at the start of its next block.
    static constexpr int oversamplingPollMs = 100;
    std::atomic<int> requestedOversampling { 0 };
    std::atomic<bool> requestedTruePeak { false };

    bool liveLoudnessFollowed = true;

    // A plug-in's timer may run on the plug-in's own message thread while the host destroys the
    // processor from another: the destructor waits here for a callback in progress (the loudness
    // catching up takes a while), and callbacks after it do nothing.
    juce::CriticalSection timerGuard;
    bool timerRetired = false;
    bool transportWasPlaying = false; // audio thread only
    bool loudnessPausing = false;     // audio thread only
    std::atomic<bool> outputPassed { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriduvazAudioProcessor)
};
