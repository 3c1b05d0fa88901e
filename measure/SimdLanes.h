#pragma once

#include <cstring>

// Eight single-precision sums side by side: one AVX register, or two SSE ones. For the
// reconstruction filters that run over many samples at once (the true-peak meter's and the
// ceiling's detectors), without reordering any sum.
namespace simd
{
#if defined (__GNUC__)
    typedef float Lanes __attribute__ ((vector_size (32)));
#else
    struct Lanes
    {
        float v[8] {};
        Lanes& operator+= (const Lanes& o) noexcept { for (int i = 0; i < 8; ++i) v[i] += o.v[i]; return *this; }
        Lanes operator+ (const Lanes& o) const noexcept { Lanes r (*this); return r += o; }
        Lanes operator* (float w) const noexcept { Lanes r (*this); for (auto& x : r.v) x *= w; return r; }
    };
#endif

    inline Lanes load (const float* p) noexcept
    {
        Lanes v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void store (float* p, const Lanes& v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }
}
