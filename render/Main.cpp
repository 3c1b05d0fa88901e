// orvel-render: Orvel's analysis of an audio file, offline. The same processor and the same
// page drawing as the plug-in; a picture, the processed audio and a loudness, peak and clip
// report. Errors go to stderr as one line with exit status 2 (bad input) or 1 (a failed write).

#include "render/Analysis.h"
#include "render/DemoSignal.h"
#include "render/Picture.h"
#include "render/RenderOptions.h"
#include "render/Report.h"
#include "render/SoundFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <unistd.h>

namespace
{
    int fail (int status, const juce::String& message)
    {
        std::fprintf (stderr, "orvel-render: %s\n", message.toRawUTF8());
        return status;
    }

    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // A bar on stderr when it is a terminal and the work takes more than a moment.
    class Progress
    {
    public:
        explicit Progress (bool quiet) : shown (! quiet && isatty (STDERR_FILENO) != 0) {}
        ~Progress() { if (drawn) std::fprintf (stderr, "\r%60s\r", ""); }

        void operator() (double share)
        {
            if (! shown || juce::Time::getMillisecondCounter() - started < 500)
                return;
            const int filled = juce::jlimit (0, 30, (int) (share * 30.0));
            std::fprintf (stderr, "\rorvel-render: [%s%s] %3d %%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (" ", 30 - filled).toRawUTF8(), (int) (share * 100.0));
            std::fflush (stderr);
            drawn = true;
        }

    private:
        bool shown, drawn = false;
        juce::uint32 started = juce::Time::getMillisecondCounter();
    };

    juce::String writeText (const juce::File& target, const juce::String& text)
    {
        juce::TemporaryFile temp (target, juce::TemporaryFile::putNumbersInBrackets);
        if (! temp.getFile().replaceWithText (text, false, false, "\n"))
            return "cannot write";
        return temp.overwriteTargetFileWithTemporary() ? juce::String() : juce::String ("cannot move the finished file into place");
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceEnvironment;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s\n", renderUsage().toRawUTF8());
        return 0;
    }

    RenderOptions options;
    if (auto error = parseRenderOptions (args, options); error.isNotEmpty())
        return fail (2, error + " (orvel-render --help shows the options)");

    // Outputs are checked before any work: never the input itself, never an existing file
    // without --force.
    const auto input = options.demo ? juce::File() : resolve (options.input);
    for (const auto* path : { &options.png, &options.out, &options.json })
    {
        if (path->isEmpty() || *path == "-")
            continue;
        const auto target = resolve (*path);
        if (! options.demo && target == input)
            return fail (2, *path + ": the output would overwrite the input");
        if (target.exists() && ! options.force)
            return fail (2, *path + ": exists (use --force to overwrite it)");
        if (! target.getParentDirectory().isDirectory())
            return fail (2, *path + ": no such folder " + target.getParentDirectory().getFullPathName());
    }

    const auto total = juce::Time::getMillisecondCounterHiRes();
    SoundFile sound;
    const juce::String name = options.demo ? juce::String ("demo") : options.input;

    if (options.demo)
        sound = makeDemoSignal (options.demoSeconds);
    else if (auto error = readSoundFile (input, sound); error.isNotEmpty())
        return fail (2, options.input + ": " + error);

    const double decodingSeconds = (juce::Time::getMillisecondCounterHiRes() - total) / 1000.0;

    Analysis analysis;
    {
        Progress progress (options.quiet);
        if (auto error = analyse (sound, options, analysis, [&] (double share) { progress (share); }); error.isNotEmpty())
            return fail (2, error);
    }

    const auto drawing = juce::Time::getMillisecondCounterHiRes();
    if (options.png.isNotEmpty())
    {
        const auto image = drawPages (analysis, options.windowMs, options.width, options.height);
        if (auto error = writePng (resolve (options.png), image); error.isNotEmpty())
            return fail (1, options.png + ": " + error);
    }
    const double drawingSeconds = (juce::Time::getMillisecondCounterHiRes() - drawing) / 1000.0;

    if (options.out.isNotEmpty())
        if (auto error = writeFloatWav (resolve (options.out), analysis.processed, analysis.sampleRate); error.isNotEmpty())
            return fail (1, options.out + ": " + error);

    const auto json = reportJson (name, analysis);
    if (options.json == "-")
        std::fputs (json.toRawUTF8(), stdout);
    else
    {
        if (options.json.isNotEmpty())
            if (auto error = writeText (resolve (options.json), json); error.isNotEmpty())
                return fail (1, options.json + ": " + error);
        std::fputs (reportTable (name, analysis).toRawUTF8(), stdout);
    }

    if (options.timing)
    {
        const double all = (juce::Time::getMillisecondCounterHiRes() - total) / 1000.0;
        std::fprintf (stderr, "timing: decoding %.3f s, processing %.3f s, loudness/peaks/clips %.3f s, drawing %.3f s, "
                              "all %.3f s for %.1f s of audio (%.0fx real time)\n",
                      decodingSeconds, analysis.processingSeconds, analysis.analysisSeconds, drawingSeconds, all,
                      analysis.durationSeconds, analysis.durationSeconds / all);
    }

    return 0;
}
