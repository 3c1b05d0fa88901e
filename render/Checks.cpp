#include "render/Checks.h"

#include "render/Report.h"

#include <tuple>

namespace
{
    void add (Checks::Verdicts& v, const juce::String& name, const juce::String& limit, const juce::var& value,
              const juce::String& valueText, bool pass)
    {
        auto* check = new juce::DynamicObject();
        check->setProperty (ReportKey::check, name);
        check->setProperty (ReportKey::limit, limit);
        check->setProperty (ReportKey::value, value);
        check->setProperty (ReportKey::pass, pass);

        if (! v.any)
            v.json = juce::Array<juce::var>();
        v.json.append (juce::var (check));
        v.any = true;
        v.passed = v.passed && pass;
        v.table << tableRow ("Check " + name, juce::String (pass ? "pass" : "FAIL") + ": " + valueText + ", limit " + limit);
        if (! pass)
        {
            v.failures.add (name + " " + valueText + ", limit " + limit);
            v.failedNames.add (name);
        }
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

juce::String Checks::Verdicts::line() const
{
    if (! any)
        return "not checked";
    return passed ? juce::String ("PASS") : "FAIL: " + failures.joinIntoString ("; ");
}

juce::String Checks::Verdicts::word() const
{
    return ! any ? "not checked" : passed ? "pass" : "fail";
}

juce::String Checks::Verdicts::failureOf (const juce::String& name) const
{
    const int at = failedNames.indexOf (name);
    return at >= 0 ? failures[at] : juce::String();
}

void Checks::Verdicts::writeTo (juce::DynamicObject& report) const
{
    if (any)
        report.setProperty (ReportKey::checks, json);
    report.setProperty (ReportKey::verdict, word());
    if (! failures.isEmpty())
    {
        juce::Array<juce::var> list;
        for (const auto& f : failures)
            list.add (f);
        report.setProperty (ReportKey::failedChecks, list);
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

    if (o.maxSilenceSeconds.has_value())
    {
        // Gaps are listed from the limit on: any is a failure.
        double longest = 0.0;
        for (const auto& gap : a.programme.gaps)
            longest = juce::jmax (longest, gap.lengthSeconds);
        const auto value = rounded (longest);
        add (v, "silence", "under " + juce::String (*o.maxSilenceSeconds, 2) + " s below " + juce::String (o.programmeChecks().silenceDbfs, 1) + " dBFS", json (value),
             juce::String (a.programme.gapCount) + " gaps, the longest " + juce::String (*value, 2) + " s", a.programme.gapCount == 0);
    }

    if (o.maxDcDbfs.has_value())
    {
        std::optional<double> highest;
        for (const auto& dc : a.programme.dcDbfs)
            if (dc.has_value())
                highest = highest ? juce::jmax (*highest, *dc) : *dc;
        highest = rounded (highest);
        const bool pass = ! highest.has_value() || *highest <= *o.maxDcDbfs + 1.0e-9;
        add (v, "dc_offset", "at most " + juce::String (*o.maxDcDbfs, 2) + " dBFS", json (highest),
             highest ? juce::String (*highest, 2) + " dBFS" : juce::String ("none"), pass);
    }

    if (o.minCorrelation.has_value())
    {
        // Fewer than two channels with sound: nothing to correlate, nothing out of phase.
        const auto lowest = rounded (a.programme.lowestCorrelation);
        const bool pass = ! lowest.has_value() || *lowest >= *o.minCorrelation - 1.0e-9;
        add (v, "correlation", "at least " + juce::String (*o.minCorrelation, 2), json (lowest),
             lowest ? juce::String (*lowest, 2) + " at the lowest" : juce::String ("none"), pass);
    }

    if (o.maxMonoLossLu.has_value())
    {
        const auto loss = a.monoLossLu();
        const bool cancels = loss.has_value() && std::isinf (*loss);
        const auto value = cancels ? std::nullopt : rounded (loss);
        const bool pass = ! loss.has_value() || (! cancels && *value <= *o.maxMonoLossLu + 1.0e-9);
        add (v, "mono_loss", "at most " + juce::String (*o.maxMonoLossLu, 2) + " LU", json (value),
             cancels ? juce::String ("all: the fold cancels to silence") : (value ? juce::String (*value, 2) + " LU" : juce::String ("none")), pass);
    }

    if (o.maxCodecTruePeakDbtp.has_value() && a.codec.has_value())
    {
        const auto peak = rounded (a.codec->truePeakDbtp);
        const bool pass = ! peak.has_value() || *peak <= *o.maxCodecTruePeakDbtp + 1.0e-9;
        add (v, "codec_true_peak", "at most " + juce::String (*o.maxCodecTruePeakDbtp, 2) + " dBTP", json (peak),
             peak ? juce::String (*peak, 2) + " dBTP decoded from " + a.codec->codec.name : juce::String ("-inf dBTP"), pass);
    }

    for (const auto& [name, limit, found] : { std::tuple { "clicks", o.maxClicks, a.clicks.count() },
                                             std::tuple { "dropouts", o.maxDropouts, a.dropouts.count() },
                                             std::tuple { "flat_tops", o.maxFlatTops, a.flatTops.count() } })
        if (limit.has_value())
            add (v, name, "at most " + juce::String (*limit), (juce::int64) found, juce::String (found), found <= *limit);

    if (o.maxImbalanceLu.has_value())
    {
        std::optional<double> widest;
        for (const auto& p : a.balance)
            if (const auto lu = rounded (p.programmeLu); lu.has_value() && (! widest || std::abs (*lu) > std::abs (*widest)))
                widest = lu;
        const bool pass = ! widest.has_value() || std::abs (*widest) <= *o.maxImbalanceLu + 1.0e-9;
        add (v, "balance", "at most " + juce::String (*o.maxImbalanceLu, 2) + " LU apart", json (widest),
             widest ? juce::String (*widest, 2) + " LU" : juce::String ("none"), pass);
    }

    // --normalize: the file written, at its target.
    if (const auto& n = a.normalization; n.has_value())
    {
        const auto lufs = rounded (n->resultLufs);
        add (v, "normalization", juce::String (n->target.lufs, 2) + " LUFS +/- " + juce::String (n->target.toleranceLu, 2) + " LU, at most "
                                     + juce::String (n->target.limitDbtp, 2) + " dBTP, at most " + juce::String (o.maxLimitingDb, 2) + " dB of limiting",
             json (lufs), n->failure.isNotEmpty() ? n->failure : (lufs ? juce::String (*lufs, 2) + " LUFS, written" : juce::String ("written")),
             n->failure.isEmpty());
    }

    return v;
}

Checks::Verdicts Checks::forAlbum (const std::optional<double>& integratedLufs) const
{
    Verdicts v;
    if (o.loudnessLufs.has_value())
        loudness (v, o, integratedLufs);
    return v;
}
