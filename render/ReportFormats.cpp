/*
 * Turns a run's finished document into text, in five formats kept in one table. Each row pairs a
 * function that picks a destination from the options with one that makes the text. The table,
 * summary and log writers walk the document's files in order and take their figures from each
 * file's analysis, while JSON and CSV are made from the document's json value alone. The writers
 * only read the document and return a string, so sending it anywhere is left to the caller.
 */
#include "render/ReportFormats.h"

#include "render/Csv.h"
#include "render/Report.h"

namespace
{
    juce::String standardOutput (bool asked) { return asked ? juce::String ("-") : juce::String(); }

    // A summary line's figures: loudness, highest true peak, clips.
    juce::String summaryFigures (const juce::String& loudness, const std::optional<double>& truePeakDbtp, juce::int64 clipRuns)
    {
        // An absent peak is written as "-inf dBTP". A peak of -1.234 with one clip run gives
        // "-1.23 dBTP  1 clip", and with none "0 clips".
        return loudness + "  " + (truePeakDbtp ? juce::String (*truePeakDbtp, 2) + " dBTP" : juce::String ("-inf dBTP")) + "  "
               + juce::String (clipRuns) + (clipRuns == 1 ? " clip" : " clips");
    }

    // Each analysed file's rows and checks, then the album's.
    juce::String tableText (const ReportDocument& d)
    {
        juce::String table;
        // A file read back from a report has no analysis to format and is passed over. One that
        // was measured but whose output failed still gets its rows.
        for (const auto& f : d.files)
            if (f.analysis != nullptr && f.analysed)
                table << reportTable (f.name, *f.analysis) << f.verdicts.table << "\n";
        // Both branches read the album, so the document must carry one whenever it is merged or a
        // batch.
        if (d.merged)
            return table + d.album->table ((int) d.files.size()) + d.albumVerdicts.table;
        if (d.batch)
            table << d.album->table ((int) d.files.size()) << d.albumVerdicts.table;
        return table;
    }

    // One line a file and one for the batch: with nothing to check, files are measured, not passed.
    juce::String summaryText (const ReportDocument& d)
    {
        const auto& album = *d.album;
        // The 1.0 is a nominal duration, longer than the 0.4 s window, so that a missing album
        // loudness is put down to silence and not to short audio.
        if (d.merged)
            return "album of " + juce::String (album.files()) + (album.files() == 1 ? " file: " : " files: ")
                   + summaryFigures (loudnessText (album.integratedLufs(), 1.0), album.truePeakDbtp(), album.clipRuns())
                   + (d.albumVerdicts.any ? (d.albumVerdicts.passed ? "  PASS" : "  FAIL") : "") + "\n";

        juce::String summary;
        int passed = 0, failed = 0, unreadable = 0, measured = 0;
        int incomplete = 0; // nothing failed, but a profile's requirement could not be checked: no pass
        for (const auto& f : d.files)
        {
            if (! f.analysed)
            {
                // The name already starts the line, so "a.wav: no such file" is cut to "no such
                // file". The error must contain the name and colon, as JUCE returns an empty
                // string when they are not found.
                summary << f.name << "  ERROR  " << f.error.fromFirstOccurrenceOf (f.name + ": ", false, false) << "\n";
                ++unreadable;
                continue;
            }
            const auto& a = *f.analysis;
            summary << f.name << "  " << summaryFigures (loudnessText (a.integratedLufs, a.durationSeconds), a.highestTruePeakDbtp(),
                                                         a.events (Findings::clips).count())
                    << "  " << (f.error.isNotEmpty() ? "ERROR  " + f.error : f.verdicts.line()) << "\n";
            // The order decides the count: a file that met its checks but has an error is counted
            // as failed.
            if (f.error.isNotEmpty())
                ++failed;
            else if (! f.verdicts.any)
                ++measured;
            else if (! f.verdicts.passed)
                ++failed;
            else
                ++(f.verdicts.notChecked.empty() ? passed : incomplete);
        }

        summary << juce::String ((int) d.files.size()) << (d.files.size() == 1 ? " file: " : " files: ");
        const int judged = passed + failed + incomplete;
        // One file passed, one incomplete and one unreadable give "3 files: 1 passed, 0 failed, 1
        // with requirements not checked, 1 not analysed".
        if (judged > 0)
            summary << passed << " passed, " << failed << " failed, ";
        if (incomplete > 0)
            summary << incomplete << " with requirements not checked, ";
        if (measured > 0 || judged == 0)
            summary << measured << (judged > 0 ? " not checked, " : " measured, ");
        const auto& v = d.albumVerdicts;
        return summary << unreadable << " not analysed"
                       << (v.any ? (v.passed ? "; album PASS" : "; album " + v.line())
                                 : (judged == 0 ? juce::String ("; nothing checked") : juce::String()))
                       << "\n";
    }

    // Every analysed file's 100 ms steps, one after the other.
    juce::String loudnessLogs (const ReportDocument& d)
    {
        juce::String logs;
        for (const auto& f : d.files)
            if (f.analysis != nullptr && f.analysed && f.error.isEmpty())
                logs << loudnessLogText (*f.analysis);
        return logs;
    }
}

const std::vector<ReportFormat>& reportFormats()
{
    // The table asks for standard output every time, so it stays first: a later row that also
    // gives "-" takes its place.
    static const std::vector<ReportFormat> formats {
        { "table", [] (const OutputOptions&) { return standardOutput (true); }, tableText },
        { "summary", [] (const OutputOptions& o) { return standardOutput (o.summary); }, summaryText },
        // A loudness log written to files is each file's own output; only "-" is the run's report.
        { "loudness log", [] (const OutputOptions& o) { return standardOutput (o.loudnessLog == "-"); }, loudnessLogs },
        { "json", [] (const OutputOptions& o) { return o.json; }, [] (const ReportDocument& d) { return jsonText (d.json); } },
        { "csv", [] (const OutputOptions& o) { return o.csv; }, [] (const ReportDocument& d) { return csvText (d.json); } },
    };
    return formats;
}
