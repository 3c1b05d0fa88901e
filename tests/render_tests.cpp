// orvel-render as users run it: the built program on files the tests write with libsndfile.

#include "display/FieldPainter.h"
#include "display/LoudnessGraphPainter.h"
#include "display/PagePainter.h"
#include "display/SpectrumPainter.h"
#include "support/IncrementalScreen.h"
#include "processor/RiriduvazAudioProcessor.h"
#include "support/ReferenceTruePeak.h"
#include "support/EditorTestSupport.h"
#include "support/RenderFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace RenderFixture;

TEST_F (RenderTests, LoudnessTruePeakAndClipsAreMeasured)
{
    // EBU Tech 3341, case 1: a 1 kHz sine at -23 dBFS on both channels for 20 s reads -23.0 LUFS.
    const double amplitude = std::pow (10.0, -23.0 / 20.0);
    const auto ebu = write ("ebu1.wav", wavFloat, 2, 48000, 20 * 48000,
                            [&] (int, int i) { return amplitude * std::sin (twoPi * 1000.0 * i / 48000.0); });
    auto r = report ({ ebu.getFullPathName() });
    EXPECT_NEAR ((double) r["integrated_lufs"], -23.0, 0.1);
    EXPECT_TRUE (r["clipper"].isVoid());

    // A sine at a quarter of the rate with a 45 degree phase: every sample at 0.707 of the
    // peak, the true peak 3 dB above the sample peak.
    const auto quarter = write ("quarter.wav", wavFloat, 2, 48000, 48000,
                                [] (int, int i) { return 0.5 * std::sin (twoPi * i / 4.0 + twoPi / 8.0); });
    r = report ({ quarter.getFullPathName() });
    const double samplePeak = r["sample_peak_dbfs"][0], truePeak = r["true_peak_dbtp"][0];
    EXPECT_NEAR (samplePeak, 20.0 * std::log10 (0.5 * std::sqrt (0.5)), 0.05);
    EXPECT_NEAR (truePeak - samplePeak, 3.01, 0.2);

    // Five full-scale samples, at known times, in a quiet tone.
    const int at[] { 4800, 9600, 24000, 30000, 47999 };
    const auto clicks = write ("clicks.wav", wavFloat, 2, 48000, 48000, [&] (int c, int i)
    {
        for (int k = 0; k < 5; ++k)
            if (i == at[k] && c == k % 2)
                return 1.0;
        return 0.1 * std::sin (twoPi * 200.0 * i / 48000.0);
    });
    r = report ({ clicks.getFullPathName() });
    const auto* events = r["clip_events"].getArray();
    ASSERT_NE (events, nullptr);
    ASSERT_EQ (events->size(), 5);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR ((double) (*events)[k]["time_s"], at[k] / 48000.0, 1.0e-6) << k;
        EXPECT_EQ ((int) (*events)[k]["channel"], k % 2) << k;
        EXPECT_EQ ((int) (*events)[k]["samples"], 1) << k;
    }
    EXPECT_EQ ((int) r["clipped_samples"][0], 3);
    EXPECT_EQ ((int) r["clipped_samples"][1], 2);
}

TEST_F (RenderTests, ClipperOutputIsWhatThePluginOutputs)
{
    // A stereo sine of peak 1.0 through the hard curve at -6 dB: the processed peak is the
    // threshold times the make-up gain, about 0.531, and the reduction reads about -5.5 dB.
    const auto sine = write ("sine.wav", wavFloat, 2, 48000, 96000,
                             [] (int, int i) { return std::sin (twoPi * 100.0 * i / 48000.0); });
    const auto out = file ("processed.wav");
    const auto r = report ({ sine.getFullPathName(), "--clip", "hard", "--thresh", "-6", "--out", out.getFullPathName() });
    EXPECT_EQ (r["clipper"]["mode"].toString(), "hard");
    EXPECT_NEAR ((double) r["clipper"]["max_reduction_db"], -5.5, 0.1);

    SF_INFO info {};
    SNDFILE* sf = sf_open (out.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sf, nullptr);
    EXPECT_EQ (info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ (info.samplerate, 48000);
    std::vector<float> data ((size_t) info.frames * 2);
    sf_readf_float (sf, data.data(), info.frames);
    sf_close (sf);
    float peak = 0.0f;
    for (float v : data)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 0.531f, 0.002f);
}

// Oversampled, the processed audio is as long as the input and in step with it: the latency is
// taken out, also across the reader's chunks and for a file shorter than the latency. The
// factor comes from --oversample or from a saved state.
TEST_F (RenderTests, OversampledOutputIsAlignedAndAsLong)
{
    for (int frames : { 20000, 30 })
    {
        const int click = frames > 100 ? 9001 : 10;
        const auto clicks = write ("clicks-" + juce::String (frames) + ".wav", wavFloat, 2, 48000, frames,
                                   [&] (int, int i) { return i == click ? 0.25 : 0.0; });
        const auto out = file ("aligned.wav");
        const auto r = report ({ clicks.getFullPathName(), "--clip", "hard", "--thresh", "-6", "--oversample", "8",
                                 "--out", out.getFullPathName(), "--force" });
        EXPECT_EQ ((int) r["clipper"]["oversample"], 8);
        EXPECT_GT ((int) r["clipper"]["latency_samples"], 0);

        SF_INFO info {};
        SNDFILE* sf = sf_open (out.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (sf, nullptr);
        EXPECT_EQ (info.frames, frames);
        std::vector<float> data ((size_t) info.frames * 2);
        sf_readf_float (sf, data.data(), info.frames);
        sf_close (sf);

        int loudest = 0;
        for (int i = 0; i < frames; ++i)
            if (std::abs (data[(size_t) i * 2]) > std::abs (data[(size_t) loudest * 2]))
                loudest = i;
        EXPECT_EQ (loudest, click) << frames << " frames";
        EXPECT_NEAR (data[(size_t) click * 2 + 1], data[(size_t) click * 2], 1.0e-7f);
    }

    // The factor saved in a state, which --oversample overrides.
    auto processor = std::make_unique<RiriduvazAudioProcessor>(); // its rings are too large for the stack
    *processor->oversampling = 4;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto stateFile = file ("sixteen.state");
    stateFile.replaceWithData (state.getData(), state.getSize());
    const auto tone = write ("tone.wav", wav16, 2, 48000, 4800, [] (int, int i) { return 0.9 * std::sin (0.1 * i); });

    EXPECT_EQ ((int) report ({ tone.getFullPathName(), "--state", stateFile.getFullPathName(), "--clip", "hard" })["clipper"]["oversample"], 16);
    EXPECT_EQ ((int) report ({ tone.getFullPathName(), "--state", stateFile.getFullPathName(), "--clip", "hard", "--oversample", "2" })["clipper"]["oversample"], 2);
    EXPECT_EQ ((int) report ({ tone.getFullPathName(), "--clip", "hard" })["clipper"]["oversample"], 1);
}

// The true-peak ceiling holds the file's true peak under threshold times make-up, and the delta
// comes out as the input less the processed output, aligned; both from options or a state.
TEST_F (RenderTests, TruePeakCeilingAndDelta)
{
    const auto square = write ("square.wav", wavFloat, 2, 48000, 48000, [] (int c, int i)
    {
        return (std::fmod (997.0 * i / 48000.0 + 0.25 * c, 1.0) < 0.5 ? 1.0 : -1.0) * std::min (1.0, i / 480.0);
    });
    const juce::StringArray clip { square.getFullPathName(), "--clip", "hard", "--thresh", "-6", "--oversample", "4" };

    auto with = [&] (juce::StringArray more) { auto a = clip; a.addArray (more); return a; };
    const auto plain = report (clip);
    const auto held = report (with ({ "--true-peak-ceiling" }));
    const double ceiling = held["clipper"]["ceiling_dbfs"];
    EXPECT_NEAR (ceiling, -5.50, 0.005);
    EXPECT_FALSE ((bool) plain["clipper"]["true_peak_ceiling"]);
    EXPECT_TRUE ((bool) held["clipper"]["true_peak_ceiling"]);
    EXPECT_FALSE ((bool) held["clipper"]["delta"]);
    EXPECT_GT ((int) held["clipper"]["latency_samples"], (int) plain["clipper"]["latency_samples"]);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GT ((double) plain["true_peak_dbtp"][c], ceiling + 1.0) << "the square rings over the ceiling without it";
        EXPECT_LE ((double) held["true_peak_dbtp"][c], ceiling + 0.1) << c;
    }

    // The delta: input less the processed output, sample for sample (the latency taken out of both).
    const auto normalOut = file ("normal.wav"), deltaOut = file ("delta.wav");
    ASSERT_EQ (run (with ({ "--true-peak-ceiling", "--out", normalOut.getFullPathName(), "--quiet" })).status, 0);
    const auto d = report (with ({ "--true-peak-ceiling", "--delta", "--out", deltaOut.getFullPathName() }));
    EXPECT_TRUE ((bool) d["clipper"]["delta"]);

    auto readAll = [] (const juce::File& f)
    {
        SF_INFO info {};
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        std::vector<float> data ((size_t) info.frames * (size_t) info.channels);
        if (sf != nullptr)
        {
            sf_readf_float (sf, data.data(), info.frames);
            sf_close (sf);
        }
        return data;
    };
    const auto in = readAll (square), normal = readAll (normalOut), delta = readAll (deltaOut);
    ASSERT_EQ (delta.size(), in.size());
    ASSERT_EQ (normal.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (in[i] - delta[i], normal[i], 1.0e-6) << i;

    // From a saved state, as the plug-in saved it.
    auto processor = std::make_unique<RiriduvazAudioProcessor>();
    *processor->truePeak = true;
    *processor->delta = true;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto stateFile = file ("ceiling.state");
    stateFile.replaceWithData (state.getData(), state.getSize());
    const auto fromState = report (with ({ "--state", stateFile.getFullPathName() }));
    EXPECT_TRUE ((bool) fromState["clipper"]["true_peak_ceiling"]);
    EXPECT_TRUE ((bool) fromState["clipper"]["delta"]);

    // Without the clipper neither does anything, and the run says so.
    const auto idle = run ({ square.getFullPathName(), "--true-peak-ceiling", "--delta", "--quiet" });
    EXPECT_EQ (idle.status, 0);
    EXPECT_TRUE (idle.output.contains ("--true-peak-ceiling has no effect without --clip")) << idle.output;
    EXPECT_TRUE (idle.output.contains ("--delta without --clip gives silence")) << idle.output;
}

TEST_F (RenderTests, PictureStripsAndColours)
{
    // 1.2 s in pages of 500 ms: three strips. A loud burst in the first page turns it hot.
    const auto burst = write ("burst.wav", wav16, 2, 48000, 57600, [] (int, int i)
    {
        const double level = (i > 4800 && i < 9600) ? 0.99 : 0.2;
        return level * std::sin (twoPi * 300.0 * i / 48000.0);
    });
    const auto png = file ("pages.png");
    const auto r = run ({ burst.getFullPathName(), "--png", png.getFullPathName(), "--window", "500", "--size", "400x120", "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 400);
    EXPECT_EQ (image.getHeight(), 3 * (120 + 48)) << "each strip with its loudness lane under it";

    // The burst's columns (0.1 to 0.2 s of the first page) reach near the top in a warm colour;
    // the third strip's plot background stays dark away from its bands.
    int warm = 0;
    for (int x = 10 + (int) (0.2 * 380); x < 10 + (int) (0.4 * 380); ++x)
        for (int y = 6; y < 30; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            warm += (c.getRed() > 150 && c.getRed() > c.getBlue() + 60) ? 1 : 0;
        }
    EXPECT_GT (warm, 5);
    // Between the centre and the quiet band's edge in the third strip only the plot's dark
    // background and grid show.
    const auto background = image.getPixelAt (205, 2 * 168 + 14);
    EXPECT_LT (background.getRed() + background.getGreen() + background.getBlue(), 90) << background.toString();
}

TEST_F (RenderTests, MonoTwentyFourBitAndFlacInputs)
{
    struct Case { const char* name; int format; int channels; };
    for (const auto& c : { Case { "mono.wav", wav16, 1 }, Case { "deep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2 },
                           Case { "lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2 },
                           Case { "apple.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2 } })
    {
        const auto f = write (c.name, c.format, c.channels, 44100, 44100,
                              [] (int, int i) { return 0.5 * std::sin (twoPi * 441.0 * i / 44100.0); });
        const auto r = report ({ f.getFullPathName() });
        EXPECT_EQ ((int) r["sample_rate"], 44100) << c.name;
        EXPECT_EQ ((int) r["channels"], c.channels) << c.name;
        ASSERT_EQ (r["sample_peak_dbfs"].size(), c.channels) << c.name; // a mono file is measured as mono
        EXPECT_NEAR ((double) r["sample_peak_dbfs"][0], -6.02, 0.01) << c.name;
        EXPECT_NEAR ((double) r["duration_s"], 1.0, 1.0e-6) << c.name;
    }
}

TEST_F (RenderTests, BadInputIsRefusedWithNothingWritten)
{
    const auto good = write ("good.wav", wav16, 2, 48000, 4800, [] (int, int i) { return 0.1 * std::sin (0.1 * i); });
    const auto empty = write ("empty.wav", wav16, 2, 48000, 0, [] (int, int) { return 0.0; });
    const auto text = file ("text.wav");
    text.replaceWithText ("not audio at all");
    const auto truncated = file ("truncated.wav");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }
    const auto existing = file ("existing.png");
    existing.replaceWithText ("keep me");
    const auto long10s = write ("long.wav", wav16, 1, 48000, 10 * 48000, [] (int, int) { return 0.0; });
    const auto out = file ("out.png");

    // 4: an input that cannot be read; 2: bad usage, nothing done.
    struct Case { juce::StringArray args; const char* message; int status; };
    const Case cases[] {
        { { file ("missing.wav").getFullPathName(), "--png", out.getFullPathName() }, "missing.wav: no such file", 4 },
        { { text.getFullPathName(), "--png", out.getFullPathName() }, "text.wav: not an audio file", 4 },
        { { truncated.getFullPathName(), "--png", out.getFullPathName() }, "truncated.wav: is truncated", 4 },
        { { empty.getFullPathName(), "--png", out.getFullPathName() }, "empty.wav: holds no audio", 4 },
        { { folder.getFullPathName(), "--png", out.getFullPathName() }, "is a folder", 4 },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--frobnicate" }, "unknown option --frobnicate", 2 },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--thresh", "3" }, "from -18 to 0 dB", 2 },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--clip", "fuzz" }, "soft, tape, asat, limit or hard", 2 },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--oversample", "3" }, "takes 1, 2, 4, 8 or 16", 2 },
        { { good.getFullPathName(), "--max-clips", "1.5" }, "whole number", 2 },
        { { good.getFullPathName(), "--out", file ("out.mp3").getFullPathName() }, "must end in .wav, .aiff or .flac", 2 },
        { { good.getFullPathName(), "--png", file ("out.jpg").getFullPathName() }, "it is PNG: the name must end in .png", 2 },
        { { good.getFullPathName(), "--field", file ("out.field").getFullPathName() }, "it is PNG: the name must end in .png", 2 },
        { { good.getFullPathName(), "--out", good.getFullPathName() }, "would overwrite the input", 2 },
        { { good.getFullPathName(), "--png", existing.getFullPathName() }, "use --force", 2 },
        { { good.getFullPathName(), text.getFullPathName(), "--png", out.getFullPathName() }, "must be an existing folder", 2 },
        { { good.getFullPathName(), "--loudness", "-14:x" }, "LUFS[:TOLERANCE]", 2 },
        { { long10s.getFullPathName(), "--png", out.getFullPathName(), "--window", "1" }, "give a longer --window", 2 },
    };

    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.status, c.status) << c.message << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.message << ": " << r.output;
        EXPECT_EQ (r.output.fromFirstOccurrenceOf ("orvel-render:", false, false).indexOf ("orvel-render:"), -1)
            << "one message: " << r.output;
        EXPECT_FALSE (out.exists()) << c.message;
    }

    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0); // no half-written leftovers
    EXPECT_FALSE (file ("out.jpg").exists());

    // A file its user may not read is said to be one, not taken for a file that holds no audio
    // (run as someone else where the tests run as root, who may read anything).
    const auto locked = write ("locked.wav", wav16, 2, 48000, 4800, [] (int, int i) { return 0.1 * std::sin (0.1 * i); });
    const bool root = ::geteuid() == 0;
    if (! root || juce::File ("/usr/bin/setpriv").existsAsFile())
    {
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), root ? 0600 : 0), 0);
        const auto r = root ? shell ("setpriv --reuid=65534 --regid=65534 --clear-groups " + render + " " + quoted (locked))
                            : run ({ locked.getFullPathName() });
        EXPECT_EQ (r.status, 4) << r.output;
        EXPECT_TRUE (r.output.contains ("locked.wav: cannot read it: Permission denied")) << r.output;
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0644), 0);
    }

    // With --force the existing file is replaced.
    const auto r = run ({ good.getFullPathName(), "--png", existing.getFullPathName(), "--force", "--quiet" });
    EXPECT_EQ (r.status, 0) << r.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (existing).isValid());
}

TEST_F (RenderTests, EveryChannelIsMeasuredWithItsWeight)
{
    // A 997 Hz sine at -3 dBFS. BS.1770 sums the channels' powers with weights 1 (L, R, C),
    // 1.41 (surrounds) and 0 (LFE), so against the same sine on two channels the six-channel
    // file (L R C LFE Ls Rs) reads 10 log10 (5.82 / 2) = 4.64 dB louder, the surrounds alone
    // 10 log10 (2.82 / 2) = 1.49 dB, and the LFE alone has no loudness at all.
    const double a = std::pow (10.0, -3.0 / 20.0);
    auto sine = [a] (int i) { return a * std::sin (twoPi * 997.0 * i / 48000.0); };
    const auto stereo = report ({ write ("stereo.wav", wavFloat, 2, 48000, 5 * 48000, [&] (int, int i) { return sine (i); }).getFullPathName() });
    const double reference = stereo["integrated_lufs"];

    struct Case { const char* name; std::function<bool (int)> playing; std::optional<double> difference; };
    const Case cases[] {
        { "all six", [] (int) { return true; }, 4.639 },
        { "surrounds", [] (int c) { return c >= 4; }, 1.492 },
        { "centre", [] (int c) { return c == 2; }, -3.010 },
        { "LFE", [] (int c) { return c == 3; }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto f = write (juce::String (c.name).replaceCharacter (' ', '-') + ".wav", wavFloat, 6, 48000, 5 * 48000,
                              [&] (int ch, int i) { return c.playing (ch) ? sine (i) : 0.0; });
        const auto r = report ({ f.getFullPathName() });
        EXPECT_EQ ((int) r["channels"], 6) << c.name;
        EXPECT_EQ ((int) r["processed_channels"], 2) << c.name;
        EXPECT_TRUE (r["note"].toString().contains ("all 6 measured")) << c.name;
        ASSERT_EQ (r["sample_peak_dbfs"].size(), 6) << c.name;
        ASSERT_EQ (r["true_peak_dbtp"].size(), 6) << c.name;
        ASSERT_EQ (r["clipped_samples"].size(), 6) << c.name;
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ (r["sample_peak_dbfs"][ch].isVoid(), ! c.playing (ch)) << c.name << " channel " << ch;
        if (c.difference.has_value())
            EXPECT_NEAR ((double) r["integrated_lufs"] - reference, *c.difference, 0.05) << c.name;
        else
            EXPECT_TRUE (r["integrated_lufs"].isVoid()) << c.name;
    }
}

TEST_F (RenderTests, DamagedSamplesAreCountedAndLeftOut)
{
    // Half-scale sine with one NaN and one infinity on the left, one -infinity on the right.
    auto damaged = [] (int c, int i) -> double
    {
        if (c == 0 && i == 1000) return std::numeric_limits<double>::quiet_NaN();
        if (c == 0 && i == 30000) return std::numeric_limits<double>::infinity();
        if (c == 1 && i == 20000) return -std::numeric_limits<double>::infinity();
        return 0.5 * std::sin (twoPi * 440.0 * i / 48000.0);
    };
    const auto clean = report ({ write ("clean.wav", wavFloat, 2, 48000, 48000, [&] (int, int i) { return damaged (2, i); }).getFullPathName() });
    const auto r = report ({ write ("damaged.wav", wavFloat, 2, 48000, 48000, damaged).getFullPathName() });

    EXPECT_EQ ((int) r["non_finite_samples"][0], 2);
    EXPECT_EQ ((int) r["non_finite_samples"][1], 1);

    // The file's damage is reported even where the clipper absorbs it.
    const auto clipped = report ({ file ("damaged.wav").getFullPathName(), "--clip", "hard" });
    EXPECT_EQ ((int) clipped["non_finite_samples"][0], 2);
    EXPECT_EQ ((int) clipped["non_finite_samples"][1], 1);
    EXPECT_NEAR ((double) r["integrated_lufs"], (double) clean["integrated_lufs"], 0.05);
    EXPECT_NEAR ((double) r["sample_peak_dbfs"][0], -6.02, 0.01);
    EXPECT_NEAR ((double) r["true_peak_dbtp"][1], (double) clean["true_peak_dbtp"][1], 0.05);
    // The infinities are clips; the NaN is not.
    EXPECT_EQ ((int) r["clipped_samples"][0], 1);
    EXPECT_EQ ((int) r["clipped_samples"][1], 1);
    EXPECT_EQ ((int) r["clip_event_count"], 2);

    // Nothing but damage: no level can be had.
    const auto ruined = report ({ write ("ruined.wav", wavFloat, 1, 48000, 4800,
                                        [] (int, int) { return std::numeric_limits<double>::quiet_NaN(); }).getFullPathName() });
    EXPECT_TRUE (ruined["integrated_lufs"].isVoid());
    EXPECT_TRUE (ruined["sample_peak_dbfs"][0].isVoid());
    EXPECT_TRUE (ruined["true_peak_dbtp"][0].isVoid());
    EXPECT_EQ ((int) ruined["non_finite_samples"][0], 4800);

    // The table says so.
    const auto table = run ({ file ("damaged.wav").getFullPathName(), "--quiet" });
    EXPECT_TRUE (table.output.contains ("Damaged samples, left") && table.output.contains (" 2 not a number or infinite")) << table.output;
}

TEST_F (RenderTests, ClipsAreCountedAsRuns)
{
    // A 4-sample over on the left, a 1-sample and a 3-sample one on the right, and one that
    // runs to the file's end.
    auto overs = [] (int c, int i) -> double
    {
        if (c == 0 && i >= 1000 && i < 1004) return 1.0;
        if (c == 1 && (i == 2000 || (i >= 3000 && i < 3003))) return -1.0;
        if (c == 0 && i >= 4790) return 1.0;
        return 0.1;
    };
    const auto r = report ({ write ("overs.wav", wavFloat, 2, 48000, 4800, overs).getFullPathName() });
    EXPECT_EQ ((int) r["clip_event_count"], 4);
    EXPECT_EQ ((int) r["clipped_samples"][0], 14);
    EXPECT_EQ ((int) r["clipped_samples"][1], 4);
    const auto* runs = r["clip_events"].getArray();
    ASSERT_NE (runs, nullptr);
    ASSERT_EQ (runs->size(), 4);
    struct Run { double time; int channel, samples; };
    const Run expected[] { { 1000 / 48000.0, 0, 4 }, { 2000 / 48000.0, 1, 1 }, { 3000 / 48000.0, 1, 3 }, { 4790 / 48000.0, 0, 10 } };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR ((double) (*runs)[k]["time_s"], expected[k].time, 1.0e-6) << k;
        EXPECT_EQ ((int) (*runs)[k]["channel"], expected[k].channel) << k;
        EXPECT_EQ ((int) (*runs)[k]["samples"], expected[k].samples) << k;
    }
}

namespace
{
    // The band-limited reconstruction's peak, the slow way: a Kaiser-windowed sinc of 256 taps
    // each side evaluated at 32 points in every sample interval near the loudest samples (an
    // interval cannot rise 6 dB above its neighbourhood in these signals).
    double referenceTruePeak (const std::vector<double>& x)
    {
        constexpr int half = 256, points = 32;
        const auto taps = reference::sincTaps (half, points, 12.0);

        double samplePeak = 0.0;
        for (double v : x)
            samplePeak = std::max (samplePeak, std::abs (v));

        double peak = samplePeak;
        const int n = (int) x.size();
        for (int i = 0; i + 1 < n; ++i)
        {
            if (std::max (std::abs (x[(size_t) i]), std::abs (x[(size_t) i + 1])) < 0.5 * samplePeak)
                continue;
            for (int p = 1; p < points; ++p)
            {
                double sum = 0.0;
                for (int k = std::max (0, i - half + 1); k <= std::min (n - 1, i + half); ++k)
                    sum += x[(size_t) k] * taps[(size_t) p][(size_t) (k - i + half - 1)];
                peak = std::max (peak, std::abs (sum));
            }
        }
        return 20.0 * std::log10 (peak);
    }
}

TEST_F (RenderTests, TruePeakWithinATenthOfADecibelOfTheReconstruction)
{
    struct Signal { const char* name; std::function<double (int, double)> at; };
    juce::Random random (3);
    double pink[7] {};
    const Signal signals[] {
        { "white noise", [&] (int, double) { return 0.4 * (random.nextDouble() * 2.0 - 1.0); } },
        { "pink noise", [&] (int, double)
          {
              // Paul Kellet's filter on white noise.
              const double w = random.nextDouble() * 2.0 - 1.0;
              pink[0] = 0.99886 * pink[0] + w * 0.0555179; pink[1] = 0.99332 * pink[1] + w * 0.0750759;
              pink[2] = 0.96900 * pink[2] + w * 0.1538520; pink[3] = 0.86650 * pink[3] + w * 0.3104856;
              pink[4] = 0.55000 * pink[4] + w * 0.5329522; pink[5] = -0.7616 * pink[5] - w * 0.0168980;
              const double v = pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5] + pink[6] + w * 0.5362;
              pink[6] = w * 0.115926;
              return 0.08 * v;
          } },
        { "sine at a quarter of the rate, 45 degrees", [] (int i, double) { return 0.5 * std::sin (twoPi * i / 4.0 + twoPi / 8.0); } },
        { "sine near Nyquist", [] (int i, double rate) { return 0.5 * std::sin (twoPi * 0.45 * i + 0.3) * (1.0 + 0.0 * rate); } },
        { "square wave", [] (int i, double rate) { return std::fmod (i * 997.0 / rate, 1.0) < 0.5 ? 0.5 : -0.5; } },
        { "hard-clipped drum", [&] (int i, double rate)
          {
              const double t = std::fmod (i / rate, 0.125);
              const double v = 3.0 * std::exp (-t * 25.0) * std::sin (twoPi * 70.0 * t) + 0.3 * (random.nextDouble() - 0.5);
              return juce::jlimit (-0.8, 0.8, v);
          } },
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : signals)
        {
            const int frames = (int) (0.25 * rate);
            std::vector<double> x ((size_t) frames);
            for (int i = 0; i < frames; ++i)
                x[(size_t) i] = s.at (i, rate);
            const auto f = write ("tp.wav", wavFloat, 1, (int) rate, frames, [&] (int, int i) { return x[(size_t) i]; });
            const auto r = report ({ f.getFullPathName(), "--force" });
            const double expected = referenceTruePeak (x);
            EXPECT_NEAR ((double) r["true_peak_dbtp"][0], expected, 0.1) << s.name << " at " << rate << " Hz";
            std::printf ("%-44s %6.0f Hz: %.2f dBTP, reconstruction %.3f\n", s.name, rate, (double) r["true_peak_dbtp"][0], expected);
            f.deleteFile();
        }
}

TEST_F (RenderTests, ManyFilesWithAnAlbumAndOneBadFile)
{
    // Three tracks at different levels, a folder, a truncated file among them.
    const double levels[] { -20.0, -14.0, -17.0 };
    juce::StringArray args;
    for (int k = 0; k < 3; ++k)
    {
        const double a = std::pow (10.0, levels[k] / 20.0);
        args.add (write ("track" + juce::String (k) + ".wav", wav16, 2, 48000, 3 * 48000,
                         [a] (int, int i) { return a * std::sin (twoPi * 997.0 * i / 48000.0); }).getFullPathName());
    }
    const auto truncated = file ("cut.wav");
    {
        juce::MemoryBlock bytes;
        juce::File (args[0]).loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    }
    const auto subfolder = file ("sub");
    subfolder.createDirectory();
    args.insert (1, truncated.getFullPathName());
    args.insert (2, subfolder.getFullPathName());

    const auto pictures = file ("pictures");
    pictures.createDirectory();
    const auto json = file ("batch.json");
    auto all = args;
    all.addArray ({ "--json", json.getFullPathName(), "--png", pictures.getFullPathName(), "--jobs", "2", "--quiet" });
    const auto r = run (all);

    EXPECT_EQ (r.status, 4) << r.output;
    EXPECT_TRUE (r.output.contains ("cut.wav: is truncated")) << r.output;
    EXPECT_TRUE (r.output.contains ("sub: is a folder")) << r.output;
    const auto doc = juce::JSON::parse (json);
    const auto* files = doc["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 5);
    int measured = 0;
    for (const auto& f : *files)
        measured += f["error"].isVoid() ? 1 : 0;
    EXPECT_EQ (measured, 3);
    EXPECT_EQ ((int) doc["album"]["files"], 3);

    // The album is the three tracks as one programme: their powers averaged.
    double power = 0.0;
    for (double level : levels)
        power += std::pow (10.0, level / 10.0) / 3.0;
    const double single = (double) (*files)[0]["integrated_lufs"] - levels[0];
    EXPECT_NEAR ((double) doc["album"]["integrated_lufs"], 10.0 * std::log10 (power) + single, 0.05);
    EXPECT_NEAR ((double) doc["album"]["true_peak_dbtp"], -14.0, 0.05);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE (pictures.getChildFile ("track" + juce::String (k) + ".png").existsAsFile()) << k;
    EXPECT_FALSE (pictures.getChildFile ("cut.png").exists());
    EXPECT_EQ (pictures.findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0);

    // With one job the results are the same.
    all.set (all.indexOf ("2"), "1");
    all.addArray ({ "--force" });
    EXPECT_EQ (run (all).status, 4);
    EXPECT_NEAR ((double) juce::JSON::parse (json)["album"]["integrated_lufs"], (double) doc["album"]["integrated_lufs"], 1.0e-9);
}

TEST_F (RenderTests, DeliveryChecksGateTheExitStatus)
{
    // A -14 LUFS-ish master with a true peak of about -1.5 dBTP and no clips.
    const double a = std::pow (10.0, -1.5 / 20.0);
    const auto track = write ("master.wav", wavFloat, 2, 48000, 5 * 48000,
                              [a] (int, int i) { return a * std::sin (twoPi * 997.0 * i / 48000.0) * (0.25 + 0.75 * ((i / 4800) % 2)); });
    const auto r = report ({ track.getFullPathName() });
    const double lufs = r["integrated_lufs"], peak = r["true_peak_dbtp"][0];

    struct Case { juce::StringArray checks; int status; const char* failing; };
    const Case cases[] {
        { { "--max-true-peak", juce::String (peak + 0.3, 1), "--loudness", juce::String (lufs, 1) + ":1", "--max-clips", "0" }, 0, nullptr },
        { { "--max-true-peak", juce::String (peak - 0.3, 1) }, 3, "true_peak" },
        { { "--loudness", juce::String (lufs + 3.0, 1) + ":1" }, 3, "loudness" },
        { { "--loudness", juce::String (lufs + 0.5, 1) }, 0, nullptr }, // default tolerance 1 LU
    };

    for (const auto& c : cases)
    {
        auto args = c.checks;
        args.insert (0, track.getFullPathName());
        args.addArray ({ "--json", "-", "--quiet" });
        const auto out = run (args);
        EXPECT_EQ (out.status, c.status) << c.checks.joinIntoString (" ") << ": " << out.output;
        const auto doc = juce::JSON::parse (out.output);
        const auto* checks = doc["checks"].getArray();
        ASSERT_NE (checks, nullptr) << out.output;
        EXPECT_EQ (checks->size(), c.checks.size() / 2);
        for (const auto& check : *checks)
        {
            EXPECT_TRUE (check["limit"].isString());
            EXPECT_EQ ((bool) check["pass"], c.failing == nullptr || check["check"].toString() != c.failing) << check["check"].toString();
            if (check["check"].toString() == "true_peak")
                EXPECT_NEAR ((double) check["value"], peak, 0.01);
        }
    }

    // An unreadable input wins over a failed check; the table shows every verdict.
    const auto mixed = run ({ track.getFullPathName(), file ("nothing.wav").getFullPathName(), "--max-true-peak",
                              juce::String (peak - 1.0, 1), "--quiet" });
    EXPECT_EQ (mixed.status, 4) << mixed.output;
    EXPECT_TRUE (mixed.output.contains ("Check true_peak") && mixed.output.contains ("FAIL")) << mixed.output;
}

//==============================================================================
// A script's view: every failure to deliver a report is a failure, and nothing half-written stays.
TEST_F (RenderTests, AReportThatDoesNotArriveIsAFailure)
{
    const auto tone = write ("tone.wav", wav16, 2, 48000, 48000, [] (int, int i) { return 0.5 * std::sin (0.05 * i); });
    const auto outputs = file ("outputs");
    outputs.createDirectory();

    // A full device, and a disk that fills up (a file-size limit of 1 kB stands in for it).
    struct Case { juce::String command; const char* message; };
    const Case cases[] {
        { render + " " + quoted (tone) + " --json /dev/full --force --quiet", "/dev/full: cannot write: No space left on device" },
        { render + " " + quoted (tone) + " --json - --quiet > /dev/full", "standard output: No space left on device" },
        { render + " " + quoted (tone) + " --quiet > /dev/full", "standard output: No space left on device" },
        { "ulimit -f 1; " + render + " " + quoted (tone) + " --quiet --json " + quoted (outputs.getChildFile ("r.json")), "r.json: cannot write" },
        { "ulimit -f 1; " + render + " " + quoted (tone) + " --quiet --png " + quoted (outputs.getChildFile ("p.png")), "p.png: cannot write" },
        { "ulimit -f 1; " + render + " " + quoted (tone) + " --quiet --out " + quoted (outputs.getChildFile ("o.wav")), "o.wav: cannot write" },
    };

    for (const auto& c : cases)
    {
        const auto r = shell (c.command);
        EXPECT_EQ (r.status, 1) << c.command << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.command << ": " << r.output;
        EXPECT_FALSE (r.output.contains ("libpng")) << r.output;
        EXPECT_TRUE (namesIn (outputs).isEmpty()) << c.command << ": " << namesIn (outputs).joinIntoString (", ");
    }
}

TEST_F (RenderTests, AnInterruptedRunLeavesNothingBehind)
{
    for (const auto& [signal, status] : { std::pair { "TERM", 143 }, std::pair { "INT", 130 } })
    {
        const auto outputs = file (juce::String ("interrupted-") + signal);
        outputs.createDirectory();
        // Ten minutes of the demo take a few seconds; the signal comes while the audio is written.
        const auto r = shell (render + " --demo --demo-seconds 600 --quiet --out " + quoted (outputs.getChildFile ("o.wav"))
                              + " --png " + quoted (outputs.getChildFile ("p.png")) + " & pid=$!; "
                              + "for i in $(seq 50); do ls -a " + quoted (outputs) + " | grep -q orvel- && break; sleep 0.1; done; "
                              + "kill -" + signal + " $pid; wait $pid");
        EXPECT_EQ (r.status, status) << signal << ": " << r.output;
        EXPECT_TRUE (namesIn (outputs).isEmpty()) << signal << ": " << namesIn (outputs).joinIntoString (", ");
    }
}

TEST_F (RenderTests, AStateFileMustBeASavedState)
{
    const auto tone = write ("tone.wav", wav16, 2, 48000, 4800, [] (int, int i) { return 0.5 * std::sin (0.05 * i); });
    auto stateFile = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto f = file (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    };

    auto processor = std::make_unique<RiriduvazAudioProcessor>(); // its rings are too large for the stack
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    auto outOfRange = saved;
    const float window = 1.0e6f; // a window of 1000 s
    outOfRange.copyFrom (&window, 17, 4);
    juce::MemoryBlock random (10);
    juce::Random (3).fillBitsRandomly (random.getData(), random.getSize());

    struct Case { juce::File state; const char* message; };
    const Case cases[] {
        { stateFile ("hello.state", juce::MemoryBlock ("hello", 5)), "not a saved Orvel state" },
        { stateFile ("random.state", random), "not a saved Orvel state" },
        { stateFile ("range.state", outOfRange), "not a saved Orvel state" },
        { file ("missing.state"), "missing.state: no such file" },
        { folder, "is a folder, not a saved state" },
    };

    for (const auto& c : cases)
    {
        // Said once for the batch, not once per input.
        const auto r = run ({ tone.getFullPathName(), tone.getFullPathName(), "--state", c.state.getFullPathName(), "--quiet" });
        EXPECT_EQ (r.status, 2) << c.message << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line: " << r.output;
    }

    // What the plug-in saved, either version, is taken.
    auto firstVersion = saved;
    firstVersion.setSize (21);
    for (const auto& good : { stateFile ("saved.state", saved), stateFile ("first.state", firstVersion) })
        EXPECT_EQ (run ({ tone.getFullPathName(), "--state", good.getFullPathName(), "--quiet" }).status, 0) << good.getFileName();
}

// Six channels: every row keeps its label and value apart, and the channels are counted from 0
// in the table as in the JSON.
TEST_F (RenderTests, TableColumnsAndChannelNumbers)
{
    const auto six = write ("six.wav", wavFloat, 6, 48000, 48000,
                            [] (int c, int i) { return c == 3 && i >= 1000 && i < 2800 ? 1.0 : 0.3 * std::sin (0.05 * i); });
    const auto r = run ({ six.getFullPathName(), "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;

    for (const auto& line : juce::StringArray::fromLines (r.output))
        if (line.startsWith ("Clipped samples") || line.startsWith ("True peak") || line.startsWith ("Sample peak"))
        {
            const auto label = line.upToFirstOccurrenceOf ("  ", false, false);
            EXPECT_TRUE (label.endsWithChar ('0') || label.endsWithChar ('1') || label.endsWithChar ('2') || label.endsWithChar ('3')
                         || label.endsWithChar ('4') || label.endsWithChar ('5')) << line;
        }
    EXPECT_TRUE (r.output.contains ("Clipped samples, channel 3      1800 at or above 0.999")) << r.output;

    const auto doc = report ({ six.getFullPathName() });
    EXPECT_EQ ((int) doc["clip_events"][0]["channel"], 3);
    EXPECT_EQ ((int) doc["clipped_samples"][3], 1800);
}

// A WAV whose sizes say 0xFFFFFFFF, as a program streaming to a pipe writes it, is read to its end.
TEST_F (RenderTests, StreamedWavIsReadToItsEnd)
{
    const auto tone = write ("tone.wav", wavFloat, 2, 48000, 96000, [] (int, int i) { return 0.5 * std::sin (0.05 * i); });
    juce::MemoryBlock bytes;
    tone.loadFileAsData (bytes);
    auto* data = static_cast<char*> (bytes.getData());
    const juce::uint32 unknown = 0xFFFFFFFF;
    std::memcpy (data + 4, &unknown, 4); // RIFF size
    for (size_t i = 12; i + 8 <= bytes.getSize(); )
    {
        juce::uint32 size;
        std::memcpy (&size, data + i + 4, 4);
        if (std::memcmp (data + i, "data", 4) == 0)
        {
            std::memcpy (data + i + 4, &unknown, 4);
            break;
        }
        i += 8 + size + (size & 1);
    }
    const auto streamed = file ("streamed.wav");
    streamed.replaceWithData (bytes.getData(), bytes.getSize());

    const auto original = report ({ tone.getFullPathName() });
    const auto read = report ({ streamed.getFullPathName() });
    EXPECT_DOUBLE_EQ ((double) read["duration_s"], 2.0);
    EXPECT_EQ ((double) read["integrated_lufs"], (double) original["integrated_lufs"]);
}

TEST_F (RenderTests, AFolderForOneInputTakesItsNamedFile)
{
    const auto tone = write ("tone.wav", wav16, 2, 48000, 4800, [] (int, int i) { return 0.5 * std::sin (0.05 * i); });
    const auto pictures = file ("pictures"), audio = file ("audio");
    pictures.createDirectory();
    audio.createDirectory();
    const auto r = run ({ tone.getFullPathName(), "--png", pictures.getFullPathName(), "--out", audio.getFullPathName(), "--quiet" });
    EXPECT_EQ (r.status, 0) << r.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (pictures.getChildFile ("tone.png")).isValid());
    EXPECT_TRUE (audio.getChildFile ("tone.orvel.wav").existsAsFile());

    // An output that cannot go where it is asked is refused before any work.
    const auto nowhere = run ({ tone.getFullPathName(), "--json", file ("no/such/folder.json").getFullPathName() });
    EXPECT_EQ (nowhere.status, 2) << nowhere.output;
    EXPECT_TRUE (nowhere.output.contains ("no such folder")) << nowhere.output;
}

// The verdict is given on the figure as reported: a true peak of -2.999 dBTP reads -3.00 and
// passes a limit of -3, in the table and in the JSON alike.
TEST_F (RenderTests, VerdictsAgreeWithTheirFigures)
{
    const double a = std::pow (10.0, -2.999 / 20.0);
    const auto track = write ("edge.wav", wavFloat, 2, 48000, 48000, [a] (int, int i) { return a * std::sin (twoPi * 50.0 * i / 48000.0); });
    const auto r = run ({ track.getFullPathName(), "--max-true-peak", "-3", "--quiet" });
    EXPECT_EQ (r.status, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("pass: -3.00 dBTP, limit at most -3.00 dBTP")) << r.output;

    const auto doc = report ({ track.getFullPathName(), "--max-true-peak", "-3" });
    EXPECT_EQ ((double) doc["checks"][0]["value"], -3.0);
    EXPECT_TRUE ((bool) doc["checks"][0]["pass"]);
}

// One JSON shape for one file and for many: {files, album}; with one file its keys also stay at
// the top, where the first versions put them.
TEST_F (RenderTests, OneJsonShapeForEveryRun)
{
    const auto one = write ("one.wav", wav16, 2, 48000, 48000, [] (int, int i) { return 0.5 * std::sin (0.05 * i); });
    const auto two = write ("two.wav", wav16, 2, 48000, 48000, [] (int, int i) { return 0.25 * std::sin (0.05 * i); });

    for (const auto& inputs : { juce::StringArray { one.getFullPathName() }, juce::StringArray { one.getFullPathName(), two.getFullPathName() } })
    {
        const auto doc = report (inputs);
        ASSERT_TRUE (doc["files"].isArray()) << inputs.size();
        EXPECT_EQ (doc["files"].size(), inputs.size());
        EXPECT_EQ ((int) doc["album"]["files"], inputs.size());
        EXPECT_EQ (doc["files"][0]["file"].toString(), one.getFullPathName());
        if (inputs.size() == 1)
            EXPECT_EQ ((double) doc["integrated_lufs"], (double) doc["files"][0]["integrated_lufs"]);
    }
}

TEST_F (RenderTests, VerdictsNameWhatFailedAndNothingPassesUnchecked)
{
    const auto loud = write ("loud.wav", wav16, 2, 48000, 96000, [] (int, int i) { return 0.9 * std::sin (0.05 * i); });
    const auto quiet = write ("quiet.wav", wav16, 2, 48000, 96000, [] (int, int i) { return 0.1 * std::sin (0.05 * i); });

    // Measured, with no check asked for: neither passed nor failed.
    const auto unchecked = run ({ loud.getFullPathName(), "--summary", "--quiet" });
    EXPECT_EQ (unchecked.status, 0) << unchecked.output;
    EXPECT_TRUE (unchecked.output.contains ("0 clips  not checked")) << unchecked.output;
    EXPECT_TRUE (unchecked.output.contains ("1 file: 1 measured, 0 not analysed; nothing checked")) << unchecked.output;
    EXPECT_FALSE (unchecked.output.contains ("PASS")) << unchecked.output;
    EXPECT_EQ (report ({ loud.getFullPathName() })["verdict"].toString(), "not checked");

    // A failure names each failed check, its figure and its limit: on the summary's line, in the
    // JSON and in the CSV.
    const auto csv = file ("r.csv");
    const juce::StringArray checked { loud.getFullPathName(), quiet.getFullPathName(), "--max-true-peak", "-3", "--max-dc", "-140" };
    auto summaryArgs = checked;
    summaryArgs.addArray ({ "--summary", "--quiet" });
    const auto summary = run (summaryArgs);
    EXPECT_EQ (summary.status, 3) << summary.output;
    const auto loudLine = juce::StringArray::fromLines (summary.output)[0];
    EXPECT_TRUE (loudLine.contains ("FAIL: true_peak ") && loudLine.contains (" dBTP, limit at most -3.00 dBTP")) << loudLine;
    EXPECT_TRUE (summary.output.contains ("2 files: 0 passed, 2 failed, 0 not analysed")) << summary.output;

    const auto json = file ("r.json");
    auto jsonArgs = checked;
    jsonArgs.addArray ({ "--json", json.getFullPathName(), "--csv", csv.getFullPathName(), "--quiet" });
    EXPECT_EQ (run (jsonArgs).status, 3);
    const auto doc = juce::JSON::parse (json);
    const auto& loudReport = doc["files"][0];
    EXPECT_EQ (loudReport["verdict"].toString(), "fail");
    ASSERT_EQ (loudReport["failed_checks"].size(), 2) << juce::JSON::toString (loudReport["failed_checks"]);
    EXPECT_TRUE (loudReport["failed_checks"][0].toString().startsWith ("true_peak "));
    EXPECT_TRUE (loudReport["failed_checks"][1].toString().startsWith ("dc_offset "));
    const auto rows = juce::StringArray::fromLines (csv.loadFileAsString());
    const auto columns = juce::StringArray::fromTokens (rows[0], ",", "\"");
    const auto loudRow = juce::StringArray::fromTokens (rows[1], ",", "\"");
    const int at = columns.indexOf ("failed_checks");
    ASSERT_GE (at, 0);
    EXPECT_TRUE (loudRow[at].contains ("true_peak ") && loudRow[at].contains ("; dc_offset ")) << loudRow[at];
    EXPECT_EQ (loudRow[columns.indexOf ("verdict")], "FAIL");
}

TEST_F (RenderTests, SummaryVersionAndWhatAScriptNeeds)
{
    const auto loud = write ("loud.wav", wav16, 2, 48000, 96000, [] (int, int i) { return 0.9 * std::sin (0.05 * i); });
    const auto quiet = write ("quiet.wav", wav16, 2, 48000, 96000, [] (int, int i) { return 0.1 * std::sin (0.05 * i); });
    const auto cut = write ("short.wav", wav16, 2, 48000, 9600, [] (int, int i) { return 0.5 * std::sin (0.05 * i); });

    // A line a file with its verdict, and one for the batch.
    const auto r = run ({ loud.getFullPathName(), quiet.getFullPathName(), file ("gone.wav").getFullPathName(),
                          "--summary", "--max-true-peak", "-3", "--quiet" });
    EXPECT_EQ (r.status, 4) << r.output; // an input could not be read: that wins over a failed check
    const auto lines = juce::StringArray::fromLines (r.output.trim());
    EXPECT_TRUE (r.output.contains ("loud.wav  ") && r.output.contains ("dBTP  0 clips  FAIL")) << r.output;
    EXPECT_TRUE (r.output.contains ("quiet.wav  ") && r.output.contains ("dBTP  0 clips  PASS")) << r.output;
    EXPECT_TRUE (r.output.contains ("gone.wav  ERROR  no such file")) << r.output;
    EXPECT_TRUE (r.output.contains ("3 files: 1 passed, 1 failed, 1 not analysed")) << r.output;

    // An output that could not be written is no pass, whatever the checks say.
    const auto unwritten = shell ("ulimit -f 1; " + render + " " + quoted (quiet) + " --summary --quiet --out " + quoted (file ("big.wav")));
    EXPECT_EQ (unwritten.status, 1) << unwritten.output;
    EXPECT_TRUE (unwritten.output.contains ("ERROR  " + file ("big.wav").getFullPathName() + ": cannot write")) << unwritten.output;
    EXPECT_TRUE (unwritten.output.contains ("1 file: 0 passed, 1 failed")) << unwritten.output;

    const auto version = run ({ "--version" });
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.output.trim(), juce::String ("orvel-render ") + JucePlugin_VersionString);

    // Under 400 ms there is no integrated loudness, and the report says why.
    const auto shortRun = run ({ cut.getFullPathName(), "--quiet" });
    EXPECT_TRUE (shortRun.output.contains ("not measurable: shorter than 0.4 s")) << shortRun.output;
    EXPECT_TRUE (report ({ cut.getFullPathName() })["integrated_lufs"].isVoid());
    EXPECT_TRUE (report ({ cut.getFullPathName() })["loudness_range_lu"].isVoid()) << "no range without a loudness";

    // A setting of a clipper that stays off is said to do nothing.
    const auto idle = run ({ quiet.getFullPathName(), "--thresh", "-6", "--quiet" });
    EXPECT_EQ (idle.status, 0);
    EXPECT_TRUE (idle.output.contains ("--thresh has no effect without --clip")) << idle.output;

    // FLAC is written as FLAC.
    const auto flac = file ("out.flac");
    EXPECT_EQ (run ({ quiet.getFullPathName(), "--out", flac.getFullPathName(), "--quiet" }).status, 0);
    SF_INFO info {};
    SNDFILE* sf = sf_open (flac.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sf, nullptr);
    EXPECT_EQ (info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ (info.frames, 96000);
    sf_close (sf);

    // Exit statuses in their order: 2 (nothing done) over 1 over 4 over 3.
    const auto existing = file ("existing.json");
    existing.replaceWithText ("{}");
    EXPECT_EQ (run ({ file ("gone.wav").getFullPathName(), "--json", existing.getFullPathName() }).status, 2);
    EXPECT_EQ (shell (render + " " + quoted (loud) + " " + quoted (file ("gone.wav")) + " --max-true-peak -3 --quiet --json /dev/full --force").status, 1);
    EXPECT_EQ (run ({ loud.getFullPathName(), "--max-true-peak", "-3", "--quiet" }).status, 3);
}

// Every seed of the fuzz corpus, the damaged headers that once crashed among them (258 channels,
// rates of 1.3e8 and 8e8 Hz): measured, or refused with one line and exit 4, never a crash.
TEST_F (RenderTests, FuzzSeedsAndOnceCrashingHeaders)
{
    const auto corpus = juce::File (ORVEL_FUZZ_CORPUS).getChildFile ("render");
    const auto seeds = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (seeds.size(), 15);

    for (const auto& seed : seeds)
    {
        const auto r = run ({ seed.getFullPathName(), "--quiet", "--summary", "--clip", "soft", "--oversample", "4",
                              "--png", file ("p.png").getFullPathName(), "--out", file ("o.wav").getFullPathName(), "--force" });
        const bool refused = seed.getFileName().startsWith ("crash-");
        EXPECT_EQ (r.status, refused ? 4 : 0) << seed.getFileName() << ": " << r.output;
        if (refused)
            EXPECT_TRUE (r.output.contains ("that can be measured")) << r.output;
    }
}

// The loudest momentary (400 ms) and short-term (3 s) loudness: a steady tone reads its
// integrated loudness in both; a one-second burst 10 dB louder reads 10 LU more momentarily, and
// short-term, over 3 s holding one of burst and two of tone, the power average of the two.
TEST_F (RenderTests, MaximumMomentaryAndShortTermLoudness)
{
    const auto steady = write ("steady.wav", wavFloat, 2, 48000, 6 * 48000,
                               [] (int, int i) { return 0.1 * std::sin (twoPi * 997.0 * i / 48000.0); });
    const auto s = report ({ steady.getFullPathName() });
    EXPECT_NEAR ((double) s["max_momentary_lufs"], (double) s["integrated_lufs"], 0.05);
    EXPECT_NEAR ((double) s["max_short_term_lufs"], (double) s["integrated_lufs"], 0.05);

    const auto burst = write ("burst.wav", wavFloat, 2, 48000, 8 * 48000, [] (int, int i)
    {
        const double level = i >= 4 * 48000 && i < 5 * 48000 ? 0.1 * std::sqrt (10.0) : 0.1;
        return level * std::sin (twoPi * 997.0 * i / 48000.0);
    });
    const auto b = report ({ burst.getFullPathName() });
    const double tone = (double) s["integrated_lufs"];
    EXPECT_NEAR ((double) b["max_momentary_lufs"], tone + 10.0, 0.1);
    EXPECT_NEAR ((double) b["max_short_term_lufs"], tone + 10.0 * std::log10 ((10.0 + 2.0) / 3.0), 0.1);

    // Shorter than a window: none, with the reason in the table.
    const auto second = write ("second.wav", wavFloat, 2, 48000, 48000, [] (int, int i) { return 0.1 * std::sin (0.05 * i); });
    const auto one = report ({ second.getFullPathName() });
    EXPECT_FALSE (one["max_momentary_lufs"].isVoid());
    EXPECT_TRUE (one["max_short_term_lufs"].isVoid());
    EXPECT_TRUE (run ({ second.getFullPathName(), "--quiet" }).output.contains ("not measurable: shorter than 3 s"));
}

// The crest-factor DR against its definition worked out in the test from the blocks' own
// figures: 3 s blocks of 1 kHz sines (a whole number of cycles, a crest sample in each cycle, so
// a block's peak and its doubled RMS are its amplitude), two blocks with one louder sample.
TEST_F (RenderTests, TheDynamicRangeIsTheCrestOfTheLoudestFifth)
{
    struct Block { double left, right, leftSpike; };
    std::vector<Block> blocks;
    for (int k = 0; k < 10; ++k)
        blocks.push_back ({ 0.09 * (k + 1), 0.045 * (k + 1), k == 3 ? 0.99 : k == 7 ? 0.95 : 0.0 });
    const int n = 3 * 48000;

    // Each channel: the second highest block peak over the RMS of the loudest fifth of blocks.
    const auto definition = [] (std::vector<std::pair<double, double>> rmsAndPeak)
    {
        std::vector<double> peaks;
        for (const auto& [rms, peak] : rmsAndPeak)
            peaks.push_back (peak);
        std::sort (peaks.rbegin(), peaks.rend());
        std::sort (rmsAndPeak.rbegin(), rmsAndPeak.rend());
        const size_t top = std::max<size_t> (1, rmsAndPeak.size() / 5);
        double power = 0.0;
        for (size_t k = 0; k < top; ++k)
            power += rmsAndPeak[k].first * rmsAndPeak[k].first;
        return 20.0 * std::log10 ((peaks.size() > 1 ? peaks[1] : peaks[0]) / std::sqrt (power / (double) top));
    };

    // A last block of a loud 0.99 tone: counted when it lasts at least half a block (its RMS and
    // peak the loudest), left out when shorter.
    for (const double tailSeconds : { 0.0, 1.6, 1.4 })
    {
        const int tail = (int) (tailSeconds * 48000);
        const auto file = write ("dr.wav", wavFloat, 2, 48000, 10 * n + tail, [&] (int c, int i)
        {
            const double tone = std::sin (twoPi * 1000.0 * i / 48000.0);
            if (i >= 10 * n)
                return 0.99 * tone;
            const auto& b = blocks[(size_t) (i / n)];
            if (c == 0 && b.leftSpike > 0.0 && i % n == n / 2)
                return b.leftSpike;
            return (c == 0 ? b.left : b.right) * tone;
        });
        std::vector<std::pair<double, double>> left, right;
        for (const auto& b : blocks)
        {
            left.push_back ({ b.left, std::max (b.left, b.leftSpike) });
            right.push_back ({ b.right, b.right });
        }
        if (tailSeconds >= 1.5)
        {
            left.push_back ({ 0.99, 0.99 });
            right.push_back ({ 0.99, 0.99 });
        }
        const double expectedLeft = definition (left), expectedRight = definition (right);
        const auto r = report ({ file.getFullPathName(), "--force" });
        ASSERT_TRUE (r["dr_channels_db"].isArray()) << tailSeconds;
        EXPECT_NEAR ((double) r["dr_channels_db"][0], expectedLeft, 0.02) << tailSeconds;
        EXPECT_NEAR ((double) r["dr_channels_db"][1], expectedRight, 0.02) << tailSeconds;
        EXPECT_EQ ((int) r["dr"], (int) std::lround ((expectedLeft + expectedRight) / 2.0)) << tailSeconds;
    }

    // Silence has none; the CSV's last column carries it.
    const auto quiet = write ("quiet.wav", wavFloat, 2, 48000, 4 * n, [] (int, int) { return 0.0; });
    EXPECT_TRUE (report ({ quiet.getFullPathName() })["dr"].isVoid());
    const auto csv = file ("dr.csv");
    ASSERT_EQ (run ({ quiet.getFullPathName(), "--csv", csv.getFullPathName(), "--quiet" }).status, 0);
    const auto header = juce::StringArray::fromTokens (juce::StringArray::fromLines (csv.loadFileAsString())[0], ",", "");
    EXPECT_EQ (header[header.indexOf ("failed_checks") + 1], "dr"); // after every column before it
}

// The peak-to-short-term-loudness ratio against its closed form: a 997 Hz sine at 0.1 in both
// channels (a true peak of -20 dBTP, a short-term loudness of -23.01 + 3.01 LUFS: 0 LU) for 10 s,
// then with a 0.4 sample every half second for 10 s (the 3 s window's peak -7.96 dBTP over much
// the same loudness: about 12 LU). The lowest is the plain sine's; more than half the steps have a spike
// in their window, so the median is the spiky part's.
TEST_F (RenderTests, ThePeakToShortTermRatioReadsItsLowestAndItsMedian)
{
    const auto file = write ("psr.wav", wavFloat, 2, 48000, 20 * 48000, [] (int, int i)
    {
        if (i >= 10 * 48000 && i % 24000 == 12000)
            return 0.4;
        return 0.1 * std::sin (twoPi * 997.0 * i / 48000.0);
    });
    const auto r = report ({ file.getFullPathName() });
    const double loudness = -3.01 + 20.0 * std::log10 (0.1) + 3.01; // a channel's, and the other's alike
    EXPECT_NEAR ((double) r["psr_lowest_lu"], -20.0 - loudness, 0.05);
    const double spikes = 20.0 * std::log10 (0.4) - loudness;
    EXPECT_NEAR ((double) r["psr_median_lu"], spikes, 0.15);

    const auto quiet = write ("silent.wav", wavFloat, 2, 48000, 5 * 48000, [] (int, int) { return 0.0; });
    EXPECT_TRUE (report ({ quiet.getFullPathName() })["psr_lowest_lu"].isVoid());
}

// The loudest short-term loudness and the loudness range checked against their limits, on a
// table of files made to pass and to fail each; a file with no figure fails, never passes.
TEST_F (RenderTests, TheShortTermAndRangeChecksPassAndFailAsTheirFiguresSay)
{
    const auto tone = [] (double level) { return [level] (int, int i) { return level * std::sin (twoPi * 997.0 * i / 48000.0); }; };
    // 10 s at 0.1 (about -20 LUFS in both channels), then 10 s at 0.01: a range of about 20 LU.
    const auto steady = write ("steady.wav", wavFloat, 2, 48000, 10 * 48000, tone (0.1));
    const auto steps = write ("steps.wav", wavFloat, 2, 48000, 20 * 48000, [] (int, int i)
    {
        return (i < 10 * 48000 ? 0.1 : 0.01) * std::sin (twoPi * 997.0 * i / 48000.0);
    });
    const auto brief = write ("brief.wav", wavFloat, 2, 48000, 2 * 48000, tone (0.1));
    const auto verdictOf = [&] (const juce::File& f, const juce::StringArray& limits, const char* check)
    {
        const auto json = file ("checked.json");
        json.deleteFile();
        auto args = juce::StringArray { f.getFullPathName(), "--json", json.getFullPathName(), "--quiet" };
        args.addArray (limits);
        const auto status = run (args).status;
        const auto r = juce::JSON::parse (json);
        EXPECT_TRUE (r["files"][0]["checks"].isArray()) << f.getFileName() << " " << status;
        const auto checks = r["files"][0]["checks"];
        for (const auto& c : checks.isArray() ? *checks.getArray() : juce::Array<juce::var>())
            if (c["check"].toString() == check)
                return std::pair { (bool) c["pass"], c["value"] };
        ADD_FAILURE() << check << " not in the report of " << f.getFileName();
        return std::pair { false, juce::var() };
    };
    const double toneLufs = -3.01 + 20.0 * std::log10 (0.1) + 3.01;
    struct Case { const juce::File* file; juce::StringArray limits; const char* check; bool passes; };
    const std::vector<Case> cases {
        { &steady, { "--max-short-term", juce::String (toneLufs + 0.5) }, "max_short_term", true },
        { &steady, { "--max-short-term", juce::String (toneLufs - 0.5) }, "max_short_term", false },
        { &brief, { "--max-short-term", "0" }, "max_short_term", false }, // under 3 s: no figure
        { &steady, { "--loudness-range", "4:18" }, "loudness_range", false }, // a steady tone: 0 LU
        { &steady, { "--loudness-range", "0:1" }, "loudness_range", true },
        { &steps, { "--loudness-range", "4:25" }, "loudness_range", true },
        { &steps, { "--loudness-range", "4:10" }, "loudness_range", false },
        { &brief, { "--loudness-range", "0:100" }, "loudness_range", false }, // no range
    };
    for (const auto& c : cases)
    {
        const auto [pass, value] = verdictOf (*c.file, c.limits, c.check);
        EXPECT_EQ (pass, c.passes) << c.file->getFileName() << " " << c.limits.joinIntoString (" ") << ": " << value.toString();
    }
    // The figures the verdicts read: the tone's short-term loudness and the steps' range.
    EXPECT_NEAR ((double) verdictOf (steady, { "--max-short-term", "0" }, "max_short_term").second, toneLufs, 0.05);
    EXPECT_GT ((double) verdictOf (steps, { "--loudness-range", "0:100" }, "loudness_range").second, 15.0);

    // A failed check is exit 3; a malformed range is a usage error with nothing measured.
    EXPECT_EQ (run ({ steady.getFullPathName(), "--max-short-term", juce::String (toneLufs - 0.5), "--quiet" }).status, 3);
    for (const auto* bad : { "18:4", "4", "a:b", "-1:5" })
        EXPECT_EQ (run ({ steady.getFullPathName(), "--loudness-range", bad }).status, 2) << bad;
}

// The format checks on a table of files made to pass and to fail each: the rate, how the
// samples are stored (as the report names it) and the channel count.
TEST_F (RenderTests, TheFormatChecksReadTheFilesRateSamplesAndChannels)
{
    const auto sine = [] (int, int i) { return 0.25 * std::sin (twoPi * 440.0 * i / 48000.0); };
    const auto cd = write ("cd.wav", wav16, 2, 44100, 44100, sine);
    const auto studio = write ("studio.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 48000, sine);
    const auto floats = write ("floats.wav", wavFloat, 2, 48000, 48000, sine);
    const auto flac = write ("master.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 48000, sine);
    const auto mono = write ("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 48000, sine);
    const auto surround = write ("surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6, 48000, 48000, sine);
    struct Case { const juce::File* file; juce::StringArray limits; const char* check; bool passes; const char* value; };
    const std::vector<Case> cases {
        { &cd, { "--sample-rate", "48000" }, "sample_rate", false, "44100" },
        { &studio, { "--sample-rate", "48000" }, "sample_rate", true, "48000" },
        { &cd, { "--sample-format", "pcm_24" }, "sample_format", false, "pcm_16" },
        { &studio, { "--sample-format", "pcm_24" }, "sample_format", true, "pcm_24" },
        { &floats, { "--sample-format", "pcm_24" }, "sample_format", false, "float" },
        { &flac, { "--sample-format", "flac_24" }, "sample_format", true, "flac_24" },
        { &mono, { "--channels", "2" }, "channels", false, "1" },
        { &studio, { "--channels", "2" }, "channels", true, "2" },
        { &surround, { "--channels", "6,2" }, "channels", true, "6" },
        { &surround, { "--channels", "2" }, "channels", false, "6" },
    };
    for (const auto& c : cases)
    {
        const auto json = file ("format.json");
        json.deleteFile();
        auto args = juce::StringArray { c.file->getFullPathName(), "--json", json.getFullPathName(), "--quiet" };
        args.addArray (c.limits);
        const auto status = run (args).status;
        EXPECT_EQ (status, c.passes ? 0 : 3) << c.file->getFileName() << " " << c.limits.joinIntoString (" ");
        const auto report = juce::JSON::parse (json)["files"][0];
        bool found = false;
        if (const auto* checks = report["checks"].getArray())
            for (const auto& check : *checks)
                if (check["check"].toString() == c.check)
                {
                    found = true;
                    EXPECT_EQ ((bool) check["pass"], c.passes) << c.file->getFileName() << " " << c.limits.joinIntoString (" ");
                    EXPECT_EQ (check["value"].toString(), c.value) << c.file->getFileName();
                }
        EXPECT_TRUE (found) << c.check << " for " << c.file->getFileName();
    }
    for (const auto& bad : { juce::StringArray { "--channels", "two" }, juce::StringArray { "--channels", "0" },
                             juce::StringArray { "--sample-format", "pcm_20" }, juce::StringArray { "--sample-rate", "12" } })
    {
        auto args = juce::StringArray { studio.getFullPathName() };
        args.addArray (bad);
        EXPECT_EQ (run (args).status, 2) << bad.joinIntoString (" ");
    }
}

// Silence at the head and the tail: 3 s of silence, 2 s of a tone, 1 s of silence (and a sample
// at -70 dBFS in the tail, under the silence level). Each check passes and fails on its side of
// the figure; a silent file is all head and tail.
TEST_F (RenderTests, TheHeadAndTailSilenceAreReadAndChecked)
{
    const auto padded = write ("padded.wav", wavFloat, 2, 48000, 6 * 48000, [] (int, int i)
    {
        if (i == 5 * 48000 + 100)
            return std::pow (10.0, -70.0 / 20.0);
        return i >= 3 * 48000 && i < 5 * 48000 ? 0.25 * std::sin (twoPi * 440.0 * i / 48000.0 + 0.5) : 0.0;
    });
    const auto r = report ({ padded.getFullPathName() });
    EXPECT_NEAR ((double) r["head_silence_s"], 3.0, 2.0 / 48000.0);
    EXPECT_NEAR ((double) r["tail_silence_s"], 1.0, 2.0 / 48000.0);
    struct Case { const char* option; const char* limit; int status; };
    for (const auto& c : { Case { "--max-head-silence", "2", 3 }, Case { "--max-head-silence", "3.5", 0 },
                           Case { "--max-tail-silence", "0.5", 3 }, Case { "--max-tail-silence", "1.5", 0 } })
        EXPECT_EQ (run ({ padded.getFullPathName(), c.option, c.limit, "--quiet" }).status, c.status) << c.option << " " << c.limit;

    const auto silent = write ("silent.wav", wavFloat, 2, 48000, 2 * 48000, [] (int, int) { return 0.0; });
    const auto s = report ({ silent.getFullPathName() });
    EXPECT_NEAR ((double) s["head_silence_s"], 2.0, 1.0e-6);
    EXPECT_NEAR ((double) s["tail_silence_s"], 2.0, 1.0e-6);
}

// Delivery profiles on a table of files made to pass and to fail their requirements: the exit
// status, the checks that failed, and what the file alone cannot show reported as not checked
// (the verdict "not checked", never "pass").
TEST_F (RenderTests, EachProfileChecksWhatItsStandardAsks)
{
    // A stereo 997 Hz sine of amplitude a reads 20 log10 (a) LUFS (a mono one 3.01 dB less).
    const auto sineAt = [] (double lufs) { return [a = std::pow (10.0, lufs / 20.0)] (int, int i) { return a * std::sin (twoPi * 997.0 * i / 48000.0); }; };
    const auto music = write ("music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 10 * 48000, sineAt (-14.0));
    const auto hot = write ("hot.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 10 * 48000, sineAt (-10.0));
    // 40 s at -24 and 3 s at -17: -22.9 LUFS integrated, but a short-term loudness of -17.
    const auto advert = write ("advert.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 43 * 48000, [] (int, int i)
    {
        const double lufs = i >= 20 * 48000 && i < 23 * 48000 ? -17.0 : -24.0;
        return std::pow (10.0, lufs / 20.0) * std::sin (twoPi * 997.0 * i / 48000.0);
    });
    const auto radio = write ("radio.wav", wav16, 2, 48000, 10 * 48000, sineAt (-23.0));
    const auto radio44 = write ("radio44.wav", wav16, 2, 44100, 10 * 44100, [] (int, int i) { return 0.0708 * std::sin (twoPi * 997.0 * i / 44100.0); });
    const auto mono = write ("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 10 * 48000, [] (int, int i) { return 0.2236 * std::sin (twoPi * 997.0 * i / 48000.0); });
    const auto film = write ("film.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6, 48000, 12 * 48000, [] (int c, int i)
    {
        // Three levels in turn, for a range within 4 to 18 LU; quiet enough for the -2 dBTP ceiling.
        const double level = (i / (4 * 48000)) % 3 == 0 ? 0.3 : (i / (4 * 48000)) % 3 == 1 ? 0.05 : 0.12;
        return c == 3 ? 0.0 : level * std::sin (twoPi * 330.0 * i / 48000.0 + c);
    });

    struct Case { const juce::File* file; const char* profile; int status; const char* verdict; juce::StringArray failed; };
    const std::vector<Case> cases {
        { &music, "music-streaming", 0, "pass", {} },
        { &hot, "music-streaming", 3, "fail", { "loudness" } },
        { &advert, "ebu-r128-s1", 3, "fail", { "max_short_term" } },
        { &advert, "ebu-r128", 0, "pass", {} },
        { &radio, "broadcast-radio", 0, "pass", {} },
        { &radio44, "broadcast-radio", 3, "fail", { "sample_rate" } },
        { &music, "broadcast-radio", 3, "fail", { "loudness", "sample_format" } },
        { &mono, "podcast", 3, "fail", { "channels" } },
        { &film, "film-tv-streaming", 0, "not checked", {} },
        { &radio44, "film-tv-streaming", 3, "fail", { "loudness_range", "sample_rate", "sample_format" } }, // a steady tone: 0 LU
    };
    for (const auto& c : cases)
    {
        const auto json = file ("profile.json");
        json.deleteFile();
        const auto r = run ({ c.file->getFullPathName(), "--profile", c.profile, "--json", json.getFullPathName(), "--quiet" });
        const juce::String what = c.file->getFileName() + " " + c.profile;
        EXPECT_EQ (r.status, c.status) << what << "\n" << r.output;
        const auto report = juce::JSON::parse (json)["files"][0];
        EXPECT_EQ (report["verdict"].toString(), c.verdict) << what;
        juce::StringArray failed;
        if (const auto* checks = report["checks"].getArray())
            for (const auto& check : *checks)
                if (! (bool) check["pass"])
                    failed.add (check["check"].toString());
        EXPECT_EQ (failed.joinIntoString (","), c.failed.joinIntoString (",")) << what;
    }

    // The surround film: its dialogue and its LFE not checked, each with what would check it.
    const auto json = file ("film.json");
    run ({ film.getFullPathName(), "--profile", "film-tv-streaming", "--json", json.getFullPathName(), "--quiet" });
    const auto unchecked = juce::JSON::parse (json)["files"][0]["not_checked"];
    ASSERT_TRUE (unchecked.isArray());
    ASSERT_EQ (unchecked.size(), 2);
    EXPECT_EQ (unchecked[0]["check"].toString(), "dialogue_loudness");
    EXPECT_TRUE (unchecked[0]["needs"].toString().contains ("dialogue stem"));
    EXPECT_EQ (unchecked[1]["check"].toString(), "lfe_band_limit");

    // In a batch's summary, not checked is no pass.
    const auto summary = run ({ film.getFullPathName(), music.getFullPathName(), "--profile", "film-tv-streaming", "--summary" });
    EXPECT_TRUE (summary.output.contains ("2 files: 0 passed, 1 failed, 1 with requirements not checked")) << summary.output;
    EXPECT_TRUE (summary.output.contains ("NOT CHECKED: dialogue_loudness")) << summary.output;

    const auto list = run ({ "--profiles" });
    EXPECT_EQ (list.status, 0);
    for (const auto* key : { "ebu-r128", "ebu-r128-s1", "atsc-a85", "film-tv-streaming", "music-streaming", "podcast", "broadcast-radio" })
        EXPECT_TRUE (list.output.contains (juce::String (key) + "  ")) << key;
    EXPECT_EQ (run ({ music.getFullPathName(), "--profile", "cinema" }).status, 2);
}

// A delivery target sets the loudness and true-peak checks to its figures; a check given
// outright wins, and says so. The report names the target and gives the peak-to-loudness ratio.
TEST_F (RenderTests, ATargetSetsTheChecks)
{
    // -23 LUFS with a true peak of -23 dBTP: the EBU's tone.
    const double level = std::pow (10.0, -23.0 / 20.0);
    const auto track = write ("broadcast.wav", wavFloat, 2, 48000, 6 * 48000,
                              [level] (int, int i) { return level * std::sin (twoPi * 1000.0 * i / 48000.0); });

    struct Case { juce::StringArray options; int status; const char* target; const char* loudnessLimit; const char* peakLimit; const char* said; };
    const Case cases[] {
        { { "--target", "ebu-r128" }, 0, "ebu-r128", "-23.00 LUFS +/- 0.50 LU", "at most -1.00 dBTP", nullptr },
        { { "--target", "streaming" }, 3, "streaming", "-14.00 LUFS +/- 1.00 LU", "at most -1.00 dBTP", nullptr },
        { { "--target", "ATSC-A85" }, 0, "atsc-a85", "-24.00 LUFS +/- 2.00 LU", "at most -2.00 dBTP", nullptr },
        { { "--target", "podcast", "--loudness", "-23:1" }, 0, "podcast", "-23.00 LUFS +/- 1.00 LU", "at most -1.00 dBTP",
          "--loudness -23:1 wins over the target's -16:1 LUFS" },
        { { "--max-true-peak", "-25", "--target", "ebu-r128" }, 3, "ebu-r128", "-23.00 LUFS +/- 0.50 LU", "at most -25.00 dBTP",
          "--max-true-peak -25 wins over the target's -1 dBTP" },
    };

    for (const auto& c : cases)
    {
        const auto json = file ("target.json");
        json.deleteFile();
        auto args = c.options;
        args.insert (0, track.getFullPathName());
        args.addArray ({ "--json", json.getFullPathName(), "--quiet", "--summary" });
        const auto out = run (args);
        const auto where = c.options.joinIntoString (" ");
        EXPECT_EQ (out.status, c.status) << where << ": " << out.output;
        EXPECT_EQ (out.output.contains ("wins over"), c.said != nullptr) << where << ": " << out.output;
        if (c.said != nullptr)
            EXPECT_TRUE (out.output.contains (c.said)) << out.output;

        const auto doc = juce::JSON::parse (json);
        EXPECT_EQ (doc["target"]["name"].toString(), c.target) << where;
        const auto peak = juce::jmax ((double) doc["true_peak_dbtp"][0], (double) doc["true_peak_dbtp"][1]);
        EXPECT_NEAR ((double) doc["plr_lu"], peak - (double) doc["integrated_lufs"], 0.011) << where;
        for (const auto& check : *doc["checks"].getArray())
            EXPECT_EQ (check["limit"].toString(), check["check"].toString() == "loudness" ? c.loudnessLimit : c.peakLimit) << where;
    }

    // No target: none in the report; a name it does not know is refused.
    EXPECT_TRUE (report ({ track.getFullPathName() })["target"].isVoid());
    const auto unknown = run ({ track.getFullPathName(), "--target", "cinema" });
    EXPECT_EQ (unknown.status, 2);
    EXPECT_TRUE (unknown.output.contains ("option --target takes streaming, podcast, ebu-r128 or atsc-a85, not 'cinema'")) << unknown.output;
}

// --loudness-log: a file for one input, a folder for several (NAME.loudness.csv in it), or
// standard output for one; every output rule of the others applies to it.
TEST_F (RenderTests, TheLoudnessLogGoesWhereItIsSent)
{
    const auto a = write ("a.wav", wav16, 2, 48000, 48000 * 7 / 2, [] (int, int i) { return 0.3 * std::sin (twoPi * 440.0 * i / 48000.0); });
    const auto b = write ("b.wav", wav16, 1, 44100, 44100, [] (int, int i) { return 0.5 * std::sin (twoPi * 220.0 * i / 44100.0); });

    const auto toOutput = run ({ a.getFullPathName(), "--loudness-log", "-", "--quiet" });
    ASSERT_EQ (toOutput.status, 0) << toOutput.output;
    juce::StringArray rows;
    rows.addLines (toOutput.output.trim());
    ASSERT_EQ (rows.size(), 1 + 35) << "a header and 35 steps, instead of the table";
    EXPECT_EQ (rows[1], rows[1].upToFirstOccurrenceOf (",", false, false) + ",,,," + rows[1].fromLastOccurrenceOf (",", false, false))
        << "0.1 s: no momentary, short-term or integrated loudness yet";
    EXPECT_TRUE (rows[35].startsWith ("3.5,")) << rows[35];
    EXPECT_FALSE (rows[35].contains (",,")) << "3.5 s: every reading";

    const auto folder = file ("logs");
    folder.createDirectory();
    ASSERT_EQ (run ({ a.getFullPathName(), b.getFullPathName(), "--loudness-log", folder.getFullPathName(), "--quiet" }).status, 0);
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "a.loudness.csv", "b.loudness.csv" }));
    juce::StringArray bRows;
    bRows.addLines (folder.getChildFile ("b.loudness.csv").loadFileAsString().trim());
    EXPECT_EQ (bRows.size(), 1 + 10) << "one second at 44.1 kHz: ten steps";

    struct Refused { juce::StringArray args; const char* said; };
    const Refused refused[] {
        { { a.getFullPathName(), b.getFullPathName(), "--loudness-log", "-" }, "with several inputs this must be an existing folder" },
        { { a.getFullPathName(), "--loudness-log", "-", "--json", "-" }, "can take standard output" },
        { { a.getFullPathName(), "--csv", "-", "--json", "-" }, "can take standard output" },
        { { a.getFullPathName(), "--loudness-log", folder.getChildFile ("a.loudness.csv").getFullPathName() }, "exists (use --force" },
        { { a.getFullPathName(), "--loudness-log", a.getFullPathName() }, "would overwrite the input" },
    };
    for (const auto& r : refused)
    {
        const auto out = run (r.args);
        EXPECT_EQ (out.status, 2) << r.args.joinIntoString (" ");
        EXPECT_TRUE (out.output.contains (r.said)) << out.output;
    }
}

// The picture's lane: the short-term loudness where its level puts it, the target's band.
TEST_F (RenderTests, ThePictureHasALoudnessLaneUnderEachStrip)
{
    // -20 dBFS, then -30 dBFS: in a page of 8 s each half's level in the lane.
    const auto steps = write ("steps.wav", wavFloat, 2, 48000, 16 * 48000, [] (int, int i)
    {
        return (i < 8 * 48000 ? 0.1 : 0.0316) * std::sin (twoPi * 1000.0 * i / 48000.0);
    });
    const auto png = file ("lane.png");
    ASSERT_EQ (run ({ steps.getFullPathName(), "--png", png.getFullPathName(), "--size", "600x150", "--target", "podcast", "--quiet" }).status, 3);
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (image.getHeight(), 150 + 50);

    const auto lane = LoudnessGraphPainter::plotArea (600.0f, 50.0f);
    auto brightestRow = [&] (float share)
    {
        const int x = (int) (lane.getX() + share * lane.getWidth());
        int best = -1, bestGreen = 0;
        for (int y = 150; y < 200; ++y)
            if (const auto c = image.getPixelAt (x, y); c.getGreen() > bestGreen && c.getRed() < 120)
            {
                bestGreen = c.getGreen();
                best = y - 150;
            }
        return best;
    };
    EXPECT_NEAR (brightestRow (0.4f), LoudnessGraphPainter::yFor (-20.0f, lane), 2.0f);
    EXPECT_NEAR (brightestRow (0.9f), LoudnessGraphPainter::yFor (-30.0f, lane), 2.0f);
}

// The picture's lanes, zoom and the input behind, as the display draws them; bad values refused.
TEST_F (RenderTests, ThePictureDrawsTheScopesChoices)
{
    // The same 0.3 sine in both channels: all mid, no side.
    const auto same = write ("same.wav", wavFloat, 2, 48000, 48000, [] (int, int i) { return 0.3 * std::sin (twoPi * 200.0 * i / 48000.0); });
    const auto ms = file ("ms.png");
    ASSERT_EQ (run ({ same.getFullPathName(), "--png", ms.getFullPathName(), "--size", "600x300", "--lanes", "ms", "--zoom", "2", "--quiet" }).status, 0);
    const auto image = juce::ImageFileFormat::loadFrom (ms);
    ASSERT_TRUE (image.isValid());

    const PagePainter::Scope scope { ScopeScale::Lanes::midSide, 2.0f, false };
    const auto plot = PagePainter::plotArea (600.0f, 300.0f);
    const auto mid = PagePainter::laneArea (plot, scope, 0), side = PagePainter::laneArea (plot, scope, 1);
    // Where the bands' blues show in a column: the mid's top at 0.3 zoomed twice, the side flat.
    auto blueRows = [&] (int x, float from, float to)
    {
        std::pair<int, int> rows { -1, -1 };
        for (int y = (int) from; y < (int) to; ++y)
            if (const auto c = image.getPixelAt (x, y); c.getBlue() > 120 && c.getRed() < 80)
                rows = { rows.first < 0 ? y : rows.first, y };
        return rows;
    };
    EXPECT_NEAR ((float) blueRows (300, mid.getY(), mid.getBottom()).first, PagePainter::yOf (mid, scope, 0.3f), 3.0f);
    const auto flat = blueRows (300, side.getY(), side.getBottom());
    EXPECT_NEAR ((float) flat.first, side.getCentreY(), 3.0f);
    EXPECT_NEAR ((float) flat.second, side.getCentreY(), 3.0f);

    // A loud sine through HARD at -12 dB: the input shows above the clipped output in its own
    // colour; with the clipper off there is one signal, and the picture is the plain one.
    const auto loud = write ("loud.wav", wavFloat, 2, 48000, 48000, [] (int, int i) { return 0.9 * std::sin (twoPi * 200.0 * i / 48000.0); });
    auto inputPixels = [&] (const juce::StringArray& extra)
    {
        const auto png = file ("behind.png");
        auto args = juce::StringArray { loud.getFullPathName(), "--png", png.getFullPathName(), "--size", "600x300", "--quiet", "--force" };
        args.addArray (extra);
        EXPECT_EQ (run (args).status, 0) << args.joinIntoString (" ");
        const auto picture = juce::ImageFileFormat::loadFrom (png);
        // Counted between the input's top and the clipped output's.
        const auto whole = PagePainter::plotArea (600.0f, 300.0f);
        const int top = (int) PagePainter::yOf (whole, {}, 0.9f) - 1;
        const int bottom = (int) PagePainter::yOf (whole, {}, RiriduvazAudioProcessor::ceilingFor (-12.0f)) - 3;
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 20; x < 580; ++x)
                if (const auto c = picture.getPixelAt (x, y); c.getRed() > 100 && c.getGreen() > 90 && c.getBlue() > c.getGreen() + 10 && c.getBlue() > c.getRed())
                    ++count;
        return std::pair { count, picture }; // the input's light violet line, which no level colour or blend of them makes
    };
    EXPECT_GT (inputPixels ({ "--clip", "hard", "--thresh", "-12", "--input-behind" }).first, 300);
    EXPECT_EQ (inputPixels ({ "--clip", "hard", "--thresh", "-12" }).first, 0);
    const auto unclipped = inputPixels ({ "--input-behind" });
    EXPECT_EQ (unclipped.first, 0);
    EXPECT_EQ (IncrementalScreen::differingPixels (unclipped.second, inputPixels ({}).second), 0);

    for (const auto& bad : { juce::StringArray { "--lanes", "mono" }, juce::StringArray { "--zoom", "32" }, juce::StringArray { "--zoom", "0.5" } })
    {
        auto args = juce::StringArray { loud.getFullPathName(), "--png", file ("bad.png").getFullPathName() };
        args.addArray (bad);
        const auto r = run (args);
        EXPECT_EQ (r.status, 2) << bad.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains (bad[0])) << r.output;
        EXPECT_FALSE (file ("bad.png").exists());
    }
}

TEST_F (RenderTests, ThePictureColouredByTheSpectrumShowsEachHalfsBand)
{
    // 60 Hz for a second, then 8 kHz: with --colours spectrum the line over the first half is
    // reddest and over the second bluest; by level (the default) both are the channels' blues.
    const auto tones = write ("tones.wav", wavFloat, 2, 48000, 96000, [] (int, int i)
    {
        return 0.4 * std::sin (twoPi * (i < 48000 ? 60.0 : 8000.0) * i / 48000.0);
    });
    const auto brightestDown = [] (const juce::Image& image, int x, int bottom)
    {
        juce::Colour best;
        for (int y = 0; y < bottom; ++y)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);
        return best;
    };
    for (const bool spectrum : { true, false })
    {
        const auto png = file (spectrum ? "rgb.png" : "level.png");
        auto args = juce::StringArray { tones.getFullPathName(), "--png", png.getFullPathName(), "--size", "600x300", "--quiet" };
        if (spectrum)
            args.addArray ({ "--colours", "spectrum" });
        ASSERT_EQ (run (args).status, 0);
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        const auto plot = PagePainter::plotArea (600.0f, 300.0f);
        const auto low = brightestDown (image, (int) (plot.getX() + 0.25f * plot.getWidth()), (int) plot.getBottom());
        const auto high = brightestDown (image, (int) (plot.getX() + 0.75f * plot.getWidth()), (int) plot.getBottom());
        if (spectrum)
        {
            EXPECT_GT (low.getRed(), low.getBlue() + 60);
            EXPECT_GT (low.getRed(), low.getGreen() + 60);
            EXPECT_GT (high.getBlue(), high.getRed() + 60);
        }
        else
        {
            EXPECT_LT (low.getRed(), 120);
            EXPECT_LT (high.getRed(), 120);
        }
    }
    const auto r = run ({ tones.getFullPathName(), "--png", file ("bad.png").getFullPathName(), "--colours", "rainbow" });
    EXPECT_EQ (r.status, 2);
    EXPECT_TRUE (r.output.contains ("--colours")) << r.output;
    EXPECT_FALSE (file ("bad.png").exists());
}

// The programme checks end to end: each on a file made for it, in the JSON and gating the run.
TEST_F (RenderTests, ProgrammeChecksReportAndGate)
{
    auto toneAt = [] (int i) { return 0.5 * std::sin (twoPi * 440.0 * i / 48000.0); };
    struct Case
    {
        const char* name;
        std::function<double (int, int)> sample;
        juce::StringArray gate;
        std::function<void (const juce::var&)> check;
    };
    const Case cases[] {
        { "a 3 s gap at 4 s", [=] (int, int i) { return (i >= 4 * 48000 && i < 7 * 48000) ? 0.0 : toneAt (i); },
          { "--max-silence", "2.5" },
          [] (const juce::var& r)
          {
              EXPECT_EQ ((int) r["silence"]["count"], 1);
              EXPECT_EQ (r["silence"]["gaps"][0]["where"].toString(), "inside");
              EXPECT_NEAR ((double) r["silence"]["gaps"][0]["start_s"], 4.0, 1e-3);
              EXPECT_NEAR ((double) r["silence"]["gaps"][0]["length_s"], 3.0, 1e-3);
          } },
        { "a gap of -50 dBFS noise, silence from -40 dBFS", [=] (int, int i) { return (i >= 4 * 48000 && i < 7 * 48000) ? 0.003 * (double) (((long long) i * 7919) % 200 - 100) / 100.0 : toneAt (i); },
          { "--max-silence", "2.5", "--silence-level", "-40" },
          [] (const juce::var& r)
          {
              EXPECT_EQ ((int) r["silence"]["count"], 1);
              EXPECT_NEAR ((double) r["silence"]["gaps"][0]["length_s"], 3.0, 1e-3);
          } },
        { "the same gap is sound at the default -60 dBFS", [=] (int, int i) { return (i >= 4 * 48000 && i < 7 * 48000) ? 0.003 * (double) (((long long) i * 7919) % 200 - 100) / 100.0 : toneAt (i); },
          {},
          [] (const juce::var& r) { EXPECT_EQ ((int) r["silence"]["count"], 0); } },
        { "DC of 0.01", [=] (int, int i) { return toneAt (i) + 0.01; }, { "--max-dc", "-45" },
          [] (const juce::var& r) { EXPECT_NEAR ((double) r["dc_offset_dbfs"][0], -40.0, 0.05); } },
        { "right inverted", [=] (int c, int i) { return c == 0 ? toneAt (i) : -toneAt (i); }, { "--min-correlation", "0" },
          [] (const juce::var& r)
          {
              EXPECT_NEAR ((double) r["correlation"]["lowest"], -1.0, 1e-3);
              EXPECT_EQ (r["mono_loss_lu"].toString(), "all");
          } },
        { "right empty", [=] (int c, int i) { return c == 0 ? toneAt (i) : 0.0; }, { "--max-mono-loss", "2" },
          [] (const juce::var& r)
          {
              EXPECT_EQ ((int) r["silent_channels"][0], 1);
              EXPECT_TRUE (r["correlation"].isVoid());
              EXPECT_NEAR ((double) r["mono_loss_lu"], 3.01, 0.02); // half the power: one channel of two
          } },
        { "dual mono", [=] (int, int i) { return toneAt (i); }, {},
          [] (const juce::var& r)
          {
              EXPECT_EQ ((int) r["identical_channels"][0][1], 1);
              EXPECT_NEAR ((double) r["mono_loss_lu"], 0.0, 0.01);
              EXPECT_NEAR ((double) r["correlation"]["mean"], 1.0, 1e-3);
          } },
    };

    for (const auto& c : cases)
    {
        const auto input = write ("checks.wav", wavFloat, 2, 48000, 10 * 48000, c.sample);
        const auto json = file ("checks.json");
        auto args = juce::StringArray { input.getFullPathName(), "--json", json.getFullPathName(), "--quiet", "--force" };
        args.addArray (c.gate);
        const auto r = run (args);
        EXPECT_EQ (r.status, c.gate.isEmpty() ? 0 : 3) << c.name << "\n" << r.output;
        const auto report = juce::JSON::parse (json);
        c.check (report["files"][0]);
        if (! c.gate.isEmpty())
        {
            const auto checks = report["files"][0]["checks"];
            ASSERT_TRUE (checks.isArray()) << c.name;
            EXPECT_FALSE ((bool) checks[0]["pass"]) << c.name;
        }
        if (HasFailure())
        {
            ADD_FAILURE() << c.name;
            return;
        }
    }
}

// --field draws the stereo field of the file: the left channel alone leans its trace up to the
// left (the goniometer's mid up, side across) and the balance meter's marker stands at the
// left end; a folder takes NAME.field.png; a place that cannot be written fails with nothing left.
TEST_F (RenderTests, FieldPictureOfTheWholeFile)
{
    const auto left = write ("left.wav", wav16, 2, 48000, 48000, [] (int c, int i)
    {
        return c == 0 ? 0.7 * std::sin (twoPi * 440.0 * i / 48000.0) : 0.0;
    });
    // The same tone for half a second, then two seconds of silence: a track that ends quietly.
    const auto fading = write ("fading.wav", wav16, 2, 48000, 120000, [] (int c, int i)
    {
        return c == 0 && i < 24000 ? 0.7 * std::sin (twoPi * 440.0 * i / 48000.0) : 0.0;
    });
    const auto png = file ("field.png");
    juce::Image image;
    for (const auto& input : { fading, left })
    {
        const auto r = run ({ input.getFullPathName(), "--field", png.getFullPathName(), "--size", "600x300", "--quiet", "--force" });
        ASSERT_EQ (r.status, 0) << r.output;
        image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), 600);
        ASSERT_EQ (image.getHeight(), 300);

        // Bright trace pixels in the square, from the whole file (not its last moments): every
        // one on the diagonal from the top left.
        const auto square = FieldPainter::traceArea (FieldPainter::layoutFor (600.0f, 300.0f), 1.0f);
        const auto centre = square.toDouble().getCentre();
        int lit = 0, off = 0;
        const int margin = square.getWidth() / 8; // away from the axes' letters
        for (int y = square.getY() + margin; y < square.getBottom() - margin; ++y)
            for (int x = square.getX() + margin; x < square.getRight() - margin; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getGreen() > 90 && c.getRed() < 100)
                {
                    ++lit;
                    off += std::abs ((x + 0.5 - centre.x) - (y + 0.5 - centre.y)) > 4.0 ? 1 : 0;
                }
        EXPECT_GT (lit, 60) << input.getFileName();
        EXPECT_EQ (off, 0) << input.getFileName();
    }

    const auto balance = FieldPainter::layoutFor (600.0f, 300.0f).balance;
    const int marker = FieldPainter::markerX (balance, -1.0, 1.0f);
    EXPECT_GT (image.getPixelAt (marker, (int) balance.getCentreY()).getGreen(), 200) << "the balance all to the left";

    // A folder: NAME.field.png in it.
    const auto folder = file ("fields");
    folder.createDirectory();
    ASSERT_EQ (run ({ left.getFullPathName(), "--field", folder.getFullPathName(), "--quiet" }).status, 0);
    EXPECT_TRUE (folder.getChildFile ("left.field.png").existsAsFile());

    const auto full = run ({ left.getFullPathName(), "--field", "/dev/full", "--quiet" });
    EXPECT_NE (full.status, 0);
    EXPECT_TRUE (full.output.contains ("/dev/full")) << full.output;
}

// --spectrum-csv: a row a bin of the whole file's mid. Each average against a Welch average
// worked out in the test by direct transform (Hann frames of 8,192, half a frame apart); a
// full-scale tone's line reads 0 dBFS and one 40 dB down -40, each at its frequency, wherever
// they fall between bins; a folder takes NAME.spectrum.csv.
TEST_F (RenderTests, TheSpectrumCsvReadsEachBandWithSpectrumBands)
{
    // 1 kHz at 0.5 and 100 Hz at 0.1, 3 s at 44.1 kHz: a row a third from 25 Hz to 16 kHz, the
    // 1k band at the tone's level, the 100 Hz band at its own, the 4k band far under both.
    const auto tones = write ("two.wav", wavFloat, 2, 44100, 3 * 44100, [] (int, int i)
    {
        return 0.5 * std::sin (twoPi * 1000.0 * i / 44100.0) + 0.1 * std::sin (twoPi * 100.0 * i / 44100.0);
    });
    const auto csv = file ("bands.csv");
    const auto r = run ({ tones.getFullPathName(), "--spectrum-csv", csv.getFullPathName(), "--spectrum-bands", "1/3", "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto rows = juce::StringArray::fromLines (csv.loadFileAsString().trim());
    ASSERT_EQ (rows.size(), 30);
    EXPECT_EQ (rows[0], "band,midband_hz,lower_hz,upper_hz,average_dbfs,highest_dbfs");
    std::map<juce::String, float> average;
    for (int i = 1; i < rows.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (rows[i], ",", "");
        ASSERT_EQ (fields.size(), 6) << rows[i];
        average[fields[0]] = fields[4].getFloatValue();
    }
    EXPECT_EQ (rows[1].upToFirstOccurrenceOf (",", false, false), "25");
    EXPECT_EQ (rows[29].upToFirstOccurrenceOf (",", false, false), "16k");
    EXPECT_NEAR (average["1k"], -6.02f, 0.1f);
    EXPECT_NEAR (average["100"], -20.0f, 0.1f);
    EXPECT_LT (average["4k"], -50.0f);

    const auto bad = run ({ tones.getFullPathName(), "--spectrum-csv", file ("bad.csv").getFullPathName(), "--spectrum-bands", "1/2" });
    EXPECT_EQ (bad.status, 2);
    EXPECT_TRUE (bad.output.contains ("--spectrum-bands")) << bad.output;
    EXPECT_FALSE (file ("bad.csv").exists());
}

TEST_F (RenderTests, TheSpectrumCsvReadsEachBinAndEachTonesLine)
{
    const int rate = 48000, frames = 3 * rate;
    const auto signal = [] (int, int i)
    {
        const double t = (double) i / 48000.0;
        return std::sin (twoPi * 997.0 * t) + 0.01 * std::sin (twoPi * 5000.3 * t + 0.4);
    };
    const auto input = write ("tones.wav", wavFloat, 2, rate, frames, signal);
    const auto csv = file ("tones.csv");
    const auto r = run ({ input.getFullPathName(), "--spectrum-csv", csv.getFullPathName(), "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;

    juce::StringArray rows;
    rows.addLines (csv.loadFileAsString().trim());
    ASSERT_EQ (rows[0], "frequency_hz,average_dbfs,highest_dbfs,line_hz,line_dbfs");
    ASSERT_EQ (rows.size(), 1 + 4097);

    struct Line { double hz, db; };
    std::vector<Line> lines;
    for (int k = 1; k < rows.size(); ++k)
    {
        juce::StringArray f;
        f.addTokens (rows[k], ",", "");
        if (f[4].isNotEmpty())
            lines.push_back ({ f[3].getDoubleValue(), f[4].getDoubleValue() });
    }
    const auto near = [&] (double hz) -> std::optional<Line>
    {
        for (const auto& l : lines)
            if (std::abs (l.hz - hz) < 3.0)
                return l;
        return std::nullopt;
    };
    ASSERT_TRUE (near (997.0).has_value());
    EXPECT_NEAR (near (997.0)->db, 0.0, 0.1);
    EXPECT_NEAR (near (997.0)->hz, 997.0, 0.3);
    ASSERT_TRUE (near (5000.3).has_value());
    EXPECT_NEAR (near (5000.3)->db, -40.0, 0.1);

    // The reference: every frame the program takes, at a few bins.
    const int n = 8192, hop = n / 2;
    for (const int k : { 160, 170, 175, 853, 860 }) // around the tones, over the float transform's own floor
    {
        double sum = 0.0, windowSum = 0.0;
        int count = 0;
        for (int t = 0; t < n; ++t)
            windowSum += 0.5 - 0.5 * std::cos (twoPi * t / n);
        for (int start = 0; start + n <= frames; start += hop, ++count)
        {
            std::complex<double> x;
            for (int t = 0; t < n; ++t)
            {
                const double mid = (double) (float) signal (0, start + t); // as the file holds it
                x += mid * (0.5 - 0.5 * std::cos (twoPi * t / n)) * std::polar (1.0, -twoPi * k * t / n);
            }
            sum += std::norm (2.0 * x / windowSum);
        }
        juce::StringArray f;
        f.addTokens (rows[k + 1], ",", "");
        EXPECT_NEAR (f[0].getDoubleValue(), k * 48000.0 / n, 0.01);
        EXPECT_NEAR (f[1].getDoubleValue(), 10.0 * std::log10 (sum / count), 0.05) << "bin " << k;
    }

    const auto folder = file ("spectra");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (run ({ input.getFullPathName(), "--spectrum-csv", folder.getFullPathName(), "--quiet" }).status, 0);
    EXPECT_TRUE (folder.getChildFile ("tones.spectrum.csv").existsAsFile());
}

// --spectrum: the picture of the same measure, the full-scale tone's line reaching 0 dBFS over
// 997 Hz on its axes; a name that is not .png refused before any work.
TEST_F (RenderTests, TheSpectrumPictureDrawsTheLineWhereItsAxesPutIt)
{
    const auto input = write ("tone.wav", wavFloat, 2, 48000, 48000 * 2,
                              [] (int, int i) { return std::sin (twoPi * 997.0 * (double) i / 48000.0); });
    const auto png = file ("tone.spectrum.png");
    const auto r = run ({ input.getFullPathName(), "--spectrum", png.getFullPathName(), "--size", "900x360", "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 360);

    SpectrumPainter::Scale scale;
    scale.highHz = 24000.0;
    const auto plot = SpectrumPainter::plotArea (900.0f, 360.0f);
    // The highest bright pixel of the accent's curve: over 997 Hz, at 0 dBFS.
    int topX = -1, topY = 360;
    for (int y = (int) plot.getY(); y < (int) plot.getBottom() && topX < 0; ++y)
        for (int x = (int) plot.getX() + 1; x < (int) plot.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getGreen() > 180 && c.getRed() < 120)
            {
                topX = x;
                topY = y;
                break;
            }
    ASSERT_GE (topX, 0);
    EXPECT_NEAR (topX, SpectrumPainter::xFor (997.0, plot, scale), 3.0);
    EXPECT_NEAR (topY, SpectrumPainter::yFor (0.0f, plot, scale), 3.0);

    const auto refused = run ({ input.getFullPathName(), "--spectrum", file ("tone.jpg").getFullPathName(), "--quiet" });
    EXPECT_EQ (refused.status, 2) << refused.output;
    EXPECT_FALSE (file ("tone.jpg").exists());
}

// --spectrogram: a tone of 1 kHz for the first half of the file and one of 8 kHz for the second;
// down a column in each half, the brightest pixel is the row its tone's frequency puts it at.
TEST_F (RenderTests, TheSpectrogramDrawsEachToneAtItsTimeAndFrequency)
{
    const int rate = 48000, frames = 4 * rate;
    const auto input = write ("two.wav", wavFloat, 2, rate, frames, [] (int, int i)
    {
        const double hz = i < 2 * 48000 ? 1000.0 : 8000.0;
        return 0.5 * std::sin (twoPi * hz * (double) i / 48000.0);
    });
    const auto png = file ("two.spectrogram.png");
    const auto r = run ({ input.getFullPathName(), "--spectrogram", png.getFullPathName(), "--size", "800x300", "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (image.getWidth(), 800);

    const auto plot = SpectrumPainter::plotArea (800.0f, 300.0f);
    const auto rowOf = [&] (double hz)
    {
        return plot.getBottom() - (float) (std::log (hz / 20.0) / std::log (24000.0 / 20.0)) * plot.getHeight();
    };
    for (const auto& [share, hz] : { std::pair { 0.25f, 1000.0 }, std::pair { 0.75f, 8000.0 } })
    {
        const int x = (int) (plot.getX() + share * plot.getWidth());
        int brightest = -1, best = -1;
        for (int y = (int) plot.getY(); y < (int) plot.getBottom(); ++y)
            if (const int b = brightness (image.getPixelAt (x, y)); b > best)
            {
                best = b;
                brightest = y;
            }
        EXPECT_NEAR (brightest, rowOf (hz), 2.0) << hz << " Hz";
        EXPECT_GT (best, 600) << "the tone near white: -6 dBFS";
    }
}
