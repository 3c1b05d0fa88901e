#pragma once

#include <juce_graphics/juce_graphics.h>

/** Registers the embedded "Iceland" face with the font system while it lives, so that every
    font requested by that name finds it, also on machines where it is not installed.
    Shared through juce::SharedResourcePointer; without embedded data it does nothing and
    the framework's fallback applies. */
class IcelandTypeface final
{
public:
    IcelandTypeface();
    ~IcelandTypeface();

    bool isEmbedded() const noexcept { return typeface != nullptr; }

    static constexpr const char* name = "Iceland";

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IcelandTypeface)
};

/** Every text of the editor and the pictures: the "Iceland" face, plain, at an explicit height. */
juce::Font makeIcelandFont (float height);
