#pragma once

#include "measure/StereoField.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The stereo field of a whole file as the display's field view would leave it at the end:
    the goniometer's trace folded in a display tick (50 ms) at a time, so that the end of the
    file is brightest and what came long before has faded, and the meters reading the whole
    file's correlation and balance. */
class FieldPicture final
{
public:
    FieldPicture (double sampleRate, int width, int height);

    /** One or two channels' processed samples, in order. */
    void add (const float* left, const float* right, int frames);

    double correlation() const noexcept { return field.correlation(); }
    double balance() const noexcept { return field.balance(); }

    /** Writes the picture as a PNG, the balance read as `balanceLu` where it is given (the
        report's, left against right); an error message, or empty. */
    juce::String write (const juce::File& target, std::optional<double> balanceLu = std::nullopt);

private:
    void plotTick();

    int width, height, tickFrames;
    StereoField field;
    juce::Image trace;
    std::vector<juce::Rectangle<int>> lit; // where the trace is lit, band by band
    std::vector<float> left, right; // the tick being gathered
};
