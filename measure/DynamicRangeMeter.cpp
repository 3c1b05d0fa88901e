/*
 * Measures how far each channel's peaks stand above its loud passages, and averages that over
 * channels. Samples add up into a running sum of squares and peak per channel; closeBlock turns
 * these into one entry per channel and clears them. The ratios are worked out from those entries
 * in finish, once all samples are in.
 */
#include "measure/DynamicRangeMeter.h"

#include <algorithm>
#include <cmath>

DynamicRangeMeter::DynamicRangeMeter (int channelCount, double sampleRate)
    : channels (std::max (0, channelCount)),
      blockLength (std::max (1, (int) std::lround (blockSeconds * (sampleRate > 0.0 ? sampleRate : 48000.0)))),
      sumSquares ((size_t) channels), peaks ((size_t) channels), blocks ((size_t) channels)
{
}

void DynamicRangeMeter::add (const float* interleaved, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float x = interleaved[(size_t) i * (size_t) channels + (size_t) c];
            // A skipped sample adds no energy, but its frame still counts towards the block's
            // length.
            if (! std::isfinite (x))
                continue;
            sumSquares[(size_t) c] += (double) x * x;
            peaks[(size_t) c] = std::max (peaks[(size_t) c], std::abs (x));
        }
        if (++inBlock == blockLength)
            closeBlock();
    }
}

void DynamicRangeMeter::closeBlock()
{
    for (int c = 0; c < channels; ++c)
    {
        // Dividing by the frames actually held keeps a short last block's level right.
        blocks[(size_t) c].push_back ({ std::sqrt (2.0 * sumSquares[(size_t) c] / inBlock), peaks[(size_t) c] });
        sumSquares[(size_t) c] = 0.0;
        peaks[(size_t) c] = 0.0f;
    }
    inBlock = 0;
}

DynamicRangeMeter::Result DynamicRangeMeter::finish()
{
    // With blocks of 144000 frames, a tail of 72000 counts and one of 71999 is left out.
    if (inBlock * 2 >= blockLength)
        closeBlock();
    Result result;
    double sum = 0.0;
    int counted = 0;
    for (auto& list : blocks)
    {
        std::optional<double> dr;
        if (! list.empty())
        {
            std::vector<float> blockPeaks;
            for (const auto& b : list)
                blockPeaks.push_back (b.peak);
            std::sort (blockPeaks.begin(), blockPeaks.end(), std::greater<float>());
            const double peak = blockPeaks.size() > 1 ? blockPeaks[1] : blockPeaks[0];

            std::sort (list.begin(), list.end(), [] (const Block& a, const Block& b) { return a.rms > b.rms; });
            // Rounded down: 9 blocks give 1, 10 give 2.
            const size_t loudest = std::max<size_t> (1, (size_t) std::floor (0.2 * (double) list.size()));
            double power = 0.0;
            for (size_t k = 0; k < loudest; ++k)
                power += list[k].rms * list[k].rms;
            const double rms = std::sqrt (power / (double) loudest);
            // Also leaves out a channel whose second highest peak is zero, where the logarithm
            // would have no finite value.
            if (rms > 0.0 && peak > 0.0)
                dr = 20.0 * std::log10 (peak / rms);
        }
        result.perChannel.push_back (dr);
        if (dr.has_value())
        {
            sum += *dr;
            ++counted;
        }
    }
    if (counted > 0)
        result.dr = (int) std::lround (sum / counted);
    return result;
}
