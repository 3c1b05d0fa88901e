#pragma once

#include "measure/StereoField.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/** The stereo field of a whole file: every sample folded into the goniometer as a density (a
    point brighter the more often the file visits it), and the meters reading the whole file's
    correlation and balance. */
class FieldPicture final
{
public:
    FieldPicture (int width, int height);

    /** One or two channels' processed samples, in order. */
    void add (const float* left, const float* right, int frames);

    double correlation() const noexcept { return field.correlation(); }
    double balance() const noexcept { return field.balance(); }

    /** Writes the picture as a PNG, the balance read as `balanceLu` where it is given (the
        report's, left against right); an error message, or empty. */
    juce::String write (const juce::File& target, std::optional<double> balanceLu = std::nullopt);

private:
    void drawDensity();

    int width, height;
    StereoField field;
    juce::Image trace;
    std::vector<juce::uint32> visits; // samples a pixel of the trace was visited by
};
