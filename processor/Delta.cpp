#include "processor/Delta.h"

#include <algorithm>

Delta::Delta()
{
    for (auto& l : lines)
        l.assign ((size_t) capacity, 0.0f);
}

void Delta::reset() noexcept
{
    for (auto& l : lines)
        std::fill (l.begin(), l.end(), 0.0f);
    position = 0;
}

void Delta::push (const float* const* ins, int length) noexcept
{
    const int first = std::min (length, capacity - position);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* l = lines[(size_t) ch].data();
        std::copy (ins[ch], ins[ch] + first, l + position);
        std::copy (ins[ch] + first, ins[ch] + length, l);
    }
}

void Delta::replaceWithTaken (float* const* outs, int length, int latency) const noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* l = lines[(size_t) ch].data();
        for (int i = 0; i < length; ++i)
            outs[ch][i] = l[(position + i - latency) & mask] - outs[ch][i];
    }
}
