#include "editor/LoudnessPanel.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"
#include "measure/LoudnessTargets.h"

#include <cmath>

namespace
{
    constexpr const char* labels[] { "M", "S", "I", "LRA", "TP", "TGT", "PLR", "M MAX", "S MAX" };
    constexpr const char* units[] { "LUFS", "LUFS", "LUFS", "LU", "dBTP", "LU", "LU", "LUFS", "LUFS" };
    // The readings that are loudness levels, read in LU from the target where chosen.
    constexpr bool isLevel[] { true, true, true, false, false, false, false, true, true };
    const juce::Colour withinGreen { 0xff5cff8a };
    const juce::Colour outsideRed { 0xffff4060 };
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
    : hostHasTransport (transport),
      resetOnPlaySwitch (*processor.loudnessResetOnPlay, ToggleControl::Style::lamp, "Loudness reset on play", resetOnPlayText),
      pauseSwitch (*processor.loudnessPaused, ToggleControl::Style::lamp, "Pause the loudness", pauseText),
      audioProcessor (processor)
{
    setOpaque (true);
    resetOnPlaySwitch.onClick = [this] { tick(); };
    pauseSwitch.onClick = [this] { tick(); };
    addChildComponent (resetOnPlaySwitch);
    addChildComponent (pauseSwitch);
    resetOnPlaySwitch.setVisible (hostHasTransport);
    pauseSwitch.setVisible (! hostHasTransport);
    shownLook = currentLook();
}

const char* LoudnessPanel::label (int readout) { return labels[readout]; }
const char* LoudnessPanel::unit (int readout, bool relative) { return relative && isLevel[readout] ? "LU" : units[readout]; }

float LoudnessPanel::referenceLufs (int target)
{
    return target > 0 ? (float) loudnessTargets[(size_t) (target - 1)].lufs : -23.0f;
}

juce::String LoudnessPanel::readingText (float lufs, bool relative, int target)
{
    if (relative)
        return valueText (std::isfinite (lufs) ? lufs - referenceLufs (target) : lufs, true) + " LU";
    return valueText (lufs) + " LUFS";
}

juce::String LoudnessPanel::valueText (float value, bool signedLevel)
{
    if (! std::isfinite (value))
        return notYet;
    // -0.04 reads as "-0.0" from String's rounding; a level that rounds to zero has no sign.
    const double rounded = std::round ((double) value * 10.0) / 10.0;
    const auto text = juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
    return signedLevel && rounded > 0.0 ? "+" + text : text;
}

float LoudnessPanel::shownTruePeak (float dbtp)
{
    return std::isfinite (dbtp) ? (float) (std::ceil ((double) dbtp * 10.0 - 1.0e-6) / 10.0) : dbtp;
}

float LoudnessPanel::shownLevel (float lufs)
{
    return std::isfinite (lufs) ? (float) (std::round ((double) lufs * 10.0) / 10.0) : lufs;
}

juce::Font LoudnessPanel::font() const
{
    return makeIcelandFont (juce::jlimit (9.0f, 15.0f, (float) getHeight() * 0.62f));
}

juce::String LoudnessPanel::switchText() const
{
    return hostHasTransport ? resetOnPlayText : "CLICK TO RESET";
}

void LoudnessPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const auto f = font();
    const int gap = juce::jmax (6, h / 2);
    const int lamp = juce::jmax (6, h / 3) + 4;

    valueWidth = valueRoom (f);
    for (int i = 0; i < numReadouts; ++i)
        labelWidths[(size_t) i] = (int) textWidth (f, juce::String (labels[i]) + " ");

    // The widest each readout can be, with and without its unit.
    auto readoutWidth = [&] (int i, bool withUnit)
    {
        return labelWidths[(size_t) i] + valueWidth
             + (withUnit ? (int) juce::jmax (textWidth (f, juce::String (" ") + unit (i, false)), textWidth (f, juce::String (" ") + unit (i, true))) : 0);
    };

    // Without a transport the hint has no lamp, and goes where the five readings need its room.
    int switchWidth = (hostHasTransport ? lamp : 0) + (int) textWidth (f, switchText());
    const int pauseWidth = hostHasTransport ? 0 : lamp + (int) textWidth (f, pauseText);
    const int behindWidth = (int) textWidth (f, "GAP");

    // The readouts laid out: the first five always; then, while they fit with every unit, the
    // target's two (with one), and the highest two. A figure keeps its unit before another
    // figure is shown (in LU from the target, M, S and I would otherwise read as TP's dBTP);
    // the units go only where the five alone do not fit with them.
    std::array<bool, numReadouts> present {};
    for (int i = 0; i < numReadouts; ++i)
        present[(size_t) i] = i < fromTarget || i >= maxMomentary || shownLook.target > 0;
    auto total = [&] (bool withUnits)
    {
        int sum = 8 + switchWidth + (pauseWidth > 0 ? pauseWidth + gap / 2 : 0) + behindWidth + 2 * gap;
        for (int i = 0; i < numReadouts; ++i)
            if (present[(size_t) i])
                sum += readoutWidth (i, withUnits) + gap;
        return sum;
    };
    // The highest two go (together) before the units do; the target's two before the readings'
    // own.
    if (total (true) > w)
        present[(size_t) maxMomentary] = present[(size_t) maxShortTerm] = false;
    for (const int dropped : { (int) peakToLoudness, (int) fromTarget })
        if (total (true) > w)
            present[(size_t) dropped] = false;
    if (! hostHasTransport && total (false) > w)
        switchWidth = 0;
    laidOut = 0;
    for (const bool p : present)
        laidOut += p ? 1 : 0;
    unitsShown = total (true) <= w;

    // The readouts from the left, spread over the room the switches leave.
    const int right = w - 4 - switchWidth - gap - (pauseWidth > 0 ? pauseWidth + gap / 2 : 0) - behindWidth - gap;
    int used = 0;
    for (int i = 0; i < numReadouts; ++i)
        used += present[(size_t) i] ? readoutWidth (i, unitsShown) : 0;
    const int spacing = juce::jmax (gap, (right - 4 - used) / juce::jmax (1, laidOut));

    int x = 4;
    for (int i = 0; i < numReadouts; ++i)
    {
        const int rw = present[(size_t) i] ? readoutWidth (i, unitsShown) : 0;
        readoutBounds[(size_t) i] = present[(size_t) i] ? juce::Rectangle<int> { x, 0, rw, h } : juce::Rectangle<int>();
        x += present[(size_t) i] ? rw + spacing : 0;
    }

    switchBounds = { w - 4 - switchWidth, 0, switchWidth, h };
    pauseBounds = pauseWidth > 0 ? juce::Rectangle<int> { switchBounds.getX() - gap - pauseWidth, 0, pauseWidth, h } : juce::Rectangle<int>();
    behindBounds = { (pauseWidth > 0 ? pauseBounds.getX() + gap / 2 : switchBounds.getX()) - gap - behindWidth, 0, behindWidth, h };
    resetOnPlaySwitch.setBox (switchBounds);
    pauseSwitch.setBox (pauseBounds);
}

LoudnessPanel::Look LoudnessPanel::currentLook() const
{
    const auto r = audioProcessor.loudness.read();
    Look look;
    look.target = audioProcessor.loudnessTarget->getIndex();
    look.relative = audioProcessor.loudnessUnits->getIndex() == 1;
    const float reference = referenceLufs (look.target);
    const auto level = [&] (float lufs)
    {
        return look.relative ? valueText (std::isfinite (lufs) ? lufs - reference : lufs, true) : valueText (lufs);
    };
    look.values = { level (r.momentaryLufs), level (r.shortTermLufs), level (r.integratedLufs),
                    valueText (r.rangeLu), valueText (shownTruePeak (r.truePeakDbtp), true), {}, {},
                    level (r.maxMomentaryLufs), level (r.maxShortTermLufs) };
    look.resetOnPlay = audioProcessor.loudnessResetOnPlay->get();
    look.behind = r.fellBehind;
    look.paused = r.paused;

    if (look.target > 0)
    {
        const auto& t = loudnessTargets[(size_t) (look.target - 1)];
        const bool measured = std::isfinite (r.integratedLufs);
        look.values[fromTarget] = valueText (measured ? (float) (r.integratedLufs - t.lufs) : LiveLoudness::none, true);
        look.values[peakToLoudness] = valueText (measured && std::isfinite (r.truePeakDbtp) ? r.truePeakDbtp - r.integratedLufs
                                                                                               : LiveLoudness::none);
        // Judged on the figures as shown, so that a colour never contradicts its figure.
        if (measured)
            look.verdicts[integrated] = look.verdicts[fromTarget] = t.within (shownLevel (r.integratedLufs)) ? 1 : 2;
        if (std::isfinite (r.truePeakDbtp) && shownTruePeak (r.truePeakDbtp) > t.maxTruePeakDbtp + 1.0e-4)
            look.verdicts[truePeak] = 2;
    }
    return look;
}

bool LoudnessPanel::tick()
{
    audioProcessor.loudness.catchUp(); // at the clock's rate while the editor is open
    const int publication = audioProcessor.loudness.publications();
    if (publication == lastPublication && audioProcessor.loudnessResetOnPlay->get() == shownLook.resetOnPlay
        && audioProcessor.loudnessTarget->getIndex() == shownLook.target
        && (audioProcessor.loudnessUnits->getIndex() == 1) == shownLook.relative)
        return false;

    lastPublication = publication;
    const auto look = currentLook();

    // A target shows two more readouts, and units change: laid out again.
    if (look.target != shownLook.target || look.relative != shownLook.relative)
    {
        shownLook = look;
        resized();
        repaint();
        return true;
    }

    bool changed = false;
    auto changedArea = [&] (juce::Rectangle<int> area)
    {
        repaint (area);
        changed = true;
    };

    for (int i = 0; i < numReadouts; ++i)
        if (look.values[(size_t) i] != shownLook.values[(size_t) i] || look.verdicts[(size_t) i] != shownLook.verdicts[(size_t) i])
            changedArea (readoutBounds[(size_t) i]);

    if (look.resetOnPlay != shownLook.resetOnPlay)
        changedArea (switchBounds);
    if (look.behind != shownLook.behind || look.paused != shownLook.paused)
        changedArea (behindBounds);

    shownLook = look;
    return changed;
}

void LoudnessPanel::mouseDown (const juce::MouseEvent&)
{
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
        if (! readoutBounds[(size_t) i].isEmpty() && g.clipRegionIntersects (readoutBounds[(size_t) i]))
            paintReadout (g, i, shownLook.values[(size_t) i]);

    if (! hostHasTransport && g.clipRegionIntersects (switchBounds))
        paintSwitch (g);

    if (shownLook.behind && g.clipRegionIntersects (behindBounds))
    {
        g.setColour (juce::Colour (0xffff4060));
        g.drawText ("GAP", behindBounds, juce::Justification::centred, false);
    }
    else if (shownLook.paused && g.clipRegionIntersects (behindBounds))
    {
        // The pause sign: two bars, as tall as the text's capitals.
        const auto box = behindBounds.toFloat();
        const float height = juce::jmin (box.getHeight() * 0.5f, box.getWidth()), bar = juce::jmax (1.0f, height * 0.28f);
        const float x = box.getCentreX(), y = box.getCentreY() - 0.5f * height;
        g.setColour (Palette::textBright);
        g.fillRect (juce::Rectangle<float> (x - 1.5f * bar, y, bar, height));
        g.fillRect (juce::Rectangle<float> (x + 0.5f * bar, y, bar, height));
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

    const int verdict = shownLook.verdicts[(size_t) i];
    g.setColour (! known ? Palette::textDim.withAlpha (0.5f) : verdict == 1 ? withinGreen : verdict == 2 ? outsideRed : Palette::textBright);
    g.drawText (value, box.withX (box.getX() + labelWidth).withWidth (valueWidth), juce::Justification::centredRight, false);

    if (unitsShown)
    {
        g.setColour (Palette::textDim.withAlpha (0.7f));
        g.drawText (unit (i, shownLook.relative), box.withLeft (box.getX() + labelWidth + valueWidth), juce::Justification::centredRight, false);
    }
}

// Without a host's transport, the hint that a click resets (the switch draws itself).
void LoudnessPanel::paintSwitch (juce::Graphics& g) const
{
    g.setColour (Palette::textDim.withAlpha (0.5f));
    g.drawText (switchText(), switchBounds, juce::Justification::centredRight, false);
}
