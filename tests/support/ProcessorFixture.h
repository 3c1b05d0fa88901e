#pragma once

#include "processor/HistoryReader.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>

// The processor carries its 16 MiB of rings inside the object, so tests keep it on the heap.
class ProcessorFixture : public ::testing::Test
{
protected:
    std::unique_ptr<RiriduvazAudioProcessor> processor = std::make_unique<RiriduvazAudioProcessor>();

    float ringLeft (int slot) const  { return HistoryReader (processor->history).left (slot); }
    float ringRight (int slot) const { return HistoryReader (processor->history).right (slot); }
    float inputRingLeft (int slot) const  { return HistoryReader (processor->history).left (slot, HistoryReader::Signal::input); }
    float inputRingRight (int slot) const { return HistoryReader (processor->history).right (slot, HistoryReader::Signal::input); }
};

// Records count samples through the real block path, in blocks of up to blockSize: sample k of
// each channel is left (recorded + k), right (recorded + k); recorded counts on.
inline void recordThrough (RiriduvazAudioProcessor& p, int& recorded, int count, int blockSize,
                           const std::function<float (int)>& left, const std::function<float (int)>& right)
{
    juce::MidiBuffer midi;
    for (int done = 0; done < count;)
    {
        const int n = juce::jmin (blockSize, count - done);
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, left (recorded + i));
            buffer.setSample (1, i, right (recorded + i));
        }
        p.processBlock (buffer, midi);
        recorded += n;
        done += n;
    }
}

// A host's play head whose transport the test starts and stops (or that gives no position).
class FakePlayHead final : public juce::AudioPlayHead
{
public:
    bool playing = false;
    bool hasPosition = true;
    bool clockOnly = false; // a time and nothing of a song, as the framework's own player gives a standalone
    double ppq = 0.0; // the song's position while playing, at 120 bpm in 4/4

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (clockOnly)
        {
            info.setTimeInSamples ((juce::int64) (ppq * 24000.0));
            return info;
        }
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
};

// Counts parameter notifications (setValueNotifyingHost reaches every listener synchronously).
class NotificationCounter final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit NotificationCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~NotificationCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    void parameterValueChanged (int parameterIndex, float) override
    {
        ++count;
        ++perParameter[(size_t) parameterIndex];
    }

    void parameterGestureChanged (int, bool) override {}

    int count = 0;
    std::array<int, 32> perParameter {};

private:
    juce::AudioProcessor& processor;
};
