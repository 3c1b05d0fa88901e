#include "editor/TitleBar.h"

#include "editor/QrlLookAndFeel.h"

namespace
{
    const juce::String titleText ("ORVEL");
}

TitleBar::TitleBar (RiriduvazAudioProcessor& processor, AboutOverlay* aboutOverlay)
    : audioProcessor (processor),
      overlay (aboutOverlay),
      clipLed (processor),
      titleFont (makeIcelandFont (16.0f))
{
    addAndMakeVisible (clipLed);
    clipLed.onClipStart = [this] { triggerGlitch (0.85f); };
}

TitleBar::~TitleBar()
{
    stopTimer();
}

float TitleBar::titleHeightFor (int h)
{
    return juce::jlimit (10.0f, 22.0f, (float) h * 0.62f);
}

void TitleBar::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    titleFont = makeIcelandFont (titleHeightFor (h));

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (titleFont, titleText, 0.0f, 0.0f);
    const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

    // The lamp sits four pixels right of the centred title. Where the bar is too narrow for
    // that, the title moves left to make room rather than the lamp closing the gap.
    const int lamp = juce::jlimit (7, 12, (int) ((float) h * 0.4f));
    const int wanted = w / 2 + (int) (textWidth * 0.5f) + lampGap;
    const int lx = juce::jmax (2, juce::jmin (wanted, w - lamp - 2));
    titleShift = (float) (lx - wanted);
    const int ly = juce::jmax (0, (h - lamp) / 2);
    clipLed.setBounds (lx, ly, lamp, lamp);
}

void TitleBar::mouseDown (const juce::MouseEvent& e)
{
    if (clipLed.getBounds().contains (e.x, e.y))
        return;

    if (overlay != nullptr)
        overlay->setVisible (! overlay->isVisible());
}

void TitleBar::triggerGlitch (float strength)
{
    glitchAmount = juce::jlimit (0.1f, 1.0f, strength);
    glitchDecay = glitchAmount / 18.0f;
    chooseSlices();

    if (onGlitchStart != nullptr)
        onGlitchStart();
    else if (! isTimerRunning())
        startTimer (tickIntervalMs);

    repaint();
}

void TitleBar::timerCallback()
{
    glitchAmount = juce::jmax (0.0f, glitchAmount - glitchDecay);

    // Now and then the fading glitch flares up again.
    if (glitchAmount > 0.05f && random.nextInt (4) == 0)
        glitchAmount = juce::jmin (1.0f, glitchAmount * 1.15f);

    chooseSlices();
    repaint();

    if (glitchAmount <= 0.001f)
    {
        glitchAmount = 0.0f;
        stopTimer();
    }
}

void TitleBar::chooseSlices()
{
    for (auto& slice : slices)
        slice = GlitchSlice::pick (random);
}

TitleBar::Glitch TitleBar::glitchFor (float g)
{
    return { (int) (g * 6.0f), (int) (g * -5.0f), juce::jlimit (1, 3, (int) (g * 4.0f)) };
}

void TitleBar::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float wf = (float) w;
    const float hf = (float) h;
    const float amount = glitchAmount;

    g.setFont (makeIcelandFont (titleHeightFor (h)));

    auto drawAt = [&] (juce::Colour colour, float x, float y)
    {
        g.setColour (colour);
        g.drawText (titleText, juce::Rectangle<float> (x + titleShift, y, wf, hf), juce::Justification::centred, true);
    };

    if (amount < 0.01f)
    {
        drawAt (Palette::textBright, 0.0f, 0.0f);
        return;
    }

    const auto glitch = glitchFor (amount);
    drawAt (Palette::glitchCyan, (float) glitch.cyanX, 0.0f);
    drawAt (Palette::glitchRed, (float) glitch.redX, 1.0f);
    drawAt (Palette::textBright, 0.0f, 0.0f);

    const int maxSlice = juce::jmax (2, h / 5);

    for (int i = 0; i < juce::jmin (glitch.slices, (int) slices.size()); ++i)
    {
        const auto& slice = slices[(size_t) i];
        g.saveState();
        const int y = slice.row (juce::jmax (1, h));
        const int s = juce::jmax (1, slice.rows (maxSlice));
        const int dx = (int) (slice.shift * amount * 20.0f);
        g.reduceClipRegion (0, y, w, s);
        drawAt (Palette::textBright.withAlpha (0.9f), (float) dx, 0.0f);
        g.restoreState();
    }
}
