#include "render/Checks.h"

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
        v.table << juce::String ("Check " + name).paddedRight (' ', 24) << (pass ? "pass" : "FAIL") << ": " << valueText
                << ", limit " << limit << "\n";
    }

    juce::var rounded (const std::optional<double>& v)
    {
        return v.has_value() ? juce::var (std::round (*v * 100.0) / 100.0) : juce::var();
    }

    // Loudness within the target's tolerance; silence (no loudness) never passes.
    void loudness (Checks::Verdicts& v, const RenderOptions& o, const std::optional<double>& lufs)
    {
        const bool pass = lufs.has_value() && std::abs (*lufs - *o.loudnessLufs) <= o.loudnessTolerance + 1.0e-9;
        add (v, "loudness", juce::String (*o.loudnessLufs, 1) + " LUFS +/- " + juce::String (o.loudnessTolerance, 1) + " LU",
             rounded (lufs), lufs ? juce::String (*lufs, 1) + " LUFS" : juce::String ("-inf LUFS"), pass);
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
        const bool pass = ! highest.has_value() || *highest <= *o.maxTruePeakDbtp + 1.0e-9;
        add (v, "true_peak", "at most " + juce::String (*o.maxTruePeakDbtp, 1) + " dBTP", rounded (highest),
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
