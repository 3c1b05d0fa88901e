/*
 * Binds a rotary slider to one parameter and shows its position twice, as a ring of dots and as a
 * text below. The constructor sets the slider from the parameter, hooks up its change callback and
 * makes the attachment last. After that a drag, a key or a change from the host moves the slider,
 * and the callback passes the new value to the ring (normalised) and to the text (in the
 * parameter's own units). The text's unit follows from the parameter's range alone, unless the
 * parameter is a list of named steps.
 */
#include "editor/KnobWidget.h"

#include "editor/QrlLookAndFeel.h"
#include "processor/ParameterText.h"

#include <cmath>

//==============================================================================
KnobDotsComponent::KnobDotsComponent()
{
    // Presses go through to the knob inside the ring.
    setInterceptsMouseClicks (false, false);
}

void KnobDotsComponent::setValue (float v)
{
    // Clamped, so that the index made from it stays within 0 to 27 and there is an active dot at
    // either end too.
    value = juce::jlimit (0.0f, 1.0f, v);
    repaint();
}

namespace
{
    // A major dot's radius and the halo's margin around the active one, as shares of the ring's radius.
    constexpr float majorDot = 0.072f;
    constexpr float haloShare = 0.08f;
}

int KnobDotsComponent::activeIndexFor (float v) noexcept
{
    // The 28 dots leave 27 gaps: 0.25 gives 6.75, so dot 7, and 1.0 gives 27, the last dot.
    return juce::roundToInt (v * (float) (numDots - 1));
}

void KnobDotsComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float cx = 0.5f * w;
    const float cy = 0.5f * h;
    // The active dot's halo reaches out past the ring by its dot, its margin and half its
    // stroke: the ring sits that far inside the box, so that nothing of it is cut at the box's
    // (and at the window's) edge.
    const float reach = majorDot + haloShare;
    // A box of 100 pixels gives 49 / 1.152, about 42.5. The halo then ends 6.5 further out, at 49,
    // and the pixel taken off first leaves room for half its 0.8 stroke.
    const float ringRadius = (0.5f * juce::jmin (w, h) - 1.0f) / (1.0f + reach);
    const float haloMargin = haloShare * ringRadius;
    const int active = activeIndexFor (value);

    for (int i = 0; i < numDots; ++i)
    {
        // The knob's own 270-degree sweep, clockwise from the lower left.
        const float phi = ((float) i / (float) (numDots - 1) * 270.0f + 135.0f) * 0.0174532924f;
        // Screen y grows downwards, so a growing angle turns clockwise: dot 0 at 135 degrees is
        // lower left, dot 27 at 405 is lower right.
        const float dx = cx + ringRadius * std::cos (phi);
        const float dy = cy + ringRadius * std::sin (phi);
        // Dots 0, 9, 18 and 27, which stand 90 degrees apart.
        const bool major = i % 9 == 0;
        const float d = (major ? majorDot : 0.04f) * ringRadius;

        juce::Colour colour;

        if (i < active)
        {
            colour = major ? Palette::accent : Palette::accent.withAlpha (0.4f);
        }
        else if (i == active)
        {
            const float haloRadius = d + haloMargin;
            g.setColour (Palette::accent.withAlpha (0.45f));
            g.drawEllipse (dx - haloRadius, dy - haloRadius, 2.0f * haloRadius, 2.0f * haloRadius, 0.8f);
            colour = juce::Colour (0xffffffff);
        }
        else
        {
            colour = juce::Colour (major ? 0xff0f3535 : 0xff091f1f);
        }

        // Set only now, because the halo left its own translucent colour in the context.
        g.setColour (colour);
        g.fillEllipse (dx - d, dy - d, 2.0f * d, 2.0f * d);
    }
}

//==============================================================================
KnobWidget::KnobWidget (const juce::String& captionText, juce::RangedAudioParameter& param, juce::LookAndFeel* knobLnf)
    : parameter (param), choices (dynamic_cast<juce::AudioParameterChoice*> (&param)), knobLookAndFeel (knobLnf)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (caption);

    addAndMakeVisible (dots);

    const auto& range = parameter.getNormalisableRange();
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Borrowed, not owned; the destructor takes it off the slider again.
    slider.setLookAndFeel (knobLookAndFeel);
    slider.setRange (range.start, range.end, choices != nullptr ? 1.0 : 0.001);
    slider.setValue (range.snapToLegalValue (parameter.convertFrom0to1 (parameter.getValue())), juce::dontSendNotification);
    // Read and reached as the parameter it sets; a click leaves the keyboard where it was.
    slider.setTitle (parameter.getName (64));
    slider.setWantsKeyboardFocus (true);
    slider.setMouseClickGrabsKeyboardFocus (false);
    // Key listeners are asked before the slider's own key handling, so keyPressed can take its few
    // keys and leave the arrows to the slider.
    slider.addKeyListener (this);
    addAndMakeVisible (slider);

    // Hooked up before the attachment exists, so that the attachment's first update already
    // reaches the ring and the text.
    slider.onValueChange = [this]
    {
        dots.setValue (parameter.convertTo0to1 ((float) slider.getValue()));
        updateValueText();
    };

    // Set by hand: the silent setValue ran no callback, and the attachment's first update runs
    // none if the value is unchanged.
    dots.setValue (juce::jlimit (0.0f, 1.0f, parameter.getValue()));

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, Palette::accent);
    addAndMakeVisible (valueLabel);

    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, slider, nullptr);

    updateValueText();
}

KnobWidget::~KnobWidget()
{
    // The slider's links are undone while it still exists; the attachment refers to it and must
    // not outlive it.
    slider.removeKeyListener (this);
    slider.setLookAndFeel (nullptr);
    attachment.reset();
}

// Picks a target in the parameter's units, then moves the slider with a notification, so that the
// attachment and the change callback do the rest. False for other keys passes them on to the
// slider.
bool KnobWidget::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto& range = parameter.getNormalisableRange();
    const auto code = key.getKeyCode();
    const bool coarse = code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey;
    if (! coarse && code != juce::KeyPress::homeKey && code != juce::KeyPress::endKey)
        return false;

    float target = code == juce::KeyPress::homeKey ? range.start : range.end;
    if (coarse)
    {
        // A tenth of the knob's travel (as it turns, skew and all), and for a list of steps one
        // step at the least.
        const float direction = code == juce::KeyPress::pageUpKey ? 1.0f : -1.0f;
        const float now = (float) slider.getValue();
        // Added in normalised terms: on an unskewed range of 0 to 10, Page Up at 5 goes from 0.5
        // to 0.6 and lands on 6.
        target = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (now) + 0.1f * direction));
        // In a list of four steps a tenth is 0.3, which would snap back to the same step.
        if (choices != nullptr && std::abs (target - now) < 1.0f)
            target = now + direction;
        // A whole step can pass the end: 3 + 1 in that list comes back to 3.
        target = juce::jlimit (range.start, range.end, target);
    }
    slider.setValue (range.snapToLegalValue (target), juce::sendNotificationSync);
    return true;
}

void KnobWidget::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int t = juce::jlimit (10, 18, (int) ((float) h * 0.14f));
    const int v = juce::jlimit (10, 16, (int) ((float) h * 0.13f));
    // The ring is the largest square left between the texts. At 100 by 120 the caption takes 16
    // and the value 15, so the ring is 89 wide and the slider inside it 64.
    const int k = juce::jmin (h - v - t, w);
    const int x0 = (w - k) / 2;
    const int s = (int) ((float) k * 0.72f);

    caption.setBounds (0, 0, w, t);
    dots.setBounds (x0, t, k, k);
    slider.setBounds (x0 + (k - s) / 2, t + (k - s) / 2, s, s);
    valueLabel.setBounds (0, t + k, w, v);
}

// The order of the tests matters: 0 to 1 reads as percent before the others are tried, -60 to 0
// falls through to decibels, and a range ending at exactly 10 does so too.
juce::String KnobWidget::formatValue (float x, float start, float end)
{
    if (end <= 1.0f && start >= 0.0f)
        return ParameterText::percent (x);

    if (end > 10.0f)
        return ParameterText::milliseconds (x);

    return ParameterText::decibels (x);
}

juce::String KnobWidget::textFor (float x) const
{
    // A parameter of named steps shows the step's name.
    if (choices != nullptr)
        return choices->choices[juce::jlimit (0, choices->choices.size() - 1, juce::roundToInt (x))];

    const auto& range = parameter.getNormalisableRange();
    return formatValue (inEffect != nullptr ? inEffect (x) : x, range.start, range.end);
}

// Called by the slider's callback, and through refreshValueText when only the limit moved, since
// the slider then reports no change.
void KnobWidget::updateValueText()
{
    const auto x = (float) slider.getValue();
    const float effective = inEffect != nullptr ? inEffect (x) : x;
    valueLabel.setColour (juce::Label::textColourId, effective < x * (1.0f - 1.0e-4f) ? Palette::textDim : Palette::accent);
    valueLabel.setText (textFor (x), juce::dontSendNotification);
}

// Measures instead of computing: the text is formatted at 65 evenly spaced knob positions, both
// ends included, and the widest one counts.
juce::Rectangle<int> KnobWidget::valueTextReach() const
{
    const auto& range = parameter.getNormalisableRange();
    const auto font = getLookAndFeel().getLabelFont (const_cast<juce::Label&> (valueLabel));

    // Every digit replaced by the widest one bounds the width of any value of the same form.
    juce::juce_wchar widestDigit = '0';
    float widestDigitWidth = 0.0f;
    for (juce::juce_wchar d = '0'; d <= '9'; ++d)
        if (const float w = juce::GlyphArrangement::getStringWidth (font, juce::String::charToString (d)); w > widestDigitWidth)
        {
            widestDigit = d;
            widestDigitWidth = w;
        }

    float widest = 0.0f;
    constexpr int samples = 64;
    for (int i = 0; i <= samples; ++i)
    {
        // If 8 is the widest digit, "12.5" is measured as "88.8", so values between two samples
        // are covered too.
        auto text = textFor (range.convertFrom0to1 ((float) i / (float) samples));
        for (juce::juce_wchar d = '0'; d <= '9'; ++d)
            text = text.replaceCharacter (d, widestDigit);
        widest = juce::jmax (widest, juce::GlyphArrangement::getStringWidth (font, text));
    }

    const auto area = getLookAndFeel().getLabelBorderSize (const_cast<juce::Label&> (valueLabel))
                          .subtractedFrom (valueLabel.getBounds());
    // Rounded up with two pixels to spare, but no wider than the label's own text area.
    const int width = juce::jmin (area.getWidth(), (int) std::ceil (widest) + 2);
    return area.withSizeKeepingCentre (width, area.getHeight());
}
