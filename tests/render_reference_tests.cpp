// orvel-render's outputs held against references kept beside the tests: reports, CSV, the
// processed samples, the picture and the loudness log of a table of jobs, as the release before
// the engine was rebuilt wrote them. Numbers compare within their printed rounding, samples
// within 1e-6 and pixels within a small tolerance, so that another CPU's last bits do not fail.
//
// To write the references again (a change of behaviour meant as such), run this test with
// ORVEL_WRITE_RENDER_REFERENCE=1; ORVEL_RENDER_BINARY runs another build of the program.

#include "support/RenderFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace RenderFixture;

namespace
{
    const juce::File referenceRoot { ORVEL_RENDER_REFERENCE_DIR };

    bool writing() { return std::getenv ("ORVEL_WRITE_RENDER_REFERENCE") != nullptr; }

    juce::String program()
    {
        const char* other = std::getenv ("ORVEL_RENDER_BINARY");
        return other != nullptr ? juce::String (other) : juce::String (ORVEL_RENDER_PATH);
    }

    struct Job
    {
        const char* name;
        const char* args; // INPUT_STEREO, INPUT_MONO, INPUT_SIX and OUT (the job's folder) stand for paths
    };

    // A saved state of today's size: ASAT at -7.3 dB, colour 0.37, 4x, the ceiling on.
    const juce::uint8 savedState[] { 0x9a, 0x99, 0xe9, 0xc0, 0x3d, 0x0a, 0xbd, 0x3e, 0x02, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0xc0, 0xc1, 0x00, 0x60, 0xea, 0x46, 0x02, 0x01, 0x01, 0x04, 0x01,
                                     0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00 };

    const Job jobs[] {
        { "batch", "INPUT_MONO INPUT_STEREO INPUT_SIX --json OUT/report.json --csv OUT/report.csv" },
        { "hard-4x-ceiling-delta", "INPUT_STEREO --clip hard --thresh -6 --oversample 4 --true-peak-ceiling --delta "
                                   "--out OUT/out.wav --json OUT/report.json --csv OUT/report.csv" },
        { "soft-colour", "INPUT_STEREO --clip soft --color 0.5 --out OUT/out.wav --json OUT/report.json" },
        { "tape-2x-ceiling-mono", "INPUT_MONO --clip tape --thresh -9 --oversample 2 --true-peak-ceiling "
                                  "--out OUT/out.wav --json OUT/report.json" },
        { "six-limit-16x", "INPUT_SIX --clip limit --oversample 16 --out OUT/out.wav --json OUT/report.json" },
        { "state", "INPUT_STEREO --state OUT/saved.state --clip asat --out OUT/out.wav --json OUT/report.json" },
        { "picture", "INPUT_STEREO --clip limit --png OUT/picture.png --lanes lr --input-behind --zoom 2 --headroom "
                     "--window 200 --size 240x80 --json OUT/report.json" },
        { "picture-mid-side", "INPUT_STEREO --png OUT/picture.png --lanes ms --size 200x60 --json OUT/report.json" },
        { "checks", "INPUT_STEREO INPUT_MONO --target podcast --max-clips 0 --max-silence 0.1 --max-dc -60 "
                    "--min-correlation 0 --max-mono-loss 3 --loudness-log OUT --json OUT/report.json --csv OUT/report.csv" },
    };

    // The program's text with the run's folders put as names, so that it compares across runs.
    juce::String portable (juce::String text, const juce::File& inputs, const juce::File& out)
    {
        text = text.replace (out.getFullPathName(), "OUT").replace (inputs.getFullPathName(), "IN");
        juce::StringArray lines;
        lines.addLines (text);
        lines.removeEmptyStrings(); // nothing hangs on blank lines
        // The program's version is no part of what it measured.
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].contains ("\"version\"") || lines[i].contains ("\"made_by\""))
                lines.remove (i);
        return lines.joinIntoString ("\n");
    }

    // An audio output as text: its size, each channel's sums over every sample, and every
    // 16th frame's samples (where a shift in time shows).
    juce::String samplesOf (const juce::File& f)
    {
        SF_INFO info {};
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (sf == nullptr)
            return "unreadable";
        std::vector<float> data ((size_t) info.frames * (size_t) info.channels);
        sf_readf_float (sf, data.data(), info.frames);
        sf_close (sf);

        juce::String text;
        text << "frames " << (juce::int64) info.frames << " channels " << info.channels << " rate " << info.samplerate << "\n";
        for (int c = 0; c < info.channels; ++c)
        {
            double magnitudes = 0.0, squares = 0.0;
            for (sf_count_t i = 0; i < info.frames; ++i)
            {
                const double v = data[(size_t) (i * info.channels + c)];
                magnitudes += std::abs (v);
                squares += v * v;
            }
            text << "sums " << juce::String (magnitudes, 12) << " " << juce::String (squares, 12) << "\n";
        }
        for (sf_count_t i = 0; i < info.frames; i += 16)
        {
            for (int c = 0; c < info.channels; ++c)
                text << juce::String (data[(size_t) (i * info.channels + c)], 9) << " ";
            text << "\n";
        }
        return text;
    }

    // Two texts alike: the same tokens, numbers within the tolerance (of their size, where relative).
    void expectAlike (const juce::String& expected, const juce::String& actual, double tolerance, bool relative,
                      const juce::String& what)
    {
        juce::StringArray a, b;
        a.addTokens (expected, " \r\n,:[]{}", "\"");
        b.addTokens (actual, " \r\n,:[]{}", "\"");
        a.removeEmptyStrings();
        b.removeEmptyStrings();
        ASSERT_EQ (a.size(), b.size()) << what;

        int differences = 0;
        for (int i = 0; i < a.size() && differences < 5; ++i)
        {
            const bool numbers = a[i].containsOnly ("0123456789.-+e") && a[i].containsAnyOf ("0123456789");
            if (numbers && b[i].containsOnly ("0123456789.-+e"))
            {
                const double x = a[i].getDoubleValue(), y = b[i].getDoubleValue();
                if (std::abs (x - y) > tolerance * (relative ? std::max (1.0, std::abs (x)) : 1.0))
                {
                    ADD_FAILURE() << what << ": token " << i << " is " << b[i] << ", was " << a[i];
                    ++differences;
                }
            }
            else if (a[i] != b[i])
            {
                ADD_FAILURE() << what << ": token " << i << " is " << b[i] << ", was " << a[i];
                ++differences;
            }
        }
    }

    void expectSamePicture (const juce::File& expected, const juce::File& actual, const juce::String& what)
    {
        const auto a = juce::ImageFileFormat::loadFrom (expected), b = juce::ImageFileFormat::loadFrom (actual);
        ASSERT_TRUE (a.isValid() && b.isValid()) << what;
        ASSERT_EQ (a.getBounds(), b.getBounds()) << what;

        int off = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()) });
                off += d > 2 ? 1 : 0;
            }
        // A column's colour may turn on a sample's last bits; a fault moves far more.
        EXPECT_LE (off, a.getWidth() * a.getHeight() / 1000) << what << ": " << off << " pixels differ";
    }
}

TEST_F (RenderTests, OutputsAsTheReferencesKeptForThem)
{
    const auto inputs = file ("in");
    ASSERT_TRUE (inputs.createDirectory());

    // A tone pair with a burst that goes over full scale, so that every stage has work.
    const auto stereo = write ("in/stereo.wav", wavFloat, 2, 48000, 24000, [] (int c, int i)
    {
        const double t = i / 48000.0;
        const double burst = t > 0.2 && t < 0.35 ? 1.6 : 0.4;
        return burst * (0.6 * std::sin (twoPi * (c == 0 ? 440.0 : 554.37) * t) + 0.4 * std::sin (twoPi * 3100.0 * t + c));
    });
    const auto mono = write ("in/mono.wav", wav16, 1, 44100, 17640, [] (int, int i)
    {
        return 0.9 * std::sin (twoPi * 997.0 * i / 44100.0) * (i % 4410 < 2205 ? 1.0 : 0.3);
    });
    const auto six = write ("in/six.wav", wavFloat, 6, 48000, 14400, [] (int c, int i)
    {
        return (0.3 + 0.15 * c) * std::sin (twoPi * (200.0 + 150.0 * c) * i / 48000.0);
    });

    for (const auto& job : jobs)
    {
        const juce::String name (job.name);
        const auto out = file ("out-" + name);
        ASSERT_TRUE (out.createDirectory());
        out.getChildFile ("saved.state").replaceWithData (savedState, sizeof (savedState));

        juce::StringArray args;
        args.addTokens (juce::String (job.args).replace ("INPUT_STEREO", stereo.getFullPathName())
                                               .replace ("INPUT_MONO", mono.getFullPathName())
                                               .replace ("INPUT_SIX", six.getFullPathName())
                                               .replace ("OUT", out.getFullPathName()),
                        " ", {});
        args.insert (0, program());
        args.add ("--quiet");

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (args)) << name;
        const auto printed = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        const int status = (int) process.getExitCode();

        // What the job leaves, as the references keep it.
        std::vector<std::pair<juce::String, juce::String>> texts { { "status.txt", juce::String (status) + "\n" } };
        juce::StringArray pictures;
        for (const auto& f : out.findChildFiles (juce::File::findFiles, false))
        {
            const auto n = f.getFileName();
            if (n.endsWith (".json") || n.endsWith (".csv"))
                texts.push_back ({ n, portable (f.loadFileAsString(), inputs, out) });
            else if (n.endsWith (".wav"))
                texts.push_back ({ n + ".txt", samplesOf (f) });
            else if (n.endsWith (".png"))
                pictures.add (n);
        }

        const auto reference = referenceRoot.getChildFile (name);
        if (writing())
        {
            reference.deleteRecursively();
            ASSERT_TRUE (reference.createDirectory());
            for (const auto& [n, text] : texts)
                ASSERT_TRUE (reference.getChildFile (n).replaceWithText (text, false, false, "\n"));
            for (const auto& n : pictures)
                ASSERT_TRUE (out.getChildFile (n).copyFileTo (reference.getChildFile (n)));
            continue;
        }

        ASSERT_TRUE (reference.isDirectory()) << name << ": no reference in " << reference.getFullPathName();
        int kept = 0;
        for (const auto& f : reference.findChildFiles (juce::File::findFiles, false))
            kept += f.getFileName().endsWith (".png") ? 0 : 1;
        EXPECT_EQ (kept, (int) texts.size()) << name << ": not the outputs the reference has\n" << printed;

        for (const auto& [n, text] : texts)
        {
            const auto expected = reference.getChildFile (n);
            ASSERT_TRUE (expected.existsAsFile()) << name << "/" << n;
            // Reports print two decimals; samples compare to well under a 24-bit step.
            const bool samples = n.endsWith (".wav.txt");
            expectAlike (expected.loadFileAsString(), text, samples ? 1.0e-6 : 0.0101, samples, name + "/" + n);
        }
        for (const auto& n : pictures)
            expectSamePicture (reference.getChildFile (n), out.getChildFile (n), name + "/" + n);
    }
}
