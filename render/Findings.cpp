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

    double seconds (long long samples, double rate) { return std::round ((double) samples / rate * 1.0e6) / 1.0e6; }

    juce::var db (double linear)
    {
        const auto v = decibels (linear);
        return v.has_value() ? juce::var (std::round (*v * 100.0) / 100.0) : juce::var();
    }

    juce::String samples (long long n) { return juce::String (n) + (n == 1 ? " sample" : " samples"); }

    Finding clipsFinding()
    {
        Finding f;
        f.key = K::clipEvents;
        f.countKey = K::clipEventCount;
        f.eventJson = [] (const FaultEvent& e, double, juce::DynamicObject& o) { o.setProperty (K::samples, (juce::int64) e.length); };
        f.title = "Clips";
        f.eventText = [] (const FaultEvent& e, double) { return samples (e.length); };
        f.tableRank = 11;
        f.listTitle = "First clips";
        f.countText = [] (long long n)
        { return juce::String (n) + (n == 1 ? " run" : " runs") + " of samples at or above " + juce::String (ClipRunDetector::level, 3); };
        f.tableListed = 8;
        f.csvColumn = "clip_event_count";
        f.option = "--max-clips";
        f.help = "check: at most N clips (runs) per file";
        f.manual = "Check: at most N clips per file.";
        f.check = "clips";
        f.checkUnit = " runs";
        f.counted = "clips";
        f.album = true;
        f.jsonAfter = K::nonFiniteSamples;
        f.csvAfter = "plr_lu";
        f.checkAfter = "loudness";
        f.optionAfter = "--loudness";
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<ClipRunDetector> (s.channels); };
        f.alsoWrites = [] (const Detector& d, Analysis& a)
        {
            const auto& clips = static_cast<const ClipRunDetector&> (d);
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
        f.eventJson = [] (const FaultEvent& e, double, juce::DynamicObject& o)
        {
            o.setProperty (K::samples, (juce::int64) e.length);
            o.setProperty (K::levelDb, db (e.level)); // over the level around it
        };
        f.title = "Clicks";
        f.eventText = [] (const FaultEvent& e, double)
        {
            return samples (e.length) + ", " + juce::String (*decibels (e.level), 1) + " dB over the level around it";
        };
        f.tableRank = 17;
        f.csvColumn = "click_count";
        f.option = "--max-clicks";
        f.help = "check: at most N clicks (damaged samples: up to 24 that the music either side of them does not explain)";
        f.manual = "Check: at most N clicks per file: up to 24 samples (a damaged sample, an edit, a bad crossfade) that the music "
                   "either side of them does not explain, where drawing them again from a model of that music takes away most of "
                   "its prediction error and leaves the music's own.";
        f.check = "clicks";
        f.counted = "clicks";
        f.mark = "click";
        f.markColour = Palette::Marks::click;
        f.judgesTheInput = true;
        f.jsonAfter = K::faultsJudgedOn;
        f.csvAfter = "balance_worst_lu";
        f.checkAfter = "codec_true_peak";
        f.optionAfter = "--max-clips";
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
            o.setProperty (K::kind, e.kind == DropoutDetector::silence ? "silence" : "held");
        };
        f.title = "Dropouts";
        f.eventText = [] (const FaultEvent& e, double rate)
        {
            return juce::String (1000.0 * (double) e.length / rate, 1) + " ms " + (e.kind == DropoutDetector::silence ? "of silence" : "held");
        };
        f.tableRank = 17;
        f.csvColumn = "dropout_count";
        f.option = "--max-dropouts";
        f.help = "check: at most N dropouts (a channel at digital silence or one held value for 1 to 200 ms inside sound)";
        f.manual = "Check: at most N dropouts per file: a channel falling to digital silence or holding one value for 1 to 200 ms, "
                   "with sound (-50 dBFS or more) in the 10 ms either side.";
        f.check = "dropouts";
        f.counted = "dropouts";
        f.mark = "dropout";
        f.markColour = Palette::Marks::dropout;
        f.judgesTheInput = true;
        f.csvAfter = "codec_overs_inter_sample";
        f.optionAfter = "--click-sensitivity";
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<DropoutDetector> (s.channels, s.sampleRate); };
        return f;
    }

    Finding flatTopsFinding()
    {
        Finding f;
        f.key = K::flatTops;
        f.eventJson = [] (const FaultEvent& e, double, juce::DynamicObject& o)
        {
            o.setProperty (K::samples, (juce::int64) e.length);
            o.setProperty (K::levelDbfs, db (std::abs (e.level)));
        };
        f.title = "Flat tops";
        f.eventText = [] (const FaultEvent& e, double)
        {
            return juce::String (e.length) + " samples at " + juce::String (*decibels (std::abs (e.level)), 2) + " dBFS";
        };
        f.tableRank = 17;
        f.csvColumn = "flat_top_count";
        f.option = "--max-flat-tops";
        f.help = "check: at most N flat tops (3 or more samples held at a channel's extreme: clipped before it arrived)";
        f.manual = "Check: at most N flat tops per file: runs of 3 or more samples held at one value at a channel's highest or lowest, "
                   "the wave rising steeply into them (clipped before it arrived, at whatever level it was turned down to).";
        f.check = "flat_tops";
        f.counted = "flat tops";
        f.mark = "flat top";
        f.markColour = Palette::Marks::flatTop;
        f.judgesTheInput = true;
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<FlatTopDetector> (s.channels); };
        return f;
    }

    Finding over (bool between)
    {
        Finding f;
        f.key = between ? K::interSample : K::onSample;
        f.eventJson = between ? [] (const FaultEvent& e, double, juce::DynamicObject& o)
                                {
                                    o.setProperty (K::intervals, (juce::int64) e.length);
                                    o.setProperty (K::peakDbtp, db (e.level));
                                }
                              : [] (const FaultEvent& e, double, juce::DynamicObject& o)
                                {
                                    o.setProperty (K::samples, (juce::int64) e.length);
                                    o.setProperty (K::peakDbfs, db (e.level));
                                };
        f.eventText = between ? [] (const FaultEvent& e, double) { return juce::String (*decibels (e.level), 2) + " dBTP"; }
                              : [] (const FaultEvent& e, double) { return juce::String (*decibels (e.level), 2) + " dBFS"; };
        f.title = between ? "inter-sample (over 0 dBTP between samples under it)" : "on-sample (at or over full scale)";
        f.kind = between ? OversDetector::interSampleKind : OversDetector::onSampleKind;
        f.make = [] (const FindingSettings& s) -> std::unique_ptr<Detector> { return std::make_unique<OversDetector> (s.channels); };
        return f;
    }
}

const std::array<Finding, Findings::count>& Findings::ofFile()
{
    static const std::array<Finding, count> list { clipsFinding(), clicksFinding(), dropoutsFinding(), flatTopsFinding() };
    return list;
}

const std::array<Finding, 2>& Findings::overs()
{
    static const std::array<Finding, 2> list { over (false), over (true) };
    return list;
}
