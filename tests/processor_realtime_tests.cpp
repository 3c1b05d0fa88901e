#include "support/ProcessorFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every heap allocation in this executable passes through here; while a test arms the
// counter on its own thread, each one is counted.
namespace
{
    thread_local bool countingAllocations = false;
    std::atomic<int> allocationCount { 0 };

    void* allocate (std::size_t size)
    {
        if (countingAllocations)
            ++allocationCount;

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        std::abort();
    }

    // Counts the allocations made on this thread while it lives.
    struct AllocationCounter
    {
        AllocationCounter()  { countingAllocations = true; }
        ~AllocationCounter() { countingAllocations = false; }
    };
}

void* operator new (std::size_t size)                               { return allocate (size); }
void* operator new[] (std::size_t size)                             { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept                             { std::free (p); }
void operator delete[] (void* p) noexcept                           { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept              { std::free (p); }

using RealtimeTests = ProcessorFixture;

TEST_F (RealtimeTests, CounterSeesAnAllocation)
{
    // Guards the test below against a counter that cannot count.
    allocationCount = 0;
    int* probe = nullptr;
    {
        AllocationCounter counter;
        probe = new int (3);
    }
    delete probe;
    EXPECT_EQ (allocationCount.load(), 1);
}

TEST_F (RealtimeTests, ProcessBlockNeverAllocates)
{
    // A transport that starts and stops every few blocks: the loudness reset it asks for and
    // the grid of its bars and beats are taken on the audio thread too.
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> stereo (2, 512), mono (1, 512), wide (3, 512);
    juce::MidiBuffer midi;

    for (auto* buffer : { &stereo, &mono, &wide })
        for (int c = 0; c < buffer->getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer->setSample (c, i, 1.4f * std::sin (0.05f * (float) i));

    allocationCount = 0;

    // Every factor of oversampling, with and without the true-peak ceiling and the delta, taken
    // up by the audio thread in its next block.
    for (int factor : { 0, 3, 1, 4, 2, 0 })
        for (int mode = 0; mode < 5; ++mode)
            for (bool clip : { false, true })
            {
                *processor->oversampling = factor;
                *processor->truePeak = (mode + factor) % 2 == 0;
                *processor->delta = mode == 2;
                *processor->clipMode = mode;
                *processor->clipEnabled = clip;
                *processor->clipColor = 0.7f;

                AllocationCounter counter;
                for (auto* buffer : { &stereo, &mono, &wide })
                {
                    playHead.playing = ! (clip && buffer == &mono);
                    processor->processBlock (*buffer, midi);
                    playHead.ppq += 512.0 * 120.0 / (60.0 * 48000.0);
                }
                ASSERT_EQ (processor->getActiveOversampling(), factor);
                ASSERT_EQ (processor->isTruePeakActive(), (mode + factor) % 2 == 0);
            }

    EXPECT_EQ (allocationCount.load(), 0);
    EXPECT_GT (processor->history.grid.endMark(), 30); // the grid was written along the way
    processor->setPlayHead (nullptr);
}
