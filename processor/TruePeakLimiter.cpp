#include "processor/TruePeakLimiter.h"

#include "measure/Reconstruction.h"

#include <algorithm>
#include <cmath>

namespace
{
    const float marginGain = std::pow (10.0f, -TruePeakLimiter::detectorMarginDb / 20.0f);

    constexpr int queueCapacity = 2048; // a power of two above the look-ahead at the highest rate
    constexpr int queueMask = queueCapacity - 1;

    // A need within 0.3 dB of the gain in force holds it again instead of letting it release:
    // a steady tone keeps a steady gain.
    constexpr float holdAgainWithin = 1.0351f;

    // Flat to within 0.05 dB up to 0.48 of the rate (0.12 dB low at 0.49).
    std::vector<float> midpointReconstruction()
    {
        return reconstruction::normalisedPhase (TruePeakLimiter::midpointHalf, 2, 1, 5.0);
    }
}

//==============================================================================
void TruePeakLimiter::Average::reset (int newLength) noexcept
{
    length = std::max (1, std::min (newLength, (int) values.size()));
    reciprocal = 1.0 / (double) length;
    std::fill (values.begin(), values.end(), 1.0);
    pos = 0;
    belowOne = 0;
    sum = (double) length;
}

double TruePeakLimiter::Average::push (double v) noexcept
{
    const double old = values[(size_t) pos];
    values[(size_t) pos] = v;
    pos = pos + 1 == length ? 0 : pos + 1;
    belowOne += (v < 1.0 ? 1 : 0) - (old < 1.0 ? 1 : 0);

    // All ones: exactly one, and the sum starts afresh (no rounding carried over).
    if (belowOne == 0)
    {
        sum = (double) length;
        return 1.0;
    }

    sum += v - old;
    return std::min (1.0, sum * reciprocal);
}

//==============================================================================
TruePeakLimiter::TruePeakLimiter()
    : midpointTaps (midpointReconstruction())
{
    for (auto& d : delayed)
        d.assign ((size_t) delayCapacity, 0.0f);

    minIndex.assign ((size_t) queueCapacity, 0);
    minValue.assign ((size_t) queueCapacity, 1.0f);

    const int longest = lookAheadFor (maxSampleRate);
    first.values.assign ((size_t) longest, 1.0);
    second.values.assign ((size_t) longest, 1.0);

    prepare (48000.0);
}

int TruePeakLimiter::lookAheadFor (double sampleRate) noexcept
{
    const double rate = std::isfinite (sampleRate) ? std::clamp (sampleRate, 1000.0, maxSampleRate) : 48000.0;
    return std::max (2, (int) std::ceil (rate * lookAheadSeconds));
}

int TruePeakLimiter::latencyFor (double sampleRate) noexcept
{
    return detectorDelay + lookAheadFor (sampleRate) - 1;
}

void TruePeakLimiter::prepare (double sampleRate) noexcept
{
    const double rate = std::isfinite (sampleRate) ? std::clamp (sampleRate, 1000.0, maxSampleRate) : 48000.0;
    lookAhead = lookAheadFor (rate);
    latency = latencyFor (rate);
    holdSamples = (int) std::lround (rate * holdSeconds);
    releaseCoefficient = (1.0 - std::exp (-1.0 / (rate * releaseSeconds)));

    // Two averages whose spans add up to the look-ahead plus one: together they reach from the
    // sample in hand to the end of the look-ahead, so every need is met by the time its sample
    // comes out.
    const int firstLength = (lookAhead + 1) / 2;
    first.reset (firstLength);
    second.reset (lookAhead + 1 - firstLength);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        input[(size_t) c].fill (0.0f);
        doubled[(size_t) c].fill (0.0f);
    }

    for (auto& d : delayed)
        std::fill (d.begin(), d.end(), 0.0f);
    delayPos = 0;

    minHead = minTail = 0;
    counter = 0;
    first.reset (first.length);
    second.reset (second.length);

    previousPeak = 0.0f;
    envelope = 1.0f;
    holdLeft = 0;
    currentGain = 1.0f;
}

// The peak of every interval whose neighbourhood the chunk completes (`detectorDelay` samples
// back), both channels, from the chunk's samples in `input`.
void TruePeakLimiter::detect (int n, float aim, bool active) noexcept
{
    constexpr int h1 = midpointHalf;
    static_assert (keptInput == 2 * h1 && keptDoubled == 2 * reconstruction::quarterHalf, "the windows' offsets below");

    std::fill (peaks.begin(), peaks.begin() + n, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        const float* x = input[(size_t) c].data();
        float* z = doubled[(size_t) c].data();

        // The midpoints of the intervals whose windows the chunk completes: x[h1 + i] to the next.
        float mids[maxChunk];
        reconstruction::midpoints (x, n, midpointTaps.data(), h1, mids);
        for (int i = 0; i < n; ++i)
        {
            z[keptDoubled + 2 * i] = x[h1 + i];
            z[keptDoubled + 2 * i + 1] = mids[i];
        }

        // Interval i runs from z[8 + 2i] (a sample) through z[9 + 2i] (its midpoint) to z[10 + 2i].
        if (active)
            reconstruction::intervalPeaks (z, n, aim, peaks.data());
    }
}

void TruePeakLimiter::process (float* left, float* right, int numSamples, float ceiling, bool active) noexcept
{
    const float aim = std::isfinite (ceiling) && ceiling > 0.0f ? ceiling * marginGain : 0.0f;
    active = active && aim > 0.0f;
    float* channels[2] { left, right };

    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - start);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float x = channels[c][start + i];
                input[(size_t) c][(size_t) (keptInput + i)] = std::isfinite (x) ? x : 0.0f;
            }

        // Run while not active too, so that the detector's windows are whole when it is.
        detect (n, aim, active);

        for (int i = 0; i < n; ++i)
        {
            // The gain the sample `detectorDelay` back needs: its intervals on both sides.
            float need = 1.0f;
            if (active)
            {
                const float worst = std::max (previousPeak, peaks[(size_t) i]);
                previousPeak = peaks[(size_t) i];
                if (worst > aim)
                    need = aim / worst;
            }
            else
            {
                previousPeak = 0.0f;
            }

            // The lowest need over the look-ahead.
            while (minTail != minHead && minValue[(size_t) ((minTail - 1) & queueMask)] >= need)
                --minTail;
            minIndex[(size_t) (minTail & queueMask)] = counter;
            minValue[(size_t) (minTail & queueMask)] = need;
            ++minTail;
            while (minIndex[(size_t) (minHead & queueMask)] <= counter - lookAhead)
                ++minHead;
            const float lowest = minValue[(size_t) (minHead & queueMask)];
            ++counter;

            // Held, then released (in double precision: in single, the last steps of a slow
            // release round away and the gain would stall just under 1).
            if (lowest < envelope)
            {
                envelope = lowest;
                holdLeft = holdSamples;
            }
            else if (lowest < 1.0f && lowest < envelope * holdAgainWithin)
            {
                holdLeft = holdSamples;
            }
            else if (holdLeft > 0)
            {
                --holdLeft;
            }
            else if (envelope < 1.0)
            {
                envelope = std::min ((double) lowest, envelope + (1.0 - envelope) * releaseCoefficient);
                if (envelope > 0.999999 && lowest >= 1.0f)
                    envelope = 1.0;
            }

            const float gain = (float) second.push (first.push (envelope));
            currentGain = gain;

            const int readPos = (delayPos - latency) & (delayCapacity - 1);
            for (int c = 0; c < 2; ++c)
            {
                auto& line = delayed[(size_t) c];
                line[(size_t) delayPos] = channels[c][start + i];
                channels[c][start + i] = line[(size_t) readPos] * gain;
            }
            delayPos = (delayPos + 1) & (delayCapacity - 1);
        }

        // Keep what the next chunk's windows still need.
        for (int c = 0; c < 2; ++c)
        {
            auto& x = input[(size_t) c];
            std::copy (x.begin() + n, x.begin() + n + keptInput, x.begin());
            auto& z = doubled[(size_t) c];
            std::copy (z.begin() + 2 * n, z.begin() + 2 * n + keptDoubled, z.begin());
        }
    }
}
