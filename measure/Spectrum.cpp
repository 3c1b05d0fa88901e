#include "measure/Spectrum.h"

#include <juce_core/juce_core.h>
#include <kiss_fftr.h>

#include <cmath>

namespace
{
    constexpr double pi = 3.141592653589793238;
    constexpr int tableSteps = 512; // offsets 0 to 0.5 bin

    std::vector<double> termsOf (Spectrum::Window w)
    {
        switch (w)
        {
            case Spectrum::Window::hann:           return { 0.5, 0.5 };
            case Spectrum::Window::blackmanHarris: return { 0.35875, 0.48829, 0.14128, 0.01168 };
            case Spectrum::Window::flatTop:        return { 0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368 };
        }
        return { 1.0 };
    }
}

struct Spectrum::Plan
{
    explicit Plan (int n) : config (kiss_fftr_alloc (n, 0, nullptr, nullptr)) {}
    ~Plan() { kiss_fftr_free (config); }
    kiss_fftr_cfg config;
};

Spectrum::~Spectrum() = default;

Spectrum::Spectrum (int order, Window w)
    : n (1 << juce::jlimit (minOrder, maxOrder, order)), shape (w), terms (termsOf (w)),
      windowed ((size_t) n), frame ((size_t) n), transform ((size_t) (n / 2 + 1)), plan (std::make_unique<Plan> (n))
{
    // Periodic (DFT-even) cosine sums, so that their transform has the closed form below.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (size_t m = 0; m < terms.size(); ++m)
            v += (m % 2 == 0 ? 1.0 : -1.0) * terms[m] * std::cos (2.0 * pi * (double) m * (double) i / (double) n);
        windowed[(size_t) i] = (float) v;
        sum += v;
    }
    // A sine of amplitude A at a bin's centre gives |X| = A sum / 2.
    scale = 2.0 / sum;

    ratioOfNeighbour.resize (tableSteps + 1);
    for (int k = 0; k <= tableSteps; ++k)
    {
        const double d = 0.5 * (double) k / tableSteps;
        ratioOfNeighbour[(size_t) k] = response (1.0 - d) / response (d);
    }
}

std::complex<double> Spectrum::transformOfWindow (double offset) const
{
    // The sum over the frame of e^(-j 2 pi x t / n): its closed form, and n where x is 0.
    const auto kernel = [this] (double x) -> std::complex<double>
    {
        if (std::abs (x) < 1.0e-12)
            return (double) n;
        const double s = std::sin (pi * x / (double) n);
        if (std::abs (s) < 1.0e-300)
            return 0.0;
        return std::polar (std::sin (pi * x) / s, -pi * x * (double) (n - 1) / (double) n);
    };
    std::complex<double> x = terms[0] * kernel (offset);
    for (size_t m = 1; m < terms.size(); ++m)
        x += (m % 2 == 0 ? 1.0 : -1.0) * terms[m] * 0.5 * (kernel (offset - (double) m) + kernel (offset + (double) m));
    return x;
}

double Spectrum::response (double offset) const
{
    return std::abs (transformOfWindow (offset)) / std::abs (transformOfWindow (0.0));
}

void Spectrum::analysePower (const float* samples, float* power)
{
    for (int i = 0; i < n; ++i)
        frame[(size_t) i] = samples[i] * windowed[(size_t) i];
    static_assert (sizeof (kiss_fft_cpx) == sizeof (std::complex<float>));
    kiss_fftr (plan->config, frame.data(), reinterpret_cast<kiss_fft_cpx*> (transform.data()));

    const auto s2 = (float) (scale * scale);
    for (int k = 0; k < bins(); ++k)
        power[k] = std::norm (transform[(size_t) k]) * s2;
    // DC and the Nyquist bin have no mirror image to share their energy with.
    power[0] *= 0.25f;
    power[n / 2] *= 0.25f;
}

void Spectrum::analyse (const float* samples, float* levelsDb)
{
    analysePower (samples, levelsDb);
    for (int k = 0; k < bins(); ++k)
        levelsDb[k] = levelsDb[k] > 1.0e-20f ? 10.0f * std::log10 (levelsDb[k]) : floorDb;
}

std::optional<Spectrum::Line> Spectrum::lineAt (const float* levelsDb, int bin) const
{
    if (bin < 1 || bin >= bins() - 1)
        return std::nullopt;
    const float here = levelsDb[bin], below = levelsDb[bin - 1], above = levelsDb[bin + 1];
    if (here < below || here < above || here <= floorDb)
        return std::nullopt;
    // Standing out of its surroundings: just past the main lobe (as many bins each side as the
    // window has terms) at least 10 dB down, as a tone's are and a ripple of noise's are not.
    const int past = (int) terms.size() + 1;
    for (const int k : { bin - past, bin + past })
        if (k >= 0 && k < bins() && levelsDb[k] > here - 10.0f)
            return std::nullopt;

    // The larger neighbour over the peak gives the offset, through the window's own ratio.
    const bool right = above >= below;
    const auto& r = ratioOfNeighbour;
    const double measured = std::pow (10.0, ((right ? above : below) - here) / 20.0);
    // A tone at a bin's very centre gives the table's first ratio, give or take the rounding of
    // the levels: a hair under it is that tone, not a reason to refuse it.
    if (measured < r.front() * 0.999 || measured > r.back() * 1.001)
        return std::nullopt;
    const double ratio = juce::jlimit (r.front(), r.back(), measured);
    int lo = 0, hi = tableSteps;
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;
        (r[(size_t) mid] <= ratio ? lo : hi) = mid;
    }
    const double t = r[(size_t) hi] > r[(size_t) lo] ? (ratio - r[(size_t) lo]) / (r[(size_t) hi] - r[(size_t) lo]) : 0.0;
    const double offset = 0.5 * ((double) lo + t) / tableSteps;

    // A tone's shape: the other neighbour where the window puts it (within 1 dB), else not a tone.
    const double otherExpected = (double) here + 20.0 * std::log10 (response (1.0 + offset) / response (offset));
    const double other = right ? below : above;
    if (otherExpected > -120.0 && std::abs (other - otherExpected) > 1.0)
        return std::nullopt;

    const double corrected = (double) here - 20.0 * std::log10 (response (offset));
    return Line { (double) bin + (right ? offset : -offset), (float) corrected };
}
