#pragma once

#include "render/Analysis.h"
#include "render/ReportKeys.h"

/** The report as a readable table. */
juce::String reportTable (const juce::String& fileName, const Analysis& analysis);

/** A figure as the report writes it: rounded to `decimals`, or null where there is none. */
juce::var reportNumber (const std::optional<double>& value, int decimals = 2);

/** Whether a value read back from a report is a count it can hold: a whole number from 0 to
    2^50 (more samples than any file has), so that counts add up without overflowing. */
bool isReportCount (const juce::var& value);

/** The version of a report's "album_blocks" (the gating blocks as LoudnessHistogram text). */
constexpr int albumBlocksFormat = 1;

/** The same as a JSON object, with the keys the README documents, and its text. */
juce::var reportObject (const juce::String& fileName, const Analysis& analysis);
juce::String jsonText (const juce::var& value);

/** One row of the table: the label in its column, at least two spaces, the value. */
juce::String tableRow (const juce::String& label, const juce::String& value);

/** Audio shorter than this has no integrated or momentary loudness (one 400 ms block). */
constexpr double shortestMeasurableSeconds = 0.4;

/** A loudness as the table shows it, saying why there is none: audio shorter than the window
    it is measured over, or silence. */
juce::String loudnessText (const std::optional<double>& lufs, double durationSeconds,
                           double windowSeconds = shortestMeasurableSeconds);

/** The loudness log: a header row, then one row per 100 ms step (the time at its end, the
    momentary, short-term and integrated loudness so far, the step's true peak), empty fields
    where there is no reading. */
juce::String loudnessLogText (const Analysis& analysis);
