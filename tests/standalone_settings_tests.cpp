// The standalone's settings as an analyser's: a first run listens (the framework's muting left
// out), a choice made in the audio settings stays, the output is silent until passed through,
// and the feedback warning is asked for only where one device listens and plays; the window's
// look around the editor.

#include "standalone/StandaloneSettings.h"
#include "standalone/WindowLook.h"
#include "support/EditorTestSupport.h"

#include <gtest/gtest.h>

TEST (StandaloneSettingsTests, AFirstRunListensAndIsSilentAndChoicesStay)
{
    juce::PropertySet fresh;
    StandaloneSettings::prepare (fresh);
    EXPECT_FALSE (fresh.getBoolValue (StandaloneSettings::muteInputKey, true)) << "the framework reads this: input live";
    EXPECT_FALSE (StandaloneSettings::passesOutput (fresh));

    // The user muted the input in the audio settings, and passed the output: both kept.
    juce::PropertySet chosen;
    chosen.setValue (StandaloneSettings::muteInputKey, true);
    StandaloneSettings::setPassesOutput (chosen, true);
    StandaloneSettings::prepare (chosen);
    EXPECT_TRUE (chosen.getBoolValue (StandaloneSettings::muteInputKey, false));
    EXPECT_TRUE (StandaloneSettings::passesOutput (chosen));
    StandaloneSettings::setPassesOutput (chosen, false);
    EXPECT_FALSE (StandaloneSettings::passesOutput (chosen));

    // No device open: nothing can feed back.
    juce::AudioDeviceManager devices;
    EXPECT_FALSE (StandaloneSettings::mayFeedBack (devices));
}

TEST (StandaloneWindowTests, TheFeedbackDialogsIconIsDrawnWhole)
{
    // The warning's triangle inside the dialog, clear of its edges and of the text; the
    // framework's own runs past the dialog's top left corner.
    WindowLook look;
    std::unique_ptr<juce::AlertWindow> alert (look.createAlertWindow ("Feedback", StandaloneSettings::feedbackWarning, "Pass it through",
                                                                      "Keep it silent", {}, juce::MessageBoxIconType::WarningIcon, 2, nullptr));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (&alert->getLookAndFeel(), &look);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = renderComponent (*alert, scale);
        saveForInspection (image, "feedback-dialog@" + juce::String ((int) scale));
        juce::Rectangle<int> red;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60)
                    red = red.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : red.getUnion ({ x, y, 1, 1 });
            }
        ASSERT_FALSE (red.isEmpty()) << "no icon at scale " << scale;
        const auto inside = image.getBounds().reduced ((int) (6 * scale));
        EXPECT_TRUE (inside.contains (red)) << red.toString() << " at scale " << scale;
        EXPECT_LT (red.getRight(), (int) (80 * scale)) << "the icon in the margin left of the text";
        EXPECT_GT (red.getWidth(), (int) (30 * scale)) << "large enough to read";
    }
}

TEST (StandaloneWindowTests, TheOptionsButtonShowsItHasTheKeyboard)
{
    WindowLook look;
    juce::TextButton options ("Options");
    options.setLookAndFeel (&look);
    options.setSize (60, 22);
    DesktopWindow window (options);
    options.giveAwayKeyboardFocus();
    const auto without = renderComponent (options, 1.0f);
    options.grabKeyboardFocus();
    ASSERT_TRUE (options.hasKeyboardFocus (false));
    const auto with = renderComponent (options, 1.0f);
    // Pixels plainly brighter, not the framework's slight change of saturation.
    int changed = 0;
    for (int y = 0; y < with.getHeight(); ++y)
        for (int x = 0; x < with.getWidth(); ++x)
            changed += with.getPixelAt (x, y).getPerceivedBrightness() > without.getPixelAt (x, y).getPerceivedBrightness() + 0.2f ? 1 : 0;
    EXPECT_GT (changed, 60) << "a ring around the button";
    options.setLookAndFeel (nullptr);
}
