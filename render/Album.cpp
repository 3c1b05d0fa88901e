#include "render/Album.h"

#include "render/Report.h"

#include <cmath>

void Album::add (const LoudnessHistogram& b, const LoudnessHistogram& s, const std::vector<std::optional<double>>& truePeakDbtp,
                 juce::int64 clipRuns, juce::int64 clippedSamples)
{
    ++count;
    blocks.add (b);
    shortTermBlocks.add (s);
    runs += clipRuns;
    clipped += clippedSamples;
    for (const auto& p : truePeakDbtp)
        if (p.has_value())
            peak = peak ? std::max (*peak, *p) : *p;
}

std::optional<double> Album::loudnessRangeLu() const
{
    if (! integratedLufs().has_value())
        return std::nullopt;
    return shortTermBlocks.rangeLu();
}

namespace
{
    juce::String number (const std::optional<double>& v, const char* unit)
    {
        return v.has_value() ? juce::String (*v, 1) + " " + unit : juce::String ("-");
    }
}

juce::var Album::toJson() const
{
    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    object->setProperty ("files", count);
    object->setProperty ("integrated_lufs", reportNumber (integratedLufs()));
    object->setProperty ("loudness_range_lu", reportNumber (loudnessRangeLu()));
    object->setProperty ("true_peak_dbtp", reportNumber (peak));
    object->setProperty ("clip_event_count", runs);
    object->setProperty ("clipped_samples", clipped);
    return result;
}

juce::String Album::table (int totalFiles) const
{
    return "Album (" + juce::String (count) + " of " + juce::String (totalFiles) + " files)\n"
           + tableRow ("Integrated loudness", number (integratedLufs(), "LUFS"))
           + tableRow ("Loudness range", number (loudnessRangeLu(), "LU"))
           + tableRow ("Highest true peak", number (peak, "dBTP"))
           + tableRow ("Clips", juce::String (runs) + " runs, " + juce::String (clipped) + " samples");
}
