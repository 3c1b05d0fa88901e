/*
 * Turns the analysis of one file into text: a JSON object, an aligned table, and a CSV log of its
 * 100 ms loudness steps. One list of fields drives the JSON and the table, each field pairing a
 * function for its JSON value with a function for its table rows; the JSON follows the list's
 * order and the table a rank. Findings add their own fields to that list when it is first built,
 * and it is then shared unchanged by later reports. The functions measure nothing themselves: they
 * round and word what the Analysis holds, and a figure that could not be measured travels as an
 * empty optional until it becomes null, a missing key or words.
 */
#include "render/Report.h"

#include "measure/LoudnessTargets.h"

#include "measure/ClipRunDetector.h"
#include "processor/Clipper.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>

// An empty figure gives a void var, which JUCE writes as null, so a reader can tell "not measured"
// from 0. With 2 decimals, -14.236 becomes -1423.6, rounds to -1424 and is returned as -14.24. An
// infinite value stays infinite here, so a caller that may have one must deal with it first.
juce::var reportNumber (const std::optional<double>& v, int decimals)
{
    if (! v.has_value())
        return {};
    const double scale = std::pow (10.0, decimals);
    return std::round (*v * scale) / scale;
}

// Accepts a whole number from 0 to 2^50 that is held as an integer. The type is tested before the
// cast because a var would also convert a string, a bool or a fraction to an integer. The upper
// bound leaves room to add up thousands of counts in 64 bits, and each one still fits a double
// exactly.
bool isReportCount (const juce::var& v)
{
    return (v.isInt() || v.isInt64()) && (juce::int64) v >= 0 && (juce::int64) v <= (juce::int64 (1) << 50);
}

namespace
{
    // Where a gap of silence lies, as the table and the JSON name it.
    const char* placeOf (ProgrammeChecks::Gap::Where where)
    {
        // The enumerator is used directly as the index, so these names must stay in the order of
        // Gap::Where, and a new enumerator needs its name here too.
        const char* names[] { "head", "inside", "tail", "throughout" };
        return names[(int) where];
    }

    // A level without a value is shown as minus infinity: an empty optional with "dBFS" reads
    // "-inf dBFS", while -0.3 reads "-0.30 dBFS".
    juce::String text (const std::optional<double>& v, const char* unit)
    {
        return v.has_value() ? juce::String (*v, 2) + " " + unit : juce::String ("-inf ") + unit;
    }

    // Channels are counted from 0, in the table as in the JSON (where they index the lists).
    juce::String channelName (int c, int channels)
    {
        // The names go by the channel count alone, not by the layout: channel 1 is "right" in a
        // stereo file and "channel 1" in one of six channels.
        if (channels == 1)
            return "mono";
        if (channels == 2)
            return c == 0 ? "left" : "right";
        return "channel " + juce::String (c);
    }

    // Empty for mono and stereo, and the callers take that emptiness as the sign to leave the note
    // out of both the table and the JSON.
    juce::String processedNote (const Analysis& a)
    {
        if (a.fileChannels <= 2)
            return {};
        return "all " + juce::String (a.fileChannels) + " measured; the clipper, processed audio and picture on channels 0 and 1";
    }
}

juce::String tableRow (const juce::String& label, const juce::String& value)
{
    // Values start at column 32 as long as the label leaves two spaces before it. A label of 31
    // characters is padded to 33 instead, so a long one pushes its value along and never runs into
    // it.
    constexpr int column = 32;
    return label.paddedRight (' ', juce::jmax (column, label.length() + 2)) + value + "\n";
}

// Tells apart the two reasons a loudness can be missing. With a 3 s window, a file of 2 s gives
// "not measurable: shorter than 3 s", and a file of 10 s without a value gives "none: silence".
juce::String loudnessText (const std::optional<double>& lufs, double durationSeconds, double windowSeconds)
{
    if (lufs.has_value())
        return juce::String (*lufs, 1) + " LUFS";
    // The duration is looked at after the value, so a figure that exists is shown whatever the
    // length. A window under a second keeps one decimal, as whole seconds would misstate it.
    if (durationSeconds < windowSeconds)
        return "not measurable: shorter than " + juce::String (windowSeconds, windowSeconds < 1.0 ? 1 : 0) + " s";
    return "none: silence";
}

namespace
{
    namespace K = ReportKey;
    using Value = std::optional<juce::var>; // empty: the key is not written

    // One value a channel, as a JSON list.
    template <typename Element>
    juce::var perChannel (const Analysis& a, Element&& element)
    {
        // A value's position in the list is its channel's number, so an element without a figure
        // must return a void var and not be skipped. The function is called for each channel of
        // the file, and whatever it indexes needs that many entries or a check of its own.
        juce::Array<juce::var> values;
        for (int c = 0; c < a.fileChannels; ++c)
            values.add (element ((size_t) c));
        return juce::var (values);
    }

    // The result is still in seconds, rounded to a whole microsecond: 1.23456789 becomes 1.234568.
    // That matches the six decimals jsonText writes.
    double microseconds (double seconds) { return std::round (seconds * 1.0e6) / 1.0e6; }

    // What a field's JSON and rows are made from (a finding's field: that finding).
    struct Source
    {
        // The name and the analysis are held by reference and a Source is built afresh for each
        // call, so a field's functions must not keep it or hand it on beyond their return.
        const juce::String& fileName;
        const Analysis& a;
        const Finding* finding = nullptr;
        juce::String name (int channel) const { return channelName (channel, a.fileChannels); }
    };

    // Rows of the text table, in its columns.
    struct Rows
    {
        juce::String text;
        void add (const juce::String& label, const juce::String& value) { text << tableRow (label, value); }
    };

    /** One figure of a file's report: its JSON under its key (in the list's order), and its
        rows in the text table (in the order of tableRank). A figure is added here, once. */
    struct Field
    {
        // The two functions are plain pointers, so a lambda in the list cannot capture anything:
        // all it needs, the finding included, has to come through its Source.
        const char* key;         // null: rows alone
        Value (*json) (const Source&);
        int tableRank;           // -1: no rows
        void (*rows) (const Source&, Rows&);
        const Finding* finding = nullptr;
    };

    // A missing figure becomes a Value that holds a void var, so its key is written with null.
    // Returning std::nullopt instead would drop the key, and the two must not be mixed up when a
    // field is changed.
    Value number (const std::optional<double>& v) { return reportNumber (v); }

    // Gives null when no target was chosen (a negative index), so the key is present in each
    // report and readers need not test for it.
    juce::var targetObject (const Analysis& a)
    {
        if (a.target < 0)
            return {};
        const auto& t = loudnessTargets[(size_t) a.target];
        // The var made at the end takes a counted reference to the object, so nothing here deletes
        // it. The other builders below hand over their objects in the same way.
        auto* object = new juce::DynamicObject();
        object->setProperty (K::name, t.key);
        object->setProperty (K::lufs, t.lufs);
        object->setProperty (K::toleranceLu, t.toleranceLu);
        object->setProperty (K::maxTruePeakDbtp, t.maxTruePeakDbtp);
        return juce::var (object);
    }

    // A finding's first events, each its time, its channel and its own figures.
    juce::var eventList (const Finding& f, const FaultEvents& found, double rate)
    {
        // Times are the event's start sample over the rate given: sample 96000 at 48000 Hz is 2 s.
        // The rate must be that of the audio the event was found in.
        juce::Array<juce::var> events;
        for (const auto& e : found.first())
        {
            auto* object = new juce::DynamicObject();
            object->setProperty (K::timeS, microseconds ((double) e.start / rate));
            object->setProperty (K::channel, e.channel);
            // The finding adds its own figures to the same object. Setting a property again
            // replaces it, so these must not reuse the keys for the time and the channel.
            f.eventJson (e, rate, *object);
            events.add (juce::var (object));
        }
        return events;
    }

    // {count, events: [...]}
    juce::var countedEvents (const Finding& f, const FaultEvents& found, double rate)
    {
        // The count is the total found and can be larger than the length of the list, which holds
        // just the first events.
        auto* object = new juce::DynamicObject();
        object->setProperty (K::count, (juce::int64) found.count());
        object->setProperty (K::events, eventList (f, found, rate));
        return juce::var (object);
    }

    // "1.2000 s left (4.2 ms of silence)"
    juce::String eventLine (const Finding& f, const FaultEvent& e, double rate, int channels)
    {
        return juce::String ((double) e.start / rate, 4) + " s " + channelName (e.channel, channels) + " (" + f.eventText (e, rate) + ")";
    }

    // The first `listed` events, ", " between them, and ", ..." where there are more.
    juce::String firstEvents (const Finding& f, const FaultEvents& found, const Source& s, int listed)
    {
        // Takes events until `listed` is reached, and the ending depends on the total: with 4 to
        // list and 7 found, four are named and ", ..." follows; with exactly 4 there is no ending.
        juce::StringArray first;
        for (const auto& e : found.first())
            if (first.size() < listed)
                first.add (eventLine (f, e, s.a.sampleRate, s.a.fileChannels));
        return first.joinIntoString (", ") + (found.count() > listed ? ", ..." : "");
    }

    // There are two shapes. A finding with a count key has its count written by a separate field
    // (see withFindings), so just the list goes here; one without it gets an object holding both
    // the count and the events.
    Value findingJson (const Source& s)
    {
        const auto& f = *s.finding;
        const auto& found = s.a.eventsOf (f);
        return f.countKey != nullptr ? eventList (f, found, s.a.sampleRate) : countedEvents (f, found, s.a.sampleRate);
    }

    void findingRows (const Source& s, Rows& r)
    {
        const auto& f = *s.finding;
        const auto& found = s.a.eventsOf (f);
        // Without a list title the finding takes a single row, the count and the events together,
        // or "none". The return ends the function here, so the two-row form below is not added as
        // well.
        if (f.listTitle == nullptr)
            return r.add (f.title, found.count() == 0 ? juce::String ("none")
                                                      : juce::String (found.count()) + ": " + firstEvents (f, found, s, f.tableListed));
        // The count has its row even at zero, worded by the finding itself; the row of events is
        // added when there is something to list.
        r.add (f.title, f.countText (found.count()));
        if (found.count() > 0)
            r.add (f.listTitle, firstEvents (f, found, s, f.tableListed));
    }

    juce::var balanceList (const Analysis& a)
    {
        juce::Array<juce::var> pairs;
        for (const auto& p : a.balance)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty (K::channels, juce::var (juce::Array<juce::var> { p.first, p.second }));
            o->setProperty (K::programmeLu, reportNumber (p.programmeLu));
            o->setProperty (K::worstLu, reportNumber (p.worstLu));
            // The time of the worst stretch means nothing when there is no worst value, so it is
            // null then and not a misleading 0.
            o->setProperty (K::worstAtS, p.worstLu.has_value() ? juce::var (microseconds (p.worstAtSeconds)) : juce::var());
            pairs.add (juce::var (o));
        }
        return pairs;
    }

    void balanceRows (const Source& s, Rows& r)
    {
        // One row for each pair of channels. Having a programme figure decides which text is
        // shown, and the worst figure is then read without a test of its own, so the two have to
        // be set together.
        for (const auto& p : s.a.balance)
            r.add ("Balance, " + s.name (p.first) + " against " + s.name (p.second),
                   p.programmeLu ? juce::String (*p.programmeLu, 2) + " LU, the worst 3 s " + juce::String (*p.worstLu, 2) + " LU at "
                                       + juce::String (p.worstAtSeconds, 1) + " s"
                                 : juce::String ("none (a channel without loudness)"));
    }

    // The count comes from gapCount and not from the length of the list, because the two are kept
    // separately in the programme checks.
    juce::var silenceObject (const Analysis& a)
    {
        const auto& p = a.programme;
        auto* silence = new juce::DynamicObject();
        juce::Array<juce::var> gaps;
        for (const auto& g : p.gaps)
        {
            auto* gap = new juce::DynamicObject();
            gap->setProperty (K::where, placeOf (g.where));
            gap->setProperty (K::startS, microseconds (g.startSeconds));
            gap->setProperty (K::lengthS, microseconds (g.lengthSeconds));
            gaps.add (juce::var (gap));
        }
        silence->setProperty (K::count, (juce::int64) p.gapCount);
        silence->setProperty (K::gaps, gaps);
        return juce::var (silence);
    }

    juce::var correlationObject (const Analysis& a)
    {
        const auto& p = a.programme;
        // The mean stands for both figures: without it the whole object is null, and the table
        // leaves its row out.
        if (! p.meanCorrelation.has_value())
            return {};
        auto* object = new juce::DynamicObject();
        // Three decimals instead of the usual rounding, as a correlation lies between -1 and 1 and
        // small differences near the ends matter.
        object->setProperty (K::mean, reportNumber (p.meanCorrelation, 3));
        object->setProperty (K::lowest, reportNumber (p.lowestCorrelation, 3));
        return juce::var (object);
    }

    juce::var clipperObject (const Analysis& a)
    {
        // A clipper that is off gives null, not an object with unused settings, so a reader can
        // test the one key. The table says "off" in the same case.
        if (! a.clipperOn)
            return {};
        auto* clipper = new juce::DynamicObject();
        // The mode is held within the table of keys before it is used as an index, so a mode out
        // of range gets the nearest key instead of reading past the end.
        clipper->setProperty (K::mode, clipModeKeys[juce::jlimit (0, numClipModes - 1, a.clipMode)]);
        clipper->setProperty (K::threshDb, std::round (a.threshDb * 10.0) / 10.0);
        clipper->setProperty (K::color, std::round (a.colour * 100.0) / 100.0);
        clipper->setProperty (K::oversample, a.oversampleFactor);
        clipper->setProperty (K::latencySamples, a.latencySamples); // taken out: the output is aligned
        clipper->setProperty (K::truePeakCeiling, a.truePeakCeiling);
        clipper->setProperty (K::delta, a.delta);
        clipper->setProperty (K::ceilingDbfs, std::round (a.ceilingDbfs * 100.0) / 100.0);
        clipper->setProperty (K::maxReductionDb, reportNumber (a.maxReductionDb));
        clipper->setProperty (K::meanReductionDb, reportNumber (a.meanReductionDb));
        clipper->setProperty (K::inputPeakDbfs, reportNumber (a.inputPeakDbfs));
        clipper->setProperty (K::outputPeakDbfs, reportNumber (a.outputPeakDbfs));
        return juce::var (clipper);
    }

    // {on_sample: {count, events}, inter_sample: {count, events}}, each event timed from the start.
    juce::var oversObject (const OversFound& o)
    {
        // Both kinds are written even when nothing was found, with a count of 0 and an empty list.
        // The times use the rate kept with the overs, since a decoded stream can have another rate
        // than the file.
        auto* object = new juce::DynamicObject();
        for (const auto& f : Findings::overs())
            object->setProperty (f.key, countedEvents (f, o.of (f.kind), o.sampleRate));
        return juce::var (object);
    }

    // "2 on-sample (...), 5 inter-sample (...); 1.2345 s left (+0.31 dBFS), ..."
    juce::String oversText (const OversFound& o, int channels)
    {
        // The four events shown are shared between the kinds, in the order of Findings::overs().
        // With 3 of the first kind and 5 of the second, three and then one are listed, and the
        // total of 8 being above 4 adds ", ...".
        juce::StringArray counts, first;
        long long total = 0;
        for (const auto& f : Findings::overs())
        {
            const auto& found = o.of (f.kind);
            counts.add (juce::String (found.count()) + " " + f.title);
            total += found.count();
            for (const auto& e : found.first())
                if (first.size() < 4)
                    first.add (eventLine (f, e, o.sampleRate, channels));
        }
        const auto text = counts.joinIntoString (", ");
        // Without events the counts stand alone, so a file free of overs shows its zeros and no
        // dangling separator.
        return first.isEmpty() ? text : text + "; " + first.joinIntoString (", ") + (total > first.size() ? ", ..." : "");
    }

    juce::var codecObject (const Analysis& a)
    {
        // The codec's result is read without a test, so the caller must have checked that there is
        // one; the entry in fields() does so.
        const auto& c = *a.codec;
        auto* object = new juce::DynamicObject();
        object->setProperty (K::name, c.codec.name);
        object->setProperty (K::kbps, c.kbps);
        object->setProperty (K::sampleRate, (int) c.decodedRate);
        object->setProperty (K::truePeakDbtp, reportNumber (c.truePeakDbtp));
        object->setProperty (K::integratedLufs, reportNumber (c.integratedLufs));
        object->setProperty (K::overs, oversObject (c.overs));
        return juce::var (object);
    }

    void codecRows (const Source& s, Rows& r)
    {
        if (! s.a.codec.has_value())
            return;
        const auto& c = *s.a.codec;
        // The row says which audio went through the codec: the normalised file when there was a
        // normalisation, else the input.
        r.add ("Codec", c.codec.name + " at " + juce::String (c.kbps) + " kb/s, " + juce::String ((int) c.decodedRate) + " Hz"
                            + (s.a.normalization.has_value() ? ", the normalised file" : ", the input"));
        // The decoded stream is judged against the file's own duration, which is what decides
        // between "not measurable" and "none: silence" if its loudness is missing.
        r.add ("Codec decoded", loudnessText (c.integratedLufs, s.a.durationSeconds) + ", true peak " + text (c.truePeakDbtp, "dBTP"));
        r.add ("Codec overs", oversText (c.overs, s.a.fileChannels));
    }

    // Keeps apart what was asked for (target), what was done (gain and limiting) and what came out
    // (result), with the failure's text added when there is one.
    juce::var normalizationObject (const Analysis& a)
    {
        if (! a.normalization.has_value())
            return {};
        const auto& n = *a.normalization;
        auto* object = new juce::DynamicObject();
        auto* target = new juce::DynamicObject();
        target->setProperty (K::name, n.target.name);
        target->setProperty (K::lufs, n.target.lufs);
        target->setProperty (K::toleranceLu, n.target.toleranceLu);
        target->setProperty (K::maxTruePeakDbtp, n.target.limitDbtp);
        object->setProperty (K::target, juce::var (target));
        object->setProperty (K::albumGain, n.album);
        object->setProperty (K::gainDb, reportNumber (n.gainDb));
        auto* limiting = new juce::DynamicObject();
        limiting->setProperty (K::maxDb, reportNumber (n.maxLimitingDb));
        limiting->setProperty (K::meanDb, reportNumber (n.meanLimitingDb));
        limiting->setProperty (K::seconds, reportNumber (n.limitingSeconds, 3));
        object->setProperty (K::limiting, juce::var (limiting));
        auto* result = new juce::DynamicObject();
        result->setProperty (K::integratedLufs, reportNumber (n.resultLufs));
        result->setProperty (K::truePeakDbtp, reportNumber (n.resultTruePeakDbtp));
        // Overs belong to audio that was really rendered, so without a pass the key is left out;
        // an object of zero counts would look like a measured result.
        if (n.passes > 0)
            result->setProperty (K::overs, oversObject (n.overs));
        object->setProperty (K::result, juce::var (result));
        // Written is true when at least one pass was made and no failure was recorded. A pass that
        // ended in a failure is reported as not written, with its measured result still above.
        object->setProperty (K::written, n.failure.isEmpty() && n.passes > 0);
        if (n.failure.isNotEmpty())
            object->setProperty (K::failure, n.failure);
        return juce::var (object);
    }

    void normalizationRows (const Source& s, Rows& r)
    {
        if (! s.a.normalization.has_value())
            return;
        const auto& n = *s.a.normalization;
        r.add ("Normalized to", n.target.name + ": " + juce::String (n.target.lufs, 1) + " LUFS within " + juce::String (n.target.toleranceLu, 1)
                                    + " LU, true peak at most " + juce::String (n.target.limitDbtp, 1) + " dBTP" + (n.album ? " (album gain)" : ""));
        // A failure before any pass, with no limiting known, leaves nothing to show but its
        // reason. If a limiting figure exists the rows go on: with no pass and 8.2 dB of limiting,
        // the gain and "largest 8.20 dB" are shown, the result is skipped, and the reason stands
        // in the last row.
        if (n.passes == 0 && n.failure.isNotEmpty() && n.maxLimitingDb <= 0.0)
            return r.add ("Normalization", n.failure);
        // A negative gain brings its own minus, so the plus is added for the rest, zero included:
        // "+0.00 dB".
        r.add ("Normalization gain", (n.gainDb >= 0.0 ? "+" : "") + juce::String (n.gainDb, 2) + " dB");
        r.add ("Limiting", n.maxLimitingDb > 0.0 ? "largest " + juce::String (n.maxLimitingDb, 2) + " dB, mean " + juce::String (n.meanLimitingDb, 2)
                                                       + " dB, over " + juce::String (n.limitingSeconds, 3) + " s"
                                                 : juce::String ("none (the gain alone)"));
        if (n.passes > 0)
        {
            r.add ("Normalized result", loudnessText (n.resultLufs, s.a.durationSeconds) + ", true peak " + text (n.resultTruePeakDbtp, "dBTP"));
            r.add ("Normalized overs", oversText (n.overs, s.a.fileChannels));
        }
        r.add ("Normalized file", n.failure.isEmpty() ? juce::String ("written") : n.failure);
    }

    // What an album needs from this file when its reports are merged from separate runs.
    Value albumBlocks (const Analysis& a)
    {
        // Without a meter there are no blocks to pass on and the key is left out. The blocks
        // themselves are needed because the loudness gate depends on all the programme's blocks
        // together, so an album's loudness cannot be worked out from the files' finished figures.
        if (a.meter == nullptr)
            return std::nullopt;
        auto* blocks = new juce::DynamicObject();
        // The format goes with the blocks so that whoever reads them back can tell how the text is
        // laid out; a change to that text calls for a change of the format.
        blocks->setProperty (K::format, albumBlocksFormat);
        blocks->setProperty (K::madeBy, juce::String ("orvel-render ") + JucePlugin_VersionString);
        blocks->setProperty (K::integrated, juce::String (a.meter->integratedBlocks().toText()));
        blocks->setProperty (K::range, juce::String (a.meter->rangeBlocks().toText()));
        return juce::var (blocks);
    }

    // Each channel's peaks and clips together, in the table.
    void channelRows (const Source& s, Rows& r)
    {
        // Gathers four per-channel figures that the JSON keeps under separate keys. This one
        // function, hung on the sample peak's field, writes the rows for all of them, which is why
        // the other three have none.
        const auto& a = s.a;
        for (int c = 0; c < a.fileChannels; ++c)
        {
            const auto k = (size_t) c;
            r.add ("Sample peak, " + s.name (c), text (a.samplePeakDbfs[k], "dBFS"));
            r.add ("True peak, " + s.name (c), text (a.truePeakDbtp[k], "dBTP"));
            r.add ("Clipped samples, " + s.name (c), juce::String (a.clippedSamples[k]) + " at or above " + juce::String (ClipRunDetector::level, 3));
            // The row on damaged samples appears for a channel that has some. The JSON lists the
            // count for each channel, zeros included.
            if (a.nonFiniteSamples[k] > 0)
                r.add ("Damaged samples, " + s.name (c), juce::String (a.nonFiniteSamples[k]) + " not a number or infinite (left out)");
        }
    }

    void silenceRows (const Source& s, Rows& r)
    {
        const auto& p = s.a.programme;
        juce::StringArray gaps;
        // Stops at four gaps or at the end of the list, whichever comes first. The row opens with
        // the full count, and "; ..." follows when that count is above four.
        for (size_t i = 0; i < p.gaps.size() && i < 4; ++i)
            gaps.add (juce::String (placeOf (p.gaps[i].where)) + " at " + juce::String (p.gaps[i].startSeconds, 2) + " s, "
                      + juce::String (p.gaps[i].lengthSeconds, 2) + " s");
        r.add ("Silence", p.gapCount == 0 ? juce::String ("none")
                                          : juce::String (p.gapCount) + ": " + gaps.joinIntoString ("; ") + (p.gapCount > 4 ? "; ..." : ""));
    }

    void clipperRows (const Source& s, Rows& r)
    {
        const auto& a = s.a;
        // The settings are left unsaid when the clipper is off, as none of them was applied; the
        // single row makes clear that the audio passed it by.
        if (! a.clipperOn)
            return r.add ("Clipper", "off");

        // The latency is mentioned when the factor is above 1, and otherwise the text is "not
        // oversampled".
        r.add ("Clipper", juce::String (getClipModeLabel (a.clipMode)) + " at " + juce::String (a.threshDb, 1) + " dB, colour "
                              + juce::String (a.colour, 2)
                              + (a.oversampleFactor > 1 ? ", oversampled " + juce::String (a.oversampleFactor) + "x ("
                                                              + juce::String (a.latencySamples) + " samples of latency taken out)"
                                                        : juce::String (", not oversampled")));
        r.add ("Ceiling", juce::String (a.ceilingDbfs, 2) + " dBFS"
                              + (a.truePeakCeiling ? ", held in true peak (look-ahead limiter)" : ", sample peaks only")
                              + (a.delta ? "; output: the delta (what was taken)" : ""));
        r.add ("Gain reduction", "largest " + juce::String (a.maxReductionDb, 2) + " dB, mean " + juce::String (a.meanReductionDb, 2) + " dB");
        r.add ("Clipper peaks", "in " + text (a.inputPeakDbfs, "dBFS") + ", out " + text (a.outputPeakDbfs, "dBFS"));
    }

    // The report's own fields, then each finding's after the key it follows.
    std::vector<Field> withFindings (std::vector<Field> list)
    {
        // A finding names the JSON key it follows, and its fields are placed by comparing that
        // text with the keys of the list. Renaming a key in fields() therefore means looking for
        // findings that are placed after it.
        return Findings::placed (std::move (list), [] (const Field& x) { return juce::String (x.key); },
                                 [] (const Finding& f) { return f.after.json; }, [] (const Finding& f)
        {
            std::vector<Field> rows;
            // The count's field has no rows of its own (rank -1), because findingRows writes the
            // count and the events together; giving it rows would show the count twice.
            if (f.countKey != nullptr) // the count under a key of its own, then the events
                rows.push_back ({ f.countKey, [] (const Source& s) -> Value { return (juce::int64) s.a.eventsOf (*s.finding).count(); },
                                  -1, nullptr, &f });
            rows.push_back ({ f.key, findingJson, f.tableRank, findingRows, &f });
            return rows;
        });
    }

    // The order of this list is the order of the keys in the JSON, and it settles which of two
    // fields with the same rank comes first in the table. A new figure is best put at the end,
    // with a rank that sets its place in the table.
    const std::vector<Field>& fields()
    {
        // Built on the first call, which C++ makes safe for several threads at once, and constant
        // from then on. Pointers to its fields stay valid for the rest of the run, and reportTable
        // relies on that.
        static const std::vector<Field> list = withFindings ({
            { K::file, [] (const Source& s) -> Value { return juce::var (s.fileName); },
              0, [] (const Source& s, Rows& r) { r.add ("File", s.fileName); } },
            { K::sampleRate, [] (const Source& s) -> Value { return juce::var ((int) s.a.sampleRate); },
              1, [] (const Source& s, Rows& r) { r.add ("Sample rate", juce::String ((int) s.a.sampleRate) + " Hz"); } },
            { K::channels, [] (const Source& s) -> Value { return juce::var (s.a.fileChannels); },
              2, [] (const Source& s, Rows& r)
              {
                  const auto note = processedNote (s.a);
                  r.add ("Channels", juce::String (s.a.fileChannels) + (note.isNotEmpty() ? " (" + note + ")" : juce::String()));
              } },
            { K::layout, [] (const Source& s) -> Value { return juce::var (s.a.layout); },
              2, [] (const Source& s, Rows& r) { r.add ("Layout", s.a.layout + (s.a.fileChannels > 2 ? " (the LFE, if any, left out of the loudness)" : "")); } },
            { K::processedChannels, [] (const Source& s) -> Value { return juce::var (s.a.processedChannels); }, -1, nullptr },
            { K::note, [] (const Source& s) -> Value
              {
                  // A file of one or two channels has no note, and its key is left out altogether.
                  const auto note = processedNote (s.a);
                  return note.isNotEmpty() ? Value (juce::var (note)) : std::nullopt;
              }, -1, nullptr },
            { K::durationS, [] (const Source& s) -> Value { return juce::var (microseconds (s.a.durationSeconds)); },
              3, [] (const Source& s, Rows& r)
              {
                  r.add ("Duration", juce::String (s.a.durationSeconds, 3) + " s"
                                         + (s.a.lengthNote.isNotEmpty() ? " (" + s.a.lengthNote + ")" : juce::String()));
              } },
            { K::lengthNote, [] (const Source& s) -> Value
              { return s.a.lengthNote.isNotEmpty() ? Value (juce::var (s.a.lengthNote)) : std::nullopt; }, -1, nullptr },
            { K::samplePeakDbfs, [] (const Source& s) -> Value
              { return perChannel (s.a, [&] (size_t c) { return reportNumber (s.a.samplePeakDbfs[c]); }); },
              10, channelRows },
            { K::truePeakDbtp, [] (const Source& s) -> Value
              { return perChannel (s.a, [&] (size_t c) { return reportNumber (s.a.truePeakDbtp[c]); }); }, -1, nullptr },
            { K::integratedLufs, [] (const Source& s) -> Value { return number (s.a.integratedLufs); },
              4, [] (const Source& s, Rows& r) { r.add ("Integrated loudness", loudnessText (s.a.integratedLufs, s.a.durationSeconds)); } },
            { K::loudnessRangeLu, [] (const Source& s) -> Value { return number (s.a.loudnessRangeLu); },
              5, [] (const Source& s, Rows& r)
              {
                  r.add ("Loudness range", s.a.loudnessRangeLu ? juce::String (*s.a.loudnessRangeLu, 1) + " LU"
                                                               : juce::String ("none (no loudness to spread)"));
              } },
            { K::maxMomentaryLufs, [] (const Source& s) -> Value { return number (s.a.maxMomentaryLufs); },
              6, [] (const Source& s, Rows& r) { r.add ("Max momentary loudness", loudnessText (s.a.maxMomentaryLufs, s.a.durationSeconds)); } },
            { K::maxShortTermLufs, [] (const Source& s) -> Value { return number (s.a.maxShortTermLufs); },
              7, [] (const Source& s, Rows& r)
              { r.add ("Max short-term loudness", loudnessText (s.a.maxShortTermLufs, s.a.durationSeconds, 3.0)); } },
            { K::plrLu, [] (const Source& s) -> Value { return number (s.a.plrLu()); },
              8, [] (const Source& s, Rows& r)
              { r.add ("Peak to loudness (PLR)", s.a.plrLu() ? juce::String (*s.a.plrLu(), 1) + " LU" : juce::String ("none (no loudness)")); } },
            { K::target, [] (const Source& s) -> Value { return targetObject (s.a); },
              9, [] (const Source& s, Rows& r)
              {
                  // No row at all without a target, whereas the JSON has the key with null.
                  if (s.a.target < 0)
                      return;
                  const auto& t = loudnessTargets[(size_t) s.a.target];
                  r.add ("Target", juce::String (t.name) + ": " + juce::String (t.lufs, 1) + " LUFS within " + juce::String (t.toleranceLu, 1)
                                       + " LU, true peak at most " + juce::String (t.maxTruePeakDbtp, 1) + " dBTP");
              } },
            { K::clippedSamples, [] (const Source& s) -> Value
              { return perChannel (s.a, [&] (size_t c) { return juce::var ((juce::int64) s.a.clippedSamples[c]); }); }, -1, nullptr },
            { K::nonFiniteSamples, [] (const Source& s) -> Value
              { return perChannel (s.a, [&] (size_t c) { return juce::var ((juce::int64) s.a.nonFiniteSamples[c]); }); }, -1, nullptr },
            { K::silence, [] (const Source& s) -> Value { return silenceObject (s.a); }, 12, silenceRows },
            { K::dcOffsetDbfs, [] (const Source& s) -> Value
              { return perChannel (s.a, [&] (size_t c) { return reportNumber (s.a.programme.dcDbfs[c]); }); },
              13, [] (const Source& s, Rows& r)
              {
                  for (int c = 0; c < s.a.fileChannels; ++c)
                      r.add ("DC offset, " + s.name (c), text (s.a.programme.dcDbfs[(size_t) c], "dBFS"));
              } },
            { K::correlation, [] (const Source& s) -> Value { return correlationObject (s.a); },
              14, [] (const Source& s, Rows& r)
              {
                  const auto& p = s.a.programme;
                  if (p.meanCorrelation.has_value())
                      r.add ("Correlation", "mean " + juce::String (*p.meanCorrelation, 2) + ", lowest " + juce::String (*p.lowestCorrelation, 2)
                                                + " (400 ms windows)");
              } },
            // A fold that cancels to silence loses everything: JSON has no infinity, so it is a string.
            { K::monoLossLu, [] (const Source& s) -> Value
              {
                  // The three outcomes are kept apart: no figure gives null, a finite loss a
                  // rounded number, and an infinite one the string "all". A reader has to expect a
                  // string here as well as a number.
                  const auto loss = s.a.monoLossLu();
                  return loss.has_value() && std::isinf (*loss) ? juce::var ("all") : reportNumber (loss);
              },
              15, [] (const Source& s, Rows& r)
              {
                  if (const auto loss = s.a.monoLossLu(); loss.has_value())
                      r.add ("Loss folded to mono", std::isinf (*loss) ? juce::String ("all: the fold cancels to silence")
                                                                       : juce::String (*loss, 2) + " LU");
              } },
            { K::silentChannels, [] (const Source& s) -> Value
              {
                  // The JSON holds channel numbers counted from 0 and the table their names: a
                  // stereo file whose right channel is silent gives [1] and "right". With none,
                  // the JSON has an empty list and the table no row.
                  juce::Array<juce::var> silent;
                  for (int c = 0; c < s.a.fileChannels; ++c)
                      if (s.a.programme.silentChannels[(size_t) c])
                          silent.add (c);
                  return juce::var (silent);
              },
              16, [] (const Source& s, Rows& r)
              {
                  juce::StringArray silent;
                  for (int c = 0; c < s.a.fileChannels; ++c)
                      if (s.a.programme.silentChannels[(size_t) c])
                          silent.add (s.name (c));
                  if (! silent.isEmpty())
                      r.add ("Silent channels", silent.joinIntoString (", "));
              } },
            { K::identicalChannels, [] (const Source& s) -> Value
              {
                  // Each entry is a pair of channel numbers, so a stereo file with twice the same
                  // channel gives [[0, 1]] and the table "left = right".
                  juce::Array<juce::var> identical;
                  for (const auto& [x, y] : s.a.programme.identicalChannels)
                      identical.add (juce::var (juce::Array<juce::var> { x, y }));
                  return juce::var (identical);
              },
              17, [] (const Source& s, Rows& r)
              {
                  juce::StringArray identical;
                  for (const auto& [x, y] : s.a.programme.identicalChannels)
                      identical.add (s.name (x) + " = " + s.name (y));
                  if (! identical.isEmpty())
                      r.add ("Identical channels", identical.joinIntoString (", "));
              } },
            { K::faultsJudgedOn, [] (const Source&) -> Value { return juce::var ("input"); },
              17, [] (const Source&, Rows& r) { r.add ("Faults judged on", "the file as read, before the clipper, the ceiling and any gain"); } },
            { K::balance, [] (const Source& s) -> Value { return balanceList (s.a); }, 17, balanceRows },
            { K::clipper, [] (const Source& s) -> Value { return clipperObject (s.a); }, 18, clipperRows },
            { K::normalization, [] (const Source& s) -> Value
              { return s.a.normalization.has_value() ? Value (normalizationObject (s.a)) : std::nullopt; }, 19, normalizationRows },
            { K::codec, [] (const Source& s) -> Value { return s.a.codec.has_value() ? Value (codecObject (s.a)) : std::nullopt; },
              20, codecRows },
            { K::albumBlocks, [] (const Source& s) { return albumBlocks (s.a); }, -1, nullptr },
            // After the others, so that what came before keeps its place; in the table after the PLR.
            { K::dynamicRange, [] (const Source& s) -> Value
              { return s.a.dynamicRange.has_value() ? juce::var (*s.a.dynamicRange) : juce::var(); },
              8, [] (const Source& s, Rows& r)
              {
                  if (! s.a.dynamicRange.has_value())
                  {
                      r.add ("Dynamic range (DR)", "none (silence)");
                      return;
                  }
                  // The overall figure is followed by one value a channel, as in "DR9 (8.71 dB,
                  // 9.32 dB)". A channel without a value is written "none" and not skipped, so the
                  // others keep their places.
                  juce::StringArray each;
                  for (const auto& db : s.a.dynamicRangeDb)
                      each.add (db.has_value() ? juce::String (*db, 2) + " dB" : juce::String ("none"));
                  r.add ("Dynamic range (DR)", "DR" + juce::String (*s.a.dynamicRange) + " (" + each.joinIntoString (", ") + ")");
              } },
            { K::sampleFormat, [] (const Source& s) -> Value
              { return s.a.sampleFormat.isNotEmpty() ? Value (juce::var (s.a.sampleFormat)) : std::nullopt; },
              1, [] (const Source& s, Rows& r)
              {
                  if (s.a.sampleFormat.isNotEmpty())
                      r.add ("Sample format", s.a.sampleFormat);
              } },
            { K::headSilenceS, [] (const Source& s) -> Value { return juce::var (microseconds (s.a.programme.headSilenceSeconds)); },
              12, [] (const Source& s, Rows& r)
              {
                  // Head and tail share this row, so the tail's field further down has no rows of
                  // its own.
                  r.add ("Head and tail silence", juce::String (s.a.programme.headSilenceSeconds, 3) + " s, "
                                                      + juce::String (s.a.programme.tailSilenceSeconds, 3) + " s");
              } },
            { K::tailSilenceS, [] (const Source& s) -> Value { return juce::var (microseconds (s.a.programme.tailSilenceSeconds)); }, -1, nullptr },
            { K::downmixLufs, [] (const Source& s) -> Value { return s.a.downmixLufs.has_value() ? number (s.a.downmixLufs) : std::nullopt; },
              4, [] (const Source& s, Rows& r)
              {
                  // The downmix is shown when it was measured. Its rank is that of the integrated
                  // loudness, and as it stands later in the list it comes just below it.
                  if (s.a.downmixLufs.has_value())
                      r.add ("Stereo downmix loudness", juce::String (*s.a.downmixLufs, 1) + " LUFS (ITU-R BS.775: L + 0.707 C + 0.707 Ls)");
              } },
            { K::psrLowestLu, [] (const Source& s) -> Value { return number (s.a.psrLowestLu); },
              8, [] (const Source& s, Rows& r)
              {
                  // The lowest figure decides for both: when it is there the median is read
                  // without a further test, so the two must be set together.
                  r.add ("Peak to short-term (PSR)", s.a.psrLowestLu ? "lowest " + juce::String (*s.a.psrLowestLu, 1) + " LU, median "
                                                                           + juce::String (*s.a.psrMedianLu, 1) + " LU"
                                                                     : juce::String ("none (no short-term loudness)"));
              } },
            { K::psrMedianLu, [] (const Source& s) -> Value { return number (s.a.psrMedianLu); }, -1, nullptr },
            { K::dynamicRangeDb, [] (const Source& s) -> Value
              {
                  if (! s.a.dynamicRange.has_value())
                      return std::nullopt; // silence, or under a block and a half: none to list
                  // The list of figures may be shorter than the channel count. A channel beyond
                  // its end gets null, which keeps one entry a channel.
                  return perChannel (s.a, [&] (size_t c) { return c < s.a.dynamicRangeDb.size() ? reportNumber (s.a.dynamicRangeDb[c]) : juce::var(); });
              }, -1, nullptr },
        });
        return list;
    }
}

// Walks the fields in list order and sets the key of each that returns a value. A std::nullopt
// leaves its key out, while a void var inside the Value writes null.
juce::var reportObject (const juce::String& fileName, const Analysis& a)
{
    auto* root = new juce::DynamicObject();
    // The var takes hold of the object before it is filled, so the object is freed even if a
    // field's function throws, and root stays valid until the return.
    const juce::var result (root);
    for (const auto& field : fields())
        if (field.key != nullptr && field.json != nullptr)
            if (auto value = field.json ({ fileName, a, field.finding }))
                root->setProperty (field.key, *value);
    return result;
}

// Picks the fields that have rows, sorts them by rank and lets each append to one text. A field
// may add several rows or none.
juce::String reportTable (const juce::String& fileName, const Analysis& a)
{
    std::vector<const Field*> shown;
    for (const auto& field : fields())
        if (field.tableRank >= 0 && field.rows != nullptr)
            shown.push_back (&field);
    // The sort must be stable, because ranks repeat: the PLR, the dynamic range and the PSR all
    // have rank 8 and appear in that order since the list has them so. A plain sort could shuffle
    // them.
    std::stable_sort (shown.begin(), shown.end(), [] (const Field* x, const Field* y) { return x->tableRank < y->tableRank; });

    Rows rows;
    for (const auto* field : shown)
        field->rows ({ fileName, a, field->finding }, rows);
    return rows.text;
}

juce::String jsonText (const juce::var& value)
{
    // Six decimals are enough for the times, which were rounded to the microsecond, and for the
    // levels, which have fewer. The newline ends the text as a line of its own.
    return juce::JSON::toString (value, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::multiLine)
                                                                   .withMaxDecimalPlaces (6)) + "\n";
}

// Writes a header and then one row a step. The header's names and the order of the calls to
// `field` below have to change together.
juce::String loudnessLogText (const Analysis& a)
{
    // Formatted with snprintf: a long file has tens of thousands of rows.
    std::string out = "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp\n";
    // Room for about 40 bytes a row, so that the string seldom has to be moved while it grows. A
    // row such as "123.4,-14.23,-14.20,-14.10,-1.00" takes 33 with its newline, and longer rows
    // still fit, since the string grows when needed.
    out.reserve (out.size() + a.steps.size() * 40);
    // One buffer serves the time and the figures in turn, so its text has to be appended before
    // the next number is formatted. snprintf is given its size and cuts a longer text short.
    char buffer[32];
    auto field = [&] (float v)
    {
        // The comma goes out before the value is looked at. A figure that is not finite then
        // leaves an empty cell, and the columns after it stay in place.
        out += ',';
        if (std::isfinite (v))
        {
            // Rounded as the JSON rounds, and never "-0.00".
            const double rounded = std::round ((double) v * 100.0) / 100.0;
            // For -0.004 the rounding gives -0.0, which compares equal to 0.0, so the plain zero
            // is printed as "0.00".
            std::snprintf (buffer, sizeof (buffer), "%.2f", rounded == 0.0 ? 0.0 : rounded);
            out += buffer;
        }
    };
    for (size_t i = 0; i < a.steps.size(); ++i)
    {
        const auto& step = a.steps[i];
        // The time is that of the step's end, so the first row is 0.1 and the tenth 1.0. It is
        // worked out from the index and not summed, since adding 0.1 over and over would drift in
        // a long file.
        std::snprintf (buffer, sizeof (buffer), "%.1f", (double) (i + 1) / 10.0);
        out += buffer;
        field (step.momentary);
        field (step.shortTerm);
        field (step.integrated);
        field (step.truePeak);
        out += '\n';
    }
    return juce::String (out);
}
