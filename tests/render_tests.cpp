// orvel-render as users run it: the built program on files the tests write with libsndfile.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    struct ProgramRun
    {
        int status = -1;
        juce::String output; // stdout and stderr
    };

    class RenderTests : public ::testing::Test
    {
    protected:
        juce::File folder = juce::File::createTempFile ("orvel-render-tests");

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        // Writes frames of signal (channel, frame) in the given libsndfile format.
        juce::File write (const juce::String& name, int format, int channels, int rate, int frames,
                          const std::function<double (int, int)>& signal) const
        {
            const auto f = file (name);
            SF_INFO info {};
            info.samplerate = rate;
            info.channels = channels;
            info.format = format;
            SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
            EXPECT_NE (sf, nullptr) << sf_strerror (nullptr);
            if (sf == nullptr)
                return f;
            std::vector<double> data ((size_t) frames * (size_t) channels);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    data[(size_t) (i * channels + c)] = signal (c, i);
            sf_writef_double (sf, data.data(), frames);
            sf_close (sf);
            return f;
        }

        ProgramRun run (const juce::StringArray& args) const
        {
            juce::StringArray command { ORVEL_RENDER_PATH };
            command.addArray (args);
            juce::ChildProcess process;
            ProgramRun result;
            if (! process.start (command))
                return result;
            result.output = process.readAllProcessOutput();
            process.waitForProcessToFinish (60000);
            result.status = (int) process.getExitCode();
            return result;
        }

        // Runs and reads the JSON report.
        juce::var report (juce::StringArray args) const
        {
            const auto json = file ("report.json");
            json.deleteFile();
            args.addArray ({ "--json", json.getFullPathName(), "--quiet" });
            const auto r = run (args);
            EXPECT_EQ (r.status, 0) << r.output;
            return juce::JSON::parse (json);
        }
    };

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    constexpr int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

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
    EXPECT_EQ (image.getHeight(), 360);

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
    const auto background = image.getPixelAt (205, 240 + 14);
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
    const auto out = file ("out.png");

    struct Case { juce::StringArray args; const char* message; };
    const Case cases[] {
        { { file ("missing.wav").getFullPathName(), "--png", out.getFullPathName() }, "missing.wav: no such file" },
        { { text.getFullPathName(), "--png", out.getFullPathName() }, "text.wav: not an audio file" },
        { { truncated.getFullPathName(), "--png", out.getFullPathName() }, "truncated.wav: is truncated" },
        { { empty.getFullPathName(), "--png", out.getFullPathName() }, "empty.wav: holds no audio" },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--frobnicate" }, "unknown option --frobnicate" },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--thresh", "3" }, "from -18 to 0 dB" },
        { { good.getFullPathName(), "--png", out.getFullPathName(), "--clip", "fuzz" }, "soft, tape, asat, limit or hard" },
        { { good.getFullPathName(), "--out", good.getFullPathName() }, "would overwrite the input" },
        { { good.getFullPathName(), "--png", existing.getFullPathName() }, "use --force" },
    };

    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.status, 2) << c.message << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.message << ": " << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line: " << r.output;
        EXPECT_FALSE (out.exists()) << c.message;
    }

    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0); // no half-written leftovers

    // With --force the existing file is replaced.
    const auto r = run ({ good.getFullPathName(), "--png", existing.getFullPathName(), "--force", "--quiet" });
    EXPECT_EQ (r.status, 0) << r.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (existing).isValid());
}
