#include "editor/QrlLookAndFeel.h"
#include "support/EditorTestSupport.h"

namespace
{
    juce::Image renderText (const juce::Font& font)
    {
        juce::Image image (juce::Image::RGB, 160, 50, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("ORVEL 0123", 0, 0, 160, 50, juce::Justification::centred, false);
        return image;
    }

    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    }
}

TEST (LookAndFeel, ColourIds)
{
    QrlLookAndFeel lnf;
    EXPECT_EQ (lnf.findColour (juce::Label::textColourId), juce::Colour (0xffc8ffe8));
    EXPECT_EQ (lnf.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xff00ffb2));
    EXPECT_EQ (lnf.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xff0a2828));
}

TEST (LookAndFeel, LabelFontIgnoresTheLabelsOwnFont)
{
    QrlLookAndFeel lnf;
    juce::Label label;
    label.setFont (juce::Font (juce::FontOptions().withName ("DejaVu Serif").withHeight (30.0f).withStyle ("Bold")));

    const auto font = lnf.getLabelFont (label);
    EXPECT_EQ (font.getTypefaceName(), "Iceland");
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    EXPECT_FALSE (font.isBold());
}

TEST (LookAndFeel, EmbeddedIcelandResolvesByName)
{
   #if ! ORVEL_HAS_EMBEDDED_ICELAND
    GTEST_SKIP() << "built without the embedded typeface";
   #else
    QrlLookAndFeel lnf;
    const auto iceland = makeIcelandFont (28.0f);
    ASSERT_NE (iceland.getTypefacePtr(), nullptr);
    EXPECT_EQ (iceland.getTypefacePtr()->getName(), "Iceland");

    // The same text in a face that does not exist falls back to another face and looks different.
    const auto fallback = juce::Font (juce::FontOptions().withName ("No Such Face Anywhere").withHeight (28.0f));
    const auto withIceland = renderText (iceland);
    const auto withFallback = renderText (fallback);
    saveForInspection (withIceland, "iceland-text");
    EXPECT_GT (differingPixels (withIceland, withFallback), 200);
   #endif
}

TEST (LookAndFeel, PointerFollowsAFixedSweep)
{
    QrlLookAndFeel lnf;
    juce::Slider slider;
    slider.setRotaryParameters (0.3f, 1.0f, true); // must not matter

    auto render = [&] (float sliderPos)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, 100, 100, sliderPos, 0.0f, 1.0f, slider);
        return image;
    };

    // Points at 0.7 q from the centre (r = 50, q = 31) where the pointer of each position lies.
    const float reach = 0.7f * 31.0f;
    auto spotAt = [&] (float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        return juce::Point<int> (juce::roundToInt (50.0f + reach * std::cos (a)), juce::roundToInt (50.0f + reach * std::sin (a)));
    };

    struct Case { float pos; int expectedSpot; };
    const juce::Point<int> spots[] { spotAt (135.0f), spotAt (-90.0f), spotAt (45.0f) }; // lower left, up, lower right
    const auto reference = render (0.25f); // pointing up and to the left, away from every spot

    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.5f, 1 }, Case { 1.0f, 2 } })
    {
        const auto image = render (c.pos);
        for (int s = 0; s < 3; ++s)
        {
            const bool differs = image.getPixelAt (spots[s].x, spots[s].y) != reference.getPixelAt (spots[s].x, spots[s].y);
            EXPECT_EQ (differs, s == c.expectedSpot) << "sliderPos " << c.pos << " spot " << s;
        }
    }
}

TEST (LookAndFeel, KnobBodyIsACentredCircleInANonSquareArea)
{
    QrlLookAndFeel lnf;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, 120, 60, 0.5f, 0.0f, 1.0f, slider);
    }

    // Radius 30 around (60, 30): inside is painted, beyond the circle nothing is.
    EXPECT_GT (image.getPixelAt (60, 55).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (85, 30).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (25, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (95, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (60 + 25, 30 + 25).getAlpha(), 0);
}
