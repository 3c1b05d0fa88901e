#include "render/Report.h"

#include "measure/LoudnessTargets.h"

#include "processor/Clipper.h"

#include <cstdio>
#include <string>

juce::var reportNumber (const std::optional<double>& v, int decimals)
{
    if (! v.has_value())
        return {};
    const double scale = std::pow (10.0, decimals);
    return std::round (*v * scale) / scale;
}

bool isReportCount (const juce::var& v)
{
    return (v.isInt() || v.isInt64()) && (juce::int64) v >= 0 && (juce::int64) v <= (juce::int64 (1) << 50);
}

namespace
{
    // Where a gap of silence lies, as the table and the JSON name it.
    const char* placeOf (ProgrammeChecks::Gap::Where where)
    {
        const char* names[] { "head", "inside", "tail", "throughout" };
        return names[(int) where];
    }

    juce::String text (const std::optional<double>& v, const char* unit)
    {
        return v.has_value() ? juce::String (*v, 2) + " " + unit : juce::String ("-inf ") + unit;
    }

    // Channels are counted from 0, in the table as in the JSON (where they index the lists).
    juce::String channelName (int c, int channels)
    {
        if (channels == 1)
            return "mono";
        if (channels == 2)
            return c == 0 ? "left" : "right";
        return "channel " + juce::String (c);
    }

    juce::String processedNote (const Analysis& a)
    {
        if (a.fileChannels <= 2)
            return {};
        return "all " + juce::String (a.fileChannels) + " measured; the clipper, processed audio and picture on channels 0 and 1";
    }
}

juce::String tableRow (const juce::String& label, const juce::String& value)
{
    constexpr int column = 32;
    return label.paddedRight (' ', juce::jmax (column, label.length() + 2)) + value + "\n";
}

juce::String loudnessText (const std::optional<double>& lufs, double durationSeconds, double windowSeconds)
{
    if (lufs.has_value())
        return juce::String (*lufs, 1) + " LUFS";
    if (durationSeconds < windowSeconds)
        return "not measurable: shorter than " + juce::String (windowSeconds, windowSeconds < 1.0 ? 1 : 0) + " s";
    return "none: silence";
}

juce::String reportTable (const juce::String& fileName, const Analysis& a)
{
    const int channels = a.fileChannels;
    juce::String s;
    auto row = [&] (const juce::String& label, const juce::String& value) { s << tableRow (label, value); };

    row ("File", fileName);
    row ("Sample rate", juce::String ((int) a.sampleRate) + " Hz");
    const auto note = processedNote (a);
    row ("Channels", juce::String (a.fileChannels) + (note.isNotEmpty() ? " (" + note + ")" : juce::String()));
    row ("Duration", juce::String (a.durationSeconds, 3) + " s");
    row ("Integrated loudness", loudnessText (a.integratedLufs, a.durationSeconds));
    row ("Loudness range", a.loudnessRangeLu ? juce::String (*a.loudnessRangeLu, 1) + " LU" : juce::String ("none (no loudness to spread)"));
    row ("Max momentary loudness", loudnessText (a.maxMomentaryLufs, a.durationSeconds));
    row ("Max short-term loudness", loudnessText (a.maxShortTermLufs, a.durationSeconds, 3.0));
    row ("Peak to loudness (PLR)", a.plrLu() ? juce::String (*a.plrLu(), 1) + " LU" : juce::String ("none (no loudness)"));
    if (a.target >= 0)
    {
        const auto& t = loudnessTargets[(size_t) a.target];
        row ("Target", juce::String (t.name) + ": " + juce::String (t.lufs, 1) + " LUFS within " + juce::String (t.toleranceLu, 1)
                           + " LU, true peak at most " + juce::String (t.maxTruePeakDbtp, 1) + " dBTP");
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto name = channelName (c, channels);
        const auto k = (size_t) c;
        row ("Sample peak, " + name, text (a.samplePeakDbfs[k], "dBFS"));
        row ("True peak, " + name, text (a.truePeakDbtp[k], "dBTP"));
        row ("Clipped samples, " + name, juce::String (a.clippedSamples[k]) + " at or above 0.999");
        if (a.nonFiniteSamples[k] > 0)
            row ("Damaged samples, " + name, juce::String (a.nonFiniteSamples[k]) + " not a number or infinite (left out)");
    }

    row ("Clips", juce::String (a.clipRunCount) + (a.clipRunCount == 1 ? " run" : " runs") + " of samples at or above 0.999");

    if (! a.clipRuns.empty())
    {
        // The table lists the first few; the JSON has the first hundred.
        juce::StringArray runs;
        for (size_t i = 0; i < juce::jmin ((size_t) 8, a.clipRuns.size()); ++i)
        {
            const auto& run = a.clipRuns[i];
            runs.add (juce::String (run.timeSeconds, 4) + " s " + channelName (run.channel, channels) + " ("
                      + juce::String (run.samples) + (run.samples == 1 ? " sample)" : " samples)"));
        }
        row ("First clips", runs.joinIntoString (", ") + (a.clipRuns.size() > 8 ? ", ..." : ""));
    }

    {
        const auto& p = a.programme;
        juce::StringArray gaps;
        for (size_t i = 0; i < p.gaps.size() && i < 4; ++i)
            gaps.add (juce::String (placeOf (p.gaps[i].where)) + " at " + juce::String (p.gaps[i].startSeconds, 2) + " s, "
                      + juce::String (p.gaps[i].lengthSeconds, 2) + " s");
        row ("Silence", p.gapCount == 0 ? juce::String ("none") : juce::String (p.gapCount) + ": " + gaps.joinIntoString ("; ")
                                                                    + (p.gapCount > 4 ? "; ..." : ""));
        for (int c = 0; c < channels; ++c)
            row ("DC offset, " + channelName (c, channels), text (p.dcDbfs[(size_t) c], "dBFS"));
        if (p.meanCorrelation.has_value())
            row ("Correlation", "mean " + juce::String (*p.meanCorrelation, 2) + ", lowest " + juce::String (*p.lowestCorrelation, 2)
                                    + " (400 ms windows)");
        if (const auto loss = a.monoLossLu(); loss.has_value())
            row ("Loss folded to mono", std::isinf (*loss) ? juce::String ("all: the fold cancels to silence") : juce::String (*loss, 2) + " LU");
        juce::StringArray silent, identical;
        for (int c = 0; c < channels; ++c)
            if (p.silentChannels[(size_t) c])
                silent.add (channelName (c, channels));
        for (const auto& [x, y] : p.identicalChannels)
            identical.add (channelName (x, channels) + " = " + channelName (y, channels));
        if (! silent.isEmpty())
            row ("Silent channels", silent.joinIntoString (", "));
        if (! identical.isEmpty())
            row ("Identical channels", identical.joinIntoString (", "));
    }

    if (a.clipperOn)
    {
        row ("Clipper", juce::String (getClipModeLabel (a.clipMode)) + " at " + juce::String (a.threshDb, 1)
                            + " dB, colour " + juce::String (a.colour, 2)
                            + (a.oversampleFactor > 1 ? ", oversampled " + juce::String (a.oversampleFactor) + "x ("
                                                            + juce::String (a.latencySamples) + " samples of latency taken out)"
                                                      : juce::String (", not oversampled")));
        row ("Ceiling", juce::String (a.ceilingDbfs, 2) + " dBFS"
                            + (a.truePeakCeiling ? ", held in true peak (look-ahead limiter)" : ", sample peaks only")
                            + (a.delta ? "; output: the delta (what was taken)" : ""));
        row ("Gain reduction", "largest " + juce::String (a.maxReductionDb, 2) + " dB, mean " + juce::String (a.meanReductionDb, 2) + " dB");
        row ("Clipper peaks", "in " + text (a.inputPeakDbfs, "dBFS") + ", out " + text (a.outputPeakDbfs, "dBFS"));
    }
    else
    {
        row ("Clipper", "off");
    }

    return s;
}

namespace
{
    namespace K = ReportKey;

    // One value a channel, as a JSON list.
    template <typename Element>
    juce::var perChannel (const Analysis& a, Element&& element)
    {
        juce::Array<juce::var> values;
        for (int c = 0; c < a.fileChannels; ++c)
            values.add (element ((size_t) c));
        return juce::var (values);
    }

    double microseconds (double seconds) { return std::round (seconds * 1.0e6) / 1.0e6; }

    void addFile (juce::DynamicObject& root, const juce::String& fileName, const Analysis& a)
    {
        root.setProperty (K::file, fileName);
        root.setProperty (K::sampleRate, (int) a.sampleRate);
        root.setProperty (K::channels, a.fileChannels);
        root.setProperty (K::processedChannels, a.processedChannels);
        if (const auto note = processedNote (a); note.isNotEmpty())
            root.setProperty (K::note, note);
        root.setProperty (K::durationS, microseconds (a.durationSeconds));
    }

    void addLoudnessAndPeaks (juce::DynamicObject& root, const Analysis& a)
    {
        root.setProperty (K::samplePeakDbfs, perChannel (a, [&] (size_t c) { return reportNumber (a.samplePeakDbfs[c]); }));
        root.setProperty (K::truePeakDbtp, perChannel (a, [&] (size_t c) { return reportNumber (a.truePeakDbtp[c]); }));
        root.setProperty (K::integratedLufs, reportNumber (a.integratedLufs));
        root.setProperty (K::loudnessRangeLu, reportNumber (a.loudnessRangeLu));
        root.setProperty (K::maxMomentaryLufs, reportNumber (a.maxMomentaryLufs));
        root.setProperty (K::maxShortTermLufs, reportNumber (a.maxShortTermLufs));
        root.setProperty (K::plrLu, reportNumber (a.plrLu()));

        juce::var target;
        if (a.target >= 0)
        {
            const auto& t = loudnessTargets[(size_t) a.target];
            auto* object = new juce::DynamicObject();
            object->setProperty (K::name, t.key);
            object->setProperty (K::lufs, t.lufs);
            object->setProperty (K::toleranceLu, t.toleranceLu);
            object->setProperty (K::maxTruePeakDbtp, t.maxTruePeakDbtp);
            target = juce::var (object);
        }
        root.setProperty (K::target, target);
    }

    void addClips (juce::DynamicObject& root, const Analysis& a)
    {
        root.setProperty (K::clippedSamples, perChannel (a, [&] (size_t c) { return juce::var ((juce::int64) a.clippedSamples[c]); }));
        root.setProperty (K::nonFiniteSamples, perChannel (a, [&] (size_t c) { return juce::var ((juce::int64) a.nonFiniteSamples[c]); }));
        root.setProperty (K::clipEventCount, (juce::int64) a.clipRunCount);

        juce::Array<juce::var> events;
        for (const auto& e : a.clipRuns)
        {
            auto* event = new juce::DynamicObject();
            event->setProperty (K::timeS, microseconds (e.timeSeconds));
            event->setProperty (K::channel, e.channel);
            event->setProperty (K::samples, (juce::int64) e.samples);
            events.add (juce::var (event));
        }
        root.setProperty (K::clipEvents, events);
    }

    void addProgramme (juce::DynamicObject& root, const Analysis& a)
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
        root.setProperty (K::silence, juce::var (silence));
        root.setProperty (K::dcOffsetDbfs, perChannel (a, [&] (size_t c) { return reportNumber (p.dcDbfs[c]); }));

        juce::var correlation;
        if (p.meanCorrelation.has_value())
        {
            auto* object = new juce::DynamicObject();
            object->setProperty (K::mean, reportNumber (p.meanCorrelation, 3));
            object->setProperty (K::lowest, reportNumber (p.lowestCorrelation, 3));
            correlation = juce::var (object);
        }
        root.setProperty (K::correlation, correlation);

        // A fold that cancels to silence loses everything: JSON has no infinity, so it is a string.
        const auto loss = a.monoLossLu();
        root.setProperty (K::monoLossLu, loss.has_value() && std::isinf (*loss) ? juce::var ("all") : reportNumber (loss));
        juce::Array<juce::var> silent, identical;
        for (int c = 0; c < a.fileChannels; ++c)
            if (p.silentChannels[(size_t) c])
                silent.add (c);
        for (const auto& [x, y] : p.identicalChannels)
            identical.add (juce::var (juce::Array<juce::var> { x, y }));
        root.setProperty (K::silentChannels, silent);
        root.setProperty (K::identicalChannels, identical);
    }

    void addClipper (juce::DynamicObject& root, const Analysis& a)
    {
        if (! a.clipperOn)
        {
            root.setProperty (K::clipper, juce::var());
            return;
        }

        auto* clipper = new juce::DynamicObject();
        const char* modes[] { "soft", "tape", "asat", "limit", "hard" }; // as --clip names them
        clipper->setProperty (K::mode, modes[juce::jlimit (0, 4, a.clipMode)]);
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
        root.setProperty (K::clipper, juce::var (clipper));
    }

    // What an album needs from this file when its reports are merged from separate runs.
    void addAlbumBlocks (juce::DynamicObject& root, const Analysis& a)
    {
        if (a.meter == nullptr)
            return;
        auto* blocks = new juce::DynamicObject();
        blocks->setProperty (K::format, albumBlocksFormat);
        blocks->setProperty (K::madeBy, juce::String ("orvel-render ") + JucePlugin_VersionString);
        blocks->setProperty (K::integrated, juce::String (a.meter->integratedBlocks().toText()));
        blocks->setProperty (K::range, juce::String (a.meter->rangeBlocks().toText()));
        root.setProperty (K::albumBlocks, juce::var (blocks));
    }
}

juce::var reportObject (const juce::String& fileName, const Analysis& a)
{
    auto* root = new juce::DynamicObject();
    const juce::var result (root);
    addFile (*root, fileName, a);
    addLoudnessAndPeaks (*root, a);
    addClips (*root, a);
    addProgramme (*root, a);
    addClipper (*root, a);
    addAlbumBlocks (*root, a);
    return result;
}

juce::String jsonText (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::multiLine)
                                                                   .withMaxDecimalPlaces (6)) + "\n";
}

juce::String loudnessLogText (const Analysis& a)
{
    // Formatted with snprintf: a long file has tens of thousands of rows.
    std::string out = "time_s,momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp\n";
    out.reserve (out.size() + a.steps.size() * 40);
    char buffer[32];
    auto field = [&] (float v)
    {
        out += ',';
        if (std::isfinite (v))
        {
            // Rounded as the JSON rounds, and never "-0.00".
            const double rounded = std::round ((double) v * 100.0) / 100.0;
            std::snprintf (buffer, sizeof (buffer), "%.2f", rounded == 0.0 ? 0.0 : rounded);
            out += buffer;
        }
    };
    for (size_t i = 0; i < a.steps.size(); ++i)
    {
        const auto& step = a.steps[i];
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
