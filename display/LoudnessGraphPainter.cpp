#include "display/LoudnessGraphPainter.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"

#include <cmath>

namespace
{
    const juce::Colour gridColour { 0xff0b3030 };
    const juce::Colour labelColour { 0xff3f7a6c };
    const juce::Colour overRed { 0xffff4040 };
    const juce::Colour integratedColour { 0xffe8d27a };

    // A line through the columns' values, one physical pixel column at a time: each column
    // covers the span from its left neighbour's height to its own, `thickness` pixels tall.
    void drawLine (juce::Graphics& g, const std::vector<LoudnessGraphPainter::Column>& columns, int from, int to,
                   float LoudnessGraphPainter::Column::*value, juce::Rectangle<float> plot,
                   const LoudnessGraphPainter::Scale& vertical, float scale, float thickness, juce::Colour colour)
    {
        g.setColour (colour);
        const float left = std::round (plot.getX() * scale);
        for (int i = from; i < to; ++i)
        {
            const float lufs = columns[(size_t) i].*value;
            if (std::isnan (lufs))
                continue;
            const float y = LoudnessGraphPainter::yFor (lufs, plot, vertical) * scale;
            const float before = i > 0 ? columns[(size_t) (i - 1)].*value : LoudnessGraphPainter::none;
            const float from = std::isnan (before) ? y : LoudnessGraphPainter::yFor (before, plot, vertical) * scale;
            const float top = std::min (from, y) - 0.5f * thickness, bottom = std::max (from, y) + 0.5f * thickness;
            g.fillRect (juce::Rectangle<float> (left + (float) i, top, 1.0f, bottom - top));
        }
    }
}

juce::Rectangle<float> LoudnessGraphPainter::plotArea (float width, float height)
{
    return { 30.0f, 8.0f, juce::jmax (width - 40.0f, 0.0f), juce::jmax (height - 24.0f, 0.0f) };
}

int LoudnessGraphPainter::columnsFor (float width, float height, float scale)
{
    const auto plot = plotArea (width, height);
    return juce::jmax (0, (int) std::round (plot.getRight() * scale) - (int) std::round (plot.getX() * scale));
}

LoudnessGraphPainter::Scale LoudnessGraphPainter::scaleFor (int choice, float reference, bool relative)
{
    Scale s;
    s.reference = reference;
    s.relative = relative;
    if (choice == 1)
    {
        s.top = reference + 9.0f;
        s.bottom = reference - 18.0f;
        s.step = 3;
    }
    else if (choice == 2)
    {
        s.top = reference + 18.0f;
        s.bottom = reference - 36.0f;
        s.step = 6;
    }
    return s;
}

float LoudnessGraphPainter::yFor (float lufs, juce::Rectangle<float> plot, const Scale& scale)
{
    const float share = (juce::jlimit (scale.bottom, scale.top, lufs) - scale.top) / (scale.bottom - scale.top);
    return plot.getY() + share * plot.getHeight();
}

int LoudnessGraphPainter::firstPixelColumn (float width, float height, float scale)
{
    return (int) std::round (plotArea (width, height).getX() * scale);
}

namespace
{
    float labelFontHeight (float height) { return juce::jlimit (7.0f, 11.0f, 0.04f * height + 2.0f); }

    juce::String targetLabelText (const LoudnessTarget& t) { return juce::String (t.name).toUpperCase() + " " + juce::String (t.lufs, 0); }
}

void LoudnessGraphPainter::paint (juce::Image& target, float scale, int width, int height, const std::vector<Column>& columns,
                                  const Style& style)
{
    paintBackdrop (target, scale, width, height, style);
    paintColumns (target, scale, width, height, columns, 0, (int) columns.size(), style.scale);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintTargetLabel (g, width, height, style);
}

juce::Rectangle<int> LoudnessGraphPainter::targetLabelBox (int width, int height, const Style& style)
{
    if (style.target == nullptr)
        return {};
    const auto plot = plotArea ((float) width, (float) height);
    const float fontHeight = labelFontHeight ((float) height);
    const float textWidth = juce::GlyphArrangement::getStringWidth (makeIcelandFont (fontHeight), targetLabelText (*style.target));
    const float top = yFor ((float) (style.target->lufs + style.target->toleranceLu), plot, style.scale);
    return juce::Rectangle<float> (plot.getRight() - 4.0f - textWidth - 4.0f, top - fontHeight - 2.0f, textWidth + 6.0f, fontHeight + 1.0f)
        .getSmallestIntegerContainer();
}

void LoudnessGraphPainter::paintTargetLabel (juce::Graphics& g, int width, int height, const Style& style)
{
    const auto box = targetLabelBox (width, height, style);
    if (box.isEmpty())
        return;
    g.setColour (Palette::background.withAlpha (0.8f));
    g.fillRect (box);
    g.setColour (Palette::accent.withAlpha (0.55f));
    g.setFont (makeIcelandFont (labelFontHeight ((float) height)));
    g.drawText (targetLabelText (*style.target), box.withTrimmedRight (2), juce::Justification::centredRight, false);
}

void LoudnessGraphPainter::paintBackdrop (juce::Image& target, float scale, int width, int height, const Style& style)
{
    const float w = (float) width, h = (float) height;
    const auto plot = plotArea (w, h);
    juce::Graphics g (target);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (Palette::windowFill);
        g.setColour (Palette::background);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    }

    const float left = std::round (plot.getX() * scale), right = std::round (plot.getRight() * scale);
    const float fontHeight = labelFontHeight (h);
    const auto font = makeIcelandFont (fontHeight * scale);

    // The target's band and line under everything else.
    if (style.target != nullptr)
    {
        const auto& t = *style.target;
        const float top = yFor ((float) (t.lufs + t.toleranceLu), plot, style.scale) * scale;
        const float bottom = yFor ((float) (t.lufs - t.toleranceLu), plot, style.scale) * scale;
        g.setColour (Palette::accent.withAlpha (0.10f));
        g.fillRect (juce::Rectangle<float> (left, top, right - left, bottom - top));
        g.setColour (Palette::accent.withAlpha (0.55f));
        g.fillRect (juce::Rectangle<float> (left, std::round (yFor ((float) t.lufs, plot, style.scale) * scale), right - left, 1.0f));
    }

    // The scale: a line every step from the top down (or a multiple, where the labels would
    // crowd), labelled at the left.
    g.setFont (font);
    const auto& vertical = style.scale;
    const float perStep = plot.getHeight() * (float) vertical.step / (vertical.top - vertical.bottom);
    const int step = vertical.step * juce::jmax (1, (int) std::ceil (1.5f * fontHeight / juce::jmax (perStep, 0.01f)));
    for (int k = 0; (float) (k * step) <= vertical.top - vertical.bottom + 0.001f; ++k)
    {
        const float lufs = vertical.top - (float) (k * step);
        const float y = std::round (yFor (lufs, plot, vertical) * scale);
        g.setColour (gridColour);
        g.fillRect (juce::Rectangle<float> (left, y, right - left, 1.0f));
        g.setColour (labelColour);
        const int lu = juce::roundToInt (vertical.relative ? lufs - vertical.reference : lufs);
        const auto text = vertical.relative && lu > 0 ? "+" + juce::String (lu) : juce::String (lu);
        g.drawText (text, juce::Rectangle<float> (2.0f * scale, y - 0.5f * fontHeight * scale, left - 5.0f * scale, fontHeight * scale),
                    juce::Justification::centredRight, false);
    }

    g.setColour (labelColour);
    g.drawText (style.startText, juce::Rectangle<float> (left, plot.getBottom() * scale + 2.0f * scale, (right - left) * 0.5f, fontHeight * scale + 2.0f),
                juce::Justification::centredLeft, false);
    g.drawText (style.endText, juce::Rectangle<float> (left + (right - left) * 0.5f, plot.getBottom() * scale + 2.0f * scale, (right - left) * 0.5f, fontHeight * scale + 2.0f),
                juce::Justification::centredRight, false);

    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

void LoudnessGraphPainter::paintColumns (juce::Image& target, float scale, int width, int height, const std::vector<Column>& columns,
                                         int from, int to, const Scale& vertical)
{
    const auto plot = plotArea ((float) width, (float) height);
    const float left = std::round (plot.getX() * scale), right = std::round (plot.getRight() * scale);
    from = juce::jmax (0, from);
    to = juce::jmin (to, (int) columns.size(), (int) (right - left));
    if (from >= to)
        return;

    juce::Graphics g (target);
    g.reduceClipRegion (juce::Rectangle<int> ((int) left + from, 0, to - from, target.getHeight()));
    drawLine (g, columns, from, to, &Column::momentary, plot, vertical, scale, 1.0f * scale, Palette::accent.withAlpha (0.35f));
    drawLine (g, columns, from, to, &Column::integrated, plot, vertical, scale, 1.0f * scale, integratedColour.withAlpha (0.85f));
    drawLine (g, columns, from, to, &Column::shortTerm, plot, vertical, scale, 1.5f * scale, Palette::accent);

    // The true peak over the target's limit: a red tick at the plot's top.
    g.setColour (overRed);
    for (int i = from; i < to; ++i)
        if (columns[(size_t) i].over)
            g.fillRect (juce::Rectangle<float> (left + (float) i, std::round (plot.getY() * scale), 1.0f, 5.0f * scale));
}
