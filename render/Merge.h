#pragma once

#include "render/Album.h"

#include <juce_core/juce_core.h>

/** The reports of separate runs (each file its own run, on any machine) read back as one
    album: every file's entry as its run wrote it, and the album from their gating blocks. */
struct MergedReports
{
    juce::Array<juce::var> files;
    Album album;
};

/** Reads the JSON reports named (paths as given, from the working folder). Returns an error
    naming the report and the cause, or an empty string: a report missing or unreadable, a file
    in it that was not analysed or is in two reports, reports of different versions, blocks
    damaged or missing. */
juce::String mergeReports (const juce::StringArray& paths, MergedReports& merged);
