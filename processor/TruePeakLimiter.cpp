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

    // The high band's level is taken as twice its recent samples (its peaks between them may
    // lie higher where it sits close to the Nyquist frequency), and its recent level falls by
    // 6 dB over about 35 samples.
    constexpr float highBandAllowance = 2.0f;
    constexpr float highLevelFall = 0.98f;

    // The low band: a Kaiser-windowed sinc cut off at 0.4725 of the rate (flat within 0.002 dB
    // to 0.46, down 76 dB from 0.485), at the sample (`centre`: its own weight, then the
    // samples t either side) or halfway to the next (the midpoint's taps as
    // reconstruction::midpoints takes them). Each sums to 1.
    std::vector<float> lowPass (bool centre)
    {
        constexpr int half = TruePeakLimiter::bandHalf;
        std::vector<double> taps ((size_t) half);
        double sum = 0.0;
        for (int t = 0; t < half; ++t)
        {
            const double d = centre ? (double) t : (double) half - 0.5 - (double) t; // from the point
            taps[(size_t) t] = reconstruction::windowedSinc (d, 0.4725, half, 7.5);
            sum += (centre && t == 0 ? 1.0 : 2.0) * taps[(size_t) t];
        }

        std::vector<float> scaled;
        for (double t : taps)
            scaled.push_back ((float) (t / sum));
        return scaled;
    }
}

//==============================================================================
void TruePeakLimiter::GainPath::Average::reset (int newLength) noexcept
{
    length = std::max (1, std::min (newLength, (int) values.size()));
    reciprocal = 1.0 / (double) length;
    std::fill (values.begin(), values.end(), 1.0);
    pos = 0;
    belowOne = 0;
    sum = (double) length;
}

double TruePeakLimiter::GainPath::Average::push (double v) noexcept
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

void TruePeakLimiter::GainPath::allocate (int longest)
{
    minIndex.assign ((size_t) queueCapacity, 0);
    minValue.assign ((size_t) queueCapacity, 1.0f);
    first.values.assign ((size_t) longest, 1.0);
    second.values.assign ((size_t) longest, 1.0);
}

void TruePeakLimiter::GainPath::prepare (int lookAhead) noexcept
{
    // Two averages whose spans add up to the look-ahead plus one: together they reach from the
    // sample in hand to the end of the look-ahead, so every need is met by the time its sample
    // comes out.
    const int firstLength = (lookAhead + 1) / 2;
    first.reset (firstLength);
    second.reset (lookAhead + 1 - firstLength);
    reset();
}

void TruePeakLimiter::GainPath::reset() noexcept
{
    minHead = minTail = 0;
    counter = 0;
    first.reset (first.length);
    second.reset (second.length);
    envelope = 1.0;
    holdLeft = 0;
}

float TruePeakLimiter::GainPath::next (float need, int lookAhead, int holdSamples, double releaseCoefficient) noexcept
{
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

    // Held, then released (in double precision: in single, the last steps of a slow release
    // round away and the gain would stall just under 1).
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

    return (float) second.push (first.push (envelope));
}

//==============================================================================
TruePeakLimiter::TruePeakLimiter()
    : lowTaps (lowPass (true)), lowMidpointTaps (lowPass (false))
{
    for (auto* lines : { &delayed, &delayedLow })
        for (auto& d : *lines)
            d.assign ((size_t) delayCapacity, 0.0f);

    const int longest = lookAheadFor (maxSampleRate);
    gainPath.allocate (longest);
    highBandPath.allocate (longest);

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
    gainPath.prepare (lookAhead);
    highBandPath.prepare (lookAhead);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        input[(size_t) c].fill (0.0f);
        doubled[(size_t) c].fill (0.0f);
    }

    for (auto* lines : { &delayed, &delayedLow })
        for (auto& d : *lines)
            std::fill (d.begin(), d.end(), 0.0f);
    delayPos = 0;

    gainPath.reset();
    highBandPath.reset();
    previousPeak = 0.0f;
    highLevel = 0.0f;
    currentGain = 1.0f;
    currentHighBand = 1.0f;
}

// The low band of every sample whose neighbourhood the chunk completes (`bandHalf` back), and
// the peak of every interval of it whose neighbourhood is whole (`detectorDelay` back), both
// channels, from the chunk's samples in `input`.
void TruePeakLimiter::detect (int n, float aim, bool active) noexcept
{
    constexpr int h = bandHalf;
    static_assert (keptInput == 2 * h && keptDoubled == 2 * reconstruction::quarterHalf, "the windows' offsets below");

    std::fill (peaks.begin(), peaks.begin() + n, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        const float* x = input[(size_t) c].data();
        float* z = doubled[(size_t) c].data();
        float* low = lowChunk[(size_t) c].data();

        // The low band at x[h + i] and halfway to the next.
        float mids[maxChunk];
        reconstruction::centred (x, n, lowTaps.data(), h, low);
        reconstruction::midpoints (x, n, lowMidpointTaps.data(), h, mids);
        for (int i = 0; i < n; ++i)
        {
            z[keptDoubled + 2 * i] = low[i];
            z[keptDoubled + 2 * i + 1] = mids[i];
        }

        // Interval i runs from z[8 + 2i] (a sample) through z[9 + 2i] (its midpoint) to z[10 + 2i].
        if (active)
            reconstruction::intervalPeaks (z, n, aim, peaks.data());
    }
}

// The needs of the sample `detectorDelay` back: its intervals on both sides (the chunk's
// `i`th peak), and what lies above its low band, as it comes out.
inline void TruePeakLimiter::needsOf (int i, float aim, float& need, float& highNeed) noexcept
{
    constexpr int mask = delayCapacity - 1;
    const float worst = std::max (previousPeak, peaks[(size_t) i]);
    previousPeak = peaks[(size_t) i];

    const int at = (delayPos - detectorDelay) & mask;
    float high = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        const float x = delayed[(size_t) c][(size_t) at];
        if (std::isfinite (x))
            high = std::max (high, std::abs (x - delayedLow[(size_t) c][(size_t) at]));
    }
    highLevel = std::max (high, highLevel * highLevelFall);

    if (worst > aim)
        need = aim / worst;

    const float room = aim - worst, highPeak = highBandAllowance * highLevel;
    if (room <= 0.0f)
        highNeed = 0.0f;
    else if (highPeak > room)
        highNeed = room / highPeak;
}

// A channel's sample `latency` back, at the gain and with its high band at its own gain.
inline float TruePeakLimiter::delayedOut (int c, float gain, float highBand) const noexcept
{
    constexpr int mask = delayCapacity - 1;
    const int readPos = (delayPos - latency) & mask;
    const float x = delayed[(size_t) c][(size_t) readPos];
    if (highBand >= 1.0f || ! std::isfinite (x))
        return x * gain;
    const float low = delayedLow[(size_t) c][(size_t) readPos];
    return (low + highBand * (x - low)) * gain;
}

void TruePeakLimiter::process (float* left, float* right, int numSamples, float ceiling, bool active) noexcept
{
    const float aim = std::isfinite (ceiling) && ceiling > 0.0f ? ceiling * marginGain : 0.0f;
    active = active && aim > 0.0f;
    float* channels[2] { left, right };
    constexpr int mask = delayCapacity - 1;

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
            for (int c = 0; c < 2; ++c)
            {
                delayed[(size_t) c][(size_t) delayPos] = channels[c][start + i];
                delayedLow[(size_t) c][(size_t) ((delayPos - bandHalf) & mask)] = lowChunk[(size_t) c][(size_t) i];
            }

            float need = 1.0f, highNeed = 1.0f;
            if (active)
                needsOf (i, aim, need, highNeed);
            else
            {
                previousPeak = 0.0f;
                highLevel = 0.0f;
            }

            currentGain = gainPath.next (need, lookAhead, holdSamples, releaseCoefficient);
            currentHighBand = highBandPath.next (highNeed, lookAhead, holdSamples, releaseCoefficient);
            for (int c = 0; c < 2; ++c)
                channels[c][start + i] = delayedOut (c, currentGain, currentHighBand);
            delayPos = (delayPos + 1) & mask;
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
