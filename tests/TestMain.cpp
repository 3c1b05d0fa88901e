#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

void prepareBareXServerForWindows();

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    prepareBareXServerForWindows();
    juce::ScopedJuceInitialiser_GUI juceEnvironment;
    return RUN_ALL_TESTS();
}
