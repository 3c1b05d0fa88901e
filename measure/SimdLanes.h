#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// Eight single-precision sums side by side: one AVX register, or two SSE ones. For the
// reconstruction filters that run over many samples at once (the true-peak meter's and the
// ceiling's detectors), without reordering any sum. And four side by side, one SSE register
// (every x86-64 has them), with the few operations the programme checks need.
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

#if defined (__GNUC__)
    typedef float Four __attribute__ ((vector_size (16)));
    typedef int FourBits __attribute__ ((vector_size (16)));

    inline Four loadFour (const float* p) noexcept { Four v; std::memcpy (&v, p, sizeof (v)); return v; }
    inline void store (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof (v)); }
    inline Four absOf (Four v) noexcept { return (Four) ((FourBits) v & 0x7fffffff); }
    // b where a is not larger (or either is not a number)
    inline Four maxOf (Four a, Four b) noexcept { const FourBits m = a > b; return (Four) (((FourBits) a & m) | ((FourBits) b & ~m)); }
    // v where it is a finite number, else 0
    inline Four finiteOf (Four v) noexcept { return (Four) ((FourBits) v & (FourBits) (absOf (v) <= FLT_MAX)); }
    inline float sumOf (Four v) noexcept { return (v[0] + v[1]) + (v[2] + v[3]); }
    inline float maxLaneOf (Four v) noexcept { return std::max (std::max (v[0], v[1]), std::max (v[2], v[3])); }
#else
    struct Four
    {
        float v[4] {};
        Four& operator+= (const Four& o) noexcept { for (int i = 0; i < 4; ++i) v[i] += o.v[i]; return *this; }
        Four operator* (const Four& o) const noexcept { Four r; for (int i = 0; i < 4; ++i) r.v[i] = v[i] * o.v[i]; return r; }
    };
    inline Four loadFour (const float* p) noexcept { Four v; std::memcpy (v.v, p, sizeof (v.v)); return v; }
    inline void store (float* p, Four v) noexcept { std::memcpy (p, v.v, sizeof (v.v)); }
    inline Four absOf (Four v) noexcept { for (auto& x : v.v) x = std::abs (x); return v; }
    inline Four maxOf (Four a, Four b) noexcept { for (int i = 0; i < 4; ++i) a.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i]; return a; }
    inline Four finiteOf (Four v) noexcept { for (auto& x : v.v) x = std::abs (x) <= FLT_MAX ? x : 0.0f; return v; }
    inline float sumOf (Four v) noexcept { return (v.v[0] + v.v[1]) + (v.v[2] + v.v[3]); }
    inline float maxLaneOf (Four v) noexcept { return std::max (std::max (v.v[0], v.v[1]), std::max (v.v[2], v.v[3])); }
#endif
}
