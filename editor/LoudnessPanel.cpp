#include "editor/LoudnessPanel.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"

#include <cmath>

namespace
{
    constexpr const char* labels[] { "M", "S", "I", "LRA", "TP" };
    constexpr const char* units[] { "LUFS", "LUFS", "LUFS", "LU", "dBTP" };
    // Every value keeps the room of the widest it can be: no jitter as values change.
    const juce::Colour fill { 0xff040d0d };

    float textWidth (const juce::Font& f, const juce::String& s)
    {
        return std::ceil (juce::GlyphArrangement::getStringWidth (f, s));
    }

    int valueRoom (const juce::Font& f)
    {
        return (int) juce::jmax (textWidth (f, "-88.8"), textWidth (f, "+88.8"));
    }
}

LoudnessPanel::LoudnessPanel (RiriduvazAudioProcessor& processor, bool transport)
    : hostHasTransport (transport), audioProcessor (processor)
{
    setOpaque (true);
    shownLook = currentLook();
}

const char* LoudnessPanel::label (int readout) { return labels[readout]; }
const char* LoudnessPanel::unit (int readout) { return units[readout]; }

juce::String LoudnessPanel::valueText (float value, bool signedLevel)
{
    if (! std::isfinite (value))
        return notYet;
    // -0.04 reads as "-0.0" from String's rounding; a level that rounds to zero has no sign.
    const double rounded = std::round ((double) value * 10.0) / 10.0;
    const auto text = juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
    return signedLevel && rounded > 0.0 ? "+" + text : text;
}

juce::Font LoudnessPanel::font() const
{
    return makeIcelandFont (juce::jlimit (9.0f, 15.0f, (float) getHeight() * 0.62f));
}

juce::String LoudnessPanel::switchText() const
{
    return hostHasTransport ? "RESET ON PLAY" : "CLICK TO RESET";
}

void LoudnessPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const auto f = font();
    const int gap = juce::jmax (6, h / 2);
    const int lamp = hostHasTransport ? juce::jmax (6, h / 3) + 4 : 0;

    valueWidth = valueRoom (f);
    for (int i = 0; i < numReadouts; ++i)
        labelWidths[(size_t) i] = (int) textWidth (f, juce::String (labels[i]) + " ");

    // The widest each readout can be, with and without its unit.
    auto readoutWidth = [&] (int i, bool withUnit)
    {
        return labelWidths[(size_t) i] + valueWidth + (withUnit ? (int) textWidth (f, juce::String (" ") + units[i]) : 0);
    };

    const int switchWidth = lamp + (int) textWidth (f, switchText());
    const int behindWidth = (int) textWidth (f, "GAP");

    auto total = [&] (bool withUnits)
    {
        int sum = 8 + switchWidth + behindWidth + 2 * gap;
        for (int i = 0; i < numReadouts; ++i)
            sum += readoutWidth (i, withUnits) + gap;
        return sum;
    };

    unitsShown = total (true) <= w;

    // The readouts from the left, spread over the room the switch leaves.
    const int right = w - 4 - switchWidth - gap - behindWidth - gap;
    int used = 0;
    for (int i = 0; i < numReadouts; ++i)
        used += readoutWidth (i, unitsShown);
    const int spacing = juce::jmax (gap, (right - 4 - used) / numReadouts);

    int x = 4;
    for (int i = 0; i < numReadouts; ++i)
    {
        const int rw = readoutWidth (i, unitsShown);
        readoutBounds[(size_t) i] = { x, 0, rw, h };
        x += rw + spacing;
    }

    switchBounds = { w - 4 - switchWidth, 0, switchWidth, h };
    behindBounds = { switchBounds.getX() - gap - behindWidth, 0, behindWidth, h };
}

LoudnessPanel::Look LoudnessPanel::currentLook() const
{
    const auto r = audioProcessor.loudness.read();
    Look look;
    look.values = { valueText (r.momentaryLufs), valueText (r.shortTermLufs), valueText (r.integratedLufs),
                    valueText (r.rangeLu), valueText (r.truePeakDbtp, true) };
    look.resetOnPlay = audioProcessor.loudnessResetOnPlay->get();
    look.behind = r.fellBehind;
    return look;
}

bool LoudnessPanel::tick()
{
    audioProcessor.loudness.catchUp(); // at the clock's rate while the editor is open
    const int publication = audioProcessor.loudness.publications();
    const bool resetOnPlay = audioProcessor.loudnessResetOnPlay->get();
    if (publication == lastPublication && resetOnPlay == shownLook.resetOnPlay)
        return false;

    lastPublication = publication;
    const auto look = currentLook();
    bool changed = false;

    for (int i = 0; i < numReadouts; ++i)
        if (look.values[(size_t) i] != shownLook.values[(size_t) i])
        {
            repaint (readoutBounds[(size_t) i]);
            changed = true;
        }

    if (look.resetOnPlay != shownLook.resetOnPlay)
    {
        repaint (switchBounds);
        changed = true;
    }

    if (look.behind != shownLook.behind)
    {
        repaint (behindBounds);
        changed = true;
    }

    shownLook = look;
    return changed;
}

void LoudnessPanel::mouseDown (const juce::MouseEvent& e)
{
    if (hostHasTransport && switchBounds.contains (e.getPosition()))
    {
        auto& parameter = *audioProcessor.loudnessResetOnPlay;
        parameter.beginChangeGesture();
        parameter = ! parameter.get();
        parameter.endChangeGesture();
        tick();
        return;
    }

    audioProcessor.loudness.reset();
}

void LoudnessPanel::paint (juce::Graphics& g)
{
    g.setColour (fill);
    g.fillRect (getLocalBounds());
    g.setColour (Palette::border.withAlpha (0.6f));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 1));

    g.setFont (font());
    for (int i = 0; i < numReadouts; ++i)
        if (g.clipRegionIntersects (readoutBounds[(size_t) i]))
            paintReadout (g, i, shownLook.values[(size_t) i]);

    if (g.clipRegionIntersects (switchBounds))
        paintSwitch (g);

    if (shownLook.behind && g.clipRegionIntersects (behindBounds))
    {
        g.setColour (juce::Colour (0xffff4060));
        g.drawText ("GAP", behindBounds, juce::Justification::centred, false);
    }
}

// "LABEL value unit": the label and unit dim, the value bright (dim while there is none yet),
// right-aligned in the room of the widest value so that the columns keep still.
void LoudnessPanel::paintReadout (juce::Graphics& g, int i, const juce::String& value) const
{
    const auto box = readoutBounds[(size_t) i];
    const int labelWidth = labelWidths[(size_t) i];
    const bool known = value != notYet;

    g.setColour (Palette::textDim.withAlpha (0.7f));
    g.drawText (labels[i], box.withWidth (labelWidth), juce::Justification::centredLeft, false);

    g.setColour (known ? Palette::textBright : Palette::textDim.withAlpha (0.5f));
    g.drawText (value, box.withX (box.getX() + labelWidth).withWidth (valueWidth), juce::Justification::centredRight, false);

    if (unitsShown)
    {
        g.setColour (Palette::textDim.withAlpha (0.7f));
        g.drawText (units[i], box.withLeft (box.getX() + labelWidth + valueWidth), juce::Justification::centredRight, false);
    }
}

void LoudnessPanel::paintSwitch (juce::Graphics& g) const
{
    auto box = switchBounds;

    if (hostHasTransport)
    {
        const bool on = shownLook.resetOnPlay;
        const float d = (float) juce::jmax (6, getHeight() / 3);
        const auto dot = juce::Rectangle<float> (d, d).withCentre ({ (float) box.getX() + d / 2.0f, (float) box.getCentreY() });
        g.setColour (on ? Palette::accent : Palette::border);
        g.fillEllipse (dot);
        box.removeFromLeft ((int) d + 4);
        g.setColour (on ? Palette::textBright.withAlpha (0.85f) : Palette::textDim.withAlpha (0.5f));
    }
    else
    {
        g.setColour (Palette::textDim.withAlpha (0.5f));
    }

    g.drawText (switchText(), box, juce::Justification::centredRight, false);
}
