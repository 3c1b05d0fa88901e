// orvel-render: Orvel's analysis of audio files, offline. The same engine and the same
// page drawing as the plug-in; a picture, the processed audio and a loudness, peak and clip
// report per file, and an album summary. Files are analysed in parallel, each streamed block by
// block. Errors go to stderr, one line each; exit status 2 for bad usage, 1 for a failed write,
// 4 for an unreadable input, 3 for a failed check (in that order when several happen).

#include "measure/LoudnessTargets.h"
#include "processor/Parameters.h"
#include "render/Album.h"
#include "render/Analysis.h"
#include "render/Checks.h"
#include "render/CodecCheck.h"
#include "render/Merge.h"
#include "render/OutputFile.h"
#include "render/FieldPicture.h"
#include "render/DeliveryProfiles.h"
#include "render/SpectrogramOfFile.h"
#include "render/SpectrumOfFile.h"
#include "render/Picture.h"
#include "render/RenderOptions.h"
#include "render/Report.h"
#include "render/ReportDocument.h"
#include "render/ReportFormats.h"
#include "render/Tags.h"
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
            || ! Parameters::isSavedState (options.state.getData(), options.state.getSize()))
            return options.stateFile + ": not a saved Orvel state (what the plug-in saves: "
                   + juce::String (Parameters::savedSizes().front()) + " to " + juce::String (Parameters::savedSizes().back())
                   + " bytes, every setting in its range)";
        return {};
    }

    // One input of the run and all that becomes of it.
    struct Job
    {
        juce::String name;        // as given on the command line ("demo" for --demo)
        juce::File input, png, out, log, field, spectrum, spectrumPicture, spectrogram;
        Analysis analysis;
        juce::String error;       // empty when all went well
        int status = 0;           // one of Status
        bool tagged = false;      // --write-tags: its tags are in the file
        int inputFormat = 0;      // libsndfile's format of the input (0 for the demo)
        std::unique_ptr<SoundWriter> delivery; // --normalize with --codec: written, in place once its codec check passes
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

    // The job fails here: `what` (its name, or an output's path), the problem, the exit status.
    void fail (Job& job, const juce::String& what, const juce::String& problem, int status)
    {
        job.error = what + ": " + problem;
        job.status = status;
    }

    // The job's input, opened, its channels placed; null where it cannot be (the job's error).
    std::unique_ptr<AudioInput> openInput (Job& job, const RenderOptions& options)
    {
        juce::String error;
        auto input = options.demo ? openDemo (options.demoSeconds) : openSoundFile (job.input, error);
        if (input == nullptr)
            fail (job, job.name, error, unreadableInput);
        else if (auto problem = input->useLayout (options.layout); problem.isNotEmpty())
            fail (job, job.name, problem, badUsage), input.reset();
        return input;
    }

    // What a job writes as its audio streams by: the pictures and the processed audio.
    struct JobOutputs
    {
        std::unique_ptr<PagePicture> picture;
        std::unique_ptr<FieldPicture> field;
        std::unique_ptr<SpectrumOfFile> spectrum;
        std::unique_ptr<SpectrogramOfFile> spectrogram;
        std::unique_ptr<SoundWriter> writer;
        AnalysisOutputs feed;
    };

    // The outputs the job asks for, ready to take the audio; false where they cannot be made.
    bool makeOutputs (Job& job, const AudioInput& input, const RenderOptions& options, JobOutputs& o)
    {
        if (job.png != juce::File())
        {
            o.picture = std::make_unique<PagePicture> (input.sampleRate, input.frames, options.windowMs, options.width, options.height);
            o.picture->setScope ({ (ScopeScale::Lanes) options.lanes, options.zoom, options.headroom }, options.inputBehind);
            o.picture->colourBySpectrum (options.colours == 1);
            if (auto problem = o.picture->problem(); problem.isNotEmpty())
                return fail (job, job.name, problem, badUsage), false;
        }
        if (job.field != juce::File())
            o.field = std::make_unique<FieldPicture> (options.width, options.height);
        if (job.spectrum != juce::File() || job.spectrumPicture != juce::File())
            o.spectrum = std::make_unique<SpectrumOfFile> (input.sampleRate, options.spectrumBands);
        if (job.spectrogram != juce::File())
            o.spectrogram = std::make_unique<SpectrogramOfFile> (input.sampleRate, input.frames, options.width, options.height);
        if (o.picture != nullptr || o.field != nullptr || o.spectrum != nullptr || o.spectrogram != nullptr)
            o.feed.picture = [&o] (const float* l, const float* r, const float* inL, const float* inR, int n)
            {
                if (o.picture != nullptr)
                    o.picture->add (l, r, inL, inR, n);
                if (o.field != nullptr)
                    o.field->add (l, r, n);
                if (o.spectrum != nullptr)
                    o.spectrum->add (l, r, n); // a mono file's one channel is both
                if (o.spectrogram != nullptr)
                    o.spectrogram->add (l, r, n);
            };
        if (job.out != juce::File() && ! options.normalize.has_value()) // a normalised file is made after, from the input
        {
            o.writer = std::make_unique<SoundWriter> (job.out, juce::jmin (2, input.channels), input.sampleRate);
            o.feed.audio = [&o] (const float* interleaved, int n) { o.writer->write (interleaved, n); };
        }
        o.feed.steps = options.loudnessLog.isNotEmpty() || options.png.isNotEmpty();
        return true;
    }

    // The findings' marks on the picture, each kind in its colour.
    void markFindings (PagePicture& picture, const Analysis& a)
    {
        std::vector<PagePicture::Mark> marks;
        std::vector<PagePicture::MarkKind> kinds;
        for (const auto& f : Findings::ofFile())
        {
            if (f.mark.name == nullptr)
                continue;
            for (const auto& e : a.eventsOf (f).first())
                marks.push_back ({ e.start, (int) kinds.size() });
            kinds.push_back ({ f.mark.name, f.mark.colour });
        }
        picture.setMarks (std::move (marks), std::move (kinds));
    }

    // The outputs finished and written, in order; the first that fails is the job's error.
    void finishOutputs (Job& job, JobOutputs& o, const RenderOptions& options)
    {
        const auto drawing = juce::Time::getMillisecondCounterHiRes();
        if (o.picture != nullptr)
        {
            o.picture->setLoudness (job.analysis.steps, options.target >= 0 ? &loudnessTargets[(size_t) options.target] : nullptr);
            markFindings (*o.picture, job.analysis);
            if (auto problem = o.picture->write (job.png, job.analysis.clipperOn, job.analysis.threshDb); problem.isNotEmpty())
                fail (job, job.png.getFullPathName(), problem, writeFailed);
        }
        if (o.field != nullptr && job.status == 0)
            if (auto problem = o.field->write (job.field, job.analysis.balance.empty() ? std::nullopt : job.analysis.balance.front().programmeLu);
                problem.isNotEmpty())
                fail (job, job.field.getFullPathName(), problem, writeFailed);
        job.analysis.drawingSeconds += (juce::Time::getMillisecondCounterHiRes() - drawing) / 1000.0;

        if (job.spectrumPicture != juce::File() && job.status == 0)
            if (auto problem = o.spectrum->writePicture (job.spectrumPicture, options.width, options.height); problem.isNotEmpty())
                fail (job, job.spectrumPicture.getFullPathName(), problem, writeFailed);
        if (o.spectrogram != nullptr && job.status == 0)
            if (auto problem = o.spectrogram->writePicture (job.spectrogram); problem.isNotEmpty())
                fail (job, job.spectrogram.getFullPathName(), problem, writeFailed);
        if (job.spectrum != juce::File() && job.status == 0)
            if (auto problem = writeOutputText (job.spectrum, o.spectrum->csv()); problem.isNotEmpty())
                fail (job, job.spectrum.getFullPathName(), problem, writeFailed);
        if (job.log != juce::File() && job.status == 0)
            if (auto problem = writeOutputText (job.log, loudnessLogText (job.analysis)); problem.isNotEmpty())
                fail (job, job.log.getFullPathName(), problem, writeFailed);
        if (o.writer != nullptr && job.status == 0)
            if (auto problem = o.writer->finish(); problem.isNotEmpty())
                fail (job, job.out.getFullPathName(), problem, writeFailed);
    }

    // One input: read, through the engine and the measurers, into its outputs.
    void runJob (Job& job, const RenderOptions& options)
    {
        auto input = openInput (job, options);
        if (input == nullptr)
            return;
        job.inputFormat = input->format;

        JobOutputs outputs;
        if (! makeOutputs (job, *input, options, outputs))
            return;

        if (auto problem = analyse (*input, options, options, job.analysis, outputs.feed, [&] (double share) { job.share = share; });
            problem.isNotEmpty())
            return fail (job, job.name, problem, unreadableInput); // the unfinished outputs are dropped with their temporary files

        finishOutputs (job, outputs, options);
        job.share = 1.0;
    }

    // The album: every readable file as one programme.
    Album albumOf (const std::vector<std::unique_ptr<Job>>& jobs)
    {
        Album album;
        for (const auto& job : jobs)
        {
            const auto& a = job->analysis;
            if (job->status == unreadableInput || job->status == badUsage || a.meter == nullptr)
                continue;
            juce::int64 clipped = 0;
            for (auto n : a.clippedSamples)
                clipped += n;
            album.add (a.meter->integratedBlocks(), a.meter->rangeBlocks(), a.truePeakDbtp, a.events (Findings::clips).count(), clipped);
        }
        return album;
    }

    // --write-tags: every analysed file's tagged copy made beside it, then all of them moved into
    // place together, so that an interrupted run leaves every file as it was. A file that cannot
    // be tagged fails alone.
    void writeTags (const std::vector<std::unique_ptr<Job>>& jobs, const Album& album)
    {
        std::vector<std::pair<Job*, std::unique_ptr<TaggedCopy>>> copies;
        for (const auto& job : jobs)
        {
            if (job->status != allWell)
                continue;
            const auto& a = job->analysis;
            const LoudnessTagFigures figures { a.integratedLufs, a.loudnessRangeLu, a.highestTruePeakDbtp(), a.maxMomentaryLufs, a.maxShortTermLufs,
                                               album.integratedLufs(), album.truePeakDbtp() };
            juce::String error;
            auto copy = TaggedCopy::make (job->input, figures, error);
            if (copy != nullptr)
                error = copy->sync();
            if (error.isNotEmpty())
            {
                job->error = job->name + ": not tagged: " + error;
                job->status = writeFailed;
                continue;
            }
            copies.emplace_back (job.get(), std::move (copy));
        }

        withInterruptsHeld ([&]
        {
            for (auto& [job, copy] : copies)
                if (auto error = copy->replaceOriginal(); error.isNotEmpty())
                {
                    job->error = job->name + ": not tagged: " + error;
                    job->status = writeFailed;
                }
                else
                {
                    job->tagged = true;
                }
        });
    }

    juce::File reportFile (const juce::String& option)
    {
        return (option.isEmpty() || option == "-") ? juce::File() : resolve (option);
    }

    // Why an output cannot be written where it was asked for, and the exit status it makes;
    // checked before any work.
    std::pair<juce::String, int> unusableOutput (const juce::File& target, const juce::Array<juce::File>& inputs, bool force)
    {
        const auto name = target.getFullPathName();
        if (inputs.contains (target))
            return { name + ": the output would overwrite the input", badUsage };
        if (target.isDirectory())
            return { name + ": is a folder", badUsage };
        if (target.exists() && ! force)
            return { name + ": exists (use --force to overwrite it)", badUsage };
        if (! target.getParentDirectory().isDirectory())
            return { name + ": no such folder " + target.getParentDirectory().getFullPathName(), badUsage };
        if (! isWrittenInPlace (target) && ::access (target.getParentDirectory().getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
            return { name + ": cannot write in " + target.getParentDirectory().getFullPathName() + ": " + systemError (errno), writeFailed };
        return {};
    }

    // The report's own outputs (--json, --csv), checked as the others are, and not one file.
    std::pair<juce::String, int> unusableReportOutputs (const RenderOptions& options, const juce::Array<juce::File>& inputs)
    {
        const auto jsonFile = reportFile (options.json), csvFile = reportFile (options.csv);
        for (const auto& target : { jsonFile, csvFile })
            if (target != juce::File())
                if (auto problem = unusableOutput (target, inputs, options.force); problem.first.isNotEmpty())
                    return problem;
        if (jsonFile != juce::File() && jsonFile == csvFile)
            return { jsonFile.getFullPathName() + ": --json and --csv would write the same file", badUsage };
        return {};
    }

    // Each report format where the options send it, every one checked to its end (one that did
    // not arrive is a failed run); standard output takes the last of those sent there.
    int writeReports (const RenderOptions& options, const ReportDocument& document)
    {
        int status = allWell;
        const ReportFormat* shown = nullptr;
        for (const auto& format : reportFormats())
        {
            const auto where = format.where (options);
            if (where == "-")
                shown = &format;
            else if (where.isNotEmpty())
                if (auto error = writeOutputText (resolve (where), format.write (document)); error.isNotEmpty())
                {
                    say (where + ": " + error);
                    status = worse (status, writeFailed);
                }
        }

        if (auto error = writeStandardOutput (shown->write (document)); error.isNotEmpty())
        {
            say (error);
            status = worse (status, writeFailed);
        }
        return status;
    }

    // --merge: the album of reports made in separate runs.
    int runMerge (const RenderOptions& options)
    {
        juce::Array<juce::File> reports;
        for (const auto& name : options.inputs)
            reports.add (resolve (name));
        if (auto [problem, status] = unusableReportOutputs (options, reports); problem.isNotEmpty())
            return say (problem), status;

        MergedReports merged;
        if (auto error = mergeReports (options.inputs, merged); error.isNotEmpty())
            return say (error + "; nothing merged"), badUsage;

        ReportDocument document;
        document.merged = true;
        document.album = &merged.album;
        document.albumVerdicts = Checks (options).forAlbum (merged.album.integratedLufs());
        for (const auto& file : merged.files)
            document.files.push_back ({ file[ReportKey::file].toString(), nullptr, {}, true, {} });

        const auto albumReport = merged.album.toJson();
        if (document.albumVerdicts.any)
            albumReport.getDynamicObject()->setProperty (ReportKey::checks, document.albumVerdicts.json);
        auto* root = new juce::DynamicObject();
        document.json = juce::var (root);
        root->setProperty (ReportKey::files, merged.files);
        root->setProperty (ReportKey::album, albumReport);

        const int status = writeReports (options, document);
        return document.albumVerdicts.passed ? status : worse (status, checkFailed);
    }
}

namespace
{
    // A file's name in the --out folder after its stem: the processed audio as float WAV; a
    // normalised file in its input's container where one can be written.
    juce::String outputSuffix (const RenderOptions& options, const juce::File& input)
    {
        if (! options.normalize.has_value())
            return ".orvel.wav";
        const auto extension = input.getFileExtension().toLowerCase();
        return ".normalized" + (soundFormatFor (input) != 0 ? extension : juce::String (".wav"));
    }

    // The jobs and their outputs, all checked before any work: never an input itself, never an
    // existing file without --force, always somewhere that can be written; a folder given for
    // --png or --out takes NAME.png or NAME.orvel.wav for each input (with several inputs it
    // must be one). Returns the problem and its exit status, or an empty problem.
    std::pair<juce::String, int> planJobs (const RenderOptions& options, std::vector<std::unique_ptr<Job>>& jobs)
    {
        const juce::StringArray names = options.demo ? juce::StringArray { "demo" } : options.inputs;
        const bool batch = names.size() > 1;

        for (const auto* path : { &options.png, &options.field, &options.spectrum, &options.spectrogram, &options.spectrumCsv, &options.out, &options.loudnessLog })
            if (batch && path->isNotEmpty() && ! resolve (*path).isDirectory())
                return { *path + ": with several inputs this must be an existing folder (one output per input goes in it)", badUsage };
        const bool logToStandardOutput = options.loudnessLog == "-";
        const bool logFolder = options.loudnessLog.isNotEmpty() && ! logToStandardOutput && resolve (options.loudnessLog).isDirectory();

        const bool pngFolder = options.png.isNotEmpty() && resolve (options.png).isDirectory();
        const bool fieldFolder = options.field.isNotEmpty() && resolve (options.field).isDirectory();
        const bool spectrumFolder = options.spectrumCsv.isNotEmpty() && resolve (options.spectrumCsv).isDirectory();
        const bool spectrumPictureFolder = options.spectrum.isNotEmpty() && resolve (options.spectrum).isDirectory();
        const bool spectrogramFolder = options.spectrogram.isNotEmpty() && resolve (options.spectrogram).isDirectory();
        const bool outFolder = options.out.isNotEmpty() && resolve (options.out).isDirectory();

        if (options.out.isNotEmpty() && ! outFolder && ! isWrittenInPlace (resolve (options.out)) && soundFormatFor (resolve (options.out)) == 0)
            return { options.out + ": cannot write audio under that name (it must end in .wav, .aiff or .flac)", badUsage };
        // A picture is PNG: under another name (out.jpg) a viewer would take it for what it is not.
        for (const auto& [path, folder] : { std::pair { options.png, pngFolder }, std::pair { options.field, fieldFolder },
                                            std::pair { options.spectrum, spectrumPictureFolder },
                                            std::pair { options.spectrogram, spectrogramFolder } })
            if (path.isNotEmpty() && ! folder && ! isWrittenInPlace (resolve (path)) && ! resolve (path).hasFileExtension ("png"))
                return { path + ": cannot write a picture under that name (it is PNG: the name must end in .png)", badUsage };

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
            if (options.field.isNotEmpty())
                job->field = fieldFolder ? resolve (options.field).getChildFile (stem + ".field.png") : resolve (options.field);
            if (options.spectrum.isNotEmpty())
                job->spectrumPicture = spectrumPictureFolder ? resolve (options.spectrum).getChildFile (stem + ".spectrum.png") : resolve (options.spectrum);
            if (options.spectrogram.isNotEmpty())
                job->spectrogram = spectrogramFolder ? resolve (options.spectrogram).getChildFile (stem + ".spectrogram.png") : resolve (options.spectrogram);
            if (options.spectrumCsv.isNotEmpty())
                job->spectrum = spectrumFolder ? resolve (options.spectrumCsv).getChildFile (stem + ".spectrum.csv") : resolve (options.spectrumCsv);
            if (options.out.isNotEmpty())
                job->out = outFolder ? resolve (options.out).getChildFile (stem + outputSuffix (options, job->input)) : resolve (options.out);
            if (options.loudnessLog.isNotEmpty() && ! logToStandardOutput)
                job->log = logFolder ? resolve (options.loudnessLog).getChildFile (stem + ".loudness.csv") : resolve (options.loudnessLog);
            jobs.push_back (std::move (job));
        }

        for (const auto& job : jobs)
            for (const auto& target : { job->png, job->field, job->spectrumPicture, job->spectrogram, job->spectrum, job->out, job->log })
            {
                if (target == juce::File())
                    continue;
                if (targets.contains (target))
                    return { target.getFullPathName() + ": two inputs would write the same output (same file name)", badUsage };
                targets.add (target);
                if (auto [problem, status] = unusableOutput (target, inputs, options.force); problem.isNotEmpty())
                    return { problem, status };
            }
        return unusableReportOutputs (options, inputs);
    }

    // Each job through `work` on `workers` threads, each taking the next job as it finishes one,
    // while this thread calls `meanwhile` (done, of all) at once, whenever a job ends, and every
    // 100 ms.
    template <typename Work, typename Meanwhile>
    void forEachJob (std::vector<std::unique_ptr<Job>>& jobs, int workers, Work&& work, Meanwhile&& meanwhile)
    {
        std::atomic<int> next { 0 }, finished { 0 };
        juce::WaitableEvent jobDone; // wakes this thread at once when a job ends
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back ([&]
            {
                for (int i = next++; i < (int) jobs.size(); i = next++)
                {
                    work (*jobs[(size_t) i]);
                    ++finished;
                    jobDone.signal();
                }
            });
        while (finished < (int) jobs.size())
        {
            meanwhile (finished.load());
            jobDone.wait (100);
        }
        for (auto& t : threads)
            t.join();
    }

    template <typename Work>
    void forEachJob (std::vector<std::unique_ptr<Job>>& jobs, int workers, Work&& work)
    {
        forEachJob (jobs, workers, std::forward<Work> (work), [] (int) {});
    }

    // Files in parallel, up to the cores (or --jobs), with a progress bar; each streamed, so
    // memory stays flat. Returns how many ran at once.
    int runJobs (std::vector<std::unique_ptr<Job>>& jobs, const RenderOptions& options)
    {
        const int workers = juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : (int) juce::jmax (1u, std::thread::hardware_concurrency()));
        Progress progress (options.quiet);
        forEachJob (jobs, workers, [&options] (Job& job) { runJob (job, options); }, [&] (int finished)
        {
            double share = 0.0;
            for (const auto& job : jobs)
                share += job->share.load();
            progress.show (share / (double) jobs.size(), finished, (int) jobs.size());
        });
        return workers;
    }

    // --normalize: each analysed file read again, set to the target and written, in parallel as
    // the analyses ran. The gain is reckoned from each file's loudness, or the album's.
    void normalizeJobs (std::vector<std::unique_ptr<Job>>& jobs, const Album& album, const RenderOptions& options, int workers)
    {
        forEachJob (jobs, workers, [&] (Job& job)
        {
            if (job.status != allWell)
                return;
            auto& a = job.analysis;
            auto& n = a.normalization.emplace();
            n.target = *options.normalize;
            n.album = options.normalizeAlbum;

            const auto source = options.normalizeAlbum ? album.integratedLufs() : a.integratedLufs;
            if (! source.has_value())
            {
                n.failure = options.normalizeAlbum ? "the album has no loudness to normalise (silence); not written"
                                                   : "no loudness to normalise (silence, or shorter than 400 ms); not written";
                return;
            }

            NormalizeJob work;
            work.input = job.input;
            work.demoSeconds = options.demoSeconds;
            work.out = job.out;
            work.outputFormat = normalizedFormatFor (job.out, job.inputFormat);
            work.sourceLufs = *source;
            work.sourceTruePeakDbtp = a.highestTruePeakDbtp().value_or (-200.0);
            work.correct = ! options.normalizeAlbum;
            work.layout = options.layout;

            bool writing = false;
            if (auto error = normalizeFile (work, *options.normalize, options.maxLimitingDb, options.normalizeAlbum, n, writing,
                                            options.codec.has_value() ? &job.delivery : nullptr);
                error.isNotEmpty())
            {
                job.error = (writing ? job.out.getFullPathName() : job.name) + ": " + error;
                job.status = writing ? writeFailed : unreadableInput;
            }
        });
    }

    // --codec: what would be delivered (the normalised file, else the input) through the codec
    // and back, measured; a file that was not normalised and written has nothing to deliver.
    void codecJobs (std::vector<std::unique_ptr<Job>>& jobs, const RenderOptions& options, int workers)
    {
        constexpr int chunkFrames = 8192;
        forEachJob (jobs, workers, [&] (Job& job)
        {
            const auto& n = job.analysis.normalization;
            if (job.status != allWell || (n.has_value() && n->failure.isNotEmpty()))
                return;

            juce::String error;
            // The normalised file is read where it was written, before it takes its name.
            const auto delivered = job.delivery != nullptr ? juce::File (job.delivery->path()) : n.has_value() ? job.out : job.input;
            auto input = delivered == juce::File() ? openDemo (options.demoSeconds) : openSoundFile (delivered, error);
            const bool readable = input != nullptr;
            if (readable)
            {
                input->useLayout (options.layout); // checked when the file was analysed
                CodecCheck check (*options.codec, input->channels, input->sampleRate, input->speakers);
                auto& result = job.analysis.codec.emplace();
                result.codec = *options.codec;
                std::vector<float> block ((size_t) chunkFrames * (size_t) input->channels);
                error = check.problem();
                for (int got = 0; error.isEmpty() && (got = input->read (block.data(), chunkFrames, error)) > 0;)
                    error = check.add (block.data(), got);
                if (error.isEmpty())
                    error = check.finish (result);
                input.reset();
            }

            // What --normalize leaves on the disk passes: a delivery goes into place only once its
            // codec check has passed; else it goes with its writer, and the report says why.
            if (auto& normalized = job.analysis.normalization; normalized.has_value() && job.delivery != nullptr)
            {
                const auto failedCheck = error.isEmpty() ? Checks (options).forFile (job.analysis).failureOf ("codec_true_peak") : juce::String();
                if (error.isNotEmpty() || failedCheck.isNotEmpty())
                    normalized->failure = "not written: " + (error.isNotEmpty() ? "--codec " + options.codec->name + " could not check it"
                                                                                : "its codec check failed (" + failedCheck + ")");
                else if (auto problem = job.delivery->commit(); problem.isNotEmpty())
                {
                    job.error = job.out.getFullPathName() + ": " + problem;
                    job.status = writeFailed;
                }
                job.delivery.reset();
            }
            if (! readable)
            {
                job.error = job.name + ": " + error;
                job.status = unreadableInput;
            }
            else if (error.isNotEmpty())
            {
                job.analysis.codec.reset();
                job.error = job.name + ": --codec " + options.codec->name + ": " + error;
                job.status = badUsage;
            }
        });
    }

    // A file's entry in the report: its report with its verdicts, or its error.
    juce::var fileReport (const Job& job, ReportDocument::File& entry, const Checks& checks, const RenderOptions& options)
    {
        if (! entry.analysed)
        {
            auto* failure = new juce::DynamicObject();
            failure->setProperty (ReportKey::file, job.name);
            failure->setProperty (ReportKey::error, job.error);
            return juce::var (failure);
        }

        auto report = reportObject (job.name, job.analysis);
        entry.verdicts = checks.forFile (job.analysis);
        if (const auto& n = job.analysis.normalization; n.has_value() && n->failure.isNotEmpty())
            say (job.name + ": " + n->failure);
        entry.verdicts.writeTo (*report.getDynamicObject());
        if (job.status == writeFailed)
            report.getDynamicObject()->setProperty (ReportKey::error, job.error);
        if (options.writeTags)
            report.getDynamicObject()->setProperty (ReportKey::tagsWritten, job.tagged);
        return report;
    }

    // The run's report document: every file's entry, the album's with its checks, and the JSON
    // of them: {"files": [...], "album": {...}}, with one input its report's keys also at the
    // top, as the first versions gave them, for callers that read them there.
    ReportDocument reportDocument (const std::vector<std::unique_ptr<Job>>& jobs, const Album& album, const RenderOptions& options)
    {
        ReportDocument d;
        d.batch = jobs.size() > 1;
        d.album = &album;
        const Checks checks (options);
        juce::Array<juce::var> fileReports;
        for (const auto& job : jobs)
        {
            auto& entry = d.files.emplace_back();
            entry.name = job->name;
            entry.analysis = &job->analysis;
            entry.analysed = job->status == allWell || job->status == writeFailed;
            entry.error = job->error;
            fileReports.add (fileReport (*job, entry, checks, options));
        }

        const auto albumReport = album.toJson();
        d.albumVerdicts = d.batch ? checks.forAlbum (album.integratedLufs()) : Checks::Verdicts {};
        if (d.albumVerdicts.any)
            d.albumVerdicts.writeTo (*albumReport.getDynamicObject());

        auto* root = new juce::DynamicObject();
        d.json = juce::var (root);
        if (! d.batch && ! fileReports.isEmpty())
            if (auto* only = fileReports.getFirst().getDynamicObject())
                for (const auto& property : only->getProperties())
                    root->setProperty (property.name, property.value);
        root->setProperty (ReportKey::files, fileReports);
        root->setProperty (ReportKey::album, albumReport);
        return d;
    }

    // The reports with their checks, written; returns the exit status they give.
    int reportJobs (const std::vector<std::unique_ptr<Job>>& jobs, const Album& album, const RenderOptions& options)
    {
        int status = allWell;
        for (const auto& job : jobs)
            if (job->status != allWell)
            {
                say (job->error);
                status = worse (status, job->status);
            }

        const auto document = reportDocument (jobs, album, options);
        bool anyCheckFailed = ! document.albumVerdicts.passed;
        for (const auto& f : document.files)
            anyCheckFailed = anyCheckFailed || ! f.verdicts.passed;

        status = worse (status, writeReports (options, document));
        return anyCheckFailed ? worse (status, checkFailed) : status;
    }

    void printTiming (const std::vector<std::unique_ptr<Job>>& jobs, double started, int workers)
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
}

namespace
{
    // --help and --version: their text on standard output.
    int showUsage (const juce::StringArray& args)
    {
        const auto text = args.contains ("--version") ? juce::String ("orvel-render ") + JucePlugin_VersionString + "\n"
                                                      : renderUsage() + "\n";
        if (auto error = writeStandardOutput (text); error.isNotEmpty())
            return say (error), writeFailed;
        return allWell;
    }

    // The files analysed, then normalised, checked through the codec and tagged as asked, and
    // reported.
    int runFiles (RenderOptions& options)
    {
        if (options.stateFile.isNotEmpty())
            if (auto error = readState (options); error.isNotEmpty())
                return say (error), badUsage;

        std::vector<std::unique_ptr<Job>> jobs;
        if (auto [problem, status] = planJobs (options, jobs); problem.isNotEmpty())
            return say (problem), status;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const int workers = runJobs (jobs, options);

        const auto album = albumOf (jobs);
        if (options.normalize.has_value())
            normalizeJobs (jobs, album, options, workers);
        if (options.codec.has_value())
            codecJobs (jobs, options, workers);
        if (options.writeTags)
            writeTags (jobs, album);

        const int status = reportJobs (jobs, album, options);
        if (options.timing)
            printTiming (jobs, started, workers);
        return status;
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
        return showUsage (args);
    if (args.contains ("--profiles"))
    {
        if (auto error = writeStandardOutput (describeProfiles()); error.isNotEmpty())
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

    return options.merge ? runMerge (options) : runFiles (options);
}
