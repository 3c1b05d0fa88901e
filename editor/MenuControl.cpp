/*
 * Shows a choice parameter as a strip button and sets it from a popup menu. A click leads to
 * showMenu(), whose asynchronous result goes to choose(), which writes through the attachment. The
 * label is read from the parameter at each paint, so there is no second copy to keep in step.
 */
#include "editor/MenuControl.h"

#include "display/Palette.h"

MenuControl::MenuControl (juce::AudioParameterChoice& p, const juce::String& title, const juce::String& labelPrefix)
    : ControlButton (title), parameter (p), prefix (labelPrefix),
      attachment (p, [this] (float) { repaint(); })
{
    attachment.sendInitialUpdate();
}

juce::String MenuControl::text() const
{
    return prefix + parameter.getCurrentChoiceName();
}

void MenuControl::showMenu()
{
    if (makeMenu == nullptr)
        return;
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (box())),
                              [safe = juce::Component::SafePointer<MenuControl> (this)] (int result)
                              {
                                  // The menu gives 0 when dismissed, so ids start at 1 and id 3
                                  // chooses index 2. The control may be deleted while the menu is
                                  // open, hence the null check.
                                  if (safe != nullptr && result > 0)
                                      safe->choose (result - 1);
                              });
}

void MenuControl::choose (int index)
{
    if (parameter.getIndex() != index)
        attachment.setValueAsCompleteGesture ((float) index);
    repaint();
}

void MenuControl::paintControl (juce::Graphics& g, ControlLook& look, juce::Rectangle<int> box)
{
    const bool offFirst = parameter.getIndex() > 0;
    look.drawStripButton (g, box, text(), false, offFirst ? Palette::accent.withAlpha (0.9f) : Palette::textDim.withAlpha (0.6f));
}

std::unique_ptr<juce::AccessibilityHandler> MenuControl::createAccessibilityHandler()
{
    return handlerReading (juce::AccessibilityRole::comboBox, [this] { return parameter.getCurrentChoiceName(); },
                           [this] { showMenu(); });
}
