#pragma once

#include "processor/RiriduvazAudioProcessor.h"

/** A host's transport rolling at 120 bpm in 4/4 from the first sample the processor recorded:
    its position follows the processor's own count, so no one has to move it on. */
struct RollingTransport final : juce::AudioPlayHead
{
    const RiriduvazAudioProcessor& processor;
    explicit RollingTransport (const RiriduvazAudioProcessor& p) : processor (p) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition ((double) processor.history.samplesRecorded.load() / 24000.0); // at 48 kHz
        return info;
    }
};
