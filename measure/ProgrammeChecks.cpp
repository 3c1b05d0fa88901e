#include "measure/ProgrammeChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    float finite (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
}

ProgrammeChecks::ProgrammeChecks (int numChannels, double rate, Settings settings)
    : channels (std::max (1, numChannels)), sampleRate (rate),
      silenceLevel ((float) std::pow (10.0, settings.silenceDbfs / 20.0)),
      shortestGap ((long long) std::llround (settings.shortestGapSeconds * rate)),
      sums ((size_t) channels, 0.0), peaks ((size_t) channels, 0.0f),
      identical ((size_t) (channels * channels), true),
      windowLength (std::max (1LL, (long long) std::llround (0.4 * rate)))
{
    // The fold played on both speakers: one channel that counts twice, loudness only.
    if (channels >= 2)
        monoFold = LoudnessMeter::createLoudnessOnly (1, rate, { EBUR128_DUAL_MONO });
}

void ProgrammeChecks::add (const float* x, int frames)
{
    if (monoFold != nullptr)
        folded.resize ((size_t) frames);

    for (int i = 0; i < frames; ++i, ++position)
    {
        const float* frame = x + (size_t) i * (size_t) channels;
        bool silent = true;

        for (int c = 0; c < channels; ++c)
        {
            const float v = finite (frame[c]);
            sums[(size_t) c] += v;
            peaks[(size_t) c] = std::max (peaks[(size_t) c], std::abs (v));
            silent = silent && std::abs (v) < silenceLevel;

            for (int d = c + 1; d < channels; ++d)
                if (identical[(size_t) (c * channels + d)] && std::memcmp (&frame[c], &frame[d], sizeof (float)) != 0)
                    identical[(size_t) (c * channels + d)] = false;
        }

        if (silent && ! inRun)
        {
            inRun = true;
            runStart = position;
        }
        else if (! silent && inRun)
        {
            inRun = false;
            endRun (position, false);
        }

        if (channels >= 2)
        {
            const double l = finite (frame[0]), r = finite (frame[1]);
            sumLR += l * r;
            sumLL += l * l;
            sumRR += r * r;
            if (++windowFill == windowLength)
                closeWindow();

            folded[(size_t) i] = 0.5f * (float) (l + r);
        }
    }

    if (monoFold != nullptr)
        monoFold->add (folded.data(), frames);
}

void ProgrammeChecks::closeWindow()
{
    // Windows where either channel is silent have no correlation to speak of.
    if (sumLL > 0.0 && sumRR > 0.0)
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

    if (monoFold != nullptr)
        result.monoFoldLufs = monoFold->integratedLufs();

    return result;
}
