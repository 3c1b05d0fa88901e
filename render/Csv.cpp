#include "render/Csv.h"

#include "render/Report.h"

namespace
{
    const char* const columns[] {
        "kind", "file", "files", "sample_rate", "channels", "duration_s", "integrated_lufs", "loudness_range_lu",
        "max_momentary_lufs", "max_short_term_lufs", "true_peak_dbtp", "sample_peak_dbfs", "plr_lu", "clip_event_count",
        "clipped_samples", "non_finite_samples", "silence_count", "longest_silence_s", "dc_offset_dbfs",
        "correlation_mean", "correlation_lowest", "mono_loss_lu", "silent_channels", "identical_channels",
        "verdict", "error"
    };

    // A value exactly as the JSON report writes it; empty for none.
    juce::String field (const juce::var& v)
    {
        if (v.isVoid() || v.isUndefined())
            return {};
        if (v.isString())
            return v.toString();
        return juce::JSON::toString (v, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6));
    }

    juce::String quoted (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\r\n"))
            return text;
        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    // The highest of a list of numbers (nulls skipped); none without one.
    juce::var highest (const juce::var& list)
    {
        juce::var best;
        if (list.isArray())
            for (const auto& v : *list.getArray())
                if (! v.isVoid() && (best.isVoid() || (double) v > (double) best))
                    best = v;
        return best;
    }

    juce::var total (const juce::var& list)
    {
        if (! list.isArray())
            return {};
        juce::int64 sum = 0;
        for (const auto& v : *list.getArray())
        {
            if (! isReportCount (v))
                return {}; // a damaged report's: no total
            sum += (juce::int64) v;
        }
        return sum;
    }

    juce::String verdict (const juce::var& report)
    {
        if (report.hasProperty ("error"))
            return "ERROR";
        const auto& checks = report["checks"];
        if (! checks.isArray() || checks.getArray()->isEmpty())
            return {};
        for (const auto& c : *checks.getArray())
            if (! (bool) c["pass"])
                return "FAIL";
        return "PASS";
    }

    juce::String row (const juce::StringPairArray& values)
    {
        juce::StringArray cells;
        for (const auto* column : columns)
            cells.add (quoted (values[column]));
        return cells.joinIntoString (",") + "\n";
    }
}

juce::String csvHeader()
{
    juce::StringArray names;
    for (const auto* column : columns)
        names.add (column);
    return names.joinIntoString (",") + "\n";
}

juce::String csvFileRow (const juce::var& r)
{
    juce::StringPairArray v;
    v.set ("kind", "file");
    v.set ("file", r["file"].toString());
    for (const auto* key : { "sample_rate", "channels", "duration_s", "integrated_lufs", "loudness_range_lu", "max_momentary_lufs",
                             "max_short_term_lufs", "plr_lu", "clip_event_count", "mono_loss_lu" })
        v.set (key, field (r[key]));
    v.set ("true_peak_dbtp", field (highest (r["true_peak_dbtp"])));
    v.set ("sample_peak_dbfs", field (highest (r["sample_peak_dbfs"])));
    v.set ("dc_offset_dbfs", field (highest (r["dc_offset_dbfs"])));
    v.set ("clipped_samples", field (total (r["clipped_samples"])));
    v.set ("non_finite_samples", field (total (r["non_finite_samples"])));

    if (const auto& silence = r["silence"]; silence.isObject())
    {
        v.set ("silence_count", field (silence["count"]));
        juce::var longest;
        if (const auto* gaps = silence["gaps"].getArray())
            for (const auto& g : *gaps)
                if (longest.isVoid() || (double) g["length_s"] > (double) longest)
                    longest = g["length_s"];
        v.set ("longest_silence_s", field (longest));
    }
    v.set ("correlation_mean", field (r["correlation"]["mean"]));
    v.set ("correlation_lowest", field (r["correlation"]["lowest"]));

    juce::StringArray silent, identical;
    if (const auto* list = r["silent_channels"].getArray())
        for (const auto& c : *list)
            silent.add (field (c));
    if (const auto* list = r["identical_channels"].getArray())
        for (const auto& pair : *list)
            identical.add (field (pair[0]) + "=" + field (pair[1]));
    v.set ("silent_channels", silent.joinIntoString (" "));
    v.set ("identical_channels", identical.joinIntoString (" "));

    v.set ("verdict", verdict (r));
    v.set ("error", r["error"].toString());
    return row (v);
}

juce::String csvAlbumRow (const juce::var& album)
{
    juce::StringPairArray v;
    v.set ("kind", "album");
    for (const auto* key : { "files", "integrated_lufs", "loudness_range_lu", "true_peak_dbtp", "clip_event_count", "clipped_samples" })
        v.set (key, field (album[key]));
    v.set ("verdict", verdict (album));
    return row (v);
}
