// The findings on real, mastered music: Debian's hyperrogue-music and drascula-music (game
// music, about 70 minutes between them, 44.1 kHz stereo Ogg Vorbis), which
// `scripts/install-deps.sh --real-music` (make test runs it) installs for this test and the
// repository never holds. Every track as
// it is (no finding may be reported but the few clicks an hour a detector may take from the
// music), then with faults planted into copies of it at known places (clicks of 1 to 20 samples,
// dropouts to silence and held values of 1 to 200 ms), and clipped 4 dB under its peak and turned
// down, as a master clipped before it arrived: what is found, what is missed, what is false.
// Skipped, saying why, where the packages are not installed.

#include "measure/ClickDetector.h"
#include "measure/DropoutDetector.h"
#include "measure/FlatTopDetector.h"
#include "support/RenderFixture.h"

#include <cmath>
#include <cstdio>

using namespace RenderFixture;

namespace
{
    const char* const corpusFolders[] { "/usr/share/hyperrogue/music", "/usr/share/scummvm/drascula/audio" };

    juce::Array<juce::File> corpus()
    {
        juce::Array<juce::File> tracks;
        for (const auto* folder : corpusFolders)
            tracks.addArray (juce::File (folder).findChildFiles (juce::File::findFiles, false, "*.ogg"));
        tracks.sort();
        return tracks;
    }

    // A whole track as libsndfile decodes it (to its end, whatever its header estimated).
    struct Track
    {
        std::vector<float> samples; // interleaved stereo
        double rate = 0.0;
        long long frames() const { return (long long) samples.size() / 2; }
    };

    bool decode (const juce::File& f, Track& t)
    {
        SF_INFO info {};
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (sf == nullptr || info.channels != 2)
        {
            if (sf != nullptr)
                sf_close (sf);
            return false;
        }
        t.rate = info.samplerate;
        t.samples.clear();
        std::vector<float> block (2 * 8192);
        for (sf_count_t got; (got = sf_readf_float (sf, block.data(), 8192)) > 0;)
            t.samples.insert (t.samples.end(), block.begin(), block.begin() + 2 * got);
        sf_close (sf);
        return t.frames() > 0;
    }

    struct Findings
    {
        std::vector<FaultEvent> clicks, dropouts, flatTops;
        long long clickCount = 0, dropoutCount = 0, flatTopCount = 0;
    };

    Findings findingsOf (const std::vector<float>& samples, double rate)
    {
        ClickDetector clicks (2, rate);
        DropoutDetector dropouts (2, rate);
        FlatTopDetector flatTops (2);
        const auto frames = (long long) samples.size() / 2;
        for (long long at = 0; at < frames; at += 8192)
        {
            const int n = (int) std::min<long long> (8192, frames - at);
            clicks.add (samples.data() + 2 * at, n);
            dropouts.add (samples.data() + 2 * at, n);
            flatTops.add (samples.data() + 2 * at, n);
        }
        clicks.finish();
        dropouts.finish();
        flatTops.finish();
        return { clicks.events().first(), dropouts.events().first(), flatTops.events().first(),
                 clicks.events().count(), dropouts.events().count(), flatTops.events().count() };
    }

    struct Plant
    {
        long long at;
        int channel;
        long long length; // samples
    };

    // Places a track can take a fault at: one every 3 s (fewer in a long track, so that the
    // listed events hold every one), away from its first and last second.
    std::vector<Plant> places (const Track& t, juce::Random& random, long long longest)
    {
        std::vector<Plant> plants;
        const auto step = std::max ((long long) (3.0 * t.rate), t.frames() / 60);
        for (long long at = (long long) t.rate; at + step + longest < t.frames() - (long long) t.rate; at += step)
            plants.push_back ({ at + random.nextInt ((int) (step / 2)), random.nextInt (2), 0 });
        return plants;
    }

    // How many plants an event on their channel starts within 5 ms of.
    int foundOf (const std::vector<Plant>& plants, const std::vector<FaultEvent>& events, double rate)
    {
        const auto within = (long long) (0.005 * rate);
        int found = 0;
        for (const auto& p : plants)
            for (const auto& e : events)
                if (e.channel == p.channel && std::llabs (e.start - p.at) <= within)
                {
                    ++found;
                    break;
                }
        return found;
    }

    struct Tally
    {
        long long planted = 0, found = 0;
        double rate() const { return planted > 0 ? (double) found / (double) planted : 0.0; }
    };
}

TEST (RealMusicFindings, CleanPlantedAndClippedMasters)
{
    const auto tracks = corpus();
    if (tracks.size() < 20)
        GTEST_SKIP() << "the real music is not installed: Debian's hyperrogue-music and drascula-music (scripts/install-deps.sh --real-music, which make test runs, installs them)";

    double hours = 0.0;
    long long cleanClicks = 0, cleanDropouts = 0, cleanFlatTops = 0;
    Tally clicksAt[2], gaps, gapsOfFiveMs, clippedTracks;
    long long clicksAtGaps = 0, clippedFlatTops = 0, clippedClicks = 0, clippedDropouts = 0;
    const double clickJumps[2] { 0.05, 0.02 };

    Track t;
    for (const auto& file : tracks)
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (decode (file, t));
        hours += (double) t.frames() / t.rate / 3600.0;
        const auto seed = (juce::int64) file.getFileName().hashCode64();

        // As it is: nothing, but for the rare click an hour taken from the music.
        const auto clean = findingsOf (t.samples, t.rate);
        cleanClicks += clean.clickCount;
        cleanDropouts += clean.dropoutCount;
        cleanFlatTops += clean.flatTopCount;
        for (const auto& e : clean.clicks)
            std::printf ("click in %s at %.4f s, channel %d\n", file.getFileName().toRawUTF8(), (double) e.start / t.rate, e.channel);

        // Clicks of 1 to 20 samples, each a jump up or down of the given size and back.
        for (int k = 0; k < 2; ++k)
        {
            juce::Random random (seed + k);
            auto plants = places (t, random, 20);
            auto copy = t.samples;
            for (auto& p : plants)
            {
                p.length = 1 + random.nextInt (20);
                const float jump = (float) (random.nextBool() ? clickJumps[k] : -clickJumps[k]);
                for (long long j = 0; j < p.length; ++j)
                    copy[(size_t) (2 * (p.at + j) + p.channel)] += jump;
            }
            const auto found = findingsOf (copy, t.rate);
            clicksAt[k].planted += (long long) plants.size();
            clicksAt[k].found += foundOf (plants, found.clicks, t.rate);
        }

        // Dropouts of 1 to 200 ms, every other one to silence and the rest holding a sample.
        {
            juce::Random random (seed + 2);
            const auto longest = (long long) (0.2 * t.rate);
            auto plants = places (t, random, longest);
            auto copy = t.samples;
            for (size_t i = 0; i < plants.size(); ++i)
            {
                auto& p = plants[i];
                p.length = (long long) ((0.001 + 0.199 * random.nextDouble()) * t.rate);
                const float held = i % 2 == 0 ? 0.0f : copy[(size_t) (2 * p.at + p.channel)];
                for (long long j = 0; j < p.length; ++j)
                    copy[(size_t) (2 * (p.at + j) + p.channel)] = held;
            }
            const auto found = findingsOf (copy, t.rate);
            gaps.planted += (long long) plants.size();
            gaps.found += foundOf (plants, found.dropouts, t.rate);
            std::vector<Plant> longer;
            for (const auto& p : plants)
                if (p.length >= (long long) (0.005 * t.rate))
                    longer.push_back (p);
            gapsOfFiveMs.planted += (long long) longer.size();
            gapsOfFiveMs.found += foundOf (longer, found.dropouts, t.rate);
            // A gap is a dropout, not a click at its edges: none within its length and 5 ms of it.
            for (const auto& e : found.clicks)
                for (const auto& p : plants)
                    if (e.channel == p.channel && e.start >= p.at - (long long) (0.005 * t.rate) && e.start <= p.at + p.length + (long long) (0.005 * t.rate))
                    {
                        ++clicksAtGaps;
                        std::printf ("click at a gap in %s at %.4f s, channel %d, %lld samples; the gap %.4f s, %.1f ms%s\n", file.getFileName().toRawUTF8(),
                                     (double) e.start / t.rate, e.channel, e.length, (double) p.at / t.rate, 1000.0 * (double) p.length / t.rate,
                                     copy[(size_t) (2 * p.at + p.channel)] == 0.0f ? " of silence" : " held");
                    }
        }

        // Clipped 4 dB under its peak and turned down to -1 dBFS: flat tops, and nothing else.
        {
            float peak = 0.0f;
            for (const float x : t.samples)
                peak = std::max (peak, std::abs (x));
            const float clip = peak * (float) std::pow (10.0, -4.0 / 20.0), gain = (float) std::pow (10.0, -1.0 / 20.0) / clip;
            auto copy = t.samples;
            for (auto& x : copy)
                x = juce::jlimit (-clip, clip, x) * gain;
            const auto found = findingsOf (copy, t.rate);
            clippedFlatTops += found.flatTopCount;
            clippedTracks.planted += 1;
            clippedTracks.found += found.flatTopCount > 0 ? 1 : 0;
            clippedDropouts += found.dropoutCount;
            // No click at the corners of what was clipped: none whose samples, or the two either
            // side of them, reach the ceiling.
            const float ceiling = clip * gain;
            const long long near = 2;
            for (const auto& e : found.clicks)
                for (long long i = std::max (0LL, e.start - near); i < std::min (t.frames(), e.start + e.length + near); ++i)
                    if (std::abs (copy[(size_t) (2 * i + e.channel)]) >= ceiling)
                    {
                        ++clippedClicks;
                        std::printf ("click at the ceiling in %s at %.4f s, channel %d\n", file.getFileName().toRawUTF8(), (double) e.start / t.rate, e.channel);
                        break;
                    }
        }
    }

    std::printf ("%d tracks, %.2f hours: clean %lld clicks (%.1f an hour), %lld dropouts, %lld flat tops\n", tracks.size(), hours,
                 cleanClicks, (double) cleanClicks / hours, cleanDropouts, cleanFlatTops);
    for (int k = 0; k < 2; ++k)
        std::printf ("clicks jumping %.2f of full scale: %lld of %lld found (%.1f %%)\n", clickJumps[k], clicksAt[k].found, clicksAt[k].planted, 100.0 * clicksAt[k].rate());
    std::printf ("dropouts and held values: %lld of %lld found (%.1f %%), of 5 ms or more %lld of %lld (%.1f %%); %lld clicks at them\n",
                 gaps.found, gaps.planted, 100.0 * gaps.rate(), gapsOfFiveMs.found, gapsOfFiveMs.planted, 100.0 * gapsOfFiveMs.rate(), clicksAtGaps);
    std::printf ("clipped: flat tops in %lld of %lld tracks (%lld in all), %lld clicks at the ceiling, %lld dropouts\n", clippedTracks.found,
                 clippedTracks.planted, clippedFlatTops, clippedClicks, clippedDropouts);

    EXPECT_LE ((double) cleanClicks, 5.0 * hours) << "at most 5 clicks an hour of clean music";
    EXPECT_EQ (cleanDropouts, 0);
    EXPECT_EQ (cleanFlatTops, 0) << "these masters were not clipped";
    EXPECT_GE (gapsOfFiveMs.rate(), 0.95) << "dropouts and held values of 5 ms or more";
    EXPECT_EQ (clicksAtGaps, 0) << "a gap is a dropout, never a click";
    EXPECT_EQ (clippedTracks.found, clippedTracks.planted) << "every clipped master shows flat tops";
    EXPECT_EQ (clippedClicks, 0) << "the corners into a flat top are no clicks";
    EXPECT_EQ (clippedDropouts, 0) << "a value held at the channel's extreme is a flat top, not a dropout";
    // Short of the 95 % aimed at: in loud, dense passages a 0.05 jump lies under the music's own
    // sample-to-sample unpredictability (see the README). Held here where it stands, so that it
    // cannot slip back unseen.
    EXPECT_GE (clicksAt[0].rate(), 0.57) << "clicks jumping 0.05 of full scale";
    EXPECT_GE (clicksAt[1].rate(), 0.40) << "clicks jumping 0.02 of full scale";
}

TEST_F (RenderTests, RealMusicJudgedAsItArrived)
{
    const juce::File estimated ("/usr/share/hyperrogue/music/hr-savino-ivory.ogg"), track ("/usr/share/scummvm/drascula/audio/track3.ogg");
    if (! estimated.existsAsFile() || ! track.existsAsFile())
        GTEST_SKIP() << "the real music is not installed: Debian's hyperrogue-music and drascula-music (scripts/install-deps.sh --real-music, which make test runs, installs them)";

    // Its header estimates 104 frames more than the stream holds (ogginfo finds it whole):
    // measured as it decodes, the difference said.
    const auto whole = report ({ estimated.getFullPathName() });
    EXPECT_NEAR ((double) whole["duration_s"], 2814000.0 / 44100.0, 1.0e-5);
    EXPECT_TRUE (whole["length_note"].toString().contains ("104 fewer")) << juce::JSON::toString (whole["length_note"]);
    EXPECT_TRUE (whole["integrated_lufs"].isDouble());

    // Orvel's own hard clipper at -6 dB adds no finding: the findings judge the file as it arrived.
    const auto plain = report ({ track.getFullPathName() });
    const auto clipped = report ({ track.getFullPathName(), "--clip", "hard", "--thresh", "-6" });
    for (const auto* key : { "clicks", "dropouts", "flat_tops" })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ ((int) clipped[key]["count"], (int) plain[key]["count"]);
        EXPECT_EQ ((int) plain[key]["count"], 0);
    }
    EXPECT_LT ((double) clipped["clipper"]["max_reduction_db"], -3.0) << "the clipper did take the peaks";
}
