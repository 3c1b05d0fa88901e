#include "editor/RiriduvazEditor.h"

RiriduvazEditor::RiriduvazEditor (RiriduvazAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      deck (p),
      titleBar (p, &aboutOverlay), // only stored: the overlay is built after it
      windowKnob ("WINDOW", *p.window, &lookAndFeel),
      lengthKnob ("SYNC", *p.syncLength, &lookAndFeel),
      colorKnob ("COLOR", *p.clipColor, &lookAndFeel),
      clipKnob ("CLIP", *p.clipThresh, &lookAndFeel),
      clipperPanel (p),
      loudnessPanel (p, p.wrapperType != juce::AudioProcessor::wrapperType_Standalone),
      clock (p, clipperPanel, titleBar, loudnessPanel)
{
    setLookAndFeel (&lookAndFeel);

    deck.addTo (*this, editorTick);
    aboutOverlay.tickFrom (editorTick);
    clock.tickFrom (editorTick);

    addAndMakeVisible (titleBar);
    addAndMakeVisible (windowKnob);
    addChildComponent (lengthKnob);
    addAndMakeVisible (colorKnob);
    addAndMakeVisible (clipKnob);
    addAndMakeVisible (clipperPanel);
    addAndMakeVisible (loudnessPanel);

    aboutOverlay.setVisible (false);
    addChildComponent (aboutOverlay);

    // Presses on the clipper strip arrive here, in the strip's coordinates; so do presses on
    // the page knob's caption, which switch the sync (in a host).
    // Turning the clipper on or choosing a curve makes the title glitch.
    clipperPanel.clipSwitch.onClick = [this] { titleBar.triggerGlitch (0.55f); };
    clipperPanel.modes.onChoose = [this] (int) { titleBar.triggerGlitch (0.4f); };
    windowKnob.caption.addMouseListener (this, false);
    // The page holds at most what the capture keeps of it: at 48 kHz 21.8 s of a 30 s window.
    windowKnob.inEffect = [&p] (float ms)
    {
        const double rate = HistoryReader (p.history).sampleRate();
        return rate > 0.0 ? (float) juce::jmin ((double) ms, 1000.0 * SweepPage::maxPageLength / rate) : ms;
    };
    windowKnob.refreshValueText();
    lengthKnob.caption.addMouseListener (this, false);

    envelopeDisplay.onSyncChanged = [this] (bool synced) { showPageControl (synced); };
    showPageControl (EnvelopeDisplay::followsHost (p));
    clock.onTick = [this]
    {
        deck.show(); // the parameter may change on a host's thread too
        windowKnob.refreshValueText(); // and the rate with a new prepare
    };
    deck.show();

    setSize (defaultWidth, defaultHeight);
    setResizable (true, true);
    setResizeLimits (400, 200, 9999, 9999);

    for (auto* parameter : p.getParameters())
        parameter->addListener (this);

    // For the space bar, which holds the waveform page and lets it go.
    setWantsKeyboardFocus (true);
}

RiriduvazEditor::~RiriduvazEditor()
{
    for (auto* parameter : audioProcessor.getParameters())
        parameter->removeListener (this);

    // No child may still refer to the look-and-feel while the members go.
    setLookAndFeel (nullptr);
    windowKnob.caption.removeMouseListener (this);
    lengthKnob.caption.removeMouseListener (this);
    envelopeDisplay.onSyncChanged = nullptr;
    clock.onTick = nullptr;
}

void RiriduvazEditor::showPageControl (bool synced)
{
    lengthKnob.setVisible (synced);
    windowKnob.setVisible (! synced);

    // The "CLIP" caption makes way for the other knob's value text.
    const auto before = captionBounds;
    captionBounds = placeCaption (layoutFor (getWidth(), getHeight()));
    if (captionBounds != before)
    {
        repaint (before.getSmallestIntegerContainer().expanded (1));
        repaint (captionBounds.getSmallestIntegerContainer().expanded (1));
    }
}

RiriduvazEditor::Layout RiriduvazEditor::layoutFor (int w, int h)
{
    Layout l {};
    l.sidePanel = juce::jlimit (80, 140, (int) ((float) w * 0.125f));
    l.titleBar = juce::jlimit (22, 40, (int) ((float) h * 0.115f));
    l.clipperStrip = juce::jlimit (28, 46, (int) ((float) h * 0.135f));
    l.loudnessStrip = juce::jlimit (16, 26, (int) ((float) h * 0.06f));
    l.knobRow = (h - l.clipperStrip - l.titleBar - 6) / 3;

    const int s = l.sidePanel, t = l.titleBar, b = l.clipperStrip, r = l.knobRow, m = l.loudnessStrip;
    l.clipperPanelBounds = { 0, h - b, w, b };
    l.loudnessPanelBounds = { 0, h - b - m, w - s, m };
    l.displayBounds = { 2, 2, w - s - 4, h - b - m - 4 };
    l.titleBarBounds = { w - s, 0, s, t };
    l.windowKnobBounds = { w - s + 2, t, s - 4, r };
    l.colorKnobBounds = { w - s + 2, t + r + 6, s - 4, r };
    l.clipKnobBounds = { w - s + 2, t + 2 * r + 6, s - 4, r };

    const int y1 = t + r + 3; // the middle of the gap under the first knob
    l.separator = { w - s + 6, y1, s - 12, 1 };
    l.captionHeight = juce::jlimit (6.0f, 8.5f, (float) s * 0.13f);
    l.caption = { (float) (w - s), (float) (y1 - (int) l.captionHeight - 1), (float) s, (float) ((int) l.captionHeight + 1) };
    l.cornerLength = juce::jlimit (5, 10, w / 60);
    return l;
}

void RiriduvazEditor::resized()
{
    const auto l = layoutFor (getWidth(), getHeight());
    clipperPanel.setBounds (l.clipperPanelBounds);
    loudnessPanel.setBounds (l.loudnessPanelBounds);
    deck.setBounds (l.displayBounds);
    titleBar.setBounds (l.titleBarBounds);
    windowKnob.setBounds (l.windowKnobBounds);
    lengthKnob.setBounds (l.windowKnobBounds);
    colorKnob.setBounds (l.colorKnobBounds);
    clipKnob.setBounds (l.clipKnobBounds);
    aboutOverlay.setBounds (getLocalBounds());
    captionBounds = placeCaption (l);
}

juce::Rectangle<float> RiriduvazEditor::placeCaption (const Layout& l) const
{
    // The first knob's value text ends just above the separator at most sizes, so the caption
    // goes beside it rather than over it.
    const auto& knob = lengthKnob.isVisible() ? lengthKnob : windowKnob;
    const auto valueText = knob.valueTextReach().translated (knob.getX(), knob.getY()).toFloat();
    const float width = std::ceil (juce::GlyphArrangement::getStringWidth (makeIcelandFont (l.captionHeight), "CLIP")) + 1.0f;
    const auto centred = l.caption.withSizeKeepingCentre (width, l.caption.getHeight());
    const auto atLeft = centred.withX (l.caption.getX() + 3.0f);
    const auto atRight = centred.withRightX (l.caption.getRight() - 3.0f);

    for (const auto& box : { centred, atLeft, atRight })
        if (! box.intersects (valueText.expanded (1.0f, 0.0f)) && l.caption.contains (box))
            return box;

    return {};
}

void RiriduvazEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto l = layoutFor (w, h);
    const int s = l.sidePanel;

    g.fillAll (Palette::windowFill);

    g.setColour (Palette::background.brighter (0.03f));
    g.fillRect (w - s, 0, s, h);

    g.setColour (Palette::border);
    if (h > 0)
        g.drawVerticalLine (w - s, 0.0f, (float) h);

    g.fillRect (l.separator);

    // In the margin around the display's place, which the views leave uncovered.
    if (hasKeyboardFocus (false))
    {
        g.setColour (Palette::accent.withAlpha (0.9f));
        g.drawRect (l.displayBounds.expanded (1), 1);
    }

    if (! captionBounds.isEmpty())
    {
        g.setFont (makeIcelandFont (l.captionHeight));
        g.setColour (Palette::textDim.withAlpha (0.45f));
        g.drawText ("CLIP", captionBounds, juce::Justification::centred, true);
    }

    // Corner brackets from the corner pixels along the window's edges.
    g.setColour (Palette::accent);
    drawCornerBrackets (g, getLocalBounds(), (float) l.cornerLength, 1.0f);
}

void RiriduvazEditor::parameterValueChanged (int, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        clock.wake();
        envelopeDisplay.wake();
        deck.show();
    }
}

bool RiriduvazEditor::keyPressed (const juce::KeyPress& key)
{
    // Escape clears the readout's second point, when there is one.
    if (key == juce::KeyPress::escapeKey)
        return envelopeDisplay.clearMark();

    if (key != juce::KeyPress::spaceKey)
        return false;

    envelopeDisplay.setHeld (! envelopeDisplay.isHeld());
    return true;
}

void RiriduvazEditor::mouseDown (const juce::MouseEvent& e)
{
    if ((e.eventComponent == &windowKnob.caption || e.eventComponent == &lengthKnob.caption)
        && audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
    {
        auto& syncSwitch = *audioProcessor.sync;
        syncSwitch.beginChangeGesture();
        syncSwitch = ! syncSwitch.get();
        syncSwitch.endChangeGesture();
        envelopeDisplay.wake();
    }
}

// The processor's editor is made here, so that the processor's unit needs nothing of the editor.
juce::AudioProcessorEditor* RiriduvazAudioProcessor::createEditor()
{
    return new RiriduvazEditor (*this);
}
