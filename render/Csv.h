#pragma once

#include <juce_core/juce_core.h>

/** The reports as CSV: a header row, one row per file and one for the album, each figure as
    the JSON report writes it (the same text). Per-channel figures give the highest of the
    channels; the JSON has each. Text fields are quoted where they need it (RFC 4180). */
juce::String csvHeader();
/** A file's row from its JSON report entry (as reportObject makes it, "checks" included). */
juce::String csvFileRow (const juce::var& report);
/** The album's row from the report's "album" object. */
juce::String csvAlbumRow (const juce::var& album);

/** The whole report: the header, the files' rows, then the album's, from the report's JSON
    document ({"files": [...], "album": {...}}). */
juce::String csvText (const juce::var& document);
