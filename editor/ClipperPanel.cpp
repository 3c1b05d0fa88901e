#include "editor/ClipperPanel.h"

#include "editor/QrlLookAndFeel.h"
#include "processor/Clipper.h"

#include <cmath>

namespace
{
    constexpr float meterRangeDb = 12.0f; // fills the meter

    // Shared by resized() and meterBounds(), so the controls laid out to the right of the meter
    // start where it ends.
    int meterWidthFor (int panelWidth)
    {
        return juce::jlimit (40, 80, (int) ((float) panelWidth * 0.08f));
    }

    int oversamplingWidthFor (int panelWidth)
    {
        return juce::jlimit (26, 48, (int) ((float) panelWidth * 0.06f));
    }

    // Room for "TP -12.0 dBTP" where the strip is wide enough, "TP" at the least.
    int truePeakWidthFor (int panelWidth)
    {
        return juce::jlimit (26, 66, (int) ((float) panelWidth * 0.09f));
    }

    int deltaWidthFor (int panelWidth)
    {
        return juce::jlimit (16, 24, (int) ((float) panelWidth * 0.035f));
    }

    // Keeps a size from going negative when a line inset is taken from a very small box.
    juce::Rectangle<float> inset (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
    }
}

//==============================================================================
ClipperPanel::ClipperPanel (RiriduvazAudioProcessor& processor)
    : audioProcessor (processor),
      clipSwitch (*processor.clipEnabled, ToggleControl::Style::stripSwitch, "Clipper"),
      oversamplingSelector (*processor.oversampling, "Oversampling", "OS "),
      truePeakSwitch (*processor.truePeak, ToggleControl::Style::stripButton, "True-peak ceiling", "TP"),
      deltaSwitch (*processor.delta, ToggleControl::Style::delta, "Delta"),
      modes (*processor.clipMode, [] { juce::StringArray names; for (int i = 0; i < numClipModes; ++i) names.add (getClipModeLabel (i)); return names; }(),
             "Clip mode")
{
    setOpaque (true); // the background fill covers every pixel
    oversamplingSelector.makeMenu = [this] { return makeOversamplingMenu(); };
    truePeakSwitch.labelText = [this] { return truePeakText(); };
    for (juce::Component* c : { (juce::Component*) &clipSwitch, (juce::Component*) &oversamplingSelector,
                                (juce::Component*) &truePeakSwitch, (juce::Component*) &deltaSwitch, (juce::Component*) &modes })
        addAndMakeVisible (*c);
    audioProcessor.clipReductionHold.take(); // what was held while no meter looked is stale
    startTimer (tickIntervalMs);
}

ClipperPanel::~ClipperPanel()
{
    stopTimer();
}

void ClipperPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    const int sh = juce::jlimit (14, 22, (int) ((float) h * 0.44f));
    const int sw = juce::jlimit (28, 50, (int) ((float) w * 0.07f));
    switchBounds = { 4, (h - sh) / 2, sw, sh };

    const int mw = meterWidthFor (w);
    const int ow = oversamplingWidthFor (w);
    const int tw = truePeakWidthFor (w);
    const int dw = deltaWidthFor (w);
    // The 43 is the fixed spacing: 31 pixels from the left edge to the first mode button beyond
    // the five widths subtracted, and 12 for the four gaps of 3 between five buttons. At a width
    // of 800 the widths are 50, 64, 48, 66 and 24, so bw = (800 - 252 - 43) / 5 = 101; the buttons
    // start at 283 and end at 800. Changing a gap below means changing this sum.
    const int bw = juce::jmax (24, (w - sw - mw - ow - tw - dw - 43) / 5);
    const int bh = juce::jlimit (12, 20, (int) ((float) h * 0.45f));
    const int by = (h - bh) / 2;

    // The oversampling selector, the ceiling and the delta sit between the meter and the
    // curves they serve.
    oversamplingBounds = { sw + mw + 16, by, ow, bh };
    truePeakBounds = { oversamplingBounds.getRight() + 4, by, tw, bh };
    deltaBounds = { truePeakBounds.getRight() + 3, by, dw, bh };
    const int firstButton = deltaBounds.getRight() + 8;

    for (int i = 0; i < (int) modeBounds.size(); ++i)
        modeBounds[(size_t) i] = { firstButton + i * (bw + 3), by, bw, bh };

    clipSwitch.setBox (switchBounds);
    oversamplingSelector.setBox (oversamplingBounds);
    truePeakSwitch.setBox (truePeakBounds);
    deltaSwitch.setBox (deltaBounds);
    modes.setBoxes ({ modeBounds.begin(), modeBounds.end() });
}

// Measured from switchBounds, so it holds only once resized() has run.
juce::Rectangle<int> ClipperPanel::meterBounds() const
{
    const int h = getHeight();
    const int mw = meterWidthFor (getWidth());
    const int mh = juce::jlimit (10, 16, (int) ((float) h * 0.38f));
    return { switchBounds.getX() + switchBounds.getWidth() + 4, (h - mh) / 2, mw, mh };
}

void ClipperPanel::timerCallback()
{
    // The deepest block since the last tick; where none came, the meter goes on towards the
    // last. A non-finite readout is skipped, so one bad block cannot blank the meter for good.
    if (const auto deepest = audioProcessor.clipReductionHold.take(); deepest.has_value() && std::isfinite (*deepest))
        targetReductionDb = *deepest;

    // A peak meter's ballistics: down to a deeper reduction at once, back a quarter of the way
    // each tick (moving a quarter towards each hit, it showed a sliver of a clipped drum's).
    if (targetReductionDb < displayedReductionDb)
        displayedReductionDb = targetReductionDb;
    else
        displayedReductionDb += (targetReductionDb - displayedReductionDb) * 0.25f;

    if (! std::isfinite (displayedReductionDb))
        displayedReductionDb = 0.0f;

    // Only what changed on screen: the whole strip for a parameter it shows, else the meter
    // when its bar or text moved. (A new size repaints the whole strip by itself.)
    const Look look = currentLook();

    if (! look.sameSwitches (shownLook))
        repaint();
    else if (look.meter != shownLook.meter)
        repaint (meterBounds().expanded (2));

    shownLook = look;
}

bool ClipperPanel::isSettled() const
{
    const float next = audioProcessor.clipReductionHold.peek().value_or (targetReductionDb);
    const float target = std::isfinite (next) ? next : targetReductionDb;
    return std::abs (target - displayedReductionDb) < 1.0e-3f;
}

ClipperPanel::Look ClipperPanel::currentLook() const
{
    Look look;
    look.on = audioProcessor.clipEnabled->get();
    look.mode = selectedMode();
    look.oversampling = audioProcessor.oversampling->getIndex();
    look.truePeak = audioProcessor.truePeak->get();
    look.delta = audioProcessor.delta->get();
    // Held at 0 while the true-peak ceiling is off, so that moving the threshold then, when the
    // label reads just "TP", does not count as a change.
    look.ceilingThresholdDb = look.truePeak ? audioProcessor.clipThresh->get() : 0.0f; // its text is measured when painted

    const float p = meterLevel();
    // The same cutoff as in paintMeter(): changes in a bar too short to be drawn cause no repaint.
    look.meter.barLength = p > 0.002f ? (float) meterBounds().getWidth() * p : 0.0f;
    look.meter.barColour = p > 0.002f ? meterColour (p).getARGB() : 0;
    look.meter.text = meterText();
    return look;
}

int ClipperPanel::selectedMode() const
{
    return (int) std::nearbyint ((float) audioProcessor.clipMode->get());
}

juce::String ClipperPanel::meterText() const
{
    // Comparing the rounded text means a change too small for the one decimal does not count:
    // -3.47 and -3.52 both read "-3.5 dB".
    return displayedReductionDb < -0.2f ? juce::String ((double) displayedReductionDb, 1) + " dB" : juce::String();
}

float ClipperPanel::meterLevel() const
{
    return juce::jlimit (0.0f, 1.0f, displayedReductionDb / -meterRangeDb);
}

// The pieces meet without a jump: at 0.25 (3 dB) the blend is still all green, at 0.55 (6.6 dB)
// both formulas give orange, and at 1 the bar is red.
juce::Colour ClipperPanel::meterColour (float p)
{
    const juce::Colour green (0xff00cc88), orange (0xffff8800), red (0xffff2020);

    if (p < 0.25f)
        return green;

    if (p < 0.55f)
        return orange.interpolatedWith (green, (0.55f - p) / 0.3f);

    return red.interpolatedWith (orange, (1.0f - p) / 0.45f);
}

//==============================================================================
void ClipperPanel::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (juce::Colour (0xff040d0d));
    g.fillRect (0, 0, w, h);
    g.setColour (Palette::border.withAlpha (0.6f));
    g.fillRect (0, 0, w, juce::jmin (h, 1));

    // The controls draw themselves over this. The meter's scale sits over it, in the margin.
    if (g.clipRegionIntersects (meterBounds().expanded (2).withTop (0)))
        paintMeter (g);
}

juce::Font ClipperPanel::buttonFont() const
{
    return ControlLook::stripButtonFont (truePeakBounds.getHeight());
}

juce::String ClipperPanel::truePeakText() const
{
    if (! audioProcessor.truePeak->get())
        return "TP";

    // The level it holds, as the loudness strip's true peak reads: dBTP, one decimal.
    const float ceilingDb = 20.0f * std::log10 (RiriduvazAudioProcessor::ceilingFor (audioProcessor.clipThresh->get()));
    const juce::String value ((double) ceilingDb, 1);
    const auto font = buttonFont();
    const float room = (float) truePeakBounds.getWidth() - 4.0f;

    // Longest text first, so the label keeps the unit if it fits, then the number, then only "TP".
    // The 4 pixels taken from the room leave a little space around the text.
    for (const auto& text : { "TP " + value + " dBTP", "TP " + value })
        if (juce::GlyphArrangement::getStringWidth (font, text) <= room)
            return text;

    return "TP";
}

juce::String ClipperPanel::oversamplingText() const
{
    return oversamplingSelector.text();
}

juce::PopupMenu ClipperPanel::makeOversamplingMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Oversampling");
    const int current = audioProcessor.oversampling->getIndex();
    const double rate = audioProcessor.history.currentSampleRate.load (std::memory_order_acquire);

    const bool ceiling = audioProcessor.truePeak->get();

    for (int i = 0; i < Oversampler::numFactors; ++i)
    {
        // The ceiling is passed for every factor, so each entry shows the latency with the present
        // true-peak setting. A latency of 60 samples at 48000 Hz reads "60 samples, 1.25 ms".
        const int latency = RiriduvazAudioProcessor::latencyFor (i, ceiling, rate);
        const juce::String name = audioProcessor.oversampling->choices[i];
        const juce::String detail = latency == 0 ? "no latency"
                                                 : juce::String (latency) + " samples, " + juce::String (1000.0 * latency / rate, 2) + " ms";
        // Item ids start at 1 because a popup menu returns 0 when it is dismissed without a
        // choice.
        menu.addItem (i + 1, name + "  (" + detail + ")", true, i == current);
    }

    return menu;
}

void ClipperPanel::chooseOversampling (int index)
{
    oversamplingSelector.choose (index);
    repaint();
}

void ClipperPanel::paintMeter (juce::Graphics& g) const
{
    const auto m = meterBounds().toFloat();
    const float mx = m.getX(), my = m.getY(), mw = m.getWidth(), mh = m.getHeight();
    const float p = meterLevel();

    g.setColour (juce::Colour (0xff050e0e));
    g.fillRoundedRectangle (m, 2.0f);
    g.setColour (Palette::border.withAlpha (0.3f));
    g.drawRoundedRectangle (inset (mx + 0.3f, my + 0.3f, mw - 0.6f, mh - 0.6f), 2.0f, 0.6f);

    if (p > 0.002f)
    {
        const float fw = mw * p;
        const auto bar = meterColour (p);
        g.setGradientFill (juce::ColourGradient (bar.withAlpha ((juce::uint8) 0xe6), mx, my + mh / 2.0f,
                                                 bar.withAlpha ((juce::uint8) 0x8c), mx + fw, my + mh / 2.0f, false));
        g.fillRoundedRectangle (mx, my, fw, mh, 2.0f);
    }

    // Its scale: marks every 3 dB inside, "GR" and the figures of 6 and 12 dB over it, in the
    // strip's margin.
    g.setColour (Palette::border.withAlpha (0.7f));
    for (int db = 3; db < (int) meterRangeDb; db += 3)
    {
        const float x = std::round (mx + mw * (float) db / meterRangeDb);
        g.fillRect (x, my, 1.0f, mh * 0.25f);
        g.fillRect (x, my + mh * 0.75f, 1.0f, mh * 0.25f);
    }
    const float scaleHeight = juce::jlimit (6.0f, 9.0f, juce::jmin (0.55f * mh, my - 1.0f));
    const juce::Rectangle<float> scaleRow (mx, my - scaleHeight - 1.0f, mw, scaleHeight);
    g.setFont (makeIcelandFont (scaleHeight));
    g.setColour (Palette::textDim.withAlpha (0.7f));
    g.drawText ("GR", scaleRow, juce::Justification::centredLeft, false);
    g.drawText ("6", scaleRow.withWidth (20.0f).withCentre ({ mx + 0.5f * mw, scaleRow.getCentreY() }), juce::Justification::centred, false);
    g.drawText ("12", scaleRow, juce::Justification::centredRight, false);

    if (const auto text = meterText(); text.isNotEmpty())
    {
        g.setFont (makeIcelandFont (juce::jlimit (6.0f, 9.0f, 0.65f * mh)));
        g.setColour (Palette::textDim.withAlpha (0.55f));
        g.drawText (text, meterBounds(), juce::Justification::centredRight, true);
    }
}

//==============================================================================
ClipLed::ClipLed (RiriduvazAudioProcessor& processor)
    : audioProcessor (processor), history (processor.history)
{
    startTimer (tickIntervalMs);
}

ClipLed::~ClipLed()
{
    stopTimer();
}

bool ClipLed::scanForClip()
{
    const int newest = history.writePosition();

    // Every slot recorded since the previous tick, however long the message thread stalled,
    // while the ring still holds them; the margin keeps clear of the block being written.
    // Before the first tick, or when the writer restarted behind us (a prepare), the distance
    // means nothing: look at the newest slots only.
    int count = HistoryReader::distance (lastScannedIndex, newest);

    if (lastScannedIndex < 0 || count > HistoryReader::size - writerMargin)
        count = fallbackScanLength;

    // Stored after the fallback too, so the next tick measures from a position that means
    // something again.
    lastScannedIndex = newest;
    return history.anyAtOrAbove (newest, count, clipLevel);
}

void ClipLed::timerCallback()
{
    const bool wasLit = lit;

    if (scanForClip())
    {
        // Unlike lit, clipActive drops on the first tick without a clip. A run of clipping ticks
        // calls onClipStart once, and a new clip calls it again even while the lamp is still held.
        if (! clipActive && onClipStart != nullptr)
            onClipStart();

        clipActive = true;
        holdTicks = holdTicksAfterClip;
        lit = true;
    }
    else
    {
        clipActive = false;

        if (holdTicks > 0)
        {
            // The count drops before the test: set to 3, the lamp stays lit for two quiet ticks
            // and goes dark on the third.
            --holdTicks;
            lit = holdTicks > 0;
        }
        else
        {
            lit = false;
        }
    }

    if (lit != wasLit)
        repaintWithWhatLiesBelow();
}

void ClipLed::repaintWithWhatLiesBelow()
{
    // The lamp is round and sits on the title: repainting only its square would redraw the
    // title's glyphs under it cut at the square's edge, which the renderer shades a step
    // differently from a whole paint. The title bar is small; it is repainted whole.
    if (auto* parent = getParentComponent())
        parent->repaint (getBoundsInParent().getUnion (parent->getLocalBounds()));
    else
        repaint();
}

void ClipLed::mouseDown (const juce::MouseEvent&)
{
    // Dark until the next tick that sees a clip; a clip still going on does not restart the glitch.
    lit = false;
    // Without this, the next quiet tick would find ticks left to hold and light the lamp again.
    holdTicks = 0;
    repaintWithWhatLiesBelow();
}

void ClipLed::paint (juce::Graphics& g)
{
    // Leaves 1.5 pixels on each side for the glow, which reaches past the rim: a 13 pixel square
    // gives r = 5 around 6.5, and the glow's 5.5 spans 1 to 12.
    const float w = juce::jmax (0.0f, (float) getWidth() - 3.0f);
    const float h = juce::jmax (0.0f, (float) getHeight() - 3.0f);
    const float r = juce::jmin (w, h) / 2.0f;
    const float cx = w / 2.0f + 1.5f;
    const float cy = h / 2.0f + 1.5f;
    const float inner = 0.62f * r;

    g.setColour (juce::Colour (0xff0a2020));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (Palette::border);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 0.8f);

    if (lit)
    {
        // The glow fades out from the centre and is laid over the rim; the lamp's core and its
        // pale highlight then go on top.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff2020), cx, cy,
                                                 juce::Colour (0x00ff0000), cx, cy + 1.2f * r, true));
        g.fillEllipse (cx - 1.1f * r, cy - 1.1f * r, 2.2f * r, 2.2f * r);
        g.setColour (juce::Colour (0xffff3030));
        g.fillEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);
        g.setColour (juce::Colour (0xffffaaaa));
        g.fillEllipse (cx - 0.4f * inner, cy - 0.4f * inner, 0.8f * inner, 0.8f * inner);
    }
    else
    {
        g.setColour (juce::Colour (0xff0a2020));
        g.fillEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);
        g.setColour (juce::Colour (0xff1a4030));
        g.fillEllipse (cx - 0.5f * inner, cy - 0.5f * inner, inner, inner);
    }
}
