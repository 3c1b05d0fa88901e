#include "processor/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The stage loops run over many samples per tap, which vectorises without reordering any
// sum: the results are the same on every path. Built for AVX2 as well where the CPU has it
// (no fused multiply-add is enabled, so both builds compute the very same values).
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_OVERSAMPLER_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_OVERSAMPLER_TARGET_CLONES
#endif

namespace
{
    // Stopband attenuation of every stage, dB: images and aliases of a full-scale signal end
    // far below what the clipper's own aliasing leaves.
    constexpr double stopbandDb = 105.0;

    // The band kept flat, as a share of the host's rate: 0.4167 is 20 kHz at 48 kHz. The first
    // stage's stopband starts where the band's mirror image does (28 kHz at 48 kHz); the later
    // stages have room to spare and keep up to half the host's rate flat.
    constexpr double firstPassband = 20.0 / 48.0;
    constexpr double laterPassband = 0.5;

    struct Stage
    {
        std::vector<float> taps; // h[0], h[2], ..., h[N - 1]: the phase without the centre tap
        int half = 0;            // m, for N = 4m + 3 taps in all; the centre tap is h[2m + 1]
    };

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
            if (term < 1.0e-17 * sum)
                break;
        }
        return sum;
    }

    // A Kaiser-windowed half-band low-pass for a stage whose higher rate is `rate` times the
    // host's, flat to `passband` (same unit), with the given stopband attenuation.
    Stage designStage (double rate, double passband)
    {
        const double transition = (rate * 0.5 - 2.0 * passband) / rate; // share of the higher rate
        const double beta = 0.1102 * (stopbandDb - 8.7);
        const double order = (stopbandDb - 7.95) / (2.285 * 2.0 * M_PI * transition);
        const int half = std::max (1, (int) std::ceil ((order + 1.0 - 3.0) / 4.0));
        const int length = 4 * half + 3;
        const int centre = 2 * half + 1;

        Stage stage;
        stage.half = half;
        double sum = 0.0;

        for (int l = 0; l < length; l += 2)
        {
            const double offset = (double) (l - centre);
            const double r = offset / centre;
            const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            const double sinc = std::sin (M_PI * offset * 0.5) / (M_PI * offset * 0.5);
            const double tap = 0.5 * sinc * window;
            stage.taps.push_back ((float) tap);
            sum += tap;
        }

        // The phase sums to exactly one half, so a constant passes unchanged on both phases.
        for (auto& t : stage.taps)
            t = (float) ((double) t * 0.5 / sum);

        return stage;
    }

    const std::array<Stage, Oversampler::maxStages>& stages()
    {
        static const auto designed = []
        {
            std::array<Stage, Oversampler::maxStages> s;
            for (int k = 0; k < Oversampler::maxStages; ++k)
                s[(size_t) k] = designStage ((double) (2 << k), k == 0 ? firstPassband : laterPassband);
            return s;
        }();
        return designed;
    }

    // Both stage delays of every stage, counted at the highest rate of a factor.
    int roundTripAtTopRate (int factorIndex)
    {
        int delay = 0;
        for (int k = 0; k < factorIndex; ++k)
            delay += 2 * (2 * stages()[(size_t) k].half + 1) << (factorIndex - 1 - k);
        return delay;
    }

    int padFor (int factorIndex)
    {
        const int factor = 1 << factorIndex;
        return (factor - roundTripAtTopRate (factorIndex) % factor) % factor;
    }

    // x holds (taps - 1) samples of history, then n new ones. Writes 2n samples: the filtered
    // phase on even indices and the delayed input on odd ones (gain 2 on the filtered phase).
    ORVEL_OVERSAMPLER_TARGET_CLONES
    void upStage (const float* taps, int half, const float* x, int n, float* sums, float* out) noexcept
    {
        const int count = 2 * half + 2; // taps on the filtered phase, symmetric
        const float* newest = x + count - 1;

        for (int i = 0; i < n; ++i)
            sums[i] = 0.0f;

        for (int t = 0; t < count / 2; ++t)
        {
            const float c = 2.0f * taps[t];
            const float* a = newest - t;
            const float* b = x + t;
            for (int i = 0; i < n; ++i)
                sums[i] += c * (a[i] + b[i]);
        }

        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = sums[i];
            out[2 * i + 1] = newest[i - half];
        }
    }

    // even holds (taps - 1) samples of history and n new even-indexed inputs; odd holds
    // (half + 1) samples of history and n new odd-indexed ones.
    ORVEL_OVERSAMPLER_TARGET_CLONES
    void downStage (const float* taps, int half, const float* even, const float* odd, int n, float* out) noexcept
    {
        const int count = 2 * half + 2;
        const float* newest = even + count - 1;

        for (int i = 0; i < n; ++i)
            out[i] = 0.5f * odd[i];

        for (int t = 0; t < count / 2; ++t)
        {
            const float c = taps[t];
            const float* a = newest - t;
            const float* b = even + t;
            for (int i = 0; i < n; ++i)
                out[i] += c * (a[i] + b[i]);
        }
    }

    void keepHistory (std::vector<float>& buffer, int historyLength, int n) noexcept
    {
        std::memmove (buffer.data(), buffer.data() + n, (size_t) historyLength * sizeof (float));
    }
}

//==============================================================================
Oversampler::Oversampler()
{
    const auto& s = stages();

    for (auto& ch : channels)
    {
        for (int k = 0; k < maxStages; ++k)
        {
            const int count = 2 * s[(size_t) k].half + 2;
            const int lowRateChunk = maxChunk << k;
            ch.upHistory[(size_t) k].assign ((size_t) (count - 1 + lowRateChunk), 0.0f);
            ch.downEven[(size_t) k].assign ((size_t) (count - 1 + lowRateChunk), 0.0f);
            ch.downOdd[(size_t) k].assign ((size_t) (s[(size_t) k].half + 1 + lowRateChunk), 0.0f);
        }

        ch.padHistory.assign ((size_t) (maxFactor + maxChunk * maxFactor), 0.0f);
        ch.work[0].assign ((size_t) (maxChunk * maxFactor), 0.0f);
        ch.work[1].assign ((size_t) (maxChunk * maxFactor), 0.0f);
        ch.sums.assign ((size_t) (maxChunk * maxFactor), 0.0f);
    }
}

int Oversampler::latencyFor (int index) noexcept
{
    index = std::clamp (index, 0, maxStages);
    return (roundTripAtTopRate (index) + padFor (index)) >> index;
}

void Oversampler::setFactorIndex (int index) noexcept
{
    factorIndex = std::clamp (index, 0, maxStages);
    latency = latencyFor (factorIndex);
    pad = padFor (factorIndex);
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& ch : channels)
    {
        for (int k = 0; k < maxStages; ++k)
        {
            std::fill (ch.upHistory[(size_t) k].begin(), ch.upHistory[(size_t) k].end(), 0.0f);
            std::fill (ch.downEven[(size_t) k].begin(), ch.downEven[(size_t) k].end(), 0.0f);
            std::fill (ch.downOdd[(size_t) k].begin(), ch.downOdd[(size_t) k].end(), 0.0f);
        }
        std::fill (ch.padHistory.begin(), ch.padHistory.end(), 0.0f);
    }
}

const float* Oversampler::upsample (int channel, const float* input, int numSamples) noexcept
{
    auto& ch = channels[(size_t) channel];
    const auto& s = stages();
    const float* in = input;
    int n = numSamples;

    for (int k = 0; k < factorIndex; ++k)
    {
        const int count = 2 * s[(size_t) k].half + 2;
        auto& history = ch.upHistory[(size_t) k];
        std::copy (in, in + n, history.data() + count - 1);

        float* out = ch.work[(size_t) (k & 1)].data();
        upStage (s[(size_t) k].taps.data(), s[(size_t) k].half, history.data(), n, ch.sums.data(), out);
        keepHistory (history, count - 1, n);

        in = out;
        n *= 2;
    }

    return in;
}

void Oversampler::downsample (int channel, const float* input, float* output, int numSamples) noexcept
{
    auto& ch = channels[(size_t) channel];
    const auto& s = stages();

    if (factorIndex == 0)
    {
        std::copy (input, input + numSamples, output);
        return;
    }

    int n = numSamples << factorIndex;

    // The rest of a sample at the host's rate, so that the whole delay is a whole number: the
    // top stage reads the stream that far behind, and the history moves on once it has.
    const float* in = input;
    if (pad > 0)
    {
        std::copy (input, input + n, ch.padHistory.data() + pad);
        in = ch.padHistory.data();
    }

    for (int k = factorIndex - 1; k >= 0; --k)
    {
        const int half = s[(size_t) k].half;
        const int count = 2 * half + 2;
        const int outCount = n / 2;
        auto& even = ch.downEven[(size_t) k];
        auto& odd = ch.downOdd[(size_t) k];

        float* e = even.data() + count - 1;
        float* o = odd.data() + half + 1;
        for (int i = 0; i < outCount; ++i)
        {
            e[i] = in[2 * i];
            o[i] = in[2 * i + 1];
        }

        if (k == factorIndex - 1 && pad > 0)
            keepHistory (ch.padHistory, pad, n);

        float* out = k == 0 ? output : ch.work[(size_t) (k & 1)].data();
        downStage (s[(size_t) k].taps.data(), half, even.data(), odd.data(), outCount, out);
        keepHistory (even, count - 1, outCount);
        keepHistory (odd, half + 1, outCount);

        in = out;
        n = outCount;
    }
}
