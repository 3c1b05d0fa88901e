#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class RiriduvazAudioProcessor final : public juce::AudioProcessor
{
public:
    // The capture rings: 2^21 slots each, addressed with the mask.
    static constexpr int historySize = 1 << 21;
    static constexpr int historyMask = historySize - 1;
    static constexpr int stateSize = 21;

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

    //==============================================================================
    // Owned by the processor's parameter list; read once per block by the audio thread.
    juce::AudioParameterFloat* threshold = nullptr;
    juce::AudioParameterFloat* window = nullptr;
    juce::AudioParameterBool* clipEnabled = nullptr;
    juce::AudioParameterInt* clipMode = nullptr;
    juce::AudioParameterFloat* clipThresh = nullptr;
    juce::AudioParameterFloat* clipColor = nullptr;

    // Shared with the editor without a lock: the audio thread is the only writer.
    // Scalars are written with release and read with acquire order; ring slots are
    // relaxed atomics so that every read sees a whole float.
    std::atomic<float> clipReductionDb { 0.0f };
    float clipStateLeft = 0.0f;  // audio thread only
    float clipStateRight = 0.0f; // audio thread only
    std::array<std::atomic<float>, historySize> historyLeft;
    std::array<std::atomic<float>, historySize> historyRight;
    std::atomic<int> writeIndex { 0 };
    std::atomic<double> currentSampleRate { 44100.0 };

    static_assert (std::atomic<float>::is_always_lock_free, "ring slots must be lock-free");
    static_assert (std::atomic<int>::is_always_lock_free, "writeIndex must be lock-free");
    static_assert (std::atomic<double>::is_always_lock_free, "the sample rate must be lock-free");

private:
    void clearHistory() noexcept;

    /** Records sample pairs into the rings from slot p onwards; returns the slot after the last. */
    int recordHistory (const float* left, const float* right, int numSamples, int p) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiriduvazAudioProcessor)
};
