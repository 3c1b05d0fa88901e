#include "render/Csv.h"

#include "render/Findings.h"
#include "render/Report.h"

#include <algorithm>
#include <vector>

namespace
{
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

    // A list's first element; none for an empty list or no list (the first left-right pair's balance).
    juce::var firstOf (const juce::var& list)
    {
        const auto* array = list.getArray();
        return array != nullptr && ! array->isEmpty() ? array->getFirst() : juce::var();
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
        if (report.hasProperty (ReportKey::error))
            return "ERROR";
        const auto& checks = report[ReportKey::checks];
        if (! checks.isArray() || checks.getArray()->isEmpty())
            return {};
        for (const auto& c : *checks.getArray())
            if (! (bool) c[ReportKey::pass])
                return "FAIL";
        return "PASS";
    }

    // Each failed check with its figure and limit, "; " between them.
    juce::String failedChecks (const juce::var& report)
    {
        juce::StringArray failures;
        if (const auto* list = report[ReportKey::failedChecks].getArray())
            for (const auto& f : *list)
                failures.add (f.toString());
        return failures.joinIntoString ("; ");
    }

    juce::String longestSilence (const juce::var& r)
    {
        juce::var longest;
        if (const auto& silence = r[ReportKey::silence]; silence.isObject())
            if (const auto* gaps = silence[ReportKey::gaps].getArray())
                for (const auto& g : *gaps)
                    if (longest.isVoid() || (double) g[ReportKey::lengthS] > (double) longest)
                        longest = g[ReportKey::lengthS];
        return field (longest);
    }

    juce::String channelList (const juce::var& r)
    {
        juce::StringArray silent;
        if (const auto* list = r[ReportKey::silentChannels].getArray())
            for (const auto& c : *list)
                silent.add (field (c));
        return silent.joinIntoString (" ");
    }

    juce::String channelPairs (const juce::var& r)
    {
        juce::StringArray identical;
        if (const auto* list = r[ReportKey::identicalChannels].getArray())
            for (const auto& pair : *list)
                identical.add (field (pair[0]) + "=" + field (pair[1]));
        return identical.joinIntoString (" ");
    }

    // Every column, in order: how a file's row and the album's row each fill it from their JSON
    // (null: left empty). Per-channel lists give the highest of the channels, or their total.
    struct Column
    {
        const char* name;
        juce::String (*file) (const juce::var& report);
        juce::String (*album) (const juce::var& album);
        const Finding* finding = nullptr; // its count, in the file's row (and the album's, where it counts one)
    };

    template <const char* const& key>
    juce::String valueAt (const juce::var& r) { return field (r[key]); }
    template <const char* const& key>
    juce::String highestOf (const juce::var& r) { return field (highest (r[key])); }
    template <const char* const& key>
    juce::String totalOf (const juce::var& r) { return field (total (r[key])); }

    namespace K = ReportKey;

    const Column ownColumns[] {
        { "kind", [] (const juce::var&) { return juce::String ("file"); }, [] (const juce::var&) { return juce::String ("album"); } },
        { "file", [] (const juce::var& r) { return r[K::file].toString(); }, nullptr },
        { "files", nullptr, valueAt<K::files> },
        { "sample_rate", valueAt<K::sampleRate>, nullptr },
        { "channels", valueAt<K::channels>, nullptr },
        { "duration_s", valueAt<K::durationS>, nullptr },
        { "integrated_lufs", valueAt<K::integratedLufs>, valueAt<K::integratedLufs> },
        { "loudness_range_lu", valueAt<K::loudnessRangeLu>, valueAt<K::loudnessRangeLu> },
        { "max_momentary_lufs", valueAt<K::maxMomentaryLufs>, nullptr },
        { "max_short_term_lufs", valueAt<K::maxShortTermLufs>, nullptr },
        { "true_peak_dbtp", highestOf<K::truePeakDbtp>, valueAt<K::truePeakDbtp> },
        { "sample_peak_dbfs", highestOf<K::samplePeakDbfs>, nullptr },
        { "plr_lu", valueAt<K::plrLu>, nullptr },
        { "clipped_samples", totalOf<K::clippedSamples>, valueAt<K::clippedSamples> },
        { "non_finite_samples", totalOf<K::nonFiniteSamples>, nullptr },
        { "silence_count", [] (const juce::var& r) { return field (r[K::silence][K::count]); }, nullptr },
        { "longest_silence_s", longestSilence, nullptr },
        { "dc_offset_dbfs", highestOf<K::dcOffsetDbfs>, nullptr },
        { "correlation_mean", [] (const juce::var& r) { return field (r[K::correlation][K::mean]); }, nullptr },
        { "correlation_lowest", [] (const juce::var& r) { return field (r[K::correlation][K::lowest]); }, nullptr },
        { "mono_loss_lu", valueAt<K::monoLossLu>, nullptr },
        { "silent_channels", channelList, nullptr },
        { "identical_channels", channelPairs, nullptr },
        { "verdict", verdict, verdict },
        { "error", [] (const juce::var& r) { return r[K::error].toString(); }, nullptr },
        // --normalize's, after the others so that the columns before keep their places.
        { "normalize_target", [] (const juce::var& r) { return field (r[K::normalization][K::target][K::name]); }, nullptr },
        { "normalize_gain_db", [] (const juce::var& r) { return field (r[K::normalization][K::gainDb]); }, nullptr },
        { "normalize_limiting_max_db", [] (const juce::var& r) { return field (r[K::normalization][K::limiting][K::maxDb]); }, nullptr },
        { "normalize_result_lufs", [] (const juce::var& r) { return field (r[K::normalization][K::result][K::integratedLufs]); }, nullptr },
        { "normalize_result_true_peak_dbtp", [] (const juce::var& r) { return field (r[K::normalization][K::result][K::truePeakDbtp]); }, nullptr },
        { "normalize_written", [] (const juce::var& r) { return field (r[K::normalization][K::written]); }, nullptr },
        { "normalize_overs_on_sample", [] (const juce::var& r) { return field (r[K::normalization][K::result][K::overs][K::onSample][K::count]); }, nullptr },
        { "normalize_overs_inter_sample", [] (const juce::var& r) { return field (r[K::normalization][K::result][K::overs][K::interSample][K::count]); }, nullptr },
        { "codec", [] (const juce::var& r) { return r[K::codec].isObject() ? r[K::codec][K::name].toString() + ":" + field (r[K::codec][K::kbps]) : juce::String(); }, nullptr },
        { "codec_true_peak_dbtp", [] (const juce::var& r) { return field (r[K::codec][K::truePeakDbtp]); }, nullptr },
        { "codec_integrated_lufs", [] (const juce::var& r) { return field (r[K::codec][K::integratedLufs]); }, nullptr },
        { "codec_overs_on_sample", [] (const juce::var& r) { return field (r[K::codec][K::overs][K::onSample][K::count]); }, nullptr },
        { "codec_overs_inter_sample", [] (const juce::var& r) { return field (r[K::codec][K::overs][K::interSample][K::count]); }, nullptr },
        { "balance_lu", [] (const juce::var& r) { return field (firstOf (r[K::balance])[K::programmeLu]); }, nullptr },
        { "balance_worst_lu", [] (const juce::var& r) { return field (firstOf (r[K::balance])[K::worstLu]); }, nullptr },
        { "failed_checks", failedChecks, failedChecks },
        // Added later, after every column before, so that they keep their places.
        { "dr", valueAt<K::dynamicRange>, nullptr },
        { "psr_lowest_lu", valueAt<K::psrLowestLu>, nullptr },
        { "psr_median_lu", valueAt<K::psrMedianLu>, nullptr },
        { "sample_format", [] (const juce::var& r) { return r[K::sampleFormat].toString(); }, nullptr },
        { "head_silence_s", valueAt<K::headSilenceS>, nullptr },
        { "tail_silence_s", valueAt<K::tailSilenceS>, nullptr },
        { "downmix_lufs", valueAt<K::downmixLufs>, nullptr },
    };

    // The columns above, and each finding's count after the column it follows.
    const std::vector<Column>& columns()
    {
        static const auto list = Findings::placed (
            std::vector<Column> (std::begin (ownColumns), std::end (ownColumns)), [] (const Column& c) { return juce::String (c.name); },
            [] (const Finding& f) { return f.after.csv; }, [] (const Finding& f) { return std::vector<Column> { { f.csvColumn, nullptr, nullptr, &f } }; });
        return list;
    }

    juce::String findingCount (const Finding& f, const juce::var& r)
    {
        return field (f.countKey != nullptr ? r[f.countKey] : r[f.key][K::count]);
    }

    juce::String row (const juce::var& report, bool album)
    {
        juce::StringArray cells;
        for (const auto& column : columns())
        {
            if (column.finding != nullptr)
            {
                cells.add (! album || column.finding->album ? findingCount (*column.finding, report) : juce::String());
                continue;
            }
            const auto cell = album ? column.album : column.file;
            cells.add (quoted (cell != nullptr ? cell (report) : juce::String()));
        }
        return cells.joinIntoString (",") + "\n";
    }
}

juce::String csvHeader()
{
    juce::StringArray names;
    for (const auto& column : columns())
        names.add (column.name);
    return names.joinIntoString (",") + "\n";
}

juce::String csvFileRow (const juce::var& r)
{
    return row (r, false);
}

juce::String csvAlbumRow (const juce::var& album)
{
    return row (album, true);
}

juce::String csvText (const juce::var& document)
{
    auto text = csvHeader();
    if (const auto* files = document[ReportKey::files].getArray())
        for (const auto& file : *files)
            text << csvFileRow (file);
    return text << csvAlbumRow (document[ReportKey::album]);
}
