#include "render/Checks.h"

#include "render/Report.h"

#include <algorithm>
#include <vector>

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
    void loudness (Checks::Verdicts& v, const CheckOptions& o, const std::optional<double>& measured)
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
    if (! passed)
        return "FAIL: " + failures.joinIntoString ("; ");
    if (! notChecked.empty())
    {
        // What could not be checked is no pass.
        juce::StringArray names;
        for (const auto& [what, needs] : notChecked)
            names.add (what + " (" + needs + ")");
        return "NOT CHECKED: " + names.joinIntoString ("; ");
    }
    return "PASS";
}

juce::String Checks::Verdicts::word() const
{
    return ! any ? "not checked" : ! passed ? "fail" : ! notChecked.empty() ? "not checked" : "pass";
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
    if (! notChecked.empty())
    {
        juce::Array<juce::var> list;
        for (const auto& [what, needs] : notChecked)
        {
            auto* item = new juce::DynamicObject();
            item->setProperty (ReportKey::check, what);
            item->setProperty (ReportKey::needs, needs);
            list.add (juce::var (item));
        }
        report.setProperty (ReportKey::notChecked, list);
    }
}

namespace
{
    // A figure at most its limit (none passes): "at most -1.00 dBTP", "-0.50 dBTP".
    void atMost (Checks::Verdicts& v, const char* name, double limit, const std::optional<double>& measured, const char* unit,
                 const juce::String& detail, const char* none)
    {
        const auto value = rounded (measured);
        add (v, name, "at most " + juce::String (limit, 2) + " " + unit, json (value),
             value ? juce::String (*value, 2) + " " + unit + detail : juce::String (none), ! value.has_value() || *value <= limit + 1.0e-9);
    }

    std::optional<double> highest (const std::vector<std::optional<double>>& values)
    {
        std::optional<double> top;
        for (const auto& x : values)
            if (x.has_value())
                top = top ? juce::jmax (*top, *x) : *x;
        return top;
    }

    using O = CheckOptions;
    using A = Analysis;

    /** A check of a file: its name (for the findings' places among them) and how it runs when asked for. */
    struct FileCheck
    {
        const char* name;
        void (*run) (Checks::Verdicts&, const O&, const A&);
        const Finding* finding = nullptr;
    };

    // In the order the reports list them.
    const FileCheck ownChecks[] {
        { "true_peak", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.maxTruePeakDbtp)
                  atMost (v, "true_peak", *o.maxTruePeakDbtp, highest (a.truePeakDbtp), "dBTP", {}, "-inf dBTP");
          } },
        { "loudness", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.loudnessLufs)
                  loudness (v, o, a.integratedLufs);
          } },
        { "silence", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.maxSilenceSeconds)
                  return;
              // Gaps are listed from the limit on: any is a failure.
              double longest = 0.0;
              for (const auto& gap : a.programme.gaps)
                  longest = juce::jmax (longest, gap.lengthSeconds);
              const auto value = rounded (longest);
              add (v, "silence", "under " + juce::String (*o.maxSilenceSeconds, 2) + " s below " + juce::String (o.programmeChecks().silenceDbfs, 1) + " dBFS",
                   json (value), juce::String (a.programme.gapCount) + " gaps, the longest " + juce::String (*value, 2) + " s", a.programme.gapCount == 0);
          } },
        { "dc_offset", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.maxDcDbfs)
                  atMost (v, "dc_offset", *o.maxDcDbfs, highest (a.programme.dcDbfs), "dBFS", {}, "none");
          } },
        { "correlation", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.minCorrelation)
                  return;
              // Fewer than two channels with sound: nothing to correlate, nothing out of phase.
              const auto lowest = rounded (a.programme.lowestCorrelation);
              const bool pass = ! lowest.has_value() || *lowest >= *o.minCorrelation - 1.0e-9;
              add (v, "correlation", "at least " + juce::String (*o.minCorrelation, 2), json (lowest),
                   lowest ? juce::String (*lowest, 2) + " at the lowest" : juce::String ("none"), pass);
          } },
        { "mono_loss", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.maxMonoLossLu)
                  return;
              const auto loss = a.monoLossLu();
              const bool cancels = loss.has_value() && std::isinf (*loss);
              const auto value = cancels ? std::nullopt : rounded (loss);
              const bool pass = ! loss.has_value() || (! cancels && *value <= *o.maxMonoLossLu + 1.0e-9);
              add (v, "mono_loss", "at most " + juce::String (*o.maxMonoLossLu, 2) + " LU", json (value),
                   cancels ? juce::String ("all: the fold cancels to silence") : (value ? juce::String (*value, 2) + " LU" : juce::String ("none")), pass);
          } },
        { "codec_true_peak", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.maxCodecTruePeakDbtp && a.codec.has_value())
                  atMost (v, "codec_true_peak", *o.maxCodecTruePeakDbtp, a.codec->truePeakDbtp, "dBTP", " decoded from " + a.codec->codec.name, "-inf dBTP");
          } },
        { "balance", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.maxImbalanceLu)
                  return;
              std::optional<double> widest;
              for (const auto& p : a.balance)
                  if (const auto lu = rounded (p.programmeLu); lu.has_value() && (! widest || std::abs (*lu) > std::abs (*widest)))
                      widest = lu;
              const bool pass = ! widest.has_value() || std::abs (*widest) <= *o.maxImbalanceLu + 1.0e-9;
              add (v, "balance", "at most " + juce::String (*o.maxImbalanceLu, 2) + " LU apart", json (widest),
                   widest ? juce::String (*widest, 2) + " LU" : juce::String ("none"), pass);
          } },
        // Added later, after those before, so that they keep their places in the reports.
        { "max_short_term", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.maxShortTermLufs)
                  return;
              // None (under 3 s, or silence) is no figure to pass on.
              const auto lufs = rounded (a.maxShortTermLufs);
              add (v, "max_short_term", "at most " + juce::String (*o.maxShortTermLufs, 2) + " LUFS", json (lufs),
                   lufs ? juce::String (*lufs, 2) + " LUFS" : juce::String ("none (no short-term loudness)"),
                   lufs.has_value() && *lufs <= *o.maxShortTermLufs + 1.0e-9);
          } },
        { "loudness_range", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.minLoudnessRangeLu)
                  return;
              const auto lra = rounded (a.loudnessRangeLu);
              const bool pass = lra.has_value() && *lra >= *o.minLoudnessRangeLu - 1.0e-9 && *lra <= *o.maxLoudnessRangeLu + 1.0e-9;
              add (v, "loudness_range", "from " + juce::String (*o.minLoudnessRangeLu, 2) + " to " + juce::String (*o.maxLoudnessRangeLu, 2) + " LU",
                   json (lra), lra ? juce::String (*lra, 2) + " LU" : juce::String ("none (no range)"), pass);
          } },
        { "sample_rate", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.sampleRate)
                  add (v, "sample_rate", juce::String ((int) *o.sampleRate) + " Hz", juce::var ((int) a.sampleRate),
                       juce::String ((int) a.sampleRate) + " Hz", std::abs (a.sampleRate - *o.sampleRate) < 0.5);
          } },
        { "sample_format", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.sampleFormat.isNotEmpty())
                  add (v, "sample_format", o.sampleFormat, juce::var (a.sampleFormat),
                       a.sampleFormat.isNotEmpty() ? a.sampleFormat : juce::String ("none (the demo)"), a.sampleFormat == o.sampleFormat);
          } },
        { "channels", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.channelCounts.empty())
                  return;
              juce::StringArray counts;
              for (const int n : o.channelCounts)
                  counts.add (juce::String (n));
              add (v, "channels", "one of " + counts.joinIntoString (", "), juce::var (a.fileChannels), juce::String (a.fileChannels),
                   std::find (o.channelCounts.begin(), o.channelCounts.end(), a.fileChannels) != o.channelCounts.end());
          } },
        { "head_silence", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.maxHeadSilenceSeconds)
                  atMost (v, "head_silence", *o.maxHeadSilenceSeconds, a.programme.headSilenceSeconds, "s", {}, "none");
          } },
        { "tail_silence", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (o.maxTailSilenceSeconds)
                  atMost (v, "tail_silence", *o.maxTailSilenceSeconds, a.programme.tailSilenceSeconds, "s", {}, "none");
          } },
        { "downmix_loudness", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              if (! o.checkDownmix || ! o.loudnessLufs || ! a.downmixLufs.has_value())
                  return;
              const auto lufs = rounded (a.downmixLufs);
              add (v, "downmix_loudness", juce::String (*o.loudnessLufs, 2) + " LUFS +/- " + juce::String (o.loudnessTolerance, 2) + " LU",
                   json (lufs), juce::String (*lufs, 2) + " LUFS", std::abs (*lufs - *o.loudnessLufs) <= o.loudnessTolerance + 1.0e-9);
          } },
        // --normalize: the file written, at its target.
        { "normalization", [] (Checks::Verdicts& v, const O& o, const A& a)
          {
              const auto& n = a.normalization;
              if (! n.has_value())
                  return;
              const auto lufs = rounded (n->resultLufs);
              add (v, "normalization", juce::String (n->target.lufs, 2) + " LUFS +/- " + juce::String (n->target.toleranceLu, 2) + " LU, at most "
                                           + juce::String (n->target.limitDbtp, 2) + " dBTP, at most " + juce::String (o.maxLimitingDb, 2) + " dB of limiting",
                   json (lufs), n->failure.isNotEmpty() ? n->failure : (lufs ? juce::String (*lufs, 2) + " LUFS, written" : juce::String ("written")),
                   n->failure.isEmpty());
          } },
    };

    // A finding's count at most its limit.
    void findingCheck (Checks::Verdicts& v, const Finding& f, const O& o, const A& a)
    {
        if (const auto& limit = o.mostFound[Findings::indexOf (f)]; limit.has_value())
        {
            const auto found = a.eventsOf (f).count();
            add (v, f.gate.check, "at most " + juce::String (*limit), (juce::int64) found, juce::String (found) + f.gate.unit, found <= *limit);
        }
    }

    // The checks above, and each finding's after the check it follows.
    const std::vector<FileCheck>& fileChecks()
    {
        static const auto list = Findings::placed (
            std::vector<FileCheck> (std::begin (ownChecks), std::end (ownChecks)), [] (const FileCheck& c) { return juce::String (c.name); },
            [] (const Finding& f) { return f.after.check; }, [] (const Finding& f) { return std::vector<FileCheck> { { f.gate.check, nullptr, &f } }; });
        return list;
    }
}

Checks::Verdicts Checks::forFile (const Analysis& a) const
{
    Verdicts v;
    for (const auto& check : fileChecks())
    {
        if (check.finding != nullptr)
            findingCheck (v, *check.finding, o, a);
        else
            check.run (v, o, a);
    }
    for (const auto& u : o.notChecked)
        if (a.fileChannels >= u.fromChannels)
        {
            v.notChecked.push_back ({ u.requirement, u.needs });
            v.table << tableRow ("Check " + u.requirement, "NOT CHECKED: " + u.needs);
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
