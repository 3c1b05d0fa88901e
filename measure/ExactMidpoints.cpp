#include "measure/ExactMidpoints.h"

#include "measure/TruePeak.h"

#include <algorithm>

const std::vector<float>& exactMidpointTaps()
{
    static const auto taps = [] {
        const auto all = makeReconstructionTaps (ExactMidpoints::half, 2, ExactMidpoints::beta);
        std::vector<float> mid (all.begin() + 2 * ExactMidpoints::half, all.end());
        double sum = 0.0;
        for (float t : mid)
            sum += t;
        for (auto& t : mid)
            t = (float) (t / sum);
        return mid;
    }();
    return taps;
}

ExactMidpoints::ExactMidpoints()
    : fft (fftSize),
      block ((size_t) fftSize, 0.0f),
      filterRe ((size_t) fft.getBins()), filterIm ((size_t) fft.getBins()),
      binsRe ((size_t) fft.getBins()), binsIm ((size_t) fft.getBins())
{
    // The taps are symmetric, so the filter as a convolution is the taps themselves; scaled
    // here for the unscaled transforms.
    const auto& taps = exactMidpointTaps();
    std::vector<float> padded ((size_t) fftSize, 0.0f);
    for (size_t t = 0; t < taps.size(); ++t)
        padded[t] = taps[t] / (float) fftSize;
    fft.forward (padded.data(), filterRe.data(), filterIm.data());
}

void ExactMidpoints::compute (const float* x, int count, float* out) noexcept
{
    // Output i of the block's circular convolution is whole from i = 2 half - 1 on: the
    // midpoint after block[i - half].
    constexpr int first = 2 * half - 1;
    count = std::clamp (count, 0, most);
    if (count == 0)
        return;

    std::copy (x, x + count + first, block.begin());
    std::fill (block.begin() + count + first, block.end(), 0.0f);

    fft.forward (block.data(), binsRe.data(), binsIm.data());
    for (size_t k = 0; k < binsRe.size(); ++k)
    {
        const float r = binsRe[k] * filterRe[k] - binsIm[k] * filterIm[k];
        const float i = binsRe[k] * filterIm[k] + binsIm[k] * filterRe[k];
        binsRe[k] = r;
        binsIm[k] = i;
    }
    fft.inverse (binsRe.data(), binsIm.data(), block.data());

    std::copy (block.begin() + first, block.begin() + first + count, out);
}
