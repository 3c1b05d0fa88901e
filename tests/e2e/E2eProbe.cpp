// Helper of the end-to-end test: makes a saved state for the standalone's settings file and
// checks a screenshot of its window for signal bands.

#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
    int printState (float windowMs)
    {
        auto processor = std::make_unique<RiriduvazAudioProcessor>();
        *processor->window = windowMs;
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        std::printf ("%s\n", state.toBase64Encoding().toRawUTF8());
        return 0;
    }

    // The bands' outlines are bright blue-cyan rows (blue at least as strong as green, unlike
    // the mint accent of the knobs and buttons). Silence draws one such row, the centre line;
    // a signal draws rows well apart: its upper and lower outlines, and where the band is dense,
    // every row between them.
    int checkBands (const juce::File& png)
    {
        const auto image = juce::ImageFileFormat::loadFrom (png);

        if (! image.isValid())
        {
            std::fprintf (stderr, "cannot read %s\n", png.getFullPathName().toRawUTF8());
            return 2;
        }

        std::vector<int> bandRows;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            int bluish = 0;
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                bluish += (c.getBlue() > 110 && c.getBlue() >= c.getGreen() && c.getRed() < 60) ? 1 : 0;
            }

            if (bluish >= 80)
                bandRows.push_back (y);
        }

        int clusters = 0;
        int first = -1, last = -1;
        for (size_t i = 0; i < bandRows.size(); ++i)
        {
            if (i == 0 || bandRows[i] - bandRows[i - 1] > 3)
                ++clusters;
            first = first < 0 ? bandRows[i] : first;
            last = bandRows[i];
        }

        std::printf ("band rows: %d in %d clusters, from y %d to %d\n", (int) bandRows.size(), clusters, first, last);
        return last - first >= 30 ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceEnvironment;
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "state" && argc == 3)
        return printState (juce::String (argv[2]).getFloatValue());

    if (command == "check-bands" && argc == 3)
        return checkBands (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    std::fprintf (stderr, "usage: %s state <window ms> | check-bands <png>\n", argv[0]);
    return 2;
}
