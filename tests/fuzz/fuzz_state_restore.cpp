// Any bytes, of any length, as a saved state restored into the plug-in's processor; then a
// loud block through the clipper with the restored settings, and the state saved again. The
// output must stay finite and bounded, and what is saved must be a saved state.

#include "processor/RiriduvazAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never torn down: the framework's own statics go first at exit.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI(); // the message thread that restores a state
    juce::ignoreUnused (juce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* processor = []
    {
        auto* p = new RiriduvazAudioProcessor(); // its rings: made once, not per input
        p->prepareToPlay (48000.0, 512);
        return p;
    }();

    processor->setStateInformation (data, (int) juce::jmin (size, (size_t) 1 << 20));
    *processor->clipEnabled = true;

    juce::AudioBuffer<float> block (2, 300);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, 1.3f * std::sin (0.09f * (float) i + (float) c));
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (const float v = block.getSample (c, i); ! std::isfinite (v) || std::abs (v) > 4.0f)
                __builtin_trap();

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    if (! RiriduvazAudioProcessor::isSavedState (saved.getData(), saved.getSize()))
        __builtin_trap();
    return 0;
}
