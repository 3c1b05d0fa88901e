/*
 * Builds the fixed tables that describe each kind of fault the renderer reports, and which
 * detector finds it. Small builder functions fill one `Finding` apiece with keys, texts, limits
 * and plain function pointers, and the two accessors at the end gather them into constant arrays
 * built on first use. Code that loops over those arrays makes a detector through `make` and later
 * turns its events into JSON or table text through the same entry. The arrays are read by enum
 * value and by element address, so their order and identity matter as much as their contents.
 */
#include "render/Findings.h"

#include "display/Palette.h"
#include "measure/ClickDetector.h"
#include "measure/ClipRunDetector.h"
#include "measure/DropoutDetector.h"
#include "measure/FlatTopDetector.h"
#include "measure/LoudnessMeter.h"
#include "measure/OversDetector.h"
#include "render/Analysis.h"
#include "render/ReportKeys.h"

namespace
{
    namespace K = ReportKey;

    // Rounded to the microsecond: 1000 samples at 48000 Hz are 0.0208333... s and come out as
    // 0.020833.
    double seconds (long long samples, double rate) { return std::round ((double) samples / rate * 1.0e6) / 1.0e6; }

    juce::var db (double linear)
    {
        // A level with no decibel value becomes a void var, which JSON shows as null; others keep
        // two decimals, so -6.0206 is written as -6.02.
        const auto v = decibels (linear);
        return v.has_value() ? juce::var (std::round (*v * 100.0) / 100.0) : juce::var();
    }

    juce::String samples (long long n) { return juce::String (n) + (n == 1 ? " sample" : " samples"); }

    // An event's length in samples, into its JSON.
    juce::DynamicObject& withSamples (juce::DynamicObject& o, const FaultEvent& e)
    {
        // Hands the same object back, so a caller can chain its own level property onto the call.
        o.setProperty (K::samples, (juce::int64) e.length);
        return o;
    }

    Finding clipsFinding()
    {
        Finding f;
        f.key = K::clipEvents;
        // With a count key set, the number stands under a key of its own and `key` holds just the
        // events.
        f.countKey = K::clipEventCount;
        f.eventJson = [] (const FaultEvent& e, double, juce::DynamicObject& o) { withSamples (o, e); };
        f.title = "Clips";
        f.eventText = [] (const FaultEvent& e, double) { return samples (e.length); };
        f.tableRank = 11;
        f.listTitle = "First clips";
        // The threshold is printed from the detector's own constant, so the text follows if that
        // level changes.
        f.countText = [] (long long n)
        { return juce::String (n) + (n == 1 ? " run" : " runs") + " of samples at or above " + juce::String (ClipRunDetector::level, 3); };
        f.tableListed = 8;
        f.csvColumn = "clip_event_count";
        f.gate = { "--max-clips",
                   "check: at most N clips (runs) per file",
                   "Check: at most N clips per file.",
                   "clips", "clips", " runs" };
        f.album = true;
        // The first finding in the catalogue has no predecessor to fall back on, so
        // `Findings::placed` needs all four places named here.
        f.after = { K::nonFiniteSamples, "plr_lu", "loudness", "--loudness" };
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<ClipRunDetector> (s.channels); };
        f.alsoWrites = [] (const Detector& d, Analysis& a)
        {
            // The cast holds only because `make` above creates a ClipRunDetector; change the two
            // together.
            const auto& clips = static_cast<const ClipRunDetector&> (d);
            // Emptied first so that the list ends with one entry per file channel; the album adds
            // these up for its clipped total.
            a.clippedSamples.clear();
            for (int c = 0; c < a.fileChannels; ++c)
                a.clippedSamples.push_back (clips.clippedSamples (c));
        };
        return f;
    }

    Finding clicksFinding()
    {
        Finding f;
        f.key = K::clicks;
        // Its level over the level around it.
        f.eventJson = [] (const FaultEvent& e, double, juce::DynamicObject& o) { withSamples (o, e).setProperty (K::levelDb, db (e.level)); };
        f.title = "Clicks";
        f.eventText = [] (const FaultEvent& e, double)
        {
            // The level is a ratio to the surroundings, hence plain dB here and not dBFS.
            return samples (e.length) + ", " + juce::String (*decibels (e.level), 1) + " dB over the level around it";
        };
        f.tableRank = 17;
        f.csvColumn = "click_count";
        f.gate = { "--max-clicks",
                   "check: at most N clicks (damaged samples: up to 24 that the music either side of them does not explain)",
                   "Check: at most N clicks per file: up to 24 samples (a damaged sample, an edit, a bad crossfade) that the music "
                   "either side of them does not explain, where drawing them again from a model of that music takes away most of "
                   "its prediction error and leaves the music's own.",
                   "clicks", "clicks" };
        f.mark = { "click", Palette::Marks::click };
        f.judgesTheInput = true;
        f.after = { K::faultsJudgedOn, "balance_worst_lu", "codec_true_peak", "--max-clips" };
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector>
        { return std::make_unique<ClickDetector> (s.channels, s.sampleRate, s.clickSensitivityDb); };
        return f;
    }

    Finding dropoutsFinding()
    {
        Finding f;
        f.key = K::dropouts;
        f.eventJson = [] (const FaultEvent& e, double rate, juce::DynamicObject& o)
        {
            o.setProperty (K::lengthS, seconds (e.length, rate));
            // Any kind other than silence is written as held, here and in the table text below.
            o.setProperty (K::kind, e.kind == DropoutDetector::silence ? "silence" : "held");
        };
        f.title = "Dropouts";
        f.eventText = [] (const FaultEvent& e, double rate)
        {
            // The table gives milliseconds where the JSON gives seconds: 480 samples at 48000 Hz
            // read "10.0 ms" here and 0.01 there.
            return juce::String (1000.0 * (double) e.length / rate, 1) + " ms " + (e.kind == DropoutDetector::silence ? "of silence" : "held");
        };
        f.tableRank = 17;
        f.csvColumn = "dropout_count";
        f.gate = { "--max-dropouts",
                   "check: at most N dropouts (a channel at digital silence or one held value for 1 to 200 ms inside sound)",
                   "Check: at most N dropouts per file: a channel falling to digital silence or holding one value for 1 to 200 ms, "
                   "with sound (-50 dBFS or more) in the 10 ms either side.",
                   "dropouts", "dropouts" };
        f.mark = { "dropout", Palette::Marks::dropout };
        f.judgesTheInput = true;
        // A null place means right after the clicks entry, so the JSON key and the check follow
        // clicks, while the CSV column and the option follow the rows named.
        f.after = { nullptr, "codec_overs_inter_sample", nullptr, "--click-sensitivity" };
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<DropoutDetector> (s.channels, s.sampleRate); };
        return f;
    }

    Finding flatTopsFinding()
    {
        Finding f;
        f.key = K::flatTops;
        // A top can be held at the negative extreme, so the sign is dropped before the conversion:
        // -0.5 reads the same as 0.5.
        f.eventJson = [] (const FaultEvent& e, double, juce::DynamicObject& o) { withSamples (o, e).setProperty (K::levelDbfs, db (std::abs (e.level))); };
        f.title = "Flat tops";
        f.eventText = [] (const FaultEvent& e, double)
        {
            // No singular form is needed, since a flat top is at least 3 samples long.
            return juce::String (e.length) + " samples at " + juce::String (*decibels (std::abs (e.level)), 2) + " dBFS";
        };
        f.tableRank = 17;
        f.csvColumn = "flat_top_count";
        f.gate = { "--max-flat-tops",
                   "check: at most N flat tops (3 or more samples held at a channel's extreme: clipped before it arrived)",
                   "Check: at most N flat tops per file: runs of 3 or more samples held at one value at a channel's highest or lowest, "
                   "the wave rising steeply into them (clipped before it arrived, at whatever level it was turned down to).",
                   "flat_tops", "flat tops" };
        f.mark = { "flat top", Palette::Marks::flatTop };
        f.judgesTheInput = true;
        // `after` is left unset, so in all four ordered lists this finding comes right after
        // dropouts.
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<FlatTopDetector> (s.channels); };
        return f;
    }

    Finding over (bool between)
    {
        Finding f;
        f.key = between ? K::interSample : K::onSample;
        // `eventJson` is a plain function pointer, so a lambda stored in it cannot capture
        // `between`; the choice is made once here, between two captureless ones. Between samples,
        // an event's length counts intervals and its peak is a true peak.
        f.eventJson = between ? [] (const FaultEvent& e, double, juce::DynamicObject& o)
                                {
                                    o.setProperty (K::intervals, (juce::int64) e.length);
                                    o.setProperty (K::peakDbtp, db (e.level));
                                }
                              : [] (const FaultEvent& e, double, juce::DynamicObject& o) { withSamples (o, e).setProperty (K::peakDbfs, db (e.level)); };
        f.eventText = between ? [] (const FaultEvent& e, double) { return juce::String (*decibels (e.level), 2) + " dBTP"; }
                              : [] (const FaultEvent& e, double) { return juce::String (*decibels (e.level), 2) + " dBFS"; };
        f.title = between ? "inter-sample (over 0 dBTP between samples under it)" : "on-sample (at or over full scale)";
        // Both entries make the same type of detector; `kind` tells which of its two event lists
        // this one reads.
        f.kind = between ? OversDetector::interSampleKind : OversDetector::onSampleKind;
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<OversDetector> (s.channels); };
        return f;
    }
}

const std::array<Finding, Findings::count>& Findings::ofFile()
{
    // The order must match `Findings::Id`, because `of` indexes with the enum: `flatTops` is 3,
    // the fourth entry. `indexOf` subtracts addresses, so it works on references into this array
    // and not on copies of a `Finding`.
    static const std::array<Finding, count> list { clipsFinding(), clicksFinding(), dropoutsFinding(), flatTopsFinding() };
    return list;
}

const std::array<Finding, 2>& Findings::overs()
{
    // In the order of `Findings::Over`: false gives `onSample` at 0, true gives `interSample` at
    // 1. These stay out of `ofFile`, so loops over that catalogue do not meet them, and they carry
    // no gate, mark or CSV column.
    static const std::array<Finding, 2> list { over (false), over (true) };
    return list;
}
