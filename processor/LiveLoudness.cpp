#include "processor/LiveLoudness.h"

#include "processor/HistoryReader.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int chunkFrames = 4096;
}

LiveLoudness::LiveLoudness (const HistoryBuffer& s)
    : source (s)
{
    chunk.assign ((size_t) chunkFrames * 2, 0.0f);
}

void LiveLoudness::restart (double sampleRate)
{
    const juce::ScopedLock lock (passLock);
    rate = sampleRate;
    cursor = 0;
    handledReset = -1;
    resetPosition.store (-1, std::memory_order_relaxed);
    startAfresh();
    publish();
}

void LiveLoudness::startAfresh()
{
    meter = LoudnessMeter::create (2, rate);
    behind = false;
    steps.clear();
    if (meter != nullptr)
        meter->onStep = [this] (const LoudnessMeter::Step& step) { steps.push (step.readings()); };
}

void LiveLoudness::resetAt (juce::int64 position) noexcept
{
    auto pending = resetPosition.load (std::memory_order_relaxed);
    while (pending < position && ! resetPosition.compare_exchange_weak (pending, position, std::memory_order_release,
                                                                       std::memory_order_relaxed))
    {
    }
}

void LiveLoudness::reset() noexcept
{
    resetAt (HistoryReader (source).recordedCount());
}

void LiveLoudness::catchUp (double maxSeconds)
{
    const juce::ScopedLock lock (passLock);
    if (meter == nullptr)
        return;

    const auto recorded = HistoryReader (source).recordedCount();
    const auto pendingReset = resetPosition.load (std::memory_order_acquire);

    if (recorded == cursor && pendingReset <= handledReset)
        return;

    bool afresh = false;
    if (pendingReset > handledReset && pendingReset <= recorded)
    {
        // Up to the reset, then afresh: what came before it still counts for nothing after.
        if (pendingReset > cursor)
            cursor = pendingReset;
        handledReset = pendingReset;
        startAfresh();
        afresh = true;
    }

    // More than the rings hold (with a margin for what the audio thread writes meanwhile): the
    // oldest of it is gone. Go on from the newest sample, and say so.
    constexpr juce::int64 reach = HistoryReader::size - 65536;
    if (recorded - cursor > reach)
    {
        behind = true;
        cursor = recorded;
    }

    // The readings move only when a 100 ms step completes: until then the audio waits for a
    // later call, which measures it in one larger batch (cheaper than many small ones).
    if (! afresh && behind == fellBehind.load (std::memory_order_relaxed) && recorded - cursor < meter->framesToNextStep())
        return;

    const auto stepsBefore = meter->stepsMeasured();
    measure (cursor, std::min (recorded, cursor + std::max ((juce::int64) chunkFrames, (juce::int64) (maxSeconds * rate))));

    // The readings move in 100 ms steps: between them there is nothing new to work out.
    if (afresh || meter->stepsMeasured() != stepsBefore || behind != fellBehind.load (std::memory_order_relaxed))
        publish();
}

void LiveLoudness::measure (juce::int64 from, juce::int64 to)
{
    const HistoryReader history (source);

    while (from < to)
    {
        const int n = (int) std::min ((juce::int64) chunkFrames, to - from);
        float* out = chunk.data();
        history.forEachPair ((int) (from & HistoryReader::mask), n, [&out] (float left, float right)
        {
            *out++ = left;
            *out++ = right;
        });

        // Overwritten while being read: the chunk is not what was recorded there.
        if (const auto recorded = history.recordedCount(); recorded - from > HistoryReader::size)
        {
            behind = true;
            from = recorded;
            break;
        }

        if (! meter->add (chunk.data(), n))
            break;
        from += n;
    }

    cursor = std::max (cursor, from);
}

void LiveLoudness::publish()
{
    if (meter == nullptr)
        return;

    momentary.store (LoudnessReadings::shown (meter->momentaryLufs()), std::memory_order_relaxed);
    shortTerm.store (LoudnessReadings::shown (meter->shortTermLufs()), std::memory_order_relaxed);
    integrated.store (LoudnessReadings::shown (meter->integratedLufs()), std::memory_order_relaxed);
    range.store (LoudnessReadings::shown (meter->loudnessRangeLu()), std::memory_order_relaxed);
    truePeak.store (LoudnessReadings::shown (decibels (std::max (meter->truePeak (0), meter->truePeak (1)))), std::memory_order_relaxed);
    seconds.store ((double) meter->framesMeasured() / rate, std::memory_order_relaxed);
    fellBehind.store (behind, std::memory_order_relaxed);
    published.fetch_add (1, std::memory_order_release);
}

LiveLoudness::Readings LiveLoudness::read() const noexcept
{
    published.load (std::memory_order_acquire);
    Readings r;
    r.momentaryLufs = momentary.load (std::memory_order_relaxed);
    r.shortTermLufs = shortTerm.load (std::memory_order_relaxed);
    r.integratedLufs = integrated.load (std::memory_order_relaxed);
    r.rangeLu = range.load (std::memory_order_relaxed);
    r.truePeakDbtp = truePeak.load (std::memory_order_relaxed);
    r.measuredSeconds = seconds.load (std::memory_order_relaxed);
    r.fellBehind = fellBehind.load (std::memory_order_relaxed);
    return r;
}
