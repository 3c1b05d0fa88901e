#include "standalone/WindowLook.h"

namespace
{
    // The left margin the framework's dialog leaves for its icon.
    constexpr int iconMargin = 80;
}

void WindowLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                       bool highlighted, bool down)
{
    LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (button.findColour (juce::TextButton::textColourOffId));
        g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (1.5f), 3.0f, 1.5f);
    }
}

juce::AlertWindow* WindowLook::createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                                  const juce::String& button2, const juce::String& button3,
                                                  juce::MessageBoxIconType icon, int numButtons, juce::Component* associated)
{
    auto* alert = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons, associated);
    if (alert != nullptr)
        alert->setLookAndFeel (this);
    return alert;
}

juce::Rectangle<float> WindowLook::iconBounds (juce::Rectangle<int> dialog)
{
    const float size = (float) juce::jmin (iconMargin - 24, dialog.getHeight() - 40);
    return { (float) dialog.getX() + 0.5f * ((float) iconMargin - size), (float) dialog.getY() + 24.0f, size, size };
}

void WindowLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                               juce::TextLayout& textLayout)
{
    const float corner = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), corner, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), corner);

    int left = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto r = iconBounds (bounds);
        juce::Path icon;
        juce::Colour colour;
        char character;
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            colour = juce::Colour (0xccff2a00);
            character = '!';
        }
        else
        {
            icon.addEllipse (r);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.6f);
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        }

        // The mark cut out of the shape, a little under its middle where a triangle is widest.
        juce::GlyphArrangement glyph;
        glyph.addFittedText (juce::FontOptions (r.getHeight() * 0.7f, juce::Font::bold), juce::String::charToString ((juce::juce_wchar) character),
                             r.getX(), r.getY() + r.getHeight() * 0.15f, r.getWidth(), r.getHeight() * 0.85f,
                             juce::Justification::centred, 1);
        glyph.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        left = iconMargin;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + left, 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
    juce::ignoreUnused (textArea);
}
