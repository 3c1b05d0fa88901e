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
    object->setProperty (ReportKey::files, count);
    object->setProperty (ReportKey::integratedLufs, reportNumber (integratedLufs()));
    object->setProperty (ReportKey::loudnessRangeLu, reportNumber (loudnessRangeLu()));
    object->setProperty (ReportKey::truePeakDbtp, reportNumber (peak));
    object->setProperty (ReportKey::clipEventCount, runs);
    object->setProperty (ReportKey::clippedSamples, clipped);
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
