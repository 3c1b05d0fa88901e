// orvel-render: Orvel's analysis of audio files, offline. The same processor and the same
// page drawing as the plug-in; a picture, the processed audio and a loudness, peak and clip
// report per file, and an album summary. Files are analysed in parallel, each streamed block by
// block. Errors go to stderr, one line each; exit status 2 for bad usage, 1 for a failed write,
// 4 for an unreadable input, 3 for a failed check (in that order when several happen).

#include "processor/RiriduvazAudioProcessor.h"
#include "measure/LoudnessTargets.h"
#include "render/Analysis.h"
#include "render/Checks.h"
#include "render/OutputFile.h"
#include "render/Picture.h"
#include "render/RenderOptions.h"
#include "render/Report.h"
#include "render/SoundFile.h"


#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cerrno>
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

    // Exit statuses, and which one a run ends with when several things went wrong.
    enum Status
    {
        allWell = 0,
        writeFailed = 1,
        badUsage = 2,
        checkFailed = 3,
        unreadableInput = 4
    };

    int worse (int a, int b)
    {
        auto rank = [] (int s) { return s == badUsage ? 4 : s == writeFailed ? 3 : s == unreadableInput ? 2 : s == checkFailed ? 1 : 0; };
        return rank (a) >= rank (b) ? a : b;
    }

    // The state file, read once for the whole batch: a saved state or nothing.
    juce::String readState (RenderOptions& options)
    {
        const auto file = resolve (options.stateFile);
        if (file.isDirectory())
            return options.stateFile + ": is a folder, not a saved state";
        if (! file.existsAsFile())
            return options.stateFile + ": no such file";
        if (file.getSize() > 4096 || ! file.loadFileAsData (options.state)
            || ! RiriduvazAudioProcessor::isSavedState (options.state.getData(), options.state.getSize()))
            return options.stateFile + ": not a saved Orvel state (what the plug-in saves: 21 to 30 bytes, every setting in its range)";
        return {};
    }

    // One input of the run and all that becomes of it.
    struct Job
    {
        juce::String name;        // as given on the command line ("demo" for --demo)
        juce::File input, png, out, log;
        Analysis analysis;
        juce::String error;       // empty when all went well
        int status = 0;           // one of Status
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
            job.status = unreadableInput;
            return;
        }

        std::unique_ptr<PagePicture> picture;
        std::unique_ptr<SoundWriter> writer;
        AnalysisOutputs outputs;

        if (job.png != juce::File())
        {
            picture = std::make_unique<PagePicture> (input->sampleRate, input->frames, options.windowMs, options.width, options.height);
            picture->setScope ({ (ScopeScale::Lanes) options.lanes, options.zoom, options.headroom }, options.inputBehind);
            if (auto problem = picture->problem(); problem.isNotEmpty())
            {
                job.error = job.name + ": " + problem;
                job.status = badUsage;
                return;
            }
            outputs.picture = [&] (const float* l, const float* r, const float* inL, const float* inR, int n)
            {
                picture->add (l, r, inL, inR, n);
            };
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
            job.status = unreadableInput;
            return; // the unfinished outputs are dropped with their temporary files
        }

        const auto drawing = juce::Time::getMillisecondCounterHiRes();
        if (picture != nullptr)
            picture->setLoudness (job.analysis.steps, options.target >= 0 ? &loudnessTargets[(size_t) options.target] : nullptr);
        if (picture != nullptr)
            if (auto problem = picture->write (job.png, job.analysis.clipperOn, job.analysis.threshDb); problem.isNotEmpty())
            {
                job.error = job.png.getFullPathName() + ": " + problem;
                job.status = writeFailed;
            }
        job.analysis.drawingSeconds += (juce::Time::getMillisecondCounterHiRes() - drawing) / 1000.0;

        if (job.log != juce::File() && job.status == 0)
            if (auto problem = writeOutputText (job.log, loudnessLogText (job.analysis)); problem.isNotEmpty())
            {
                job.error = job.log.getFullPathName() + ": " + problem;
                job.status = writeFailed;
            }

        if (writer != nullptr && job.status == 0)
            if (auto problem = writer->finish(); problem.isNotEmpty())
            {
                job.error = job.out.getFullPathName() + ": " + problem;
                job.status = writeFailed;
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
        LoudnessHistogram blocks, shortTermBlocks;
        double peak = 0.0;
        bool anyPeak = false;

        for (const auto& job : jobs)
        {
            if (job->status == unreadableInput || job->status == badUsage || job->analysis.meter == nullptr)
                continue;
            ++album.files;
            blocks.add (job->analysis.meter->integratedBlocks());
            shortTermBlocks.add (job->analysis.meter->rangeBlocks());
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

        album.integratedLufs = blocks.gatedLufs();
        if (album.integratedLufs.has_value())
            album.loudnessRangeLu = shortTermBlocks.rangeLu();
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
    removeUnfinishedOutputsOnInterrupt();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h") || args.contains ("--version"))
    {
        const auto text = args.contains ("--version") ? juce::String ("orvel-render ") + JucePlugin_VersionString + "\n"
                                                      : renderUsage() + "\n";
        if (auto error = writeStandardOutput (text); error.isNotEmpty())
            return say (error), writeFailed;
        return allWell;
    }

    RenderOptions options;
    if (auto error = parseRenderOptions (args, options); error.isNotEmpty())
    {
        say (error + " (orvel-render --help shows the options)");
        return badUsage;
    }

    for (const auto& warning : options.warnings)
        say (warning);

    if (options.stateFile.isNotEmpty())
        if (auto error = readState (options); error.isNotEmpty())
            return say (error), badUsage;

    // The jobs and their outputs, all checked before any work: never an input itself, never an
    // existing file without --force, always somewhere that can be written; a folder given for
    // --png or --out takes NAME.png or NAME.orvel.wav for each input (with several inputs it
    // must be one).
    std::vector<std::unique_ptr<Job>> jobs;
    const juce::StringArray names = options.demo ? juce::StringArray { "demo" } : options.inputs;
    const bool batch = names.size() > 1;

    for (const auto* path : { &options.png, &options.out, &options.loudnessLog })
        if (batch && path->isNotEmpty() && ! resolve (*path).isDirectory())
            return say (*path + ": with several inputs this must be an existing folder (one output per input goes in it)"), badUsage;
    const bool logToStandardOutput = options.loudnessLog == "-";
    const bool logFolder = options.loudnessLog.isNotEmpty() && ! logToStandardOutput && resolve (options.loudnessLog).isDirectory();

    const bool pngFolder = options.png.isNotEmpty() && resolve (options.png).isDirectory();
    const bool outFolder = options.out.isNotEmpty() && resolve (options.out).isDirectory();

    if (options.out.isNotEmpty() && ! outFolder && ! isWrittenInPlace (resolve (options.out)) && soundFormatFor (resolve (options.out)) == 0)
        return say (options.out + ": cannot write audio under that name (it must end in .wav, .aiff or .flac)"), badUsage;

    juce::Array<juce::File> inputs, targets;
    for (const auto& name : names)
    {
        auto job = std::make_unique<Job>();
        job->name = name;
        job->input = options.demo ? juce::File() : resolve (name);
        inputs.add (job->input);
        const auto stem = options.demo ? juce::String ("demo") : job->input.getFileNameWithoutExtension();
        if (options.png.isNotEmpty())
            job->png = pngFolder ? resolve (options.png).getChildFile (stem + ".png") : resolve (options.png);
        if (options.out.isNotEmpty())
            job->out = outFolder ? resolve (options.out).getChildFile (stem + ".orvel.wav") : resolve (options.out);
        if (options.loudnessLog.isNotEmpty() && ! logToStandardOutput)
            job->log = logFolder ? resolve (options.loudnessLog).getChildFile (stem + ".loudness.csv") : resolve (options.loudnessLog);
        jobs.push_back (std::move (job));
    }

    const auto jsonFile = (options.json.isEmpty() || options.json == "-") ? juce::File() : resolve (options.json);
    for (const auto& job : jobs)
        for (const auto& target : { job->png, job->out, job->log, jsonFile })
        {
            if (target == juce::File())
                continue;
            if (inputs.contains (target))
                return say (target.getFullPathName() + ": the output would overwrite the input"), badUsage;
            if (targets.contains (target) && target != jsonFile)
                return say (target.getFullPathName() + ": two inputs would write the same output (same file name)"), badUsage;
            targets.addIfNotAlreadyThere (target);
            if (target.isDirectory())
                return say (target.getFullPathName() + ": is a folder"), badUsage;
            if (target.exists() && ! options.force)
                return say (target.getFullPathName() + ": exists (use --force to overwrite it)"), badUsage;
            if (! target.getParentDirectory().isDirectory())
                return say (target.getFullPathName() + ": no such folder " + target.getParentDirectory().getFullPathName()), badUsage;
            if (! isWrittenInPlace (target) && ::access (target.getParentDirectory().getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
                return say (target.getFullPathName() + ": cannot write in " + target.getParentDirectory().getFullPathName()
                            + ": " + systemError (errno)), writeFailed;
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
    int status = allWell;
    bool anyCheckFailed = false;
    juce::Array<juce::var> fileReports;
    juce::String table, summary;
    Checks checks (options);
    int passed = 0, failed = 0, unreadable = 0;

    for (const auto& job : jobs)
    {
        if (job->status != allWell)
        {
            say (job->error);
            status = worse (status, job->status);

            if (job->status != writeFailed)
            {
                auto* failure = new juce::DynamicObject();
                failure->setProperty ("file", job->name);
                failure->setProperty ("error", job->error);
                fileReports.add (juce::var (failure));
                summary << job->name << "  ERROR  " << job->error.fromFirstOccurrenceOf (job->name + ": ", false, false) << "\n";
                ++unreadable;
                continue;
            }
        }

        auto report = reportObject (job->name, job->analysis);
        const auto verdicts = checks.forFile (job->analysis);
        anyCheckFailed = anyCheckFailed || ! verdicts.passed;
        if (verdicts.any)
            report.getDynamicObject()->setProperty ("checks", verdicts.json);
        if (job->status == writeFailed)
            report.getDynamicObject()->setProperty ("error", job->error);
        fileReports.add (report);

        table << reportTable (job->name, job->analysis) << verdicts.table << "\n";

        std::optional<double> truePeak;
        for (const auto& p : job->analysis.truePeakDbtp)
            if (p.has_value())
                truePeak = truePeak ? juce::jmax (*truePeak, *p) : *p;
        const auto& a = job->analysis;
        summary << job->name << "  " << loudnessText (a.integratedLufs, a.durationSeconds) << "  "
                << (truePeak ? juce::String (*truePeak, 2) + " dBTP" : juce::String ("-inf dBTP")) << "  "
                << a.clipRunCount << (a.clipRunCount == 1 ? " clip" : " clips") << "  "
                << (job->status == writeFailed ? "ERROR  " + job->error
                                               : juce::String (verdicts.passed ? "PASS" : "FAIL"))
                << "\n";
        ++(verdicts.passed && job->status == allWell ? passed : failed);
    }

    const auto album = albumOf (jobs);
    auto* albumObject = new juce::DynamicObject();
    albumObject->setProperty ("files", album.files);
    albumObject->setProperty ("integrated_lufs", album.integratedLufs ? juce::var (std::round (*album.integratedLufs * 100.0) / 100.0) : juce::var());
    albumObject->setProperty ("loudness_range_lu", album.loudnessRangeLu ? juce::var (std::round (*album.loudnessRangeLu * 100.0) / 100.0) : juce::var());
    albumObject->setProperty ("true_peak_dbtp", album.truePeakDbtp ? juce::var (std::round (*album.truePeakDbtp * 100.0) / 100.0) : juce::var());
    albumObject->setProperty ("clip_event_count", album.clipRuns);
    albumObject->setProperty ("clipped_samples", album.clippedSamples);
    const auto albumVerdicts = batch ? checks.forAlbum (album.integratedLufs) : Checks::Verdicts {};
    anyCheckFailed = anyCheckFailed || ! albumVerdicts.passed;
    if (albumVerdicts.any)
        albumObject->setProperty ("checks", albumVerdicts.json);

    // One shape for every run: {"files": [...], "album": {...}}. With one input its report's
    // keys are also at the top, as the first versions gave them, for callers that read them there.
    auto* root = new juce::DynamicObject();
    const juce::var document (root);
    if (! batch && ! fileReports.isEmpty())
        if (auto* only = fileReports.getFirst().getDynamicObject())
            for (const auto& property : only->getProperties())
                root->setProperty (property.name, property.value);
    root->setProperty ("files", fileReports);
    root->setProperty ("album", juce::var (albumObject));

    if (batch)
        table << "Album (" << album.files << " of " << (int) jobs.size() << " files)\n"
              << tableRow ("Integrated loudness", number (album.integratedLufs, "LUFS"))
              << tableRow ("Loudness range", number (album.loudnessRangeLu, "LU"))
              << tableRow ("Highest true peak", number (album.truePeakDbtp, "dBTP"))
              << tableRow ("Clips", juce::String (album.clipRuns) + " runs, " + juce::String (album.clippedSamples) + " samples")
              << albumVerdicts.table;

    summary << juce::String ((int) jobs.size()) << (jobs.size() == 1 ? " file: " : " files: ") << passed << " passed, " << failed
            << " failed, " << unreadable << " not analysed" << (albumVerdicts.any ? (albumVerdicts.passed ? "; album PASS" : "; album FAIL") : "")
            << "\n";

    // Every report is checked to its end: a report that did not arrive is a failed run.
    if (options.json.isNotEmpty() && options.json != "-")
        if (auto error = writeOutputText (jsonFile, jsonText (document)); error.isNotEmpty())
        {
            say (options.json + ": " + error);
            status = worse (status, writeFailed);
        }

    juce::String shown = options.json == "-" ? jsonText (document) : (options.summary ? summary : table);
    if (logToStandardOutput)
    {
        shown = {};
        for (const auto& job : jobs)
            if (job->status == allWell || job->status == checkFailed)
                shown << loudnessLogText (job->analysis);
    }
    if (auto error = writeStandardOutput (shown); error.isNotEmpty())
    {
        say (error);
        status = worse (status, writeFailed);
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

    if (anyCheckFailed)
        status = worse (status, checkFailed);
    return status;
}
