#include "render/RenderOptions.h"

#include "measure/ChannelLayout.h"
#include "measure/LoudnessTargets.h"
#include "render/DeliveryProfiles.h"
#include "processor/Clipper.h"

#include <algorithm>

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

ProgrammeCheckSettings CheckOptions::programmeChecks() const
{
    ProgrammeCheckSettings settings;
    settings.silenceDbfs = silenceLevelDbfs.value_or (settings.silenceDbfs);
    settings.shortestGapSeconds = maxSilenceSeconds.value_or (settings.shortestGapSeconds);
    return settings;
}

/** What an option's reader reads its value with: the next argument, or a number in a range. */
class OptionReader
{
public:
    OptionReader (const juce::StringArray& a, int& at) : args (a), i (at) {}

    const juce::String& name() const { return args[i]; }

    juce::String value (juce::String& into)
    {
        if (i + 1 >= args.size())
            return "option " + name() + " needs a value";
        into = args[++i];
        return {};
    }

    juce::String number (double lo, double hi, const char* unit, double& into)
    {
        juce::String text;
        if (auto error = value (text); error.isNotEmpty())
            return error;
        if (! parseNumber (text, into) || into < lo || into > hi)
            return "option " + args[i - 1] + " takes a number from " + juce::String (lo) + " to " + juce::String (hi) + unit
                   + ", not '" + text + "'";
        return {};
    }

    // A value that must be one of `names` once `key` has made it comparable: its index, or an
    // error that names them all.
    juce::String oneOf (const juce::StringArray& names, juce::String (*key) (const juce::String&), int& into)
    {
        juce::String text;
        auto error = value (text);
        into = names.indexOf (key (text));
        if (error.isEmpty() && into < 0)
            error = "option " + args[i - 1] + " takes " + names.joinIntoString (", ", 0, names.size() - 1) + " or "
                    + names[names.size() - 1] + ", not '" + text + "'";
        return error;
    }

    // A number into an optional setting.
    juce::String number (double lo, double hi, const char* unit, std::optional<double>& into)
    {
        double n = 0.0;
        auto error = number (lo, hi, unit, n);
        into = n;
        return error;
    }

private:
    const juce::StringArray& args;
    int& i;
};

namespace
{
    using O = RenderOptions;
    using R = OptionReader;

    juce::String lowerCase (const juce::String& t) { return t.toLowerCase(); }

    juce::String readClip (R& r, O& o)
    {
        return r.oneOf (juce::StringArray (clipModeKeys, numClipModes), lowerCase, o.clipMode);
    }

    juce::String readOversample (R& r, O& o)
    {
        return r.oneOf ({ "1", "2", "4", "8", "16" }, [] (const juce::String& t) { return t.trim().trimCharactersAtEnd ("xX"); },
                        o.oversampleIndex);
    }

    juce::String readTarget (R& r, O& o)
    {
        juce::StringArray keys;
        for (const auto& t : loudnessTargets)
            keys.add (t.key);
        return r.oneOf (keys, [] (const juce::String& t) { return t.trim().toLowerCase(); }, o.target);
    }

    // A whole number of events, 0 or more, into an optional gate.
    juce::String readCount (R& r, std::optional<juce::int64>& into, const char* events)
    {
        juce::String text;
        auto error = r.value (text);
        if (error.isEmpty() && (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 15))
            error = "option " + r.name() + " takes a whole number of " + events + ", 0 or more, not '" + text + "'";
        into = text.getLargeIntValue();
        return error;
    }

    juce::String readLoudness (R& r, O& o)
    {
        juce::String text;
        auto error = r.value (text);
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
        return error;
    }

    // A preset's key, or LUFS[:DBTP] (the limit -1 dBTP unless given).
    juce::String readNormalize (R& r, O& o)
    {
        juce::String text;
        if (auto error = r.value (text); error.isNotEmpty())
            return error;

        NormalizeTarget target;
        for (const auto& preset : loudnessTargets)
            if (text.trim().equalsIgnoreCase (preset.key))
            {
                target = { preset.key, preset.lufs, preset.toleranceLu, preset.maxTruePeakDbtp };
                o.normalize = target;
                return {};
            }

        double lufs = 0.0, limit = -1.0;
        const bool hasLimit = text.contains (":");
        if (! parseNumber (text.upToFirstOccurrenceOf (":", false, false), lufs) || lufs < -70.0 || lufs > -5.0
            || (hasLimit && (! parseNumber (text.fromFirstOccurrenceOf (":", false, false), limit) || limit < -20.0 || limit > 0.0)))
            return "option --normalize takes streaming, podcast, ebu-r128, atsc-a85 or LUFS[:DBTP] (-70 to -5 LUFS, the limit -20 "
                   "to 0 dBTP), not '" + text + "'";
        target.name = juce::String (lufs) + ":" + juce::String (limit);
        target.lufs = lufs;
        target.limitDbtp = limit;
        o.normalize = target;
        return {};
    }

    // NAME[:KBPS]
    juce::String readCodec (R& r, O& o)
    {
        juce::String text;
        if (auto error = r.value (text); error.isNotEmpty())
            return error;
        CodecChoice codec;
        codec.name = text.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
        const auto rate = text.fromFirstOccurrenceOf (":", false, false).trim();
        double kbps = 0.0;
        if (! CodecChoice::names().contains (codec.name)
            || (text.contains (":") && (! parseNumber (rate, kbps) || kbps < 8.0 || kbps > 512.0 || kbps != std::floor (kbps))))
            return "option --codec takes mp3, opus, vorbis or aac, with :KBPS from 8 to 512 if given, not '" + text + "'";
        // Beyond what the encoder takes, it would encode at its own highest and be reported at the rate asked.
        if (const int most = CodecChoice::mostKbps (codec.name); kbps > most)
            return "option --codec: the " + codec.name + " encoder takes at most " + juce::String (most) + " kb/s, not " + juce::String ((int) kbps);
        codec.kbps = (int) kbps;
        o.codec = codec;
        return {};
    }

    juce::String readLanes (R& r, O& o)
    {
        return r.oneOf ({ "overlay", "lr", "ms" }, lowerCase, o.lanes);
    }

    juce::String readColours (R& r, O& o)
    {
        return r.oneOf ({ "level", "spectrum" }, lowerCase, o.colours);
    }

    juce::String readSize (R& r, O& o)
    {
        juce::String size;
        auto error = r.value (size);
        const int w = size.upToFirstOccurrenceOf ("x", false, true).getIntValue();
        const int h = size.fromFirstOccurrenceOf ("x", false, true).getIntValue();
        if (error.isEmpty() && (! size.containsOnly ("0123456789xX") || w < 64 || w > 8192 || h < 32 || h > 4096))
            error = "option --size takes WIDTHxHEIGHT, width 64 to 8192 and height 32 to 4096, not '" + size + "'";
        o.width = w;
        o.height = h;
        return error;
    }

    // The options above, and each finding's gate after the option it follows.
    std::vector<RenderOption> withFindings (std::vector<RenderOption> all)
    {
        return Findings::placed (std::move (all), [] (const RenderOption& o) { return juce::String (o.name); },
                                 [] (const Finding& f) { return f.after.option; },
                                 [] (const Finding& f) { return std::vector<RenderOption> { { f.gate.option, "N", f.gate.help, f.gate.manual, "", false, nullptr, &f } }; });
    }

    std::vector<RenderOption> makeTable()
    {
        return withFindings ({
            { "--png", "FILE|FOLDER", "the picture (a folder: NAME.png in it, one per input)",
              "The picture, PNG (its name ending in .png), each strip with a lane of its loudness over time under it (a folder: NAME.png in it for each input).",
              "files:png+dirs", false, [] (R& r, O& o) { return r.value (o.png); } },
            { "--field", "FILE|FOLDER", "the stereo field's picture (a folder: NAME.field.png in it, one per input)",
              "The stereo field's picture of the whole file, PNG: the goniometer (mid up, side across) with every sample folded "
              "in, brighter where the file goes more often, and the correlation and balance (in LU) of the whole file (a folder: "
              "NAME.field.png in it for each input).",
              "files:png+dirs", false, [] (R& r, O& o) { return r.value (o.field); } },
            { "--spectrum", "FILE|FOLDER",
              "the whole file's spectrum's picture: average and highest on a log frequency axis (a folder: NAME.spectrum.png in "
              "it, one per input)",
              "The spectrum of the whole file as a picture, PNG (--size sets it): the average filled and the highest as a line, "
              "on a log frequency axis from 20 Hz to the Nyquist frequency and a level axis from 0 to -150 dBFS, the loudest "
              "tones' line tops named with their frequency and level; measured as *--spectrum-csv* writes it (a folder: "
              "NAME.spectrum.png in it for each input).",
              "files:png+dirs", false, [] (R& r, O& o) { return r.value (o.spectrum); } },
            { "--spectrogram", "FILE|FOLDER",
              "the whole file's spectrogram: time across, frequency up, level as colour (a folder: NAME.spectrogram.png in it, "
              "one per input)",
              "The spectrogram of the whole file, PNG (--size sets it): time across from the first sample to the last, frequency "
              "up on a log axis from 20 Hz to the Nyquist frequency, each pixel's colour the level there, dark at -120 dBFS "
              "through the accent at -40 to white at -6 dBFS (the mid of the first two channels in Hann frames of 4,096 points; a folder: "
              "NAME.spectrogram.png in it for each input).",
              "files:png+dirs", false, [] (R& r, O& o) { return r.value (o.spectrogram); } },
            { "--spectrum-csv", "FILE|FOLDER",
              "the whole file's spectrum as CSV, a row a bin: its average and highest level, and the tops of tones' lines (a "
              "folder: NAME.spectrum.csv in it, one per input)",
              "The spectrum of the whole file as CSV: the mid of the first two channels ((L + R) / 2) in frames of 8,192 points "
              "(Hann, half a frame apart), a row a bin: frequency_hz, average_dbfs (the average power over the frames), "
              "highest_dbfs, and where a tone's line has its top, line_hz and line_dbfs, corrected for where it falls between "
              "bins (a full-scale sine reads 0.00). A folder takes NAME.spectrum.csv for each input.",
              "files:csv+dirs", false, [] (R& r, O& o) { return r.value (o.spectrumCsv); } },
            { "--spectrum-bands", "1/1|1/3",
              "--spectrum-csv's rows the octave or third-octave bands of a real-time analyser instead of the bins",
              "*--spectrum-csv*'s rows the bands of a real-time analyser instead of the bins: octaves from 31.5 Hz or thirds from "
              "25 Hz on the base-ten series, up to the last band whose upper edge is under 0.45 of the rate, each an "
              "eighth-order Butterworth band pass within the class 1 limits of IEC 61260. A row a band: band (its nominal "
              "midband), midband_hz, lower_hz, upper_hz, average_dbfs (the whole file's mean square through its filter, a "
              "sine at the midband reading its peak level) and highest_dbfs (its loudest 100 ms).",
              "words:1/1 1/3", false,
              [] (R& r, O& o)
              {
                  int which = 0;
                  auto error = r.oneOf ({ "1/1", "1/3" }, [] (const juce::String& s) { return s; }, which);
                  o.spectrumBands = which == 0 ? 1 : 3;
                  return error;
              } },
            { "--out", "FILE|FOLDER",
              "the processed audio: .wav (32-bit float), .aiff (32-bit float) or .flac (24-bit); a folder: NAME.orvel.wav in it, one per "
              "input (with --normalize: every channel, in the input's sample format; a folder: NAME.normalized.EXT)",
              "The processed audio: .wav or .aiff (32-bit float), .flac (24-bit); a folder: NAME.orvel.wav in it. With "
              "*--normalize*, the normalised file: every channel, at the input's rate, in the input's sample format where the "
              "container holds it (a 16-bit WAV stays 16-bit; the name's format otherwise); a folder takes "
              "NAME.normalized.EXT, EXT the input's own for WAV, AIFF and FLAC and .wav for the rest.",
              "files:@(wav|aif|aiff|flac)+dirs", false, [] (R& r, O& o) { return r.value (o.out); } },
            { "--normalize", "TARGET",
              "each file set to a target and written to --out: streaming, podcast, ebu-r128, atsc-a85 or LUFS[:DBTP] (limit "
              "-1 dBTP unless given); one gain, and true-peak limiting only where the gain alone would go over the limit",
              "Each file set to a delivery target and written to *--out*: streaming (-14 LUFS, -1 dBTP), podcast (-16, -1), "
              "ebu-r128 (-23, -1), atsc-a85 (-24, -2) or LUFS[:DBTP] (the limit -1 dBTP unless given, 0.5 LU of tolerance). One "
              "gain takes the file's integrated loudness to the target; where that gain alone would take its true peak over "
              "the limit, a true-peak limiter catches those peaks, and nothing else changes the programme. The written file "
              "is measured again; a file that would need more than *--max-limiting*, or that misses the target, is not "
              "written (exit status 3). Not with *--clip*, *--true-peak-ceiling*, *--delta* or *--state*.",
              "words:streaming podcast ebu-r128 atsc-a85", false, readNormalize },
            { "--max-limiting", "DB",
              "with --normalize: a file that needs more true-peak limiting than this fails instead (default 6 dB)",
              "With *--normalize*: the most the true-peak limiter may take, 0 to 30 dB (default 6); a file that needs more "
              "fails (exit status 3), says how much it needed, and is not written.",
              "", false, [] (R& r, O& o) { o.maxLimitingGiven = true; return r.number (0.0, 30.0, " dB", o.maxLimitingDb); } },
            { "--normalize-album", "",
              "with --normalize: one gain for every file of the run, taking the album's loudness to the target",
              "With *--normalize*: one gain for every file of the run, the one that takes the album's integrated loudness "
              "to the target, as album gain does; each file is limited on its own where that gain takes it over the limit.",
              "", false, [] (R&, O& o) { o.normalizeAlbum = true; return juce::String(); } },
            { "--codec", "NAME[:KBPS]",
              "what would be delivered (the normalised file, else the input) encoded with mp3, opus, vorbis or aac and decoded "
              "again, its true peak, loudness and overs measured (default 64 kb/s a channel)",
              "What would be delivered (the file *--normalize* wrote, else the input as read) encoded with mp3, opus, vorbis or "
              "aac at KBPS kb/s (default 64 a channel: 128 in stereo; at most what the encoder takes: MP3 320, Opus 510, Vorbis "
              "500, AAC 512) and decoded again, in memory, and the "
              "decoded stream measured as a file is: its true peak, its integrated loudness and its overs. The encoder's "
              "priming samples are left out, as a player leaves them out. Opus runs at 48 kHz (other rates are resampled).",
              "words:mp3 opus vorbis aac mp3:128 mp3:192 mp3:256 mp3:320 opus:96 opus:128 aac:128 aac:256", false, readCodec },
            { "--max-codec-true-peak", "DBTP", "check: the decoded stream's true peak at most this (with --codec)",
              "Check: the true peak of the stream decoded from *--codec* at most this.",
              "", false, [] (R& r, O& o) { return r.number (-60.0, 20.0, " dBTP", o.maxCodecTruePeakDbtp); } },
            { "--layout", "NAME",
              "where the channels play, for the loudness's weights: 1.0, 2.0, 3.0, 4.0, 5.0, 5.1, 7.0, 7.1, 5.1.2, 5.1.4, 7.1.2 "
              "or 7.1.4 (default: the file's channel map, else the count's usual layout)",
              "Where the channels play, for the loudness's channel weights (ITU-R BS.1770-5: 1.41 for a loudspeaker under 30 "
              "degrees of elevation between 60 and 120 degrees to either side, 1 for the others, the LFE left out): 1.0, 2.0, "
              "3.0, 4.0, 5.0, 5.1, 7.0, 7.1, 5.1.2, 5.1.4, 7.1.2 or 7.1.4, its channels in WAVE's order. Without it, the "
              "file's own channel map (WAVE_FORMAT_EXTENSIBLE's mask), else the usual layout for the count.",
              "words:1.0 2.0 3.0 4.0 5.0 5.1 7.0 7.1 5.1.2 5.1.4 7.1.2 7.1.4", false,
              [] (R& r, O& o)
              {
                  juce::StringArray names;
                  for (const auto& l : ChannelLayout::named())
                      names.add (l.name);
                  int index = -1;
                  auto error = r.oneOf (names, [] (const juce::String& t) { return t.trim(); }, index);
                  o.layout = names[index];
                  return error;
              } },
            { "--json", "FILE|-", "the report as JSON, {\"files\": [...], \"album\": {...}} (- : standard output instead of the table)",
              "The report as JSON, {\"files\": [...], \"album\": {...}}; - writes it to standard output.",
              "files:json+dirs+-", false, [] (R& r, O& o) { return r.value (o.json); } },
            { "--csv", "FILE|-", "the report as CSV: a header row, a row per file and one for the album (- : standard output instead of the table)",
              "The report as CSV: a header row, one row per file and one for the album, each figure as the JSON writes it "
              "(per-channel figures: the highest of the channels); - writes it to standard output.",
              "files:csv+dirs+-", false, [] (R& r, O& o) { return r.value (o.csv); } },
            { "--write-tags", "",
              "each file's loudness written into its tags: ReplayGain 2.0 (FLAC, Ogg Vorbis, MP3), R128 gains (Opus), the broadcast "
              "extension's loudness (WAV); the audio untouched, the file replaced only once the tagged copy is whole",
              "Writes each file's loudness into its tags: ReplayGain 2.0 track and album gain (towards -18 LUFS) and peak into FLAC, "
              "Ogg Vorbis and MP3 (ID3v2 TXXX frames); R128_TRACK_GAIN and R128_ALBUM_GAIN (Q7.8, towards -23 LUFS) into Opus; the "
              "broadcast extension's loudness value, range, maximum true peak, momentary and short-term loudness into WAV. The album "
              "is the run's files. A tagged copy is made beside each file, its audio read back and compared with the original's, its "
              "owner and mode set as the original's; the copies then replace the originals all together (an interrupted run leaves "
              "every file as it was). A file that cannot be tagged is an error (exit 1) and the others go on. Not with *--clip*, "
              "*--true-peak-ceiling*, *--delta*, *--state* or *--demo*.",
              "", false, [] (R&, O& o) { o.writeTags = true; return juce::String(); } },
            { "--merge", "", "the inputs are the REPORT.json files of separate runs: their album",
              "The inputs are JSON reports of earlier runs: the album's integrated loudness, loudness range, highest true peak and "
              "clips from every file in them, as one run of all of them would give. Reports of different versions, a report missing "
              "or damaged, a file that was not analysed or that is in two reports: the merge fails with exit 2 and names the cause. "
              "Takes *--json*, *--csv*, *--loudness*, *--target*, *--summary*, *--force* and *--quiet*.",
              "", false, [] (R&, O& o) { o.merge = true; return juce::String(); } },
            { "--demo", "", "the built-in demo signal (20 s) instead of INPUT",
              "The built-in demo signal (20 s) instead of an input file.",
              "", false, [] (R&, O& o) { o.demo = true; return juce::String(); } },
            { "--demo-seconds", "S", "", "", "", true,
              [] (R& r, O& o) { return r.number (1.0, 3600.0, " s", o.demoSeconds); } },
            { "--summary", "", "one line a file (loudness, true peak, clips, verdict) and one for the batch, instead of the table",
              "One line a file and one for the batch, instead of the table.",
              "", false, [] (R&, O& o) { o.summary = true; return juce::String(); } },
            { "--clip", "MODE", "the clipper on: soft, tape, asat, limit or hard",
              "The clipper on: soft, tape, asat, limit or hard.",
              "words:soft tape asat limit hard", false, readClip },
            { "--thresh", "DB", "the clipper's threshold, -18 to 0 dB (default -3)",
              "The clipper's threshold, -18 to 0 dB (default -3).", "", false,
              [] (R& r, O& o)
              {
                  double n = 0.0;
                  auto error = r.number (-18.0, 0.0, " dB", n);
                  o.threshDb = (float) n;
                  o.threshGiven = true;
                  return error;
              } },
            { "--color", "C", "the clipper's colour, 0 to 1 (default 0)",
              "The clipper's colour, 0 to 1 (default 0).", "", false,
              [] (R& r, O& o)
              {
                  double n = 0.0;
                  auto error = r.number (0.0, 1.0, "", n);
                  o.colour = (float) n;
                  o.colourGiven = true;
                  return error;
              } },
            { "--oversample", "N",
              "the clipper at N times the file's rate: 1, 2, 4, 8 or 16 (default 1, or the state's); the output stays aligned with "
              "the input, the latency taken out",
              "The clipper at 1, 2, 4, 8 or 16 times the file's rate; the output stays aligned with the input.",
              "words:1 2 4 8 16", false, readOversample },
            { "--true-peak-ceiling", "",
              "the clipper's output held under its ceiling (threshold times make-up) in true peak, by a look-ahead limiter (or as "
              "the state says)",
              "The clipper's output held at or under its ceiling (the threshold times the make-up gain) in true peak, by a "
              "look-ahead limiter whose delay is taken out as the oversampling's is.",
              "", false, [] (R&, O& o) { o.truePeakCeiling = true; return juce::String(); } },
            { "--delta", "",
              "the output is what the clipper and the ceiling took: the input less the processed output; measured and drawn as "
              "such (or as the state says)",
              "The output is what the clipper and the ceiling took: the input less the processed output. It is measured and "
              "drawn as such.",
              "", false, [] (R&, O& o) { o.delta = true; return juce::String(); } },
            { "--state", "FILE", "settings from a saved state (the clipper stays off without --clip)",
              "Settings from a state saved by the plug-in or the standalone application.",
              "files", false, [] (R& r, O& o) { return r.value (o.stateFile); } },
            { "--window", "MS", "pages of this many milliseconds, one strip each (default: the whole file)",
              "Pages of this many milliseconds, one strip each (default: the whole file).", "", false,
              [] (R& r, O& o) { return r.number (1.0, 3600000.0, " ms", o.windowMs); } },
            { "--size", "WxH", "each strip's size (default 1200x300)", "Each strip's size (default 1200x300).", "", false, readSize },
            { "--lanes", "overlay|lr|ms",
              "the picture's lanes: both channels in one (default), left and right in a lane each, or mid and side in a lane each",
              "The picture's lanes: both channels in one (the default), left and right in a lane each, or mid ((L + R) / 2) and "
              "side ((L - R) / 2) in a lane each.",
              "words:overlay lr ms", false, readLanes },
            { "--colours", "level|spectrum",
              "the picture's colours: by level (default: blue, warm past -1.7 dBFS, red over full scale) or by the spectrum's "
              "low, middle and high bands",
              "The picture's colours: by level (the default: the channels' blues, turning warm past -1.7 dBFS and red over full "
              "scale) or by the spectrum, each column's line and fill the blend of red, green and blue by the share of its "
              "energy under 200 Hz, from 200 Hz to 2 kHz and over 2 kHz (fourth-order Butterworth filters at 200 Hz and 2 kHz), "
              "brightened until its strongest component is full.",
              "words:level spectrum", false, readColours },
            { "--input-behind", "", "the clipper's input drawn behind its output, so that what it took shows",
              "The clipper's input, as late as its output, drawn behind the output in a colour of its own, so that what the "
              "clipper took shows as the band between them. Without *--clip* the input is the output and only one is drawn.",
              "", false, [] (R&, O& o) { o.inputBehind = true; return juce::String(); } },
            { "--zoom", "N", "the picture's vertical zoom, 1 to 16 (default 1), with levels in dBFS",
              "The picture's vertical zoom, 1 to 16 (default 1); any scale but the plain one has a grid of levels labelled in dBFS.",
              "words:1 2 4 8 16", false,
              [] (R& r, O& o)
              {
                  double n = 0.0;
                  auto error = r.number (1.0, 16.0, "", n);
                  o.zoom = (float) n;
                  return error;
              } },
            { "--headroom", "", "room for +6 dB above full scale in the picture: overs drawn",
              "Room for +6 dB above full scale in the picture: overs are drawn, not cut at full scale.",
              "", false, [] (R&, O& o) { o.headroom = true; return juce::String(); } },
            { "--jobs", "N", "files analysed at once (default: one per core)", "Files analysed at once (default: one per core).", "",
              false,
              [] (R& r, O& o)
              {
                  double n = 0.0;
                  auto error = r.number (1.0, 64.0, "", n);
                  o.jobs = (int) n;
                  return error;
              } },
            { "--max-true-peak", "DBTP", "check: every file's true peak at most this", "Check: every file's true peak at most this.",
              "", false, [] (R& r, O& o) { return r.number (-60.0, 20.0, " dBTP", o.maxTruePeakDbtp); } },
            { "--loudness", "LUFS[:TOL]", "check: integrated loudness within TOL (default 1) LU, per file and album",
              "Check: integrated loudness within TOL LU (default 1), per file and for the album.", "", false, readLoudness },
            { "--click-sensitivity", "DB",
              "how much fainter a click may be than by default, -20 to +20 dB (default 0): higher finds fainter clicks, and takes "
              "more of the music's own sounds for clicks",
              "How much fainter than by default a click may be and still be found, -20 to +20 dB (default 0). Higher finds fainter "
              "clicks and takes more of the music's own sounds for clicks; lower finds only stronger ones.",
              "", false, [] (R& r, O& o) { return r.number (-20.0, 20.0, " dB", o.clickSensitivityDb); } },
            { "--max-imbalance", "LU",
              "check: no left-right pair's loudness more than LU apart over the programme",
              "Check: no left-right pair (L and R, Ls and Rs, ...) more than LU apart in loudness over the programme.",
              "", false, [] (R& r, O& o) { return r.number (0.0, 60.0, " LU", o.maxImbalanceLu); } },
            { "--max-silence", "S",
              "check: no silence (every channel under -60 dBFS) of S seconds or more at the head, inside or at the tail; silence "
              "is listed from S (default 2) seconds",
              "Check: no silence (every channel under -60 dBFS) of S seconds or more at the head, inside or at the tail; silence "
              "is listed from S seconds (2 without this check).",
              "", false, [] (R& r, O& o) { return r.number (0.1, 3600.0, " s", o.maxSilenceSeconds); } },
            { "--silence-level", "DBFS", "what is silence: every channel under this, -140 to -20 (default -60)",
              "What is silence: every channel under this level, -140 to -20 dBFS (default -60); also the level under which a "
              "channel counts as silent throughout.",
              "", false, [] (R& r, O& o) { return r.number (-140.0, -20.0, " dBFS", o.silenceLevelDbfs); } },
            { "--max-dc", "DBFS", "check: every channel's DC offset at most this",
              "Check: every channel's DC offset (its mean) at most this.", "", false,
              [] (R& r, O& o) { return r.number (-140.0, 0.0, " dBFS", o.maxDcDbfs); } },
            { "--min-correlation", "C", "check: the first two channels' correlation over 400 ms windows never under C",
              "Check: the correlation of the first two channels over 400 ms windows never under C (-1 to 1).", "", false,
              [] (R& r, O& o) { return r.number (-1.0, 1.0, "", o.minCorrelation); } },
            { "--max-mono-loss", "LU", "check: folded to mono, the first two channels lose at most this loudness",
              "Check: folded to mono ((L + R) / 2 on both channels), a stereo file loses at most this integrated loudness.", "",
              false, [] (R& r, O& o) { return r.number (0.0, 60.0, " LU", o.maxMonoLossLu); } },
            { "--max-short-term", "LUFS", "check: the loudest short-term (3 s) loudness at most this",
              "Check: the loudest short-term loudness (3 s, read every 100 ms) at most this, as short-form deliveries ask "
              "(EBU R 128 s1: -18 LUFS). A file shorter than 3 s has none and fails.", "", false,
              [] (R& r, O& o) { return r.number (-70.0, 10.0, " LUFS", o.maxShortTermLufs); } },
            { "--loudness-range", "MIN:MAX", "check: the loudness range (LRA) from MIN to MAX LU",
              "Check: the loudness range (EBU Tech 3342) from MIN to MAX LU, both included (a film mix is commonly asked for "
              "4:18). A file with no range (silence, under 3 s) fails.", "", false,
              [] (R& r, O& o)
              {
                  juce::String text;
                  if (auto error = r.value (text); error.isNotEmpty())
                      return error;
                  double lo = 0.0, hi = 0.0;
                  const auto from = text.upToFirstOccurrenceOf (":", false, false), to = text.fromFirstOccurrenceOf (":", false, false);
                  if (! text.containsChar (':') || ! parseNumber (from, lo) || ! parseNumber (to, hi) || lo < 0.0 || hi > 100.0 || lo > hi)
                      return "option --loudness-range takes MIN:MAX in LU, from 0 to 100 with MIN at most MAX (4:18), not '" + text + "'";
                  o.minLoudnessRangeLu = lo;
                  o.maxLoudnessRangeLu = hi;
                  return juce::String();
              } },
            { "--sample-rate", "HZ", "check: the file's sample rate is HZ",
              "Check: the file's sample rate is HZ (48000 for film, television and broadcast deliveries).", "", false,
              [] (R& r, O& o) { return r.number (1000.0, 768000.0, " Hz", o.sampleRate); } },
            { "--sample-format", "FORMAT",
              "check: the file's samples are stored as FORMAT: pcm_16, pcm_24, pcm_32, float, flac_16, flac_24, ...",
              "Check: the file's samples are stored as FORMAT, as the report's *sample_format* names it: pcm_8, pcm_16, pcm_24, "
              "pcm_32 (integers in WAV or AIFF), flac_16, flac_24 (FLAC), float, double, or compressed (a lossy codec).",
              "words:pcm_16 pcm_24 pcm_32 float flac_16 flac_24", false,
              [] (R& r, O& o)
              {
                  const juce::StringArray known { "pcm_8", "pcm_16", "pcm_24", "pcm_32", "flac_8", "flac_16", "flac_24", "float",
                                                  "double", "compressed" };
                  int which = -1;
                  auto error = r.oneOf (known, lowerCase, which);
                  if (error.isEmpty())
                      o.sampleFormat = known[which];
                  return error;
              } },
            { "--channels", "N[,N...]", "check: the file has one of these channel counts (2 for a podcast: no single channel)",
              "Check: the file has one of these numbers of channels, a comma between them: 2 for a podcast (a mono programme "
              "goes as two identical channels), 6,2 for a 5.1 and a stereo delivery.", "", false,
              [] (R& r, O& o)
              {
                  juce::String text;
                  if (auto error = r.value (text); error.isNotEmpty())
                      return error;
                  o.channelCounts.clear();
                  for (const auto& part : juce::StringArray::fromTokens (text, ",", ""))
                  {
                      const int n = part.trim().getIntValue();
                      if (! part.trim().containsOnly ("0123456789") || n < 1 || n > 64)
                          return "option --channels takes channel counts from 1 to 64, a comma between them (6,2), not '" + text + "'";
                      o.channelCounts.push_back (n);
                  }
                  return o.channelCounts.empty() ? juce::String ("option --channels takes at least one channel count") : juce::String();
              } },
            { "--max-head-silence", "S", "check: at most S seconds of silence before the first sound",
              "Check: at most S seconds of silence (every channel under the silence level, *--silence-level*, -60 dBFS by "
              "default) before the first sound.", "", false,
              [] (R& r, O& o) { return r.number (0.0, 86400.0, " s", o.maxHeadSilenceSeconds); } },
            { "--max-tail-silence", "S", "check: at most S seconds of silence after the last sound",
              "Check: at most S seconds of silence (as for *--max-head-silence*) after the last sound.", "", false,
              [] (R& r, O& o) { return r.number (0.0, 86400.0, " s", o.maxTailSilenceSeconds); } },
            { "--profile", "NAME",
              "every measurable requirement of a delivery standard as checks (--profiles lists them); a check given as "
              "well wins",
              "Every requirement of a delivery standard that the file can show, as checks: loudness and its tolerance, "
              "true peak, the loudest short-term loudness, the loudness range, the sample rate and format, the channels "
              "(*--profiles* lists each profile with its source). A check given as well wins. What the profile asks that the "
              "file alone cannot show (the dialogue's loudness without its stem) is reported as not checked, with what would "
              "check it, and the verdict is then \"not checked\" unless a check failed.",
              "words:ebu-r128 ebu-r128-s1 atsc-a85 film-tv-streaming music-streaming podcast broadcast-radio", false,
              [] (R& r, O& o)
              {
                  juce::StringArray keys;
                  for (const auto& p : deliveryProfiles())
                      keys.add (p.key);
                  return r.oneOf (keys, lowerCase, o.profile);
              } },
            { "--profiles", "", "list the delivery profiles, their sources and what each checks, and exit",
              "List the delivery profiles of *--profile*, each with its source and what it checks, and exit.", "", false,
              [] (R&, O&) { return juce::String(); } },
            { "--target", "NAME",
              "checks for a delivery target: streaming (-14 LUFS, 1 LU, -1 dBTP), podcast (-16, 1, -1), ebu-r128 (-23, 0.5, -1) or "
              "atsc-a85 (-24, 2, -2); --loudness and --max-true-peak given as well win",
              "Checks for a delivery target: streaming (-14 LUFS within 1 LU, true peak at most -1 dBTP), podcast (-16, 1, -1), "
              "ebu-r128 (-23, 0.5, -1) or atsc-a85 (-24, 2, -2). A *--loudness* or *--max-true-peak* given as well wins, and a "
              "line on stderr says so.",
              "words:streaming podcast ebu-r128 atsc-a85", false, readTarget },
            { "--loudness-log", "FILE|FOLDER|-",
              "every 100 ms step as CSV: time, momentary, short-term and integrated loudness so far, the step's true peak (a "
              "folder: NAME.loudness.csv in it, one per input; - : standard output instead of the table)",
              "Every 100 ms step as CSV: time_s (the step's end), momentary_lufs, short_term_lufs, integrated_lufs (so far) and "
              "true_peak_dbtp (the step's own); empty fields where there is no reading yet. A folder takes NAME.loudness.csv for "
              "each input; - writes it to standard output instead of the table (one input only).",
              "files:csv+dirs+-", false, [] (R& r, O& o) { return r.value (o.loudnessLog); } },
            { "--force", "", "replace existing outputs", "Replace existing outputs.", "", false,
              [] (R&, O& o) { o.force = true; return juce::String(); } },
            { "--quiet", "", "no progress bar", "No progress bar.", "", false,
              [] (R&, O& o) { o.quiet = true; return juce::String(); } },
            { "--timing", "", "where the time went, on stderr", "Where the time went, on standard error.", "", false,
              [] (R&, O& o) { o.timing = true; return juce::String(); } },
            { "--version", "", "the version, and nothing else", "Print the version and exit.", "", false,
              [] (R&, O&) { return juce::String(); } },
            { "--help", "", "this text", "Print the options and exit.", "", false, [] (R&, O&) { return juce::String(); } },
        });
    }

    // Words of a text in lines of at most `width` characters.
    juce::StringArray wrapped (const juce::String& text, int width)
    {
        juce::StringArray words, lines;
        words.addTokens (text, " ", {});
        juce::String line;
        for (const auto& w : words)
        {
            if (line.isNotEmpty() && line.length() + 1 + w.length() > width)
            {
                lines.add (line);
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << w;
        }
        if (line.isNotEmpty())
            lines.add (line);
        return lines;
    }

    // Plain text as roff: a dash that starts a word (a negative number) or is part of an
    // option's name as a minus sign, one inside a word ("32-bit") as a hyphen; *--name* in bold.
    juce::String roff (const juce::String& text, bool name = false)
    {
        juce::String out;
        bool bold = name;
        juce::juce_wchar previous = ' ';
        for (auto c : text)
        {
            const bool inWord = juce::CharacterFunctions::isLetterOrDigit (previous);
            previous = c;
            if (c == '*')
            {
                out << (bold ? "\\fR" : "\\fB");
                bold = ! bold;
            }
            else if (c == '-' && (bold || ! inWord))
                out << "\\-";
            else if (c == '\\')
                out << "\\e";
            else
                out << juce::String::charToString (c);
        }
        return out;
    }
}

const std::vector<RenderOption>& renderOptionTable()
{
    static const auto table = makeTable();
    return table;
}

juce::String renderUsage()
{
    constexpr int column = 25, width = 101;
    juce::String text = "usage: orvel-render INPUT... [options]\n"
                        "       orvel-render --demo [options]      the built-in demo signal (20 s) instead of INPUT\n"
                        "       orvel-render --merge REPORT.json... [--json FILE|-] [--csv FILE|-] [--loudness LUFS[:TOL]]\n"
                        "                                          the album of reports made in separate runs\n"
                        "       orvel-render --version\n"
                        "\n";

    for (const auto& option : renderOptionTable())
    {
        if (option.hidden)
            continue;
        auto lead = "  " + juce::String (option.name) + (*option.value != 0 ? " " + juce::String (option.value) : juce::String());
        lead = lead.length() + 2 <= column ? lead.paddedRight (' ', column) : lead + "  ";
        const auto lines = wrapped (option.help, width - column);
        for (int i = 0; i < lines.size(); ++i)
            text << (i == 0 ? lead : juce::String::repeatedString (" ", column)) << lines[i] << "\n";
    }

    return text
           + "\nexit status: 0 all well; 2 bad usage, nothing done (an unknown option, a value out of range, an\n"
             "existing output without --force, a bad state file); 1 an output could not be written; 4 an input\n"
             "could not be read; 3 a check failed. Several at once: 2, then 1, then 4, then 3.";
}

juce::String renderManualOptions()
{
    juce::String text;
    for (const auto& option : renderOptionTable())
    {
        if (option.hidden)
            continue;
        text << ".TP\n";
        if (*option.value != 0)
            text << ".BI " << roff (option.name, true) << " \" " << option.value << "\"\n";
        else
            text << ".B " << roff (option.name, true) << "\n";
        for (const auto& line : wrapped (option.manual, 100))
            text << roff (line) << "\n";
    }
    return text;
}

juce::String renderCompletionCases()
{
    juce::String text;
    juce::StringArray plainValues;
    for (const auto& option : renderOptionTable())
    {
        if (option.hidden || *option.value == 0)
            continue;
        const juce::String completes (option.completes);
        if (completes.isEmpty())
        {
            plainValues.add (option.name);
            continue;
        }

        juce::String reply;
        if (completes.startsWith ("words:"))
            reply = "$(compgen -W \"" + completes.fromFirstOccurrenceOf (":", false, false) + "\" -- \"$cur\")";
        else if (completes == "files")
            reply = "$(compgen -f -- \"$cur\")";
        else
        {
            juce::StringArray parts;
            parts.addTokens (completes.fromFirstOccurrenceOf (":", false, false), "+", {});
            reply = "$(compgen -f -X '!*." + parts[0] + "' -- \"$cur\")";
            if (parts.contains ("dirs"))
                reply << " $(compgen -d -- \"$cur\")";
            if (parts.contains ("-"))
                reply << " $(compgen -W \"-\" -- \"$cur\")";
        }
        text << "        " << option.name << ") COMPREPLY=(" << reply << "); return ;;\n";
    }
    if (! plainValues.isEmpty())
        text << "        " << plainValues.joinIntoString ("|") << ") return ;;\n";
    return text;
}

juce::String renderCompletionWords()
{
    juce::StringArray names;
    for (const auto& option : renderOptionTable())
        if (! option.hidden)
            names.add (option.name);
    return names.joinIntoString (" ");
}

namespace
{
    // What options given together mean: a target's checks filled in, settings that change
    // nothing said, combinations that cannot work refused.
    // Settings of a clipper that stays off change nothing: said, so that nobody trusts them.
    void warnWithoutClipper (RenderOptions& o)
    {
        if (o.clipMode >= 0)
            return;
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
    // A profile's checks, each where not given outright.
    void applyProfile (RenderOptions& o)
    {
        if (o.profile < 0)
            return;
        const auto& p = deliveryProfiles()[(size_t) o.profile];
        if (p.lufs && ! o.loudnessLufs)
        {
            o.loudnessLufs = p.lufs;
            o.loudnessTolerance = p.toleranceLu;
        }
        if (! o.maxTruePeakDbtp)
            o.maxTruePeakDbtp = p.maxTruePeakDbtp;
        if (p.maxShortTermLufs && ! o.maxShortTermLufs)
            o.maxShortTermLufs = p.maxShortTermLufs;
        if (p.minLoudnessRangeLu && ! o.minLoudnessRangeLu)
        {
            o.minLoudnessRangeLu = p.minLoudnessRangeLu;
            o.maxLoudnessRangeLu = p.maxLoudnessRangeLu;
        }
        if (p.sampleRate && ! o.sampleRate)
            o.sampleRate = p.sampleRate;
        if (p.sampleFormat.isNotEmpty() && o.sampleFormat.isEmpty())
            o.sampleFormat = p.sampleFormat;
        if (! p.channelCounts.empty() && o.channelCounts.empty())
            o.channelCounts = p.channelCounts;
        if (p.maxHeadSilenceSeconds && ! o.maxHeadSilenceSeconds)
            o.maxHeadSilenceSeconds = p.maxHeadSilenceSeconds;
        if (p.maxTailSilenceSeconds && ! o.maxTailSilenceSeconds)
            o.maxTailSilenceSeconds = p.maxTailSilenceSeconds;
        o.checkDownmix = p.downmix;
        o.notChecked.clear();
        for (const auto& u : p.notChecked)
            o.notChecked.push_back ({ u.requirement, u.needs, u.fromChannels });
    }

    void applyTarget (RenderOptions& o)
    {
        if (o.target < 0)
            return;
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

    void warnWithoutPicture (RenderOptions& o)
    {
        if (o.spectrumBands != 0 && o.spectrumCsv.isEmpty())
            o.warnings.add ("--spectrum-bands has no effect without --spectrum-csv");
        if (o.png.isEmpty())
        {
            for (auto [given, flag] : { std::pair { o.lanes != 0, "--lanes" }, std::pair { o.inputBehind, "--input-behind" }, std::pair { o.colours != 0, "--colours" },
                                        std::pair { o.zoom > 1.0f, "--zoom" }, std::pair { o.headroom, "--headroom" } })
                if (given)
                    o.warnings.add (juce::String (flag) + " has no effect without --png (there is no picture)");
        }
        else if (o.inputBehind && o.clipMode < 0)
        {
            o.warnings.add ("--input-behind without --clip draws the output alone (the clipper stays off: the input is the output)");
        }
    }

    // What becomes of the files (normalised, through a codec, tagged) against what else was asked.
    juce::String checkDeliveries (RenderOptions& o)
    {
        if (o.normalize.has_value())
        {
            if (o.clipMode >= 0 || o.truePeakCeiling || o.delta || o.stateFile.isNotEmpty())
                return "--normalize sets the file's own loudness: it cannot be used with --clip, --true-peak-ceiling, --delta or --state";
            if (o.merge || o.writeTags)
                return "--normalize makes new files: it cannot be used with --merge or --write-tags";
            if (o.out.isEmpty())
                return "--normalize writes the normalised file: give --out FILE (or a folder, for several inputs)";
        }
        else
        {
            if (o.maxLimitingGiven)
                o.warnings.add ("--max-limiting has no effect without --normalize");
            if (o.normalizeAlbum)
                o.warnings.add ("--normalize-album has no effect without --normalize");
        }

        if (o.maxCodecTruePeakDbtp.has_value() && ! o.codec.has_value())
            return "--max-codec-true-peak checks the decoded stream: give --codec NAME[:KBPS] as well";
        if (o.codec.has_value() && o.merge)
            return "--codec measures audio: it cannot be used with --merge";

        if (o.writeTags && (o.demo || o.clipMode >= 0 || o.truePeakCeiling || o.delta || o.stateFile.isNotEmpty()))
            return "--write-tags writes each file's own loudness: it cannot be used with --demo, --clip, --true-peak-ceiling, "
                   "--delta or --state (they measure the processed audio, not the file)";
        return {};
    }

    // A merge reads reports: nothing is measured, drawn or written but the album's report.
    juce::String checkMerge (const RenderOptions& o)
    {
        const bool anyFound = std::any_of (o.mostFound.begin(), o.mostFound.end(), [] (const auto& limit) { return limit.has_value(); });
        const bool measuring = o.demo || o.png.isNotEmpty() || o.field.isNotEmpty() || o.spectrum.isNotEmpty() || o.spectrogram.isNotEmpty() || o.spectrumCsv.isNotEmpty() || o.out.isNotEmpty() || o.loudnessLog.isNotEmpty() || o.clipMode >= 0
                               || o.threshGiven || o.colourGiven || o.oversampleIndex >= 0 || o.truePeakCeiling || o.delta
                               || o.stateFile.isNotEmpty() || o.writeTags || anyFound || o.maxSilenceSeconds || o.maxDcDbfs
                               || o.minCorrelation || o.maxMonoLossLu || o.silenceLevelDbfs || (o.maxTruePeakDbtp && o.target < 0)
                               || o.maxShortTermLufs || o.minLoudnessRangeLu || o.sampleRate || o.sampleFormat.isNotEmpty()
                               || ! o.channelCounts.empty() || o.maxHeadSilenceSeconds || o.maxTailSilenceSeconds || o.profile >= 0
                               || o.maxImbalanceLu || o.normalize || o.codec || o.layout.isNotEmpty();
        if (measuring)
            return "--merge reads reports and takes only --json, --csv, --loudness, --target, --summary, --force and --quiet "
                   "(the files' own options and checks belong to the runs that measure them)";
        if (o.inputs.isEmpty())
            return "--merge needs the REPORT.json files of the runs";
        return {};
    }

    juce::String checkTogether (RenderOptions& o)
    {
        warnWithoutClipper (o);
        applyTarget (o);
        applyProfile (o);
        warnWithoutPicture (o);

        int toStandardOutput = 0;
        for (const auto* path : { &o.json, &o.csv, &o.loudnessLog })
            toStandardOutput += *path == "-" ? 1 : 0;
        if (toStandardOutput > 1)
            return "only one of --json -, --csv - and --loudness-log - can take standard output";

        if (auto problem = checkDeliveries (o); problem.isNotEmpty())
            return problem;
        if (o.merge)
            return checkMerge (o);
        if (o.demo && ! o.inputs.isEmpty())
            return "--demo takes no INPUT";
        if (! o.demo && o.inputs.isEmpty())
            return "no INPUT given";
        return {};
    }
}

juce::String parseRenderOptions (const juce::StringArray& args, RenderOptions& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto& table = renderOptionTable();
        const auto option = std::find_if (table.begin(), table.end(), [&a] (const RenderOption& r) { return a == r.name; });

        juce::String error;
        if (option != table.end())
        {
            OptionReader reader (args, i);
            error = option->finding != nullptr ? readCount (reader, o.mostFound[Findings::indexOf (*option->finding)], option->finding->gate.counted)
                                               : option->read (reader, o);
        }
        else if (a.startsWith ("-") && a != "-")
            error = "unknown option " + a;
        else
            o.inputs.add (a);

        if (error.isNotEmpty())
            return error;
    }

    return checkTogether (o);
}
