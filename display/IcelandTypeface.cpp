#include "display/IcelandTypeface.h"

#if ORVEL_HAS_EMBEDDED_ICELAND
 #include "OrvelFontData.h"
#endif

IcelandTypeface::IcelandTypeface()
{
   #if ORVEL_HAS_EMBEDDED_ICELAND
    typeface = juce::Typeface::createSystemTypefaceFor (OrvelFontData::Iceland_400Regular_ttf,
                                                        (size_t) OrvelFontData::Iceland_400Regular_ttfSize);
    // A look-up made before the face was registered may have cached the fallback.
    juce::Typeface::clearTypefaceCache();
   #endif
}

IcelandTypeface::~IcelandTypeface() = default;

juce::Font makeIcelandFont (float height)
{
    return juce::Font (juce::FontOptions().withName (IcelandTypeface::name).withHeight (height));
}
