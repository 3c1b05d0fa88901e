#include "measure/StereoField.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void StereoField::add (const float* left, const float* right, int n) noexcept
{
    // Four sums of each side by side, so that the additions do not wait on each other.
    double l[4] {}, r[4] {}, p[4] {};
    int taken = 0;
    for (int i = 0; i < n; ++i)
    {
        const double a = left[i], b = right[i];
        if (! (std::abs (a) <= FLT_MAX && std::abs (b) <= FLT_MAX))
            continue;
        l[i & 3] += a * a;
        r[i & 3] += b * b;
        p[i & 3] += a * b;
        ++taken;
    }
    leftEnergy += (l[0] + l[1]) + (l[2] + l[3]);
    rightEnergy += (r[0] + r[1]) + (r[2] + r[3]);
    product += (p[0] + p[1]) + (p[2] + p[3]);
    count += taken;
}

double StereoField::correlation() const noexcept
{
    const double norm = std::sqrt (leftEnergy * rightEnergy);
    return norm > 0.0 ? std::clamp (product / norm, -1.0, 1.0) : 0.0;
}

double StereoField::balance() const noexcept
{
    const double total = leftEnergy + rightEnergy;
    return total > 0.0 ? (rightEnergy - leftEnergy) / total : 0.0;
}
