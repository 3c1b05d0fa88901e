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
    gapsTaken.reserve ((size_t) maxGaps);
}

void LiveLoudness::restart (double sampleRate)
{
    const juce::ScopedLock lock (passLock);
    rate = sampleRate;
    cursor = 0;
    handledReset = -1;
    resetPosition.store (-1, std::memory_order_relaxed);
    // The audio is stopped: no pause is under way, and none ended is still to come.
    pausedFrom.store (-1, std::memory_order_relaxed);
    gapFifo.reset();
    gapsTaken.clear();
    startAfresh();
    publish (false);
}

void LiveLoudness::startAfresh()
{
    meter = LoudnessMeter::create (2, rate);
    behind = false;
    steps.clear();
    highestMomentary.reset();
    highestShortTerm.reset();
    if (meter != nullptr)
        meter->onStep = [this] (const LoudnessMeter::Step& step)
        {
            steps.push (step.readings());
            const auto higher = [] (std::optional<double>& highest, const std::optional<double>& v)
            {
                if (v.has_value() && (! highest.has_value() || *v > *highest))
                    highest = v;
            };
            higher (highestMomentary, step.momentaryLufs);
            higher (highestShortTerm, step.shortTermLufs);
        };
}

void LiveLoudness::pauseAt (juce::int64 position) noexcept
{
    if (pausedFrom.load (std::memory_order_relaxed) < 0)
        pausedFrom.store (position, std::memory_order_release);
}

void LiveLoudness::resumeAt (juce::int64 position) noexcept
{
    const auto from = pausedFrom.load (std::memory_order_relaxed);
    if (from < 0)
        return;
    // The gap first, then the pause's end: a reader that sees the end sees the gap.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    gapFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (position > from && size1 + size2 == 1)
    {
        gapSlots[(size_t) (size1 == 1 ? start1 : start2)] = { from, position };
        gapFifo.finishedWrite (1);
    }
    // (With 63 pauses ended and not yet taken, the reader has not run for several seconds: the
    // rings' reach is the limit then, and the pause is measured rather than lost track of.)
    pausedFrom.store (-1, std::memory_order_release);
}

void LiveLoudness::takeGaps()
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    gapFifo.prepareToRead (gapFifo.getNumReady(), start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        gapsTaken.push_back (gapSlots[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        gapsTaken.push_back (gapSlots[(size_t) (start2 + i)]);
    gapFifo.finishedRead (size1 + size2);
}

// How many samples from the cursor up to `to` are measured (those in no gap).
juce::int64 LiveLoudness::measurableUpTo (juce::int64 to) const noexcept
{
    auto count = std::max ((juce::int64) 0, to - cursor);
    for (const auto& g : gapsTaken)
        count -= std::max ((juce::int64) 0, std::min (g.to, to) - std::max (g.from, cursor));
    return count;
}

// Measures from the cursor up to `to`, stepping over the gaps.
void LiveLoudness::measureAround (juce::int64 to)
{
    while (cursor < to)
    {
        // Gaps wholly passed are done with.
        size_t passed = 0;
        while (passed < gapsTaken.size() && gapsTaken[passed].to <= cursor)
            ++passed;
        gapsTaken.erase (gapsTaken.begin(), gapsTaken.begin() + (std::ptrdiff_t) passed);

        if (! gapsTaken.empty() && gapsTaken.front().from <= cursor)
        {
            cursor = std::min (gapsTaken.front().to, to);
            continue;
        }
        const auto stop = gapsTaken.empty() ? to : std::min (to, gapsTaken.front().from);
        measure (cursor, stop);
        if (cursor < stop)
            break; // fell behind, or the meter could take no more
    }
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

    // The count first: every pause that began before it was recorded is seen below; the pause
    // under way before the gaps ended, so that a pause ending meanwhile is not missed.
    const auto recorded = HistoryReader (source).recordedCount();
    const auto pendingReset = resetPosition.load (std::memory_order_acquire);
    const auto openPause = pausedFrom.load (std::memory_order_acquire);
    takeGaps();
    const bool pausedNow = openPause >= 0;
    const bool pauseChanged = pausedNow != paused.load (std::memory_order_relaxed);

    if (recorded == cursor && pendingReset <= handledReset && ! pauseChanged)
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

    // What came while paused is not measured (and waits for the pause's end to be stepped over).
    const auto limit = pausedNow ? std::min (recorded, std::max (openPause, cursor)) : recorded;

    // The readings move only when a 100 ms step completes: until then the audio waits for a
    // later call, which measures it in one larger batch (cheaper than many small ones).
    if (! afresh && ! pauseChanged && behind == fellBehind.load (std::memory_order_relaxed)
        && measurableUpTo (limit) < meter->framesToNextStep())
        return;

    const auto stepsBefore = meter->stepsMeasured();
    measureAround (std::min (limit, cursor + std::max ((juce::int64) chunkFrames, (juce::int64) (maxSeconds * rate))));

    // The readings move in 100 ms steps: between them there is nothing new to work out.
    if (afresh || pauseChanged || meter->stepsMeasured() != stepsBefore || behind != fellBehind.load (std::memory_order_relaxed))
        publish (pausedNow);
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

void LiveLoudness::publish (bool pausedNow)
{
    if (meter == nullptr)
        return;

    momentary.store (LoudnessReadings::shown (meter->momentaryLufs()), std::memory_order_relaxed);
    shortTerm.store (LoudnessReadings::shown (meter->shortTermLufs()), std::memory_order_relaxed);
    integrated.store (LoudnessReadings::shown (meter->integratedLufs()), std::memory_order_relaxed);
    range.store (LoudnessReadings::shown (meter->loudnessRangeLu()), std::memory_order_relaxed);
    truePeak.store (LoudnessReadings::shown (decibels (std::max (meter->truePeak (0), meter->truePeak (1)))), std::memory_order_relaxed);
    seconds.store ((double) meter->framesMeasured() / rate, std::memory_order_relaxed);
    maxMomentary.store (LoudnessReadings::shown (highestMomentary), std::memory_order_relaxed);
    maxShortTerm.store (LoudnessReadings::shown (highestShortTerm), std::memory_order_relaxed);
    fellBehind.store (behind, std::memory_order_relaxed);
    paused.store (pausedNow, std::memory_order_relaxed);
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
    r.maxMomentaryLufs = maxMomentary.load (std::memory_order_relaxed);
    r.maxShortTermLufs = maxShortTerm.load (std::memory_order_relaxed);
    r.fellBehind = fellBehind.load (std::memory_order_relaxed);
    r.paused = paused.load (std::memory_order_relaxed);
    return r;
}
