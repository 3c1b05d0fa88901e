#pragma once

#include "display/ColumnBands.h"
#include "display/ColumnExtremes.h"
#include "display/PagePainter.h"
#include "measure/LoudnessMeter.h"
#include "measure/LoudnessTargets.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <vector>

/** The picture of a file: pages of a window (or the whole file as one page), one strip each,
    stacked top to bottom, each drawn by the waveform display's own page drawing from the exact
    column extremes of its samples, with its start time at its left. Only the column extremes
    are kept while the audio streams by; the strips are drawn and written one at a time. */
class PagePicture final
{
public:
    /** windowMs 0: the whole file (of `totalFrames`) is one page. */
    PagePicture (double sampleRate, juce::int64 totalFrames, double windowMs, int stripWidth, int stripHeight);

    /** An error when the picture cannot be made at all (far too many strips), else empty. */
    juce::String problem() const;

    /** The lanes and vertical scale of every strip, and whether the input is drawn behind the
        output; before the first add(). */
    void setScope (const PagePainter::Scope& scope, bool inputBehind);

    /** The output's bands coloured by the balance of their low, middle and high (under 200 Hz,
        to 2 kHz, over it), as the display's RGB draws them; before the first add(). */
    void colourBySpectrum (bool on);

    /** The processed audio, in order (the same pointer twice for one channel), and the input
        as late as it. */
    void add (const float* left, const float* right, const float* inLeft, const float* inRight, int frames);

    /** Draws the strips into a PNG in a temporary file beside the target and moves it into
        place when complete. Returns an error message, or an empty string. */
    juce::String write (const juce::File& target, bool thresholdMarks, float thresholdDb);

    /** A lane under each strip with the loudness of its stretch of time, from the 100 ms steps
        (each with momentary, shortTerm, integrated and truePeak), and a target's band. */
    void setLoudness (std::vector<LoudnessReadings> steps, const LoudnessTarget* target);

    /** Faults to mark on the time axis: a small triangle at the foot of each strip, over the
        sample where each starts, in its kind's colour; the strip's legend names the kinds on it. */
    struct MarkKind
    {
        juce::String name;
        juce::Colour colour;
    };
    struct Mark
    {
        juce::int64 sample = 0;
        int kind = 0; // into the kinds
    };
    void setMarks (std::vector<Mark> faults, std::vector<MarkKind> kinds)
    {
        marks = std::move (faults);
        markKinds = std::move (kinds);
    }

    static constexpr int markHeight = 6;

    static constexpr int tallest = 1 << 20; // pixels: beyond this no viewer opens the picture

private:
    void finishPage();
    void drawTime (juce::Image& strip, size_t page) const;
    void drawMarks (juce::Image& strip, size_t page) const;
    void drawLoudness (juce::Image& strip, juce::Image& lane, size_t page) const;
    bool writeStrips (std::FILE* out, const PagePainter::Marks& threshold) const;

    double sampleRate;
    juce::int64 pageLength;
    int numColumns, width, height;
    juce::int64 pages;
    std::vector<ColumnBands> done, doneInput; // a page's input left empty where it equals its output
    ColumnExtremes current, currentInput;
    PagePainter::Scope scope;
    bool inputBehind = false;
    juce::int64 fill = 0;
    std::vector<LoudnessReadings> loudness;
    const LoudnessTarget* loudnessTarget = nullptr;
    bool loudnessLane = false;
    std::vector<Mark> marks;
    std::vector<MarkKind> markKinds;
};
