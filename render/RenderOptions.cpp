#include "render/RenderOptions.h"

#include "measure/LoudnessTargets.h"
#include "processor/Clipper.h"

namespace
{
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
            return false;
        value = t.getDoubleValue();
        return std::isfinite (value);
    }
}

ProgrammeCheckSettings RenderOptions::programmeChecks() const
{
    ProgrammeCheckSettings settings;
    settings.silenceDbfs = silenceLevelDbfs.value_or (settings.silenceDbfs);
    settings.shortestGapSeconds = maxSilenceSeconds.value_or (settings.shortestGapSeconds);
    return settings;
}

juce::String renderUsage()
{
    return "usage: orvel-render INPUT... [options]\n"
           "       orvel-render --demo [options]      the built-in demo signal (20 s) instead of INPUT\n"
           "       orvel-render --merge REPORT.json... [--json FILE|-] [--csv FILE|-] [--loudness LUFS[:TOL]]\n"
           "                                          the album of reports made in separate runs\n"
           "       orvel-render --version\n"
           "\n"
           "  --png FILE|FOLDER      the picture (a folder: NAME.png in it, one per input)\n"
           "  --out FILE|FOLDER      the processed audio: .wav (32-bit float), .aiff (32-bit float) or .flac\n"
           "                         (24-bit); a folder: NAME.orvel.wav in it, one per input\n"
           "  --json FILE|-          the report as JSON, {\"files\": [...], \"album\": {...}} (- : standard\n"
           "                         output instead of the table)\n"
           "  --csv FILE|-           the report as CSV: a header row, a row per file and one for the album (- :\n"
           "                         standard output instead of the table)\n"
           "  --write-tags           each file's loudness written into its tags: ReplayGain 2.0 (FLAC, Ogg\n"
           "                         Vorbis, MP3), R128 gains (Opus), the broadcast extension's loudness (WAV);\n"
           "                         the audio untouched, the file replaced only once the tagged copy is whole\n"
           "  --summary              one line a file (loudness, true peak, clips, verdict) and one for the\n"
           "                         batch, instead of the table\n"
           "  --clip MODE            the clipper on: soft, tape, asat, limit or hard\n"
           "  --thresh DB            the clipper's threshold, -18 to 0 dB (default -3)\n"
           "  --color C              the clipper's colour, 0 to 1 (default 0)\n"
           "  --oversample N         the clipper at N times the file's rate: 1, 2, 4, 8 or 16 (default 1, or the\n"
           "                         state's); the output stays aligned with the input, the latency taken out\n"
           "  --true-peak-ceiling    the clipper's output held under its ceiling (threshold times make-up) in\n"
           "                         true peak, by a look-ahead limiter (or as the state says)\n"
           "  --delta                the output is what the clipper and the ceiling took: the input less the\n"
           "                         processed output; measured and drawn as such (or as the state says)\n"
           "  --state FILE           settings from a saved state (the clipper stays off without --clip)\n"
           "  --window MS            pages of this many milliseconds, one strip each (default: the whole file)\n"
           "  --size WxH             each strip's size (default 1200x300)\n"
           "  --lanes overlay|lr|ms  the picture's lanes: both channels in one (default), left and right in a\n"
           "                         lane each, or mid and side in a lane each\n"
           "  --input-behind         the clipper's input drawn behind its output, so that what it took shows\n"
           "  --zoom N               the picture's vertical zoom, 1 to 16 (default 1), with levels in dBFS\n"
           "  --headroom             room for +6 dB above full scale in the picture: overs drawn\n"
           "  --jobs N               files analysed at once (default: one per core)\n"
           "  --max-true-peak DBTP   check: every file's true peak at most this\n"
           "  --loudness LUFS[:TOL]  check: integrated loudness within TOL (default 1) LU, per file and album\n"
           "  --max-clips N          check: at most N clips (runs) per file\n"
           "  --max-silence S        check: no silence (every channel under -60 dBFS) of S seconds or more at the\n"
           "                         head, inside or at the tail; silence is listed from S (default 2) seconds\n"
           "  --silence-level DBFS   what is silence: every channel under this, -140 to -20 (default -60)\n"
           "  --max-dc DBFS          check: every channel's DC offset at most this\n"
           "  --min-correlation C    check: the first two channels' correlation over 400 ms windows never under C\n"
           "  --max-mono-loss LU     check: folded to mono, the first two channels lose at most this loudness\n"
           "  --target NAME          checks for a delivery target: streaming (-14 LUFS, 1 LU, -1 dBTP), podcast\n"
           "                         (-16, 1, -1), ebu-r128 (-23, 0.5, -1) or atsc-a85 (-24, 2, -2); --loudness\n"
           "                         and --max-true-peak given as well win\n"
           "  --loudness-log FILE|FOLDER|-  every 100 ms step as CSV: time, momentary, short-term and\n"
           "                         integrated loudness so far, the step's true peak (a folder:\n"
           "                         NAME.loudness.csv in it, one per input; - : standard output instead\n"
           "                         of the table)\n"
           "  --force                replace existing outputs\n"
           "  --quiet                no progress bar\n"
           "  --timing               where the time went, on stderr\n"
           "\n"
           "exit status: 0 all well; 2 bad usage, nothing done (an unknown option, a value out of range, an\n"
           "existing output without --force, a bad state file); 1 an output could not be written; 4 an input\n"
           "could not be read; 3 a check failed. Several at once: 2, then 1, then 4, then 3.";
}

juce::String parseRenderOptions (const juce::StringArray& args, RenderOptions& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        auto value = [&] (juce::String& into) -> juce::String
        {
            if (i + 1 >= args.size())
                return "option " + a + " needs a value";
            into = args[++i];
            return {};
        };

        auto number = [&] (double lo, double hi, const char* unit, double& into) -> juce::String
        {
            juce::String text;
            if (auto error = value (text); error.isNotEmpty())
                return error;
            if (! parseNumber (text, into) || into < lo || into > hi)
                return "option " + a + " takes a number from " + juce::String (lo) + " to " + juce::String (hi) + unit
                       + ", not '" + text + "'";
            return {};
        };

        juce::String error;
        double n = 0.0;

        if (a == "--png")            error = value (o.png);
        else if (a == "--loudness-log") error = value (o.loudnessLog);
        else if (a == "--target")
        {
            juce::String name;
            error = value (name);
            o.target = -1;
            for (int t = 0; t < (int) loudnessTargets.size(); ++t)
                if (name.trim().toLowerCase() == loudnessTargets[(size_t) t].key)
                    o.target = t;
            if (error.isEmpty() && o.target < 0)
                error = "option --target takes streaming, podcast, ebu-r128 or atsc-a85, not '" + name + "'";
        }
        else if (a == "--out")       error = value (o.out);
        else if (a == "--json")      error = value (o.json);
        else if (a == "--csv")       error = value (o.csv);
        else if (a == "--merge")     o.merge = true;
        else if (a == "--write-tags") o.writeTags = true;
        else if (a == "--state")     error = value (o.stateFile);
        else if (a == "--force")     o.force = true;
        else if (a == "--quiet")     o.quiet = true;
        else if (a == "--summary")   o.summary = true;
        else if (a == "--timing")    o.timing = true;
        else if (a == "--demo")      o.demo = true;
        else if (a == "--true-peak-ceiling") o.truePeakCeiling = true;
        else if (a == "--delta")     o.delta = true;
        else if (a == "--demo-seconds")
        {
            error = number (1.0, 3600.0, " s", n);
            o.demoSeconds = n;
        }
        else if (a == "--thresh")
        {
            error = number (-18.0, 0.0, " dB", n);
            o.threshDb = (float) n;
            o.threshGiven = true;
        }
        else if (a == "--color")
        {
            error = number (0.0, 1.0, "", n);
            o.colour = (float) n;
            o.colourGiven = true;
        }
        else if (a == "--oversample")
        {
            juce::String text;
            error = value (text);
            const juce::StringArray factors { "1", "2", "4", "8", "16" };
            o.oversampleIndex = factors.indexOf (text.trim().trimCharactersAtEnd ("xX"));
            if (error.isEmpty() && o.oversampleIndex < 0)
                error = "option --oversample takes 1, 2, 4, 8 or 16, not '" + text + "'";
        }
        else if (a == "--jobs")
        {
            error = number (1.0, 64.0, "", n);
            o.jobs = (int) n;
        }
        else if (a == "--max-true-peak")
        {
            error = number (-60.0, 20.0, " dBTP", n);
            o.maxTruePeakDbtp = n;
        }
        else if (a == "--max-silence")
        {
            error = number (0.1, 3600.0, " s", n);
            o.maxSilenceSeconds = n;
        }
        else if (a == "--silence-level")
        {
            error = number (-140.0, -20.0, " dBFS", n);
            o.silenceLevelDbfs = n;
        }
        else if (a == "--max-dc")
        {
            error = number (-140.0, 0.0, " dBFS", n);
            o.maxDcDbfs = n;
        }
        else if (a == "--min-correlation")
        {
            error = number (-1.0, 1.0, "", n);
            o.minCorrelation = n;
        }
        else if (a == "--max-mono-loss")
        {
            error = number (0.0, 60.0, " LU", n);
            o.maxMonoLossLu = n;
        }
        else if (a == "--max-clips")
        {
            juce::String text;
            error = value (text);
            if (error.isEmpty() && (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 15))
                error = "option --max-clips takes a whole number of clips, 0 or more, not '" + text + "'";
            o.maxClips = text.getLargeIntValue();
        }
        else if (a == "--loudness")
        {
            juce::String text;
            error = value (text);
            double target = 0.0, tolerance = 1.0;
            const auto targetText = text.upToFirstOccurrenceOf (":", false, false);
            const bool hasTolerance = text.contains (":");
            if (error.isEmpty()
                && (! parseNumber (targetText, target) || target < -70.0 || target > 10.0
                    || (hasTolerance && (! parseNumber (text.fromFirstOccurrenceOf (":", false, false), tolerance)
                                         || tolerance < 0.0 || tolerance > 20.0))))
                error = "option --loudness takes LUFS[:TOLERANCE], -70 to 10 LUFS and 0 to 20 LU, not '" + text + "'";
            o.loudnessLufs = target;
            o.loudnessTolerance = tolerance;
        }
        else if (a == "--window")
        {
            error = number (1.0, 3600000.0, " ms", n);
            o.windowMs = n;
        }
        else if (a == "--lanes")
        {
            juce::String lanes;
            error = value (lanes);
            o.lanes = juce::StringArray { "overlay", "lr", "ms" }.indexOf (lanes.toLowerCase());
            if (error.isEmpty() && o.lanes < 0)
                error = "option --lanes takes overlay, lr or ms, not '" + lanes + "'";
        }
        else if (a == "--zoom")
        {
            error = number (1.0, 16.0, "", n);
            o.zoom = (float) n;
        }
        else if (a == "--input-behind")
            o.inputBehind = true;
        else if (a == "--headroom")
            o.headroom = true;
        else if (a == "--clip")
        {
            juce::String mode;
            error = value (mode);
            const juce::StringArray names { "soft", "tape", "asat", "limit", "hard" };
            o.clipMode = names.indexOf (mode.toLowerCase());
            if (error.isEmpty() && o.clipMode < 0)
                error = "option --clip takes soft, tape, asat, limit or hard, not '" + mode + "'";
        }
        else if (a == "--size")
        {
            juce::String size;
            error = value (size);
            const int w = size.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            const int h = size.fromFirstOccurrenceOf ("x", false, true).getIntValue();
            if (error.isEmpty() && (! size.containsOnly ("0123456789xX") || w < 64 || w > 8192 || h < 32 || h > 4096))
                error = "option --size takes WIDTHxHEIGHT, width 64 to 8192 and height 32 to 4096, not '" + size + "'";
            o.width = w;
            o.height = h;
        }
        else if (a.startsWith ("-") && a != "-")
            error = "unknown option " + a;
        else
            o.inputs.add (a);

        if (error.isNotEmpty())
            return error;
    }

    // Settings of a clipper that stays off change nothing: said, so that nobody trusts them.
    if (o.clipMode < 0)
    {
        if (o.threshGiven)
            o.warnings.add ("--thresh has no effect without --clip (the clipper stays off)");
        if (o.colourGiven)
            o.warnings.add ("--color has no effect without --clip (the clipper stays off)");
        if (o.oversampleIndex > 0)
            o.warnings.add ("--oversample has no effect on the sound without --clip (the clipper stays off)");
        if (o.truePeakCeiling)
            o.warnings.add ("--true-peak-ceiling has no effect without --clip (the clipper stays off)");
        if (o.delta)
            o.warnings.add ("--delta without --clip gives silence (the clipper stays off and takes nothing)");
    }

    // A target's checks, where no check of the same kind was asked for outright.
    if (o.target >= 0)
    {
        const auto& t = loudnessTargets[(size_t) o.target];
        if (o.loudnessLufs.has_value())
            o.warnings.add ("--loudness " + juce::String (*o.loudnessLufs) + ":" + juce::String (o.loudnessTolerance)
                            + " wins over the target's " + juce::String (t.lufs) + ":" + juce::String (t.toleranceLu) + " LUFS");
        else
        {
            o.loudnessLufs = t.lufs;
            o.loudnessTolerance = t.toleranceLu;
        }
        if (o.maxTruePeakDbtp.has_value())
            o.warnings.add ("--max-true-peak " + juce::String (*o.maxTruePeakDbtp) + " wins over the target's "
                            + juce::String (t.maxTruePeakDbtp) + " dBTP");
        else
            o.maxTruePeakDbtp = t.maxTruePeakDbtp;
    }

    if (o.png.isEmpty())
    {
        for (auto [given, flag] : { std::pair { o.lanes != 0, "--lanes" }, std::pair { o.inputBehind, "--input-behind" },
                                    std::pair { o.zoom > 1.0f, "--zoom" }, std::pair { o.headroom, "--headroom" } })
            if (given)
                o.warnings.add (juce::String (flag) + " has no effect without --png (there is no picture)");
    }
    else if (o.inputBehind && o.clipMode < 0)
    {
        o.warnings.add ("--input-behind without --clip draws the output alone (the clipper stays off: the input is the output)");
    }

    {
        int toStandardOutput = 0;
        for (const auto* path : { &o.json, &o.csv, &o.loudnessLog })
            toStandardOutput += *path == "-" ? 1 : 0;
        if (toStandardOutput > 1)
            return "only one of --json -, --csv - and --loudness-log - can take standard output";
    }

    if (o.writeTags && (o.demo || o.clipMode >= 0 || o.truePeakCeiling || o.delta || o.stateFile.isNotEmpty()))
        return "--write-tags writes each file's own loudness: it cannot be used with --demo, --clip, --true-peak-ceiling, "
               "--delta or --state (they measure the processed audio, not the file)";

    if (o.merge)
    {
        // A merge reads reports: nothing is measured, drawn or written but the album's report.
        const bool measuring = o.demo || o.png.isNotEmpty() || o.out.isNotEmpty() || o.loudnessLog.isNotEmpty() || o.clipMode >= 0
                               || o.threshGiven || o.colourGiven || o.oversampleIndex >= 0 || o.truePeakCeiling || o.delta
                               || o.stateFile.isNotEmpty() || o.writeTags || o.maxClips || o.maxSilenceSeconds || o.maxDcDbfs
                               || o.minCorrelation || o.maxMonoLossLu || o.silenceLevelDbfs || (o.maxTruePeakDbtp && o.target < 0);
        if (measuring)
            return "--merge reads reports and takes only --json, --csv, --loudness, --target, --summary, --force and --quiet "
                   "(the files' own options and checks belong to the runs that measure them)";
        if (o.inputs.isEmpty())
            return "--merge needs the REPORT.json files of the runs";
        return {};
    }
    if (o.demo && ! o.inputs.isEmpty())
        return "--demo takes no INPUT";
    if (! o.demo && o.inputs.isEmpty())
        return "no INPUT given";
    return {};
}
