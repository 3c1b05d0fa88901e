#include "measure/OctaveBands.h"

#include <array>
#include <cmath>
#include <complex>

namespace
{
    constexpr double pi = 3.141592653589793238;
    const double octaveRatio = std::pow (10.0, 0.3); // G, the base-ten octave

    // The thirds' nominal midbands, 25 Hz (x = -16) to 40 kHz (x = 16); the octaves are every third.
    constexpr int firstIndex = -16;
    constexpr std::array<const char*, 33> names { "25", "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250",
                                                  "315", "400", "500", "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k",
                                                  "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k", "20k", "25k",
                                                  "31.5k", "40k" };

    // Above this fraction of the rate a band's upper skirt is bent by the bilinear transform's
    // warping past what the class allows.
    constexpr double highestEdge = 0.45;

    using Complex = std::complex<double>;

    // The response of a band's sections at f (Hz), gain aside.
    double magnitudeSquared (const std::array<double, 4>& b1, const std::array<double, 4>& b2, double f, double rate)
    {
        const Complex z1 = std::polar (1.0, -2.0 * pi * f / rate); // z^-1
        Complex h = 1.0;
        for (size_t s = 0; s < b1.size(); ++s)
            h *= (1.0 - z1 * z1) / (1.0 + b1[s] * z1 + b2[s] * z1 * z1);
        return std::norm (h);
    }
}

OctaveBands::OctaveBands (double sampleRate, Width width, const PowerAverage::Settings& averaging)
    : chosen (width), averaged (0, averaging)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const int step = width == Width::octave ? 3 : 1;
    const int first = width == Width::octave ? -15 : firstIndex; // 31.5 Hz or 25 Hz
    for (int x = first; x - firstIndex < (int) names.size(); x += step)
    {
        const double mid = 1000.0 * std::pow (octaveRatio, (double) x / 3.0);
        if (mid * std::pow (octaveRatio, 0.5 / (double) width) >= highestEdge * rate)
            break;
        indices.push_back (x);
        midbands.push_back (mid);
    }
    const size_t n = midbands.size();
    a1.assign (n * sections, 0.0);
    a2.assign (n * sections, 0.0);
    s1.assign (n * sections, 0.0);
    s2.assign (n * sections, 0.0);
    gain.assign (n, 0.0);
    sum.assign (n, 0.0);
    framePower.assign (n, 0.0);
    scratch.assign (n, 0.0);
    averaged = PowerAverage (n, averaging);
    for (size_t b = 0; b < n; ++b)
        design (b, rate);
}

double OctaveBands::lowerEdgeHz (int band) const { return midbandHz (band) * std::pow (octaveRatio, -0.5 / (double) chosen); }
double OctaveBands::upperEdgeHz (int band) const { return midbandHz (band) * std::pow (octaveRatio, 0.5 / (double) chosen); }
const char* OctaveBands::nominalName (int band) const { return names[(size_t) (indices[(size_t) band] - firstIndex)]; }

void OctaveBands::design (size_t band, double rate)
{
    const int b = (int) band;
    const double f1 = lowerEdgeHz (b), f2 = upperEdgeHz (b), nominalWidth = f2 - f1, mid = midbandHz (b);
    const auto warp = [rate] (double f) { return 2.0 * rate * std::tan (pi * f / rate); };
    const double w1 = warp (f1), w2 = warp (f2), w0 = std::sqrt (w1 * w2);

    std::array<double, 4> c1 {}, c2 {};
    double g = 1.0;
    // The band's width, narrowed from its edges' until it passes white noise's power as the
    // nominal band would (an eighth-order Butterworth passes 1.026 times its -3 dB width).
    double narrowing = 1.0;
    for (int round = 0; round < 4; ++round)
    {
        const double width = (w2 - w1) * narrowing;
        for (int k = 0; k < sections; ++k)
        {
            // The prototype's poles in the upper half-plane and on the axis, each giving its
            // band-pass pole above the axis.
            const Complex p = std::polar (1.0, pi * (2.0 * k + sections + 1.0) / (2.0 * sections));
            const Complex root = std::sqrt (p * p * width * width - 4.0 * w0 * w0);
            Complex s = 0.5 * (p * width + root);
            if (s.imag() <= 0.0)
                s = 0.5 * (p * width - root);
            const Complex z = (2.0 * rate + s) / (2.0 * rate - s);
            c1[(size_t) k] = -2.0 * z.real();
            c2[(size_t) k] = std::norm (z);
        }
        g = 1.0 / std::sqrt (magnitudeSquared (c1, c2, mid, rate));

        // Its power for white noise: the integral of |H|^2 over frequency, on a log grid.
        double power = 0.0;
        const double from = mid / 200.0, to = 0.5 * rate;
        const int steps = 8000;
        const double ratio = std::pow (to / from, 1.0 / steps);
        double f = from, previous = magnitudeSquared (c1, c2, f, rate) * g * g * f;
        for (int i = 1; i <= steps; ++i)
        {
            f *= ratio;
            const double here = magnitudeSquared (c1, c2, f, rate) * g * g * f;
            power += 0.5 * (previous + here) * std::log (ratio);
            previous = here;
        }
        narrowing *= nominalWidth / power;
    }
    const size_t n = midbands.size();
    for (int k = 0; k < sections; ++k)
    {
        a1[(size_t) k * n + band] = c1[(size_t) k];
        a2[(size_t) k * n + band] = c2[(size_t) k];
    }
    gain[band] = g;
}

void OctaveBands::process (const float* samples, int count)
{
    const size_t n = midbands.size();
    for (int i = 0; i < count; ++i)
    {
        const double x = samples[i];
        // Each section y = g x + s1, s1 = s2 - a1 y, s2 = -g x - a2 y (its zeros at DC and Nyquist).
        double* y = scratch.data(); // each band's output of the section before
        for (size_t b = 0; b < n; ++b)
            y[b] = x * gain[b];
        for (size_t k = 0; k < (size_t) sections; ++k)
        {
            double* p1 = s1.data() + k * n;
            double* p2 = s2.data() + k * n;
            const double* c1 = a1.data() + k * n;
            const double* c2 = a2.data() + k * n;
            for (size_t b = 0; b < n; ++b)
            {
                const double in = y[b];
                const double out = in + p1[b];
                p1[b] = p2[b] - c1[b] * out;
                p2[b] = -in - c2[b] * out;
                y[b] = out;
            }
        }
        for (size_t b = 0; b < n; ++b)
            sum[b] += y[b] * y[b];
    }
    summed += count;
}

void OctaveBands::endFrame (double secondsSinceLast)
{
    if (summed == 0)
        return;
    // Twice the mean square: a sine's peak level, as the spectrum reads it.
    for (size_t b = 0; b < sum.size(); ++b)
    {
        framePower[b] = 2.0 * sum[b] / (double) summed;
        sum[b] = 0.0;
    }
    averaged.add (framePower.data(), secondsSinceLast, (double) summed);
    summed = 0;
}

void OctaveBands::reset()
{
    averaged.reset();
    std::fill (sum.begin(), sum.end(), 0.0);
    summed = 0;
}

void OctaveBands::shown (const std::vector<double>& power, std::vector<float>& out)
{
    out.resize (power.size());
    for (size_t b = 0; b < power.size(); ++b)
        out[b] = power[b] > 1.0e-20 ? (float) (10.0 * std::log10 (power[b])) : -200.0f;
}
