// orvel-render: Orvel's analysis of audio files, offline. The same processor and the same
// page drawing as the plug-in; a picture, the processed audio and a loudness, peak and clip
// report per file, and for several files an album summary. Files are analysed in parallel,
// each streamed block by block. Errors go to stderr, one line each; exit status 2 for bad
// usage or an unreadable input, 1 for a failed write, 3 for a failed check.

#include "render/Analysis.h"
#include "render/Checks.h"
#include "render/Picture.h"
#include "render/RenderOptions.h"
#include "render/Report.h"
#include "render/SoundFile.h"

#include <ebur128.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
    void say (const juce::String& message)
    {
        std::fprintf (stderr, "orvel-render: %s\n", message.toRawUTF8());
    }

    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::String writeText (const juce::File& target, const juce::String& text)
    {
        juce::TemporaryFile temp (target, juce::TemporaryFile::putNumbersInBrackets);
        if (! temp.getFile().replaceWithText (text, false, false, "\n"))
            return "cannot write";
        return temp.overwriteTargetFileWithTemporary() ? juce::String() : juce::String ("cannot move the finished file into place");
    }

    // One input of the run and all that becomes of it.
    struct Job
    {
        juce::String name;        // as given on the command line ("demo" for --demo)
        juce::File input, png, out;
        Analysis analysis;
        juce::String error;       // empty when all went well
        int status = 0;           // 1 a write failed, 2 unreadable input
        std::atomic<double> share { 0.0 };
    };

    // A bar on stderr over the whole batch, when it is a terminal and the work takes a moment.
    class Progress
    {
    public:
        explicit Progress (bool quiet) : shown (! quiet && isatty (STDERR_FILENO) != 0) {}
        ~Progress() { if (drawn) std::fprintf (stderr, "\r%70s\r", ""); }

        void show (double share, int done, int files)
        {
            if (! shown || juce::Time::getMillisecondCounter() - started < 500)
                return;
            const int filled = juce::jlimit (0, 30, (int) (share * 30.0));
            std::fprintf (stderr, "\rorvel-render: [%s%s] %3d %%  %d of %d files", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (" ", 30 - filled).toRawUTF8(), (int) (share * 100.0), done, files);
            std::fflush (stderr);
            drawn = true;
        }

    private:
        bool shown, drawn = false;
        juce::uint32 started = juce::Time::getMillisecondCounter();
    };

    void runJob (Job& job, const RenderOptions& options)
    {
        juce::String error;
        auto input = options.demo ? openDemo (options.demoSeconds) : openSoundFile (job.input, error);

        if (input == nullptr)
        {
            job.error = job.name + ": " + error;
            job.status = 2;
            return;
        }

        std::unique_ptr<PagePicture> picture;
        std::unique_ptr<SoundWriter> writer;
        AnalysisOutputs outputs;

        if (job.png != juce::File())
        {
            picture = std::make_unique<PagePicture> (input->sampleRate, input->frames, options.windowMs, options.width, options.height);
            if (auto problem = picture->problem(); problem.isNotEmpty())
            {
                job.error = job.name + ": " + problem;
                job.status = 2;
                return;
            }
            outputs.picture = [&] (const float* l, const float* r, int n) { picture->add (l, r, n); };
        }

        if (job.out != juce::File())
        {
            writer = std::make_unique<SoundWriter> (job.out, juce::jmin (2, input->channels), input->sampleRate);
            outputs.audio = [&] (const float* interleaved, int n) { writer->write (interleaved, n); };
        }

        if (auto problem = analyse (*input, options, job.analysis, outputs,
                                    [&] (double share) { job.share = share; });
            problem.isNotEmpty())
        {
            job.error = job.name + ": " + problem;
            job.status = 2;
            return; // the unfinished outputs are dropped with their temporary files
        }

        const auto drawing = juce::Time::getMillisecondCounterHiRes();
        if (picture != nullptr)
            if (auto problem = picture->write (job.png, job.analysis.clipperOn, job.analysis.threshDb); problem.isNotEmpty())
            {
                job.error = job.png.getFullPathName() + ": " + problem;
                job.status = 1;
            }
        job.analysis.drawingSeconds += (juce::Time::getMillisecondCounterHiRes() - drawing) / 1000.0;

        if (writer != nullptr && job.status == 0)
            if (auto problem = writer->finish(); problem.isNotEmpty())
            {
                job.error = job.out.getFullPathName() + ": " + problem;
                job.status = 1;
            }

        job.share = 1.0;
    }

    // The album: every readable file as one programme.
    struct Album
    {
        std::optional<double> integratedLufs, loudnessRangeLu, truePeakDbtp;
        juce::int64 clipRuns = 0, clippedSamples = 0;
        int files = 0;
    };

    Album albumOf (const std::vector<std::unique_ptr<Job>>& jobs)
    {
        Album album;
        std::vector<ebur128_state*> meters;
        double peak = 0.0;
        bool anyPeak = false;

        for (const auto& job : jobs)
        {
            if (job->status == 2 || job->analysis.meter == nullptr)
                continue;
            ++album.files;
            meters.push_back (job->analysis.meter.get());
            album.clipRuns += job->analysis.clipRunCount;
            for (auto n : job->analysis.clippedSamples)
                album.clippedSamples += n;
            for (const auto& p : job->analysis.truePeakDbtp)
                if (p.has_value())
                {
                    peak = anyPeak ? juce::jmax (peak, *p) : *p;
                    anyPeak = true;
                }
        }

        if (anyPeak)
            album.truePeakDbtp = peak;

        double value = 0.0;
        if (! meters.empty() && ebur128_loudness_global_multiple (meters.data(), meters.size(), &value) == EBUR128_SUCCESS
            && std::isfinite (value))
            album.integratedLufs = value;
        if (! meters.empty() && ebur128_loudness_range_multiple (meters.data(), meters.size(), &value) == EBUR128_SUCCESS
            && std::isfinite (value))
            album.loudnessRangeLu = value;
        return album;
    }

    juce::String number (const std::optional<double>& v, const char* unit)
    {
        return v.has_value() ? juce::String (*v, 1) + " " + unit : juce::String ("-");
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
    {
        say (error + " (orvel-render --help shows the options)");
        return 2;
    }

    // The jobs and their outputs, all checked before any work: never an input itself, never an
    // existing file without --force; with several inputs --png and --out name folders.
    std::vector<std::unique_ptr<Job>> jobs;
    const juce::StringArray names = options.demo ? juce::StringArray { "demo" } : options.inputs;
    const bool batch = names.size() > 1;

    for (const auto* path : { &options.png, &options.out })
        if (batch && path->isNotEmpty() && ! resolve (*path).isDirectory())
        {
            say (*path + ": with several inputs this must be an existing folder (one output per input goes in it)");
            return 2;
        }

    juce::Array<juce::File> inputs, targets;
    for (const auto& name : names)
    {
        auto job = std::make_unique<Job>();
        job->name = name;
        job->input = options.demo ? juce::File() : resolve (name);
        inputs.add (job->input);
        const auto stem = options.demo ? juce::String ("demo") : job->input.getFileNameWithoutExtension();
        if (options.png.isNotEmpty())
            job->png = batch ? resolve (options.png).getChildFile (stem + ".png") : resolve (options.png);
        if (options.out.isNotEmpty())
            job->out = batch ? resolve (options.out).getChildFile (stem + ".orvel.wav") : resolve (options.out);
        jobs.push_back (std::move (job));
    }

    for (const auto& job : jobs)
        for (const auto& target : { job->png, job->out, (options.json.isEmpty() || options.json == "-") ? juce::File() : resolve (options.json) })
        {
            if (target == juce::File())
                continue;
            if (inputs.contains (target))
                return say (target.getFullPathName() + ": the output would overwrite the input"), 2;
            if (targets.contains (target) && target != resolve (options.json))
                return say (target.getFullPathName() + ": two inputs would write the same output (same file name)"), 2;
            targets.add (target);
            if (target.exists() && ! options.force)
                return say (target.getFullPathName() + ": exists (use --force to overwrite it)"), 2;
            if (! target.getParentDirectory().isDirectory())
                return say (target.getFullPathName() + ": no such folder " + target.getParentDirectory().getFullPathName()), 2;
        }

    // Files in parallel, up to the cores (or --jobs); each streamed, so memory stays flat.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const int workers = juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : (int) juce::jmax (1u, std::thread::hardware_concurrency()));
    std::atomic<int> next { 0 }, finished { 0 };
    std::vector<std::thread> threads;

    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&]
        {
            for (int i = next++; i < (int) jobs.size(); i = next++)
            {
                runJob (*jobs[(size_t) i], options);
                ++finished;
            }
        });

    {
        Progress progress (options.quiet);
        while (finished < (int) jobs.size())
        {
            double share = 0.0;
            for (const auto& job : jobs)
                share += job->share.load();
            progress.show (share / (double) jobs.size(), finished, (int) jobs.size());
            juce::Thread::sleep (100);
        }
    }

    for (auto& t : threads)
        t.join();

    // Reports, checks and the exit status.
    int status = 0;
    bool checkFailed = false;
    juce::Array<juce::var> fileReports;
    juce::String table;
    Checks checks (options);

    for (const auto& job : jobs)
    {
        if (job->status != 0)
        {
            say (job->error);
            status = juce::jmax (status, job->status);

            auto* failed = new juce::DynamicObject();
            failed->setProperty ("file", job->name);
            failed->setProperty ("error", job->error);
            fileReports.add (juce::var (failed));
            if (job->status == 2)
                continue;
        }

        auto report = reportObject (job->name, job->analysis);
        const auto verdicts = checks.forFile (job->analysis);
        checkFailed = checkFailed || ! verdicts.passed;
        if (verdicts.any)
            report.getDynamicObject()->setProperty ("checks", verdicts.json);
        if (job->status == 0)
            fileReports.add (report);

        table << reportTable (job->name, job->analysis) << verdicts.table << "\n";
    }

    juce::var document;
    if (! batch)
    {
        document = fileReports.isEmpty() ? juce::var() : fileReports.getFirst();
    }
    else
    {
        const auto album = albumOf (jobs);
        auto* albumObject = new juce::DynamicObject();
        albumObject->setProperty ("files", album.files);
        albumObject->setProperty ("integrated_lufs", album.integratedLufs ? juce::var (std::round (*album.integratedLufs * 100.0) / 100.0) : juce::var());
        albumObject->setProperty ("loudness_range_lu", album.loudnessRangeLu ? juce::var (std::round (*album.loudnessRangeLu * 100.0) / 100.0) : juce::var());
        albumObject->setProperty ("true_peak_dbtp", album.truePeakDbtp ? juce::var (std::round (*album.truePeakDbtp * 100.0) / 100.0) : juce::var());
        albumObject->setProperty ("clip_event_count", album.clipRuns);
        albumObject->setProperty ("clipped_samples", album.clippedSamples);
        const auto verdicts = checks.forAlbum (album.integratedLufs);
        checkFailed = checkFailed || ! verdicts.passed;
        if (verdicts.any)
            albumObject->setProperty ("checks", verdicts.json);

        auto* root = new juce::DynamicObject();
        root->setProperty ("files", fileReports);
        root->setProperty ("album", juce::var (albumObject));
        document = juce::var (root);

        table << "Album (" << album.files << " of " << (int) jobs.size() << " files)\n"
              << juce::String ("Integrated loudness").paddedRight (' ', 24) << number (album.integratedLufs, "LUFS") << "\n"
              << juce::String ("Loudness range").paddedRight (' ', 24) << number (album.loudnessRangeLu, "LU") << "\n"
              << juce::String ("Highest true peak").paddedRight (' ', 24) << number (album.truePeakDbtp, "dBTP") << "\n"
              << juce::String ("Clips").paddedRight (' ', 24) << album.clipRuns << " runs, " << album.clippedSamples << " samples\n"
              << verdicts.table;
    }

    if (options.json == "-")
    {
        if (! document.isVoid())
            std::fputs (jsonText (document).toRawUTF8(), stdout);
    }
    else
    {
        if (options.json.isNotEmpty() && ! document.isVoid())
            if (auto error = writeText (resolve (options.json), jsonText (document)); error.isNotEmpty())
            {
                say (options.json + ": " + error);
                status = juce::jmax (status, 1);
            }
        std::fputs (table.toRawUTF8(), stdout);
    }

    if (options.timing)
    {
        const double all = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        double seconds = 0.0;
        for (const auto& job : jobs)
        {
            const auto& a = job->analysis;
            seconds += a.durationSeconds;
            std::fprintf (stderr, "timing: %s: reading %.3f s, processing %.3f s, loudness/peaks/clips %.3f s, drawing %.3f s\n",
                          job->name.toRawUTF8(), a.readingSeconds, a.processingSeconds, a.analysisSeconds, a.drawingSeconds);
        }
        std::fprintf (stderr, "timing: all %.3f s for %.1f s of audio in %d file(s), %d job(s) (%.0fx real time)\n",
                      all, seconds, (int) jobs.size(), workers, seconds / all);
    }

    if (status == 0 && checkFailed)
        status = 3;
    return status;
}
