#pragma once

#include "render/Album.h"
#include "render/Analysis.h"
#include "render/Checks.h"

#include <vector>

/** What a run reports, built once: each file (its name; its analysis, where it was analysed
    in this run; its report as the JSON has it, with its verdicts; or its error), the album
    with its verdicts, and the JSON document of it all. Every report format is written from it. */
struct ReportDocument
{
    struct File
    {
        juce::String name;
        const Analysis* analysis = nullptr; // null: not analysed (see error), or read back from a report
        juce::String error;                 // why it was not analysed, or which of its outputs failed
        bool analysed = false;              // measured, even where an output failed
        Checks::Verdicts verdicts;
    };

    std::vector<File> files;
    const Album* album = nullptr;
    Checks::Verdicts albumVerdicts;
    bool batch = false;  // several inputs: the album is reported too
    bool merged = false; // the album of reports made in separate runs
    juce::var json;      // {"files": [...], "album": {...}}
};
