#pragma once

#include "measure/Detector.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

struct Analysis;

/** What a finding's detector is made for: the stream and the settings asked for. */
struct FindingSettings
{
    int channels = 0;
    double sampleRate = 0.0;
    double clickSensitivityDb = 0.0;
};

/** One kind of event orvel-render finds, declared once: the measurers make its detector, the
    report writes its events under its key and in its table row, the CSV has its count, the
    option table its gate, the checks its limit and the picture its mark, each by looping over
    the catalogue. */
struct Finding
{
    // The report: {count, events} under `key`, or, with a `countKey`, the count under that key
    // and the events under `key`; each event its time and channel, then `eventJson`'s.
    const char* key = nullptr;
    const char* countKey = nullptr;
    void (*eventJson) (const FaultEvent&, double sampleRate, juce::DynamicObject&) = nullptr;

    // The table: a row `title` with the count and the first few events, each in brackets
    // after its time and channel (`eventText`). With a `listTitle`, the count has a row of its
    // own (`countText`) and the first `tableListed` events go in the `listTitle` row.
    const char* title = nullptr;
    juce::String (*eventText) (const FaultEvent&, double sampleRate) = nullptr;
    int tableRank = 0; // among the report's rows
    const char* listTitle = nullptr;
    juce::String (*countText) (long long count) = nullptr;
    int tableListed = 4;

    const char* csvColumn = nullptr; // its count

    // The gate: `option N` (its --help and manual texts) fails a file with more than N; the
    // check is named `check`, its figure the count followed by `unit`; `counted` is what an
    // error message calls them.
    struct Gate
    {
        const char* option = nullptr;
        const char* help = nullptr;
        const char* manual = nullptr;
        const char* check = nullptr;
        const char* counted = nullptr;
        const char* unit = "";
    };
    Gate gate;

    // The picture's mark at each event's start, in its colour, and the name its legend gives
    // it; none without a name.
    struct Mark
    {
        const char* name = nullptr;
        juce::Colour colour;
    };
    Mark mark;

    bool judgesTheInput = false; // the file as read, before the clipper, the ceiling and any gain
    bool album = false;          // counted over the album too

    // Where it stands in the lists kept in an order of their own (callers read them by place):
    // the key, CSV column, check and option it follows; none: right after the finding before it.
    struct Places
    {
        const char* json = nullptr;
        const char* csv = nullptr;
        const char* check = nullptr;
        const char* option = nullptr;
    };
    Places after;

    std::unique_ptr<Detector> (*make) (const FindingSettings&) = nullptr;
    int kind = 0; // which of its detector's lists
    void (*alsoWrites) (const Detector&, Analysis&) = nullptr; // figures of its own besides the events
};

namespace Findings
{
    /** A file's findings, in the catalogue's order. */
    enum Id
    {
        clips,
        clicks,
        dropouts,
        flatTops,
        count
    };

    const std::array<Finding, count>& ofFile();
    inline const Finding& of (Id id) { return ofFile()[(size_t) id]; }
    inline size_t indexOf (const Finding& f) { return (size_t) (&f - ofFile().data()); }

    /** A delivered stream's overs (after normalising, through a codec): on the samples, and
        between them. */
    enum Over
    {
        onSample,
        interSample
    };
    const std::array<Finding, 2>& overs();

    /** A list kept in an order of its own (callers read it by place), with each finding's rows,
        `rowsOf (finding)`, after the row named `after (finding)` (or, where that is null, right
        after the finding before it): `nameOf (row)` names a row. */
    template <typename Row, typename NameOf, typename After, typename RowsOf>
    std::vector<Row> placed (std::vector<Row> list, NameOf&& nameOf, After&& after, RowsOf&& rowsOf)
    {
        juce::String previous;
        for (const auto& f : ofFile())
        {
            const juce::String named (after (f) != nullptr ? juce::String (after (f)) : previous);
            auto at = std::find_if (list.begin(), list.end(), [&] (const Row& row) { return named == nameOf (row); });
            jassert (at != list.end());
            for (auto&& row : rowsOf (f))
                at = list.insert (at + 1, row);
            previous = nameOf (*at);
        }
        return list;
    }
}
