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

    bool isWhole (const juce::var& v) { return (v.isInt() || v.isInt64()) && (juce::int64) v >= 0; }
}

juce::String mergeReports (const juce::StringArray& paths, MergedReports& merged)
{
    juce::String madeBy, madeByReport;
    std::map<juce::String, juce::String> seen; // a file's name: the report it came in

    for (const auto& path : paths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (file.isDirectory())
            return path + ": is a folder, not a report";
        if (! file.existsAsFile())
            return path + ": no such report (a file's run missing?)";
        if (file.getSize() > largestReport)
            return path + ": too large for a report";

        juce::String text;
        {
            juce::FileInputStream in (file);
            if (in.failedToOpen())
                return path + ": cannot be read: " + in.getStatus().getErrorMessage();
            text = in.readEntireStreamAsString();
        }
        juce::var document;
        if (hasOverlongNumber (text))
            return path + ": not a report: a number of more than 18 digits";
        if (const auto parsed = juce::JSON::parse (text, document); parsed.failed())
            return path + ": not a JSON report: " + parsed.getErrorMessage();
        const auto& files = document["files"];
        if (! files.isArray())
            return path + ": not an orvel-render report (no list of \"files\")";

        for (const auto& entry : *files.getArray())
        {
            const auto name = entry["file"].toString();
            if (! entry.isObject() || name.isEmpty())
                return path + ": a file's entry without its name";
            const auto& blocks = entry["album_blocks"];
            if (! blocks.isObject())
                return path + ": " + name + (entry.hasProperty ("error") ? " was not analysed (" + entry["error"].toString() + "): the album would be without it"
                                                                          : ": no album blocks (a report of an orvel-render before merging)");

            if (! blocks["format"].isInt() || (int) blocks["format"] != albumBlocksFormat)
                return path + ": " + name + ": album blocks of format " + blocks["format"].toString() + ", this orvel-render reads "
                       + juce::String (albumBlocksFormat);
            const auto version = blocks["made_by"].toString();
            if (madeBy.isEmpty())
            {
                madeBy = version;
                madeByReport = path;
            }
            else if (version != madeBy)
                return path + ": made by " + version + ", " + madeByReport + " by " + madeBy + ": measure every file with the same version";

            if (const auto [at, added] = seen.emplace (name, path); ! added)
                return path + ": " + name + " is also in " + at->second + ": measured twice";

            const auto integrated = LoudnessHistogram::fromText (blocks["integrated"].toString().toStdString());
            const auto range = LoudnessHistogram::fromText (blocks["range"].toString().toStdString());
            std::vector<std::optional<double>> peaks;
            juce::int64 clipped = 0;
            bool countsRead = isWhole (entry["clip_event_count"]) && entry["clipped_samples"].isArray();
            if (countsRead)
                for (const auto& n : *entry["clipped_samples"].getArray())
                {
                    countsRead = countsRead && isWhole (n);
                    clipped += countsRead ? (juce::int64) n : 0;
                }
            if (! integrated || ! range || ! blocks["integrated"].isString() || ! blocks["range"].isString()
                || ! readLevels (entry["true_peak_dbtp"], peaks) || ! countsRead)
                return path + ": " + name + ": damaged figures (album blocks, true peaks or clip counts)";

            merged.album.add (*integrated, *range, peaks, (juce::int64) entry["clip_event_count"], clipped);
            merged.files.add (entry);
        }
    }

    return {};
}
