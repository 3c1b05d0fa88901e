#include "render/Merge.h"

#include "render/Report.h"

#include <map>

namespace
{
    constexpr juce::int64 largestReport = 1 << 30;

    // A list of per-channel figures as the report writes them: numbers, or null for none.
    bool readLevels (const juce::var& list, std::vector<std::optional<double>>& into)
    {
        if (! list.isArray())
            return false;
        for (const auto& v : *list.getArray())
        {
            if (v.isVoid())
                into.push_back (std::nullopt);
            else if (v.isDouble() || v.isInt() || v.isInt64())
                into.push_back ((double) v);
            else
                return false;
        }
        return true;
    }

    // JUCE's JSON reader overflows (undefined behaviour) on an integer of more than 18 digits;
    // no report has one, so a text that does is refused before it is read.
    bool hasOverlongNumber (const juce::String& text)
    {
        bool inString = false, escaped = false;
        int digits = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }
            inString = c == '"';
            digits = c >= '0' && c <= '9' ? digits + 1 : 0;
            if (digits > 18)
                return true;
        }
        return false;
    }
}

namespace
{
    // Counts and every sum of them within what a report holds: nothing overflows.
    bool withinCounts (juce::int64 sum) { return isReportCount (juce::var (sum)); }

    // What a file's entry gives its album; empty where any of it is damaged.
    struct AlbumPart
    {
        LoudnessHistogram integrated, range;
        std::vector<std::optional<double>> truePeaks;
        juce::int64 clipRuns = 0, clippedSamples = 0;
    };

    std::optional<AlbumPart> albumPartOf (const juce::var& entry)
    {
        const auto& blocks = entry[ReportKey::albumBlocks];
        if (! blocks[ReportKey::integrated].isString() || ! blocks[ReportKey::range].isString())
            return std::nullopt;
        auto integrated = LoudnessHistogram::fromText (blocks[ReportKey::integrated].toString().toStdString());
        auto range = LoudnessHistogram::fromText (blocks[ReportKey::range].toString().toStdString());
        AlbumPart part;
        if (! integrated || ! range || ! readLevels (entry[ReportKey::truePeakDbtp], part.truePeaks)
            || ! isReportCount (entry[ReportKey::clipEventCount]) || ! entry[ReportKey::clippedSamples].isArray())
            return std::nullopt;
        part.integrated = std::move (*integrated);
        part.range = std::move (*range);
        part.clipRuns = (juce::int64) entry[ReportKey::clipEventCount];
        for (const auto& n : *entry[ReportKey::clippedSamples].getArray())
        {
            if (! isReportCount (n) || ! withinCounts (part.clippedSamples + (juce::int64) n))
                return std::nullopt;
            part.clippedSamples += (juce::int64) n;
        }
        return part;
    }

    // A report's JSON, read whole; an error for anything else.
    juce::String readReport (const juce::File& file, juce::var& document)
    {
        if (file.isDirectory())
            return "is a folder, not a report";
        if (! file.existsAsFile())
            return "no such report (a file's run missing?)";
        if (file.getSize() > largestReport)
            return "too large for a report";

        juce::FileInputStream in (file);
        if (in.failedToOpen())
            return "cannot be read: " + in.getStatus().getErrorMessage();
        const auto text = in.readEntireStreamAsString();
        if (hasOverlongNumber (text))
            return "not a report: a number of more than 18 digits";
        if (const auto parsed = juce::JSON::parse (text, document); parsed.failed())
            return "not a JSON report: " + parsed.getErrorMessage();
        if (! document[ReportKey::files].isArray())
            return "not an orvel-render report (no list of \"files\")";
        return {};
    }
}

juce::String mergeReports (const juce::StringArray& paths, MergedReports& merged)
{
    juce::String madeBy, madeByReport;
    std::map<juce::String, juce::String> seen; // a file's name: the report it came in

    for (const auto& path : paths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        juce::var document;
        if (auto problem = readReport (file, document); problem.isNotEmpty())
            return path + ": " + problem;
        const auto& files = document[ReportKey::files];

        for (const auto& entry : *files.getArray())
        {
            const auto name = entry[ReportKey::file].toString();
            if (! entry.isObject() || name.isEmpty())
                return path + ": a file's entry without its name";
            const auto& blocks = entry[ReportKey::albumBlocks];
            if (! blocks.isObject())
                return path + ": " + name + (entry.hasProperty (ReportKey::error) ? " was not analysed (" + entry[ReportKey::error].toString() + "): the album would be without it"
                                                                          : ": no album blocks (a report of an orvel-render before merging)");

            if (! blocks[ReportKey::format].isInt() || (int) blocks[ReportKey::format] != albumBlocksFormat)
                return path + ": " + name + ": album blocks of format " + blocks[ReportKey::format].toString() + ", this orvel-render reads "
                       + juce::String (albumBlocksFormat);
            const auto version = blocks[ReportKey::madeBy].toString();
            if (madeBy.isEmpty())
            {
                madeBy = version;
                madeByReport = path;
            }
            else if (version != madeBy)
                return path + ": made by " + version + ", " + madeByReport + " by " + madeBy + ": measure every file with the same version";

            if (const auto [at, added] = seen.emplace (name, path); ! added)
                return path + ": " + name + " is also in " + at->second + ": measured twice";

            const auto part = albumPartOf (entry);
            if (! part.has_value() || ! withinCounts (merged.album.clippedSamples() + part->clippedSamples)
                || ! withinCounts (merged.album.clipRuns() + part->clipRuns))
                return path + ": " + name + ": damaged figures (album blocks, true peaks or clip counts)";

            merged.album.add (part->integrated, part->range, part->truePeaks, part->clipRuns, part->clippedSamples);
            merged.files.add (entry);
        }
    }

    return {};
}
