// The octave and third-octave bands held to references that are not the code under test: the
// class 1 acceptance limits on relative attenuation, as a table of the standard's breakpoints,
// measured with steady sines; and the closed forms of white and pink noise's power in a band.

#include "measure/OctaveBands.h"

#include <kiss_fftr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793238;
    const double G = std::pow (10.0, 0.3);
    constexpr double none = std::numeric_limits<double>::infinity();

    // Class 1: relative attenuation's lower and upper limits (dB) at G^e times the midband, for an
    // octave band; a fraction's breakpoints are drawn in towards its own edges (below). The limits
    // of IEC 61260:1995 (ANSI S1.11-2004), which its successor's acceptance limits widen.
    struct Breakpoint
    {
        double e, least, most;
    };
    const std::vector<Breakpoint> class1 { { 0.0, -0.3, 0.3 },   { 0.125, -0.3, 0.4 }, { 0.25, -0.3, 0.6 },
                                           { 0.375, -0.3, 1.3 }, { 0.5, 2.0, 5.0 },    { 1.0, 17.5, none },
                                           { 2.0, 42.0, none },  { 3.0, 61.0, none },  { 4.0, 70.0, none },
                                           { 5.0, 70.0, none } };

    // The breakpoint's frequency over the midband, above it, for bands of 1/b of an octave.
    double ratioFor (double e, int b)
    {
        return 1.0 + (std::pow (G, 0.5 / b) - 1.0) / (std::pow (G, 0.5) - 1.0) * (std::pow (G, e) - 1.0);
    }

    // A steady sine's level in every band: settled, then measured over as long again.
    std::vector<float> levelsOfSine (OctaveBands& bands, double hz, double rate, double seconds)
    {
        const int n = (int) (seconds * rate);
        std::vector<float> x ((size_t) n);
        double phase = 0.0;
        for (int pass = 0; pass < 2; ++pass)
        {
            for (auto& v : x)
            {
                v = (float) std::sin (phase);
                phase = std::fmod (phase + 2.0 * pi * hz / rate, 2.0 * pi);
            }
            bands.process (x.data(), n);
            bands.endFrame (seconds);
        }
        std::vector<float> levels;
        bands.average (levels);
        return levels;
    }

    int bandNear (const OctaveBands& bands, double hz)
    {
        int best = 0;
        for (int b = 1; b < bands.bands(); ++b)
            if (std::abs (std::log (bands.midbandHz (b) / hz)) < std::abs (std::log (bands.midbandHz (best) / hz)))
                best = b;
        return best;
    }

    // A periodic multisine: every bin of a frame of `n` at random phase, each bin's power
    // `powerOf (hz)`; its power in a band is the sum of its bins' there.
    template <typename PowerOf>
    std::vector<float> multisine (int n, double rate, PowerOf powerOf)
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
        std::vector<kiss_fft_cpx> bins ((size_t) n / 2 + 1);
        for (int k = 1; k < n / 2; ++k)
        {
            const double amplitude = std::sqrt (powerOf (k * rate / n)) * 0.5; // a cosine of amplitude A is A/2 per side
            const double p = phase (random);
            bins[(size_t) k] = { (float) (amplitude * std::cos (p)), (float) (amplitude * std::sin (p)) };
        }
        std::vector<float> x ((size_t) n);
        auto* plan = kiss_fftr_alloc (n, 1, nullptr, nullptr);
        kiss_fftri (plan, bins.data(), x.data());
        kiss_fftr_free (plan);
        return x;
    }
}

TEST (OctaveBandTests, EveryBandsResponseIsInsideTheClassOneLimits)
{
    struct Case
    {
        OctaveBands::Width width;
        double rate;
        std::vector<double> nominal;
    };
    const std::vector<Case> cases {
        { OctaveBands::Width::third, 48000.0, { 25.0, 100.0, 1000.0, 4000.0, 16000.0 } },
        { OctaveBands::Width::third, 44100.0, { 25.0, 1000.0, 16000.0 } },
        { OctaveBands::Width::third, 96000.0, { 25.0, 1000.0, 16000.0 } },
        { OctaveBands::Width::octave, 48000.0, { 31.5, 125.0, 1000.0, 16000.0 } },
        { OctaveBands::Width::octave, 44100.0, { 31.5, 8000.0 } },
        { OctaveBands::Width::octave, 96000.0, { 31.5, 1000.0, 16000.0 } },
    };
    for (const auto& c : cases)
    {
        const int b = (int) c.width;
        OctaveBands bands (c.rate, c.width, { 0.0, false, 0.0 });
        for (const double nominal : c.nominal)
        {
            const int band = bandNear (bands, nominal);
            const double mid = bands.midbandHz (band);
            const double seconds = std::max (0.2, 10.0 / (bands.upperEdgeHz (band) - bands.lowerEdgeHz (band)));
            const float reference = levelsOfSine (bands, mid, c.rate, seconds)[(size_t) band];
            EXPECT_NEAR (reference, 0.0, 0.1) << "a full-scale sine at " << mid << " Hz reads 0 dBFS";
            for (const auto& point : class1)
                for (const int side : { 1, -1 })
                {
                    const double ratio = side > 0 ? ratioFor (point.e, b) : 1.0 / ratioFor (point.e, b);
                    const double hz = mid * ratio;
                    if (hz >= 0.5 * c.rate || (point.e <= 0.0 && side < 0))
                        continue;
                    const double attenuation = reference - levelsOfSine (bands, hz, c.rate, seconds)[(size_t) band];
                    EXPECT_GE (attenuation, point.least) << "1/" << b << " octave at " << nominal << " Hz, " << c.rate << " Hz, G^" << side * point.e;
                    EXPECT_LE (attenuation, point.most) << "1/" << b << " octave at " << nominal << " Hz, " << c.rate << " Hz, G^" << side * point.e;
                }
        }
    }
}

TEST (OctaveBandTests, NoiseReadsItsClosedFormInEveryThirdFrom25HzTo16kHz)
{
    // Deterministic noise: every bin of a 2^19 period at random phase. White of power A^2 a bin
    // puts A^2 (f2 - f1) n / rate in a band; pink of c / f a bin puts c ln (f2 / f1) n / rate.
    for (const double rate : { 48000.0, 44100.0 })
    {
        const int n = 1 << 19;
        const double perBin = 1.0e-7, c = 1.0e-4;
        const auto white = multisine (n, rate, [&] (double) { return perBin; });
        const auto pink = multisine (n, rate, [&] (double hz) { return c / hz; });
        for (const bool isPink : { false, true })
        {
            OctaveBands bands (rate, OctaveBands::Width::third, { 0.0, false, 0.0 });
            const auto& x = isPink ? pink : white;
            bands.process (x.data(), n / 4); // settled
            bands.endFrame (1.0);
            bands.process (x.data() + n / 4, n - n / 4); // then exactly one period
            bands.process (x.data(), n / 4);
            bands.endFrame (1.0);
            std::vector<float> levels;
            bands.average (levels);
            for (int band = bandNear (bands, 25.0); band <= bandNear (bands, 16000.0); ++band)
            {
                const double f1 = bands.lowerEdgeHz (band), f2 = bands.upperEdgeHz (band);
                const double expected = isPink ? c * std::log (f2 / f1) * n / rate : perBin * (f2 - f1) * n / rate;
                EXPECT_NEAR (levels[(size_t) band], 10.0 * std::log10 (expected), 0.2)
                    << (isPink ? "pink" : "white") << " in " << bands.nominalName (band) << " at " << rate << " Hz";
            }
        }
    }
}

TEST (OctaveBandTests, TheBandsAreTheSeriesFromTheirFirstToWellBelowNyquist)
{
    struct Case
    {
        OctaveBands::Width width;
        double rate;
        const char *first, *last;
        int count;
    };
    for (const auto& c : std::vector<Case> { { OctaveBands::Width::third, 48000.0, "25", "16k", 29 },
                                            { OctaveBands::Width::third, 44100.0, "25", "16k", 29 },
                                            { OctaveBands::Width::third, 96000.0, "25", "31.5k", 32 },
                                            { OctaveBands::Width::octave, 48000.0, "31.5", "8k", 9 },
                                            { OctaveBands::Width::octave, 96000.0, "31.5", "16k", 10 } })
    {
        OctaveBands bands (c.rate, c.width, {});
        ASSERT_EQ (bands.bands(), c.count) << c.rate;
        EXPECT_STREQ (bands.nominalName (0), c.first);
        EXPECT_STREQ (bands.nominalName (c.count - 1), c.last);
        EXPECT_LT (bands.upperEdgeHz (c.count - 1), 0.45 * c.rate);
        for (int b = 0; b < c.count; ++b)
            EXPECT_NEAR (bands.midbandHz (b), std::atof (bands.nominalName (b)) * (std::strchr (bands.nominalName (b), 'k') ? 1000.0 : 1.0),
                         0.03 * bands.midbandHz (b));
    }
}
