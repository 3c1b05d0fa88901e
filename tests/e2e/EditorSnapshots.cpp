// Writes the editor's pictures, for comparing one build's with another's pixel for pixel:
// at 680 x 360, 1200 x 700 and 1600 x 900, at scale 1 and 2, in its default state, with every switch on,
// and with each view shown (the loudness graph, the stereo field), after the same few seconds of
// audio.
//
// usage: orvel_editor_snapshots FOLDER

#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
    struct State
    {
        const char* name;
        void (*apply) (RiriduvazAudioProcessor&);
    };

    const State states[] {
        { "default", [] (RiriduvazAudioProcessor&) {} },
        { "switches", [] (RiriduvazAudioProcessor& p)
          {
              *p.clipEnabled = true;
              *p.clipMode = 2;
              *p.truePeak = true;
              *p.delta = true;
              *p.oversampling = 3;
              *p.scopeInput = true;
              *p.scopeHeadroom = true;
              *p.scopeZoom = 4.0f;
              *p.scopeLanes = 1;
              *p.sync = false;
          } },
        { "graph", [] (RiriduvazAudioProcessor& p)
          {
              *p.loudnessGraph = true;
              *p.loudnessTarget = 2;
              *p.loudnessSpan = 1;
              *p.clipEnabled = true;
          } },
        { "field", [] (RiriduvazAudioProcessor& p)
          {
              *p.stereoField = true;
              *p.trigger = true;
          } },
        { "spectrum", [] (RiriduvazAudioProcessor& p)
          {
              *p.view = Views::spectrum;
              *p.spectrumChannels = 1;
              *p.spectrumSmoothing = 1;
          } },
        { "rgb", [] (RiriduvazAudioProcessor& p) { *p.scopeSpectrum = true; } },
        { "bands", [] (RiriduvazAudioProcessor& p)
          {
              *p.view = Views::spectrum;
              *p.spectrumDisplay = 2;
          } },
        { "spectrogram", [] (RiriduvazAudioProcessor& p)
          {
              *p.view = Views::spectrum;
              *p.spectrumDisplay = 3;
          } },
    };

    // Tones with a burst over full scale in the last second.
    void play (RiriduvazAudioProcessor& p, double seconds)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const double rate = 48000.0;
        for (int start = 0; start < (int) (seconds * rate); start += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const double t = (start + i) / rate;
                const double level = t > seconds - 1.0 ? 1.3 : 0.25 + 0.2 * std::sin (t * 3.0);
                block.setSample (0, i, (float) (level * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
                block.setSample (1, i, (float) (level * 0.7 * std::sin (juce::MathConstants<double>::twoPi * 331.0 * t + 1.0)));
            }
            p.processBlock (block, midi);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvel_editor_snapshots FOLDER\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    for (const auto& state : states)
    {
        auto processor = std::make_unique<RiriduvazAudioProcessor>();
        processor->setLiveLoudnessFollowed (false);
        state.apply (*processor);
        processor->prepareToPlay (48000.0, 512);
        play (*processor, 4.0);
        processor->loudness.catchUp();

        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto& editor = dynamic_cast<RiriduvazEditor&> (*created);

        for (const auto size : { juce::Point<int> (680, 360), juce::Point<int> (1200, 700), juce::Point<int> (1600, 900) })
        {
            editor.setSize (size.x, size.y);
            // Long enough for the title's glitch (random) to fade; the clip lamp still holds.
            for (int tick = 0; tick < 45; ++tick)
            {
                editor.envelopeDisplay.timerCallback();
                editor.loudnessGraph.timerCallback();
                editor.spectrumView.timerCallback();
                editor.clock.timerCallback();
            }
            for (const float scale : { 1.0f, 2.0f })
            {
                const auto image = renderComponent (editor, scale);
                const auto file = folder.getChildFile (juce::String (state.name) + "-" + juce::String (size.x) + "x"
                                                       + juce::String (size.y) + "@" + juce::String ((int) scale) + ".png");
                if (! writePng (image, file))
                    return 1;
            }
        }
    }
    return 0;
}
