#pragma once

#include "render/Analysis.h"

#include <juce_graphics/juce_graphics.h>

/** Pages of windowMs (0: the whole file as one page), one strip each, stacked top to bottom,
    each drawn by the waveform display's own page drawing from the exact column extremes of its
    samples, with its start time at its left. */
juce::Image drawPages (const Analysis& analysis, double windowMs, int stripWidth, int stripHeight);

/** Writes a PNG to a temporary file beside the target and moves it into place when complete.
    Returns an error message, or an empty string. */
juce::String writePng (const juce::File& target, const juce::Image& image);
