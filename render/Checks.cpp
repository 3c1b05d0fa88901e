#include "render/Checks.h"

#include "render/Report.h"

namespace
{
    void add (Checks::Verdicts& v, const juce::String& name, const juce::String& limit, const juce::var& value,
              const juce::String& valueText, bool pass)
    {
        auto* check = new juce::DynamicObject();
        check->setProperty ("check", name);
        check->setProperty ("limit", limit);
        check->setProperty ("value", value);
        check->setProperty ("pass", pass);

        if (! v.any)
            v.json = juce::Array<juce::var>();
        v.json.append (juce::var (check));
        v.any = true;
        v.passed = v.passed && pass;
        v.table << tableRow ("Check " + name, juce::String (pass ? "pass" : "FAIL") + ": " + valueText + ", limit " + limit);
    }

    // Verdicts are given on the value as reported, to two decimals, so that the figure in the
    // table and the JSON can never contradict its own verdict.
    std::optional<double> rounded (const std::optional<double>& v)
    {
        return v.has_value() ? std::optional<double> (std::round (*v * 100.0) / 100.0) : std::nullopt;
    }

    juce::var json (const std::optional<double>& v)
    {
        return v.has_value() ? juce::var (*v) : juce::var();
    }

    // Loudness within the target's tolerance; no loudness (silence, too short) never passes.
    void loudness (Checks::Verdicts& v, const RenderOptions& o, const std::optional<double>& measured)
    {
        const auto lufs = rounded (measured);
        const bool pass = lufs.has_value() && std::abs (*lufs - *o.loudnessLufs) <= o.loudnessTolerance + 1.0e-9;
        add (v, "loudness", juce::String (*o.loudnessLufs, 2) + " LUFS +/- " + juce::String (o.loudnessTolerance, 2) + " LU",
             json (lufs), lufs ? juce::String (*lufs, 2) + " LUFS" : juce::String ("none"), pass);
    }
}

Checks::Verdicts Checks::forFile (const Analysis& a) const
{
    Verdicts v;

    if (o.maxTruePeakDbtp.has_value())
    {
        std::optional<double> highest;
        for (const auto& p : a.truePeakDbtp)
            if (p.has_value())
                highest = highest ? juce::jmax (*highest, *p) : *p;
        highest = rounded (highest);
        const bool pass = ! highest.has_value() || *highest <= *o.maxTruePeakDbtp + 1.0e-9;
        add (v, "true_peak", "at most " + juce::String (*o.maxTruePeakDbtp, 2) + " dBTP", json (highest),
             highest ? juce::String (*highest, 2) + " dBTP" : juce::String ("-inf dBTP"), pass);
    }

    if (o.loudnessLufs.has_value())
        loudness (v, o, a.integratedLufs);

    if (o.maxClips.has_value())
        add (v, "clips", "at most " + juce::String (*o.maxClips), (juce::int64) a.clipRunCount,
             juce::String (a.clipRunCount) + " runs", a.clipRunCount <= *o.maxClips);

    return v;
}

Checks::Verdicts Checks::forAlbum (const std::optional<double>& integratedLufs) const
{
    Verdicts v;
    if (o.loudnessLufs.has_value())
        loudness (v, o, integratedLufs);
    return v;
}
