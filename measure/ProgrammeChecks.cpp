#include "measure/ProgrammeChecks.h"

#include "measure/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    using simd::Four;

    constexpr int lanes = 4; // simd::Four
    int roundUp (int n) noexcept { return (n + lanes - 1) / lanes * lanes; }
}

ProgrammeChecks::ProgrammeChecks (int numChannels, double rate, Settings settings)
    : channels (std::max (1, numChannels)), sampleRate (rate),
      silenceLevel ((float) std::pow (10.0, settings.silenceDbfs / 20.0)),
      shortestGap ((long long) std::llround (settings.shortestGapSeconds * rate)),
      sums ((size_t) channels, 0.0), peaks ((size_t) channels, 0.0f),
      identical ((size_t) (channels * channels), true),
      identicalPairs (channels * (channels - 1) / 2),
      planes ((size_t) channels * (size_t) blockFrames, 0.0f), loudest ((size_t) blockFrames, 0.0f),
      windowLength (std::max (1LL, (long long) std::llround (0.4 * rate)))
{
}

void ProgrammeChecks::add (const float* x, int frames)
{
    for (int done = 0; done < frames;)
    {
        const int n = std::min (frames - done, blockFrames);
        addBlock (x + (size_t) done * (size_t) channels, n);
        done += n;
    }
}

void ProgrammeChecks::addBlock (const float* x, int n)
{
    const int padded = roundUp (n); // blockFrames is a multiple of the lanes

    // Each channel's samples side by side, as they are (the tail past n zero for the lanes).
    float* const plane = planes.data();
    if (channels == 2)
    {
        for (int i = 0; i < n; ++i)
        {
            plane[i] = x[2 * i];
            plane[blockFrames + i] = x[2 * i + 1];
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                plane[(size_t) c * (size_t) blockFrames + (size_t) i] = x[(size_t) i * (size_t) channels + (size_t) c];
    }
    for (int c = 0; c < channels; ++c)
        std::fill (plane + (size_t) c * (size_t) blockFrames + n, plane + (size_t) c * (size_t) blockFrames + padded, 0.0f);

    // Identical channels are compared bit for bit, damage included, until they differ.
    for (int c = 0; c < channels && identicalPairs > 0; ++c)
        for (int d = c + 1; d < channels; ++d)
        {
            const size_t pair = (size_t) (c * channels + d);
            if (identical[pair] && std::memcmp (planes.data() + (size_t) c * (size_t) blockFrames,
                                                planes.data() + (size_t) d * (size_t) blockFrames, (size_t) n * sizeof (float)) != 0)
            {
                identical[pair] = false;
                --identicalPairs;
            }
        }

    for (int c = 0; c < channels; ++c)
    {
        // Not a finite number: silence. Its sum, its peak and each frame's loudest so far.
        float* p = planes.data() + (size_t) c * (size_t) blockFrames;
        Four sum {}, peak {};
        float* const top = loudest.data();
        for (int i = 0; i < padded; i += lanes)
        {
            const auto v = simd::finiteOf (simd::loadFour (p + i)), a = simd::absOf (v);
            simd::store (p + i, v);
            sum += v;
            peak = simd::maxOf (peak, a);
            simd::store (top + i, c == 0 ? a : simd::maxOf (simd::loadFour (top + i), a));
        }
        sums[(size_t) c] += (double) simd::sumOf (sum);
        peaks[(size_t) c] = std::max (peaks[(size_t) c], simd::maxLaneOf (peak));
    }

    scanSilence (n);
    // The first and the last frame with sound, for the head's and the tail's silence.
    for (int i = 0; firstSound < 0 && i < n; ++i)
        if (! (loudest[(size_t) i] < silenceLevel))
            firstSound = position + i;
    for (int i = n; i-- > 0;)
        if (! (loudest[(size_t) i] < silenceLevel))
        {
            lastSound = position + i;
            break;
        }
    if (channels >= 2)
        correlate (n);
    position += n;
}

void ProgrammeChecks::scanSilence (int n)
{
    // From one change of state to the next: a run of frames all below the level, or not.
    for (int i = 0; i < n;)
    {
        const float level = silenceLevel;
        int j = i;
        if (inRun)
            while (j < n && loudest[(size_t) j] < level)
                ++j;
        else
            while (j < n && ! (loudest[(size_t) j] < level))
                ++j;

        if (j == n)
            break;
        if (inRun)
        {
            inRun = false;
            endRun (position + j, false);
        }
        else
        {
            inRun = true;
            runStart = position + j;
        }
        i = j;
    }
}

void ProgrammeChecks::correlate (int n)
{
    const float* l = planes.data();
    const float* r = planes.data() + blockFrames;

    for (int i = 0; i < n;)
    {
        const int m = (int) std::min ((long long) (n - i), windowLength - windowFill);
        // Whole lanes in vector registers, the last few frames one by one.
        const int whole = m / lanes * lanes;
        Four lr {}, ll {}, rr {};
        for (int j = i; j < i + whole; j += lanes)
        {
            const auto a = simd::loadFour (l + j), b = simd::loadFour (r + j);
            lr += a * b;
            ll += a * a;
            rr += b * b;
        }
        sumLR += (double) simd::sumOf (lr);
        sumLL += (double) simd::sumOf (ll);
        sumRR += (double) simd::sumOf (rr);
        for (int k = whole; k < m; ++k)
        {
            sumLR += (double) l[i + k] * r[i + k];
            sumLL += (double) l[i + k] * l[i + k];
            sumRR += (double) r[i + k] * r[i + k];
        }

        windowFill += m;
        i += m;
        if (windowFill == windowLength)
            closeWindow();
    }
}
void ProgrammeChecks::closeWindow()
{
    // Windows where either channel is silent (under the silence level, as the ear hears it: its
    // RMS) have no correlation to speak of: two channels of dither or hum would read as one.
    const double quiet = silenceLevel * silenceLevel * (double) windowFill;
    if (sumLL > 0.0 && sumRR > 0.0 && sumLL >= quiet && sumRR >= quiet)
    {
        const double r = std::clamp (sumLR / std::sqrt (sumLL * sumRR), -1.0, 1.0);
        correlationSum += r;
        ++correlationWindows;
        result.lowestCorrelation = result.lowestCorrelation ? std::min (*result.lowestCorrelation, r) : r;
    }

    sumLR = sumLL = sumRR = 0.0;
    windowFill = 0;
}

void ProgrammeChecks::endRun (long long end, bool atEnd)
{
    const long long length = end - runStart;
    if (length < shortestGap && ! (runStart == 0 && atEnd))
        return;
    if (length <= 0)
        return;

    Gap gap;
    gap.where = runStart == 0 ? (atEnd ? Gap::Where::whole : Gap::Where::head) : (atEnd ? Gap::Where::tail : Gap::Where::middle);
    gap.startSeconds = (double) runStart / sampleRate;
    gap.lengthSeconds = (double) length / sampleRate;
    ++result.gapCount;
    if ((int) result.gaps.size() < listedGaps)
        result.gaps.push_back (gap);
}

ProgrammeChecks::Result ProgrammeChecks::finish()
{
    if (inRun)
    {
        inRun = false;
        endRun (position, true);
    }

    if (windowFill > 0)
        closeWindow(); // the last, shorter window counts too

    result.headSilenceSeconds = (double) (firstSound < 0 ? position : firstSound) / sampleRate;
    result.tailSilenceSeconds = (double) (lastSound < 0 ? position : position - 1 - lastSound) / sampleRate;

    if (correlationWindows > 0)
        result.meanCorrelation = correlationSum / (double) correlationWindows;

    for (int c = 0; c < channels; ++c)
    {
        const double mean = position > 0 ? sums[(size_t) c] / (double) position : 0.0;
        result.dcDbfs.push_back (mean != 0.0 ? std::optional<double> (20.0 * std::log10 (std::abs (mean))) : std::nullopt);
        result.silentChannels.push_back (peaks[(size_t) c] < silenceLevel);

        for (int d = c + 1; d < channels; ++d)
            if (identical[(size_t) (c * channels + d)] && position > 0)
                result.identicalChannels.emplace_back (c, d);
    }

    return result;
}
