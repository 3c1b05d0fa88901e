/*
 * Draws a product panel over the editor and makes its title glitch at random. Showing the
 * component starts the ticks and hiding it stops them, both through visibilityChanged(). Each tick
 * picks a glitch strength in `flicker` and, when there is a glitch, the `slices` that go with it.
 * paint() and drawTitle() only read those two, so the picture changes on a tick and not because of
 * a repaint. Positions and sizes are mostly fractions of the panel, with limits on the font sizes.
 */
#include "editor/AboutOverlay.h"

#include "editor/ControlLook.h"
#include "editor/QrlLookAndFeel.h"

#ifndef ORVEL_MAKER_DOMAIN
 #define ORVEL_MAKER_DOMAIN "quarnel.example"
#endif

namespace
{
    const juce::String makerDomain (ORVEL_MAKER_DOMAIN);

    void drawLine (juce::Graphics& g, const juce::String& text, float height, juce::Colour colour, juce::Rectangle<float> box)
    {
        g.setFont (makeIcelandFont (height));
        g.setColour (colour);
        g.drawText (text, box, juce::Justification::centred, true);
    }
}

AboutOverlay::AboutOverlay()
    : link (makerDomain, juce::URL ("https://" + makerDomain))
{
    // The panel takes clicks itself, which is how it closes, and the link still receives its own.
    setInterceptsMouseClicks (true, true);
    addAndMakeVisible (link);
    link.setColour (juce::HyperlinkButton::textColourId, Palette::accent);
    // `false` keeps the font at 14 whatever height linkBoundsFor() gives the button.
    link.setFont (makeIcelandFont (14.0f), false, juce::Justification::horizontallyCentred);
    setVisible (false);
}

void AboutOverlay::Link::paintButton (juce::Graphics& g, bool over, bool down)
{
    juce::HyperlinkButton::paintButton (g, over, down);
    // Inside its bounds: the button repaints only them when its focus changes.
    if (hasKeyboardFocus (false))
        ControlLook::of (*this).drawFocus (g, getLocalBounds().reduced (3));
}

AboutOverlay::~AboutOverlay()
{
    pace.stop();
}

void AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    // Hiding leads to visibilityChanged(), which stops the ticks.
    setVisible (false);
}

void AboutOverlay::visibilityChanged()
{
    if (isVisible())
    {
        // Counting from zero again replays the opening sequence at each showing.
        ticksSinceShown = 0;
        pace.start();
    }
    else
    {
        pace.stop();
    }
}

void AboutOverlay::timerCallback()
{
    const int n = ticksSinceShown + 1;
    ticksSinceShown = n;
    // Kept so that the tick that ends a glitch still repaints and wipes it off the title.
    const float before = flicker;

    // The opening alternates: ticks 1, 3 and 5 are plain, 2 and 4 glitch at 0.1 to 0.8. After it
    // each tick has a 1 in 60 chance of a weaker glitch, about one every 4 seconds at 66 ms a
    // tick.
    if (n <= openingTicks)
        flicker = (n % 2 == 1) ? 0.0f : random.nextFloat() * 0.7f + 0.1f;
    else if (random.nextInt (60) == 0)
        flicker = random.nextFloat() * 0.4f + 0.1f;
    else
        flicker = 0.0f;

    // Chosen here, not in paint, so that painting the same frame twice gives the same picture.
    if (flicker > 0.01f)
        for (auto& slice : slices)
            slice = GlitchSlice::pick (random);

    // Repaint only when a glitch starts or ends, and on every tick of the opening sequence.
    if (flicker > 0.01f || before > 0.01f || n <= openingTicks)
        repaint();
}

juce::Rectangle<int> AboutOverlay::linkBoundsFor (int w, int h)
{
    // An overlay of 600 x 300 gives a link 150 x 21 at (225, 202), which ends above the rule that
    // paint() draws at 0.755 of the height.
    const int bw = juce::jlimit (100, 200, w / 4);
    const int bh = juce::jlimit (16, 26, h / 14);
    return { w / 2 - bw / 2, (int) ((float) h * 0.675f), bw, bh };
}

void AboutOverlay::resized()
{
    link.setBounds (linkBoundsFor (getWidth(), getHeight()));
}

AboutOverlay::TitleGlitch AboutOverlay::titleGlitchFor (float f)
{
    // The casts cut towards zero: f = 0.3 gives offsets 2, -1 and 0 and 2 slices. The cap of 4 is
    // the size of `slices`.
    return { (int) (8.0f * f), (int) (-6.0f * f), (int) (3.0f * f), juce::jmin (4, 1 + (int) (6.0f * f)) };
}

void AboutOverlay::paint (juce::Graphics& g)
{
    const int h = getHeight();
    const float wf = (float) getWidth();
    const float hf = (float) h;

    g.setColour (juce::Colour (0xf5010808));
    g.fillRoundedRectangle (0.0f, 0.0f, wf, hf, 4.0f);
    g.setColour (Palette::border);
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (wf - 2.0f, 0.0f), juce::jmax (hf - 2.0f, 0.0f), 4.0f, 1.0f);

    g.setColour (Palette::accent);
    drawCornerBrackets (g, getLocalBounds().reduced (2), juce::jlimit (8.0f, 16.0f, 0.022f * wf), 1.2f);

    g.setColour (Palette::border);
    g.drawLine (0.05f * wf, 0.115f * hf, 0.95f * wf, 0.115f * hf, 0.6f);

    drawTitle (g, wf, hf);

    auto trunc = [] (float v) { return (float) (int) v; };
    auto fullWidth = [&] (float y, float height) { return juce::Rectangle<float> (0.0f, trunc (y), wf, trunc (height)); };

    const float vs = juce::jlimit (9.0f, 22.0f, 0.058f * hf);
    drawLine (g, "v1.0", vs, Palette::accent.withAlpha (0.85f), fullWidth (0.3f * hf, 1.5f * vs));

    const float ss = juce::jlimit (7.0f, 14.0f, 0.038f * hf);
    drawLine (g, "Precision Audio Analysis System", ss, Palette::textDim.withAlpha (0.7f), fullWidth (0.375f * hf, 1.6f * ss));

    g.setColour (Palette::border);
    g.drawLine (0.12f * wf, 0.435f * hf, 0.88f * wf, 0.435f * hf, 0.5f);

    const float ds = juce::jlimit (7.0f, 13.0f, 0.036f * hf);
    const float lh = 1.65f * ds;
    auto descriptive = [&] (float y) { return juce::Rectangle<float> (trunc (0.06f * wf), trunc (y), trunc (0.88f * wf), trunc (lh)); };
    drawLine (g, "Realtime audio measurement and waveform analysis environment.", ds,
              Palette::textDim.withAlpha (0.65f), descriptive (0.455f * hf));
    drawLine (g, "Precision signal monitoring  -  Built for producers, engineers and sound designers.", ds,
              Palette::textDim.withAlpha (0.65f), descriptive (0.455f * hf + lh));

    const float ms = juce::jlimit (6.0f, 10.0f, 0.03f * hf);
    drawLine (g, "DEVELOPED BY", ms, Palette::textDim.withAlpha (0.4f), fullWidth (0.595f * hf, 1.6f * ms));

    const float ks = juce::jlimit (10.0f, 24.0f, 0.065f * hf);
    drawLine (g, "QUARNEL", ks, Palette::textBright, fullWidth (0.632f * hf, 1.5f * ks));

    g.setColour (Palette::border);
    g.drawLine (0.08f * wf, 0.755f * hf, 0.92f * wf, 0.755f * hf, 0.5f);

    const float ts = juce::jlimit (7.0f, 14.0f, 0.038f * hf);
    drawLine (g, "Precision begins where the waveform becomes visible.", ts, Palette::textDim.withAlpha (0.4f),
              fullWidth (0.775f * hf, 1.6f * ts));

    // Placed from the bottom edge, not by a fraction: at h = 400 the font is capped at 11, so the
    // box starts at 400 - 22 - 4 = 374.
    const float cs = juce::jlimit (6.0f, 11.0f, 0.03f * hf);
    drawLine (g, "[ click anywhere to close ]", cs, Palette::textDim.withAlpha (0.22f),
              juce::Rectangle<float> (0.0f, (float) (h - (int) (2.0f * cs) - 4), wf, trunc (1.6f * cs)));
}

void AboutOverlay::drawTitle (juce::Graphics& g, float wf, float hf)
{
    const juce::String title ("ORVEL");
    const int y0 = (int) (0.01f * hf);
    const int th = (int) (0.28f * hf);

    g.setFont (makeIcelandFont (juce::jlimit (28.0f, 90.0f, 0.28f * hf)));

    auto drawAt = [&] (juce::Colour colour, int x, int y)
    {
        g.setColour (colour);
        g.drawText (title, juce::Rectangle<float> ((float) x, (float) y, wf, (float) th), juce::Justification::centred, true);
    };

    // The same threshold as in timerCallback(), so slices are drawn only for a strength they were
    // picked for.
    if (flicker < 0.01f)
    {
        drawAt (Palette::textBright, 0, y0);
        return;
    }

    // The plain title goes on last, so the coloured copies show only as fringes where they stick
    // out.
    const auto glitch = titleGlitchFor (flicker);
    drawAt (Palette::glitchCyan, glitch.cyanX, y0);
    drawAt (Palette::glitchRed, glitch.redX, y0 + 1);
    drawAt (juce::Colour (0x660099ff), glitch.blueX, y0 - 1);
    drawAt (Palette::textBright, 0, y0);

    for (int i = 0; i < juce::jmin (glitch.slices, (int) slices.size()); ++i)
    {
        const auto& slice = slices[(size_t) i];
        // The minimums keep both ranges above zero when the panel has next to no height.
        const int span = juce::jmax (th, 1), thickest = juce::jmax (th / 6, 2);
        const int sy = y0 + slice.row (span);
        const int sh = 1 + slice.rows (thickest);
        const int dx = (int) (slice.shift * flicker * 26.0f);

        // The whole title is drawn again, moved by dx, and the clip lets one strip of it through.
        // Without the restore, each slice would be clipped to the ones before it as well.
        g.saveState();
        g.reduceClipRegion (0, sy, getWidth(), sh);
        drawAt (Palette::textBright.withAlpha (0.85f), dx, y0);
        g.restoreState();
    }
}
