#pragma once

#include "display/IcelandTypeface.h"
#include "display/Palette.h"

#include "editor/ControlLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The accent corner marks of the editor and the overlay: at each corner of the area, two lines
    of the given length and thickness running from the corner along its two edges, inside it. */
void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<int> area, float length, float thickness);

/** One displaced slice of a glitching title, chosen by a timer so that painting the same frame
    twice gives the same picture: where it sits and how thick it is as fractions of the room
    given, and its shift from -1 to 1. */
struct GlitchSlice
{
    float top = 0.0f, height = 0.0f, shift = 0.0f;

    static GlitchSlice pick (juce::Random& random);

    /** The slice's first row among `span` rows (at least 1). */
    int row (int span) const noexcept { return juce::jmin (span - 1, (int) (top * (float) span)); }

    /** Its thickness in whole rows, 0 to `thickest` - 1. */
    int rows (int thickest) const noexcept { return juce::jmin (thickest - 1, (int) (height * (float) thickest)); }
};

class QrlLookAndFeel final : public juce::LookAndFeel_V4,
                             public ControlLook
{
public:
    QrlLookAndFeel();
    ~QrlLookAndFeel() override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    // Keeps the embedded face registered for as long as any look-and-feel needs it.
    juce::SharedResourcePointer<IcelandTypeface> iceland;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QrlLookAndFeel)
};
