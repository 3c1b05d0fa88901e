#include "editor/QrlLookAndFeel.h"

#include <cmath>

void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<int> area, float length, float thickness)
{
    // In the window's own pixels: each line a whole number of physical pixels thick and wholly
    // inside the area, so that all four corners carry the same weight at every scale.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int left = juce::roundToInt ((float) area.getX() * scale);
    const int top = juce::roundToInt ((float) area.getY() * scale);
    const int right = juce::roundToInt ((float) area.getRight() * scale);
    const int bottom = juce::roundToInt ((float) area.getBottom() * scale);
    const int t = juce::jmax (1, juce::roundToInt (thickness * scale));
    const int l = juce::jmax (t, juce::roundToInt (length * scale));

    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));

    juce::RectangleList<int> marks;
    marks.add ({ left, top, l, t });
    marks.add ({ left, top, t, l });
    marks.add ({ right - l, top, l, t });
    marks.add ({ right - t, top, t, l });
    marks.add ({ left, bottom - t, l, t });
    marks.add ({ left, bottom - l, t, l });
    marks.add ({ right - l, bottom - t, l, t });
    marks.add ({ right - t, bottom - l, t, l });
    g.fillRectList (marks);
}

GlitchSlice GlitchSlice::pick (juce::Random& random)
{
    GlitchSlice slice;
    slice.top = random.nextFloat();
    slice.height = random.nextFloat();
    slice.shift = random.nextFloat() * 2.0f - 1.0f;
    return slice;
}

QrlLookAndFeel::QrlLookAndFeel()
{
    setColour (juce::Label::textColourId, Palette::textBright);
    setColour (juce::Slider::rotarySliderFillColourId, Palette::accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff0a2828));
}

QrlLookAndFeel::~QrlLookAndFeel() = default;

juce::Font QrlLookAndFeel::getLabelFont (juce::Label&)
{
    // Every label of the editor reads in the same face and size, whatever font it was given.
    return makeIcelandFont (11.0f);
}

void QrlLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float, float, juce::Slider& slider)
{
    const float cx = (float) x + 0.5f * (float) width;
    const float cy = (float) y + 0.5f * (float) height;
    const float r = 0.5f * (float) juce::jmin (width, height);
    const juce::Rectangle<float> face (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a3a3a), cx, (float) y,
                                             juce::Colour (0xff0c1e1e), cx, (float) (y + height), false));
    g.fillEllipse (face);

    g.setColour (Palette::border.withAlpha (0.6f));
    g.drawEllipse (face, 0.8f);

    // Thirty scale ticks, each 45 % of its 12-degree step, starting at twelve o'clock.
    const float a = r - 0.08f * r;
    constexpr float tickSpan = 0.0942477807f;
    g.setColour (juce::Colour (0xff0d2020));

    for (int i = 0; i < 30; ++i)
    {
        const float start = ((float) i / 30.0f) * juce::MathConstants<float>::twoPi;
        juce::Path tick;
        tick.addArc (cx - a, cy - a, 2.0f * a, 2.0f * a, start, start + tickSpan, true);
        g.strokePath (tick, juce::PathStrokeType (0.1f * r));
    }

    const float q = 0.62f * r;
    const juce::Rectangle<float> cap (cx - q, cy - q, 2.0f * q, 2.0f * q);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a3838), cx - 0.22f * q, cy - 0.36f * q,
                                             juce::Colour (0xff071414), cx + 0.1f * q, cy + 0.5f * q, false));
    g.fillEllipse (cap);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x20b4ffe6), cx - 0.3f * q, cy - 0.5f * q,
                                             juce::Colour (0x00000000), cx + 0.2f * q, cy, false));
    g.fillEllipse (cap);

    g.setColour (juce::Colour (0x10ffffff));
    g.drawEllipse (cap, 0.6f);

    // A fixed 270-degree sweep: 0 at the lower left, 0.5 straight up, 1 at the lower right.
    const float theta = (sliderPos * 270.0f - 135.0f) * juce::MathConstants<float>::pi / 180.0f
                        - juce::MathConstants<float>::halfPi;
    const float cosT = std::cos (theta);
    const float sinT = std::sin (theta);
    g.setColour (juce::Colour (0x38c8ffe8));
    g.drawLine (cx + 0.42f * q * cosT, cy + 0.42f * q * sinT,
                cx + 0.9f * q * cosT, cy + 0.9f * q * sinT, 0.055f * r);

    // The keyboard's focus, as the kit's buttons show it: a ring at the face's edge.
    if (slider.hasKeyboardFocus (false))
    {
        g.setColour (Palette::accent.withAlpha (0.9f));
        g.drawEllipse (face.reduced (1.0f), 1.2f);
    }
}
