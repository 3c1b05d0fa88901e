#include "processor/TruePeakLimiter.h"

#include "measure/SimdLanes.h"
#include "measure/TruePeak.h"

#include <algorithm>
#include <cmath>

// The detector's sums run over a chunk's samples side by side, which vectorises without
// reordering any sum. Built for AVX2 as well where the CPU has it.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_LIMITER_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_LIMITER_TARGET_CLONES
#endif

namespace
{
    using simd::Lanes;
    using simd::load;
    using simd::store;

    constexpr int queueCapacity = 2048; // a power of two above the look-ahead at the highest rate
    constexpr int queueMask = queueCapacity - 1;

    // A refined peak rises at most about 2 % over the points around it (eight points per
    // interval, a signal up to the Nyquist frequency): below this share of the aim the
    // parabolas cannot matter.
    constexpr float refineAbove = 0.97f;

    // A need within 0.3 dB of the gain in force holds it again instead of letting it release:
    // a steady tone keeps a steady gain.
    constexpr float holdAgainWithin = 1.0351f;

    // One phase of a reconstruction, summing to 1 so that slow signals keep their level.
    std::vector<float> normalisedPhase (int half, int phases, int phase, double beta)
    {
        const auto all = makeReconstructionTaps (half, phases, beta);
        const auto from = all.begin() + phase * 2 * half;
        std::vector<float> taps (from, from + 2 * half);
        double sum = 0.0;
        for (float t : taps)
            sum += t;
        for (auto& t : taps)
            t = (float) (t / sum);
        return taps;
    }

    // Flat to within 0.05 dB up to 0.48 of the rate (0.12 dB low at 0.49).
    std::vector<float> midpointReconstruction()
    {
        return normalisedPhase (TruePeakLimiter::midpointHalf, 2, 1, 5.0);
    }

    // At twice the rate the signal fills only half the band: a short sinc is exact enough.
    std::vector<float> quarterReconstruction()
    {
        std::vector<float> taps;
        for (int phase = 1; phase < 4; ++phase)
        {
            const auto p = normalisedPhase (TruePeakLimiter::quarterHalf, 4, phase, 6.0);
            taps.insert (taps.end(), p.begin(), p.end());
        }
        return taps;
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
    : midpointTaps (midpointReconstruction()), quarterTaps (quarterReconstruction())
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

    carry.fill (0.0f);
    previousPeak = 0.0f;
    envelope = 1.0f;
    holdLeft = 0;
    currentGain = 1.0f;
    lowestGain = 1.0f;
}

float TruePeakLimiter::takeLowestGain() noexcept
{
    const float lowest = lowestGain;
    lowestGain = 1.0f;
    return lowest;
}

// The peak of one interval from its eight reconstructed points (the first is its own sample),
// the last point of the interval before (carried, replaced) and the sample that ends it.
inline float TruePeakLimiter::intervalPeak (const float* values, float& previousPoint, float next) const noexcept
{
    float a[phases + 2];
    a[0] = previousPoint;
    for (int p = 0; p < phases; ++p)
        a[p + 1] = std::abs (values[p]);
    a[phases + 1] = next;
    previousPoint = a[phases];

    // A parabola through the highest point and its neighbours: its vertex. (A lower local
    // maximum's vertex rises at most about 2 % over its point: it cannot matter unless it is
    // within a hair of the highest.)
    int top = 1;
    for (int k = 2; k <= phases; ++k)
        if (a[k] > a[top])
            top = k;

    float peak = a[top];
    const float left = a[top - 1], mid = a[top], right = a[top + 1];
    const float curvature = left - 2.0f * mid + right;
    if (mid >= left && mid >= right && curvature < 0.0f)
        peak = mid - 0.125f * (left - right) * (left - right) / curvature;

    return std::max (peak, next);
}

// The peak of every interval whose neighbourhood the chunk completes (`detectorDelay` samples
// back), from the chunk's samples in `input`.
ORVEL_LIMITER_TARGET_CLONES
void TruePeakLimiter::detect (int n, float aim, bool active) noexcept
{
    constexpr int h1 = midpointHalf, h2 = quarterHalf;
    static_assert (keptInput == 2 * h1 && keptDoubled == 2 * h2 && h2 == 8, "the windows' offsets below");

    for (int i = 0; i < n; ++i)
        peaks[(size_t) i] = 0.0f;

    for (int c = 0; c < 2; ++c)
    {
        const float* x = input[(size_t) c].data();
        float* z = doubled[(size_t) c].data();

        // The midpoints of the intervals whose windows the chunk completes: x[h1 + i] to the next.
        // The sinc is symmetric about the midpoint, so each tap weighs a pair of samples; sixteen
        // sums at a time run side by side in SIMD registers. (A chunk's last block may run past
        // its end into the buffer's spare room: those sums are not used.)
        float mids[maxChunk];
        for (int block = 0; block < n; block += 16)
        {
            const float* early = x + 1 + block;
            const float* late = x + 2 * h1 + block;
            Lanes s0 {}, s1 {};
            for (int t = 0; t < h1; ++t)
            {
                const float w = midpointTaps[(size_t) t];
                s0 += (load (early + t) + load (late - t)) * w;
                s1 += (load (early + t + 8) + load (late - t + 8)) * w;
            }
            store (mids + block, s0);
            store (mids + block + 8, s1);
        }

        for (int i = 0; i < n; ++i)
        {
            z[keptDoubled + 2 * i] = x[h1 + i];
            z[keptDoubled + 2 * i + 1] = mids[i];
        }

        // Three points in each interval of the doubled stream, z[8 + k] to the next, sixteen
        // intervals at a time.
        auto& q = quarters[(size_t) c];
        for (int block = 0; block < 2 * n; block += 16)
        {
            Lanes s[3][2] {};
            for (int t = 0; t < 2 * h2; ++t)
            {
                const Lanes z0 = load (z + 1 + t + block), z1 = load (z + 9 + t + block);
                for (int phase = 0; phase < 3; ++phase)
                {
                    const float w = quarterTaps[(size_t) (phase * 2 * h2 + t)];
                    s[phase][0] += z0 * w;
                    s[phase][1] += z1 * w;
                }
            }
            for (int phase = 0; phase < 3; ++phase)
            {
                store (q[(size_t) phase].data() + block, s[phase][0]);
                store (q[(size_t) phase].data() + block + 8, s[phase][1]);
            }
        }

        // Interval i runs from z[8 + 2i] (a sample) through z[9 + 2i] (its midpoint) to z[10 + 2i].
        for (int i = 0; i < n; ++i)
        {
            const float points[phases] { z[8 + 2 * i], q[0][(size_t) (2 * i)], q[1][(size_t) (2 * i)], q[2][(size_t) (2 * i)],
                                         z[9 + 2 * i], q[0][(size_t) (2 * i + 1)], q[1][(size_t) (2 * i + 1)], q[2][(size_t) (2 * i + 1)] };
            const float next = std::abs (z[10 + 2 * i]);
            float loudest = next;
            for (float v : points)
                loudest = std::max (loudest, std::abs (v));

            float& channelCarry = carry[(size_t) c];
            if (loudest >= refineAbove * aim)
                loudest = intervalPeak (points, channelCarry, next);
            else
                channelCarry = std::abs (points[phases - 1]);

            peaks[(size_t) i] = std::max (peaks[(size_t) i], loudest);
        }
    }
}

void TruePeakLimiter::process (float* left, float* right, int numSamples, float ceiling, bool active) noexcept
{
    const float marginGain = std::pow (10.0f, -detectorMarginDb / 20.0f);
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
                carry.fill (0.0f);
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
            lowestGain = std::min (lowestGain, gain);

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
