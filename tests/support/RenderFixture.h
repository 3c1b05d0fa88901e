#pragma once

// Runs the built orvel-render on files a test writes with libsndfile, and reads its reports.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <vector>

namespace RenderFixture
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
    // Runs through the shell, for redirections, limits and signals.
    inline ProgramRun shell (const juce::String& command)
    {
        juce::ChildProcess process;
        ProgramRun result;
        if (! process.start (juce::StringArray { "bash", "-c", command }))
            return result;
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.status = (int) process.getExitCode();
        return result;
    }

    inline juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }
    inline const juce::String render = juce::String ("'") + ORVEL_RENDER_PATH + "'";

    // Nothing but the named files in the folder: no temporary file, no empty leftover.
    inline juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false)) // hidden ones too
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
}
