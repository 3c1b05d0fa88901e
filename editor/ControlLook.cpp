/*
 * Paints the bodies, lamps, labels and focus frame of the editor's controls from nothing but the
 * box and state passed in. `of` picks the object that draws: a component's look-and-feel when it
 * is also a ControlLook, else one shared default. The draw methods keep no state, so one object
 * can serve many controls. Shapes are layered from back to front, so the order of calls within a
 * method decides what stays visible. Sizes scale with the box's height, mostly between fixed
 * limits, while the corner switches are handed on to CornerSwitch.
 */
#include "editor/ControlLook.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"
#include "editor/CornerSwitch.h"

namespace
{
    // Linear, not radial: both end points share the centre x, so the colour changes only with
    // height.
    juce::ColourGradient vertical (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> r)
    {
        return { top, r.getCentreX(), r.getY(), bottom, r.getCentreX(), r.getBottom(), false };
    }

    // Stops a small box from giving a negative size once its edges are taken off: a box 3 wide
    // less 4 becomes 0 wide.
    juce::Rectangle<float> inset (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
    }
}

ControlLook& ControlLook::of (juce::Component& c)
{
    // Shared by every component whose look-and-feel is not a ControlLook; being static, it
    // outlives the call, so the returned reference stays valid.
    static ControlLook fallback;
    auto* look = dynamic_cast<ControlLook*> (&c.getLookAndFeel());
    return look != nullptr ? *look : fallback;
}

juce::Font ControlLook::stripButtonFont (int height)
{
    // The limits take over below a height of about 14 and above about 22; a height of 20 gives
    // 8.8.
    return makeIcelandFont (juce::jlimit (6.0f, 10.0f, 0.44f * (float) height));
}

void ControlLook::drawStripSwitch (juce::Graphics& g, juce::Rectangle<int> box, bool on)
{
    namespace C = Palette::Controls;
    const auto r = box.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float rr = 0.22f * h;
    const float cx = x + w / 2.0f;

    g.setGradientFill (on ? vertical (C::switchOnTop, C::switchOnBottom, r) : vertical (C::switchOffTop, C::switchOffBottom, r));
    g.fillRoundedRectangle (r, rr);

    g.setColour (C::shadow.withAlpha (0.9f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.8f, w, h, rr, 1.2f);

    g.setColour (on ? Palette::accent.withAlpha (0.55f) : C::switchOffEdge.withAlpha (0.7f));
    g.drawRoundedRectangle (x - 0.3f, y - 0.5f, w, h, rr, 0.7f);

    g.setColour (on ? Palette::accent.withAlpha (0.85f) : Palette::border.withAlpha (0.8f));
    g.drawRoundedRectangle (inset (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), rr, 0.8f);

    // The gloss runs out at 45 percent of the height, so the lower part keeps the body's own
    // gradient.
    g.setGradientFill (juce::ColourGradient (C::switchGloss, cx, y + 1.0f, juce::Colours::transparentBlack, cx, y + 0.45f * h, false));
    g.fillRoundedRectangle (inset (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), rr - 0.5f);

    // A radius, not a diameter: a height of 20 gives 2.8, and the halo below reaches 2.2 times as
    // far.
    const float dot = juce::jlimit (2.0f, 4.0f, 0.14f * h);
    const float lx = x + 0.22f * w;
    const float ly = y + h / 2.0f;

    if (on)
    {
        g.setColour (Palette::accent.withAlpha (0.25f));
        g.fillEllipse (lx - 2.2f * dot, ly - 2.2f * dot, 4.4f * dot, 4.4f * dot);
        g.setColour (Palette::accent);
        g.fillEllipse (lx - dot, ly - dot, 2.0f * dot, 2.0f * dot);
        g.setColour (C::lampHighlight);
        g.fillEllipse (lx - 0.4f * dot, ly - 0.7f * dot, 0.7f * dot, 0.7f * dot);
    }
    else
    {
        g.setColour (C::lampOff);
        g.fillEllipse (lx - dot, ly - dot, 2.0f * dot, 2.0f * dot);
        g.setColour (Palette::border);
        g.drawEllipse (lx - dot, ly - dot, 2.0f * dot, 2.0f * dot, 0.6f);
    }

    const float tx = lx + dot + 2.0f;
    // The width is worked back from the lamp so that the text area ends one pixel inside the right
    // edge. With x = 0, w = 60 and dot = 2.8, lx is 13.2, the text starts at 18 and is 41 wide,
    // ending at 59.
    const juce::Rectangle<float> textBox (tx, y, x + w - lx - dot - 3.0f, h);
    const juce::String text (on ? "ON" : "OFF");

    g.setFont (makeIcelandFont (juce::jlimit (6.5f, 11.0f, 0.38f * h)));
    g.setColour (C::shadow.withAlpha (0.8f));
    // The box has whole coordinates, so the 0.7 rounds to a shadow exactly one pixel below the
    // text.
    g.drawText (text, textBox.translated (0.0f, 0.7f).toNearestInt(), juce::Justification::centred, true);
    g.setColour (on ? Palette::accent : Palette::textDim.withAlpha (0.55f));
    g.drawText (text, textBox.toNearestInt(), juce::Justification::centred, true);
}

void ControlLook::drawStripButton (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& label, bool selected,
                                   juce::Colour labelColour)
{
    namespace C = Palette::Controls;
    const auto r = box.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float rr = 0.2f * h;
    const float cx = x + w / 2.0f;

    g.setGradientFill (selected ? vertical (C::buttonOnTop, C::buttonOnBottom, r) : vertical (C::buttonOffTop, C::buttonOffBottom, r));
    g.fillRoundedRectangle (r, rr);

    // Selected, both strokes lie on the outline itself; unselected, they are shifted apart, dark
    // to the lower right and light to the upper left, so the button looks raised.
    if (selected)
    {
        g.setColour (C::buttonOnShadow);
        g.drawRoundedRectangle (r, rr, 1.0f);
        g.setColour (C::buttonOnInnerEdge);
        g.drawRoundedRectangle (r, rr, 0.6f);
    }
    else
    {
        g.setColour (C::buttonShadow);
        g.drawRoundedRectangle (x + 0.5f, y + 0.8f, w, h, rr, 1.0f);
        g.setColour (C::buttonOffHighlight);
        g.drawRoundedRectangle (x - 0.3f, y - 0.5f, w, h, rr, 0.6f);
    }

    g.setColour (selected ? Palette::accent.withAlpha (0.8f) : C::buttonOffEdge);
    g.drawRoundedRectangle (inset (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), rr, 0.8f);

    if (selected)
    {
        // An underline glow instead of the gloss.
        const float s = y + h - juce::jmax (0.12f * h, 1.5f);
        // For a height of 20 the fade starts 2.4 above the bottom, and the bar covers y + 16.6 to
        // y + 18, so it ends before the fade does.
        g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.7f), cx, s, juce::Colours::transparentBlack, cx, y + h, false));
        g.fillRoundedRectangle (inset (x + 2.0f, s - 1.0f, w - 4.0f, (y + h - 2.0f) - (s - 1.0f)), 1.0f);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (C::buttonGloss, cx, y + 0.5f, juce::Colours::transparentBlack, cx, y + h / 2.0f, false));
        g.fillRoundedRectangle (inset (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), rr - 0.5f);
    }

    g.setFont (stripButtonFont (box.getHeight()));
    g.setColour (C::buttonShadow);
    g.drawText (label, box.translated (0, 1), juce::Justification::centred, true);
    g.setColour (labelColour);
    g.drawText (label, box, juce::Justification::centred, true);
}

// Draws no body, so the button must be painted first. The size follows the strip label's font, and
// the triangle is centred on the box: a size of 8 puts the base 4 below the centre and the tip 4
// above, with 4.4 to each side.
void ControlLook::drawDeltaGlyph (juce::Graphics& g, juce::Rectangle<int> box, bool on)
{
    const auto r = box.toFloat();
    const float size = 0.75f * stripButtonFont (box.getHeight()).getAscent();
    const float cx = r.getCentreX(), base = r.getCentreY() + 0.5f * size;
    juce::Path triangle;
    triangle.addTriangle (cx - 0.55f * size, base, cx, base - size, cx + 0.55f * size, base);
    const juce::PathStrokeType stroke (juce::jmax (1.0f, 0.14f * size), juce::PathStrokeType::mitered);

    g.setColour (Palette::Controls::buttonShadow);
    g.strokePath (triangle, stroke, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (on ? Palette::accent : Palette::textDim.withAlpha (0.6f));
    g.strokePath (triangle, stroke);
}

void ControlLook::drawCornerSwitch (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on)
{
    CornerSwitch::paint (g, box, text, on);
}

void ControlLook::drawCornerToggle (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on)
{
    CornerSwitch::paintToggle (g, box, text, on);
}

void ControlLook::drawLampSwitch (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& text, bool on)
{
    const int h = box.getHeight();
    // Integer division: a height of 20 gives 6, and 24 gives 8.
    const float d = (float) juce::jmax (6, h / 3);
    const auto dot = juce::Rectangle<float> (d, d).withCentre ({ (float) box.getX() + d / 2.0f, (float) box.getCentreY() });
    g.setColour (on ? Palette::accent : Palette::border);
    g.fillEllipse (dot);
    // Trims the local copy only; the lamp was placed from the full box, so this has to come after
    // it.
    box.removeFromLeft ((int) d + 4);

    g.setFont (makeIcelandFont (juce::jlimit (9.0f, 15.0f, (float) h * 0.62f)));
    g.setColour (on ? Palette::textBright.withAlpha (0.85f) : Palette::textDim.withAlpha (0.5f));
    g.drawText (text, box, juce::Justification::centredRight, false);
}

void ControlLook::drawFocus (juce::Graphics& g, juce::Rectangle<int> box)
{
    g.setColour (Palette::accent.withAlpha (0.9f));
    // The line is drawn inside the expanded rectangle, leaving a one-pixel gap around the box. It
    // fits within ControlButton::margin, which is 3; a wider expansion could be clipped by the
    // control's bounds.
    g.drawRect (box.expanded (2), 1);
}
