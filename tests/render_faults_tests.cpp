// Faults of the audio and the loudness of immersive layouts, as orvel-render reports them. The
// layouts against the test's own ITU-R BS.1770-5 computation: its
// K-weighting (the standard's 48 kHz coefficients), its gating, and channel weights worked out
// here from each loudspeaker's place (1.41 under 30 degrees of elevation between 60 and 120
// degrees to a side, 1 elsewhere, the LFE left out).

#include "support/RenderFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace RenderFixture;

namespace
{
    struct Place
    {
        juce::uint32 bit; // its bit of WAVE_FORMAT_EXTENSIBLE's channel mask
        // Degrees, with positive azimuth to the left and elevation counted up from ear height.
        double azimuth, elevation;
        bool lfe;
    };

    // Ls at 110 degrees weighs 1.41, a rear speaker at 135 weighs 1, and so does a top one at 45
    // degrees of elevation, whatever its side. Both ends of the 60 to 120 range count as inside.
    double weightOf (const Place& p)
    {
        // Must come first: the LFE is listed at azimuth 0, so the rule below would give it a
        // weight of 1.
        if (p.lfe)
            return 0.0;
        return std::abs (p.elevation) < 30.0 && std::abs (p.azimuth) >= 60.0 && std::abs (p.azimuth) <= 120.0 ? 1.41 : 1.0;
    }

    struct Biquad
    {
        // The coefficients are already divided by a0. z1 and z2 hold the filter's memory, so one
        // object serves one channel, from its first sample to its last.
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double run (double x)
        {
            const double y = b0 * x + z1;
            // z1 takes the old z2, so it has to be updated before z2 is.
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    // BS.1770's integrated loudness of 48 kHz audio (channel-major), by its own definition.
    double integratedLoudness (const std::vector<std::vector<double>>& channels, const std::vector<double>& weights)
    {
        // 400 ms blocks starting every 100 ms, counted in samples at 48 kHz; the filter
        // coefficients hold for that rate alone. The length is taken from the first channel, so
        // there must be at least one and the others may not be shorter.
        const size_t n = channels[0].size(), block = 19200, step = 4800;
        std::vector<std::vector<double>> squares (channels.size());
        for (size_t c = 0; c < channels.size(); ++c)
        {
            // New filters for each channel, so none starts with the ringing of the one before it.
            Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
            Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
            for (double x : channels[c])
            {
                const double y = highPass.run (shelf.run (x));
                squares[c].push_back (y * y);
            }
        }
        std::vector<double> blocks; // each 400 ms block's weighted sum of mean squares
        // Only whole blocks count, and a remainder at the end is left out. The 8 s files made
        // below give (384000 - 19200) / 4800 + 1 = 77 blocks.
        for (size_t start = 0; start + block <= n; start += step)
        {
            double sum = 0.0;
            for (size_t c = 0; c < channels.size(); ++c)
            {
                double z = 0.0;
                for (size_t i = start; i < start + block; ++i)
                    z += squares[c][i];
                // The weight multiplies the mean square, not the samples, so 1.41 adds about 1.5
                // dB to that channel's share.
                sum += weights[c] * z / (double) block;
            }
            blocks.push_back (sum);
        }
        // Zero energy gives minus infinity, which is above no gate, so silent blocks drop out
        // without a special case.
        auto loudness = [] (double energy) { return -0.691 + 10.0 * std::log10 (energy); };
        // Averages the energies and not the decibels, as loudness is defined on power. With no
        // block above the gate it returns 0, which loudness turns into minus infinity.
        auto meanAbove = [&] (double gate)
        {
            double sum = 0.0;
            int count = 0;
            for (double e : blocks)
                if (loudness (e) > gate)
                {
                    sum += e;
                    ++count;
                }
            return count > 0 ? sum / count : 0.0;
        };
        // Two passes: the blocks above -70 set a mean, and the gate then lies 10 LU under it. A
        // first mean of -20 LUFS leaves only the blocks above -30 for the final figure.
        const double relativeGate = loudness (meanAbove (-70.0)) - 10.0;
        return loudness (meanAbove (relativeGate));
    }
}

class FaultsAndLayoutTests : public RenderTests
{
protected:
    // A file of the layout's channels, each its own noise at its own level, the LFE loud; with
    // the layout in its channel mask or (mask false) a plain WAV of that many channels.
    juce::File make (const juce::String& name, const std::vector<Place>& places, bool mask, std::vector<std::vector<double>>& channels)
    {
        const int rate = 48000, frames = rate * 8, count = (int) places.size();
        // Replaces whatever the caller's vector held, so the same one can be passed to several
        // calls.
        channels.assign ((size_t) count, std::vector<double> ((size_t) frames));
        juce::Random random (99);
        for (int c = 0; c < count; ++c)
        {
            // Levels of 0.02 to 0.1 that repeat after five channels. As neighbours differ, a
            // weight given to the wrong channel moves the total. The LFE's 0.5 would dominate the
            // sum if it were counted.
            const double level = places[(size_t) c].lfe ? 0.5 : 0.02 * (1 + c % 5);
            for (int i = 0; i < frames; ++i)
                channels[(size_t) c][(size_t) i] = level * (random.nextDouble() * 2.0 - 1.0) * (1.0 + 0.5 * std::sin (i * 0.0003 + c));
        }

        // Written by hand: libsndfile 1.2's writer puts the side channels' bits where the
        // front-of-centre ones go.
        juce::MemoryOutputStream data;
        // Frames on the outside and channels on the inside, which gives the interleaved order WAV
        // data needs; channels itself is stored one channel after another.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < count; ++c)
                data.writeFloat ((float) channels[(size_t) c][(size_t) i]);
        // For L, R, C, LFE, Ls, Rs the bits join to 0x3F. The mask says only which speakers exist,
        // and readers hand them out in rising bit order, so places has to be listed in that order
        // too.
        juce::uint32 channelMask = 0;
        for (const auto& p : places)
            channelMask |= p.bit;

        juce::MemoryOutputStream wav;
        // The extensible header is the plain 16 bytes, a 2-byte size and the 22 bytes it
        // announces.
        const int formatSize = mask ? 40 : 16;
        wav.write ("RIFF", 4);
        // Counts all that follows this field: 4 bytes for WAVE, then both chunks with their 8-byte
        // headers. Masked 5.1 has 9216000 bytes of samples and so writes 9216060.
        wav.writeInt (4 + (8 + formatSize) + (8 + (int) data.getDataSize()));
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (formatSize);
        wav.writeShort ((short) (mask ? 0xFFFE : 3)); // extensible, or plain IEEE float
        wav.writeShort ((short) count);
        wav.writeInt (rate);
        // Bytes per second, then bytes per frame, at 4 bytes a sample. Both must agree with the
        // channel count and the rate above.
        wav.writeInt (rate * count * 4);
        wav.writeShort ((short) (count * 4));
        wav.writeShort (32);
        if (mask)
        {
            // The size of the rest of the header: 2 bytes of valid bits, 4 of channel mask and 16
            // of format identifier.
            wav.writeShort (22);
            wav.writeShort (32);
            wav.writeInt ((int) channelMask);
            const unsigned char floatFormat[16] { 0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
            wav.write (floatFormat, 16);
        }
        wav.write ("data", 4);
        wav.writeInt ((int) data.getDataSize());
        wav << data;
        const auto f = file (name);
        EXPECT_TRUE (f.replaceWithData (wav.getData(), wav.getDataSize()));

        // The reference hears what the file holds.
        for (auto& ch : channels)
            for (auto& x : ch)
                x = (double) (float) x;
        return f;
    }
};

TEST_F (FaultsAndLayoutTests, ImmersiveLoudnessAsTheStandardWeighsEachPlace)
{
    // Each place's bit in the mask (WAVE's speaker positions) and where BS.2051 puts it.
    const Place L { 0x1, 30, 0, false }, R { 0x2, -30, 0, false }, C { 0x4, 0, 0, false }, LFE { 0x8, 0, 0, true },
        Ls { 0x10, 110, 0, false }, Rs { 0x20, -110, 0, false }, Lrs { 0x10, 135, 0, false }, Rrs { 0x20, -135, 0, false },
        Lss { 0x200, 90, 0, false }, Rss { 0x400, -90, 0, false }, Ltf { 0x1000, 45, 45, false }, Rtf { 0x4000, -45, 45, false },
        Ltr { 0x8000, 135, 45, false }, Rtr { 0x20000, -135, 45, false };

    struct Case
    {
        const char* name;
        std::vector<Place> places;
        bool mask;
        // Eight channels without a mask could be 7.1 or 5.1.2, so the last case has to name its
        // layout, while twelve are expected to be taken as 7.1.4.
        const char* layoutOption; // empty: from the mask or the count
        const char* reported;
    };
    // The 5.1 and 7.1 rows use the same two mask bits, 0x10 and 0x20, for different places. At 110
    // degrees those channels weigh 1.41, and at 135 degrees, with side speakers present, they
    // weigh 1, so the program has to look at the whole mask.
    const Case cases[] {
        { "5.1", { L, R, C, LFE, Ls, Rs }, true, "", "5.1" },
        { "7.1", { L, R, C, LFE, Lrs, Rrs, Lss, Rss }, true, "", "7.1" },
        { "5.1.2", { L, R, C, LFE, Ls, Rs, Ltf, Rtf }, true, "", "5.1.2" },
        { "7.1.4", { L, R, C, LFE, Lrs, Rrs, Lss, Rss, Ltf, Rtf, Ltr, Rtr }, true, "", "7.1.4" },
        { "7.1.4, no mask", { L, R, C, LFE, Lrs, Rrs, Lss, Rss, Ltf, Rtf, Ltr, Rtr }, false, "", "7.1.4" },
        { "5.1.2, no mask, named", { L, R, C, LFE, Ls, Rs, Ltf, Rtf }, false, "5.1.2", "5.1.2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<double>> channels;
        // "7.1.4, no mask" becomes 7.1.4_no_mask.wav, which keeps it apart from the masked
        // 7.1.4.wav.
        const auto input = make (juce::String (c.name).replace (" ", "_").replace (",", "") + ".wav", c.places, c.mask, channels);
        std::vector<double> weights;
        // Filled in the order of the file's channels, since integratedLoudness matches the two
        // lists by index.
        for (const auto& p : c.places)
            weights.push_back (weightOf (p));

        juce::StringArray args { input.getFullPathName() };
        if (juce::String (c.layoutOption).isNotEmpty())
            args.addArray ({ "--layout", c.layoutOption });
        const auto r = report (args);
        EXPECT_EQ (r["layout"].toString(), juce::String (c.reported));
        EXPECT_NEAR ((double) r["integrated_lufs"], integratedLoudness (channels, weights), 0.05);
    }

    // A layout whose count differs from the file's is refused, naming both.
    std::vector<std::vector<double>> channels;
    const auto six = make ("six.wav", { L, R, C, LFE, Ls, Rs }, false, channels);
    const auto refused = run ({ six.getFullPathName(), "--layout", "7.1.4", "--quiet" });
    // The refusal comes from the mismatch in count alone: the six-channel file itself is valid.
    EXPECT_EQ (refused.status, 2);
    EXPECT_TRUE (refused.output.contains ("has 6 channels, and --layout 7.1.4 has 12")) << refused.output;
}

TEST_F (FaultsAndLayoutTests, BalanceOfEachLeftRightPairOfTheLayout)
{
    // 5.1: L 1.5 LU under R, Ls 4 LU over Rs (the same noise in each, scaled); C and LFE alone.
    const int rate = 48000, frames = rate * 10;
    // In channel order L, R, C, LFE, Ls, Rs. Ls comes to 1.585 * 0.3 = 0.475 against 0.3 for Rs,
    // which is the 4 LU, and L is 0.841 against 1.
    const double gains[] { std::pow (10.0, -1.5 / 20.0), 1.0, 0.7, 0.5, std::pow (10.0, 4.0 / 20.0) * 0.3, 0.3 };
    juce::Random random (5);
    // Drawn once and kept, so all channels carry the same samples and each pair differs by its
    // gains alone. Noise drawn separately for each channel would add a small random imbalance.
    std::vector<double> noise ((size_t) frames);
    for (auto& x : noise)
        x = 0.2 * (random.nextDouble() * 2.0 - 1.0);
    const auto input = write ("pairs.wav", wavFloat, 6, rate, frames, [&] (int c, int i) { return gains[c] * noise[(size_t) i]; });

    const auto r = report ({ input.getFullPathName() });
    const auto* pairs = r["balance"].getArray();
    ASSERT_NE (pairs, nullptr);
    // Centre and LFE have no partner, so six channels make two pairs.
    ASSERT_EQ (pairs->size(), 2);
    // Compared as one-line text, which checks the two indices and their order together. The order
    // sets the sign: the first channel's loudness less the second's, negative when the left is
    // quieter.
    EXPECT_EQ (juce::JSON::toString ((*pairs)[0]["channels"], true), "[0, 1]");
    EXPECT_NEAR ((double) (*pairs)[0]["programme_lu"], -1.5, 0.05);
    // The ratio never changes over the file, so its worst moment equals the whole programme's
    // figure.
    EXPECT_NEAR ((double) (*pairs)[0]["worst_lu"], -1.5, 0.05);
    EXPECT_EQ (juce::JSON::toString ((*pairs)[1]["channels"], true), "[4, 5]");
    EXPECT_NEAR ((double) (*pairs)[1]["programme_lu"], 4.0, 0.05);

    // The gate: pairs more than 3 LU apart fail the run.
    const auto gated = run ({ input.getFullPathName(), "--max-imbalance", "3", "--quiet" });
    // Ls and Rs, at 4 LU, go over the limit; L and R, at 1.5 LU, would pass.
    EXPECT_EQ (gated.status, 3) << gated.output;
}

TEST_F (FaultsAndLayoutTests, HostileInputLeavesNoDetectorCrashingOrReportingNonsense)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int channels, frames;
        std::function<double (int, int)> signal;
    };
    // The first sample of the damaged file is divisible by both 997 and 1009, and the NaN test
    // wins. The 1e30 of the second fits a float but its square does not. The one-sample file is
    // shorter than a single loudness block, and silence leads to the logarithm of zero.
    const Case cases[] {
        { "damaged samples", 2, 48000, [&] (int c, int i) { return i % 997 == 0 ? (double) nan : i % 1009 == 0 ? (double) (c ? -inf : inf)
                                                                   : 0.3 * std::sin (i * 0.01); } },
        { "huge values", 2, 48000, [] (int, int i) { return i % 2000 < 5 ? 1.0e30 : 0.2 * std::sin (i * 0.02); } },
        { "one sample", 1, 1, [] (int, int) { return 0.5; } },
        { "silence only", 2, 96000, [] (int, int) { return 0.0; } },
        { "24 channels", 24, 24000, [] (int c, int i) { return 0.01 * (c + 1) * std::sin (i * 0.001 * (c + 1)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = write (juce::String (c.name).replace (" ", "_") + ".wav", wavFloat, c.channels, 48000, c.frames, c.signal);
        const auto json = file ("hostile.json");
        // The limits are there to make the dropout, flat-top and balance checks run on these
        // inputs too, not to be met.
        const auto r = run ({ input.getFullPathName(), "--json", json.getFullPathName(), "--quiet", "--force", "--max-dropouts", "1000",
                              "--max-flat-tops", "1000", "--max-imbalance", "60" });
        EXPECT_TRUE (r.status == 0 || r.status == 3) << r.output; // measured, whatever the verdicts
        const auto text = json.loadFileAsString();
        // Searches the raw text before it is parsed, since a parser might reject or alter such a
        // value. It matches keys and strings as well, so a case name containing either group of
        // letters could fail here.
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << "no number JSON cannot carry";
        const auto report = juce::JSON::parse (text);
        EXPECT_GE ((int) report["dropouts"]["count"], 0);
        // Allows at most one dropout per millisecond: 1001 for 48000 frames, and 1 for the single
        // sample, where the integer division gives 0.
        EXPECT_LE ((int) report["dropouts"]["count"], c.frames / 48 + 1);
        EXPECT_GE ((int) report["flat_tops"]["count"], 0);
        // A pair may have no figure, as when there is nothing to measure, and is then skipped. The
        // list itself has to be present for each input, mono included, as it is used without a
        // null check.
        for (const auto& p : *report["balance"].getArray())
            if (! p["programme_lu"].isVoid())
                EXPECT_LT (std::abs ((double) p["programme_lu"]), 200.0);
    }
}

TEST_F (FaultsAndLayoutTests, FaultsMarkedOnThePicturesTimeAxis)
{
    // Music-like noise with a 20 ms dropout at 1.5 s of 4 s: its mark at 3/8 of the strip's width.
    juce::Random random (8);
    const auto input = write ("dropout.wav", wavFloat, 1, 48000, 4 * 48000, [&] (int, int i)
                              { return i >= 72000 && i < 72960 ? 0.0 : 0.2 * (random.nextDouble() * 2.0 - 1.0); });
    const auto png = file ("dropout.png");
    const auto r = report ({ input.getFullPathName(), "--png", png.getFullPathName(), "--size", "400x100" });
    ASSERT_EQ ((int) r["dropouts"]["count"], 1);

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    auto marked = [&image] (int x) { return image.getPixelAt (x, 98).getRed() > 200 && image.getPixelAt (x, 98).getGreen() < 120; };
    EXPECT_TRUE (marked (150)) << "the dropout's colour at its place";
    for (const int x : { 20, 100, 200, 300, 380 })
        EXPECT_FALSE (marked (x)) << x;

    // The strip names its marks at its top right: a dropout's mark there, and no other kind's.
    int red = 0, blue = 0;
    for (int y = 4; y < 30; ++y)
        for (int x = 250; x < 400; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            red += p.getRed() > 200 && p.getGreen() < 120 && p.getBlue() < 150 ? 1 : 0;
            blue += p.getBlue() > 200 && p.getRed() < 150 ? 1 : 0;
        }
    EXPECT_GT (red, 5) << "the legend's dropout mark";
    EXPECT_EQ (blue, 0) << "no click in the legend: there is none on the strip";
}

TEST_F (FaultsAndLayoutTests, AClickReportedWhereItIsAndGated)
{
    // A decaying tone with three samples knocked 20 dB over the level around them at 2.345 s.
    const int at = (int) (2.345 * 48000);
    const auto input = write ("click.wav", wavFloat, 1, 48000, 5 * 48000, [at] (int, int i)
                              {
                                  const double t = i / 48000.0;
                                  const double tone = 0.3 * std::sin (twoPi * 330.0 * t) * std::exp (-0.3 * t);
                                  // The step fades at the same rate as the tone, so it stays at
                                  // 0.7 of the tone's amplitude wherever at is placed.
                                  return tone + (i >= at && i < at + 3 ? 0.3 * 0.7 * std::exp (-0.3 * t) : 0.0);
                              });
    const auto r = report ({ input.getFullPathName() });
    ASSERT_EQ ((int) r["clicks"]["count"], 1) << juce::JSON::toString (r["clicks"]);
    // 5 ms is 240 samples, room for a detector that reports the window holding the click and not
    // its first sample.
    EXPECT_NEAR ((double) r["clicks"]["events"][0]["time_s"], 2.345, 0.005);

    // A limit of 0 has to mean that no click is allowed, not that the check is off, so the single
    // click fails the run.
    const auto gated = run ({ input.getFullPathName(), "--max-clicks", "0", "--quiet" });
    EXPECT_EQ (gated.status, 3) << gated.output;
    EXPECT_TRUE (gated.output.contains ("Check clicks")) << gated.output;
}

TEST_F (FaultsAndLayoutTests, FaultsOfTheFileAsItArrivedNotOfOrvelsClipper)
{
    // A clean tone pair, and the same with a click: through the hard clipper at -6 dB, whose
    // output is all flat tops, the findings are the file's, and the report says whose they are.
    const int at = (int) (1.5 * 48000);
    const auto signal = [] (int c, int i) { return 0.8 * std::sin (twoPi * (c == 0 ? 220.0 : 330.0) * i / 48000.0); };
    const auto clean = write ("clean.wav", wavFloat, 2, 48000, 3 * 48000, signal);
    const auto clicked = write ("clicked.wav", wavFloat, 2, 48000, 3 * 48000, [&] (int c, int i) { return signal (c, i) + (c == 0 && i == at ? -0.3 : 0.0); });
    for (const auto& f : { clean, clicked })
    {
        SCOPED_TRACE (f.getFileName());
        const auto plain = report ({ f.getFullPathName() });
        const auto clipped = report ({ f.getFullPathName(), "--clip", "hard", "--thresh", "-6" });
        EXPECT_EQ (clipped["faults_judged_on"].toString(), "input");
        EXPECT_LT ((double) clipped["clipper"]["max_reduction_db"], -3.0) << "the clipper took the peaks";
        for (const auto* key : { "clicks", "dropouts", "flat_tops" })
            EXPECT_EQ ((int) clipped[key]["count"], (int) plain[key]["count"]) << key;
        EXPECT_EQ ((int) plain["flat_tops"]["count"], 0);
        EXPECT_EQ ((int) plain["clicks"]["count"], f == clicked ? 1 : 0) << juce::JSON::toString (plain["clicks"]);
    }
    EXPECT_TRUE (run ({ clean.getFullPathName(), "--clip", "hard", "--thresh", "-6", "--quiet" }).output.contains ("Faults judged on"));
}
