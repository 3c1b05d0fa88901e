#pragma once

#include "measure/SimdLanes.h"

#include <vector>

/** An interleaved block as one run of samples per channel, in a buffer kept from block to block:
    the detectors that follow a channel sample by sample read it in order, in SIMD lanes. */
class Planes final
{
public:
    const float* const* split (const float* interleaved, int frames, int channels)
    {
        const auto size = (size_t) frames * (size_t) channels;
        if (store.size() < size)
            store.resize (size);
        pointers.resize ((size_t) channels);
#if defined (__GNUC__) && ! defined (__clang__)
        if (channels == 2) // stereo, four frames at a time: two loads, two shuffles
        {
            using simd::Four;
            using simd::FourBits;
            float* left = store.data();
            float* right = left + frames;
            int i = 0;
            for (; i + 4 <= frames; i += 4)
            {
                const Four a = simd::loadFour (interleaved + 2 * i), b = simd::loadFour (interleaved + 2 * i + 4);
                const Four l = __builtin_shuffle (a, b, FourBits { 0, 2, 4, 6 });
                const Four r = __builtin_shuffle (a, b, FourBits { 1, 3, 5, 7 });
                simd::store (left + i, l);
                simd::store (right + i, r);
            }
            for (; i < frames; ++i)
            {
                left[i] = interleaved[2 * i];
                right[i] = interleaved[2 * i + 1];
            }
            pointers[0] = left;
            pointers[1] = right;
            return pointers.data();
        }
#endif
        for (int c = 0; c < channels; ++c)
        {
            float* plane = store.data() + (size_t) c * (size_t) frames;
            for (int i = 0; i < frames; ++i)
                plane[i] = interleaved[(size_t) i * (size_t) channels + (size_t) c];
            pointers[(size_t) c] = plane;
        }
        return pointers.data();
    }

private:
    std::vector<float> store;
    std::vector<const float*> pointers;
};
