// Helper of the end-to-end test and the GUI benchmark: makes a saved state for the
// standalone's settings file, checks a screenshot of its window for signal bands, and plays a
// generated stereo signal into the private JACK server.

#include "processor/RiriduvazAudioProcessor.h"
#include "processor/ViewList.h"
#include "render/DemoSignal.h"
#include "LoudProgramme.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include "processor/ScopeScale.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
    // view: empty, "graphN": the loudness graph shown, against target N (0: none), "input": the
    // clipper's input behind its output with HARD as the curve (the switch itself is never
    // saved: a click turns it on), "ms": mid and side lanes, "field": the stereo field, "trigger":
    // pages that start at rising crossings of 0, "ebu": the loudness graph on the EBU +9 scale in LU.
    int printState (float windowMs, float clipThresholdDb, const juce::String& view)
    {
        auto processor = std::make_unique<RiriduvazAudioProcessor>();
        *processor->window = windowMs;
        *processor->clipThresh = clipThresholdDb;
        if (view.startsWith ("graph"))
        {
            *processor->loudnessGraph = true;
            *processor->loudnessTarget = view.substring (5).getIntValue();
        }
        else if (view == "input")
        {
            *processor->scopeInput = true;
            *processor->clipMode = 4;
        }
        else if (view == "ms")
        {
            *processor->scopeLanes = (int) ScopeScale::Lanes::midSide;
        }
        else if (view == "field")
        {
            *processor->stereoField = true;
        }
        else if (view == "trigger")
        {
            *processor->trigger = true;
        }
        else if (view == "spectrum")
        {
            *processor->view = Views::spectrum;
            *processor->spectrumChannels = 2; // mid and side
            *processor->spectrumSmoothing = 2; // a twelfth of an octave
        }
        else if (view == "rgb")
        {
            *processor->scopeSpectrum = true;
        }
        else if (view == "spectrum-sum")
        {
            *processor->view = Views::spectrum; // every setting as it comes
        }
        else if (view == "spectrogram")
        {
            *processor->view = Views::spectrum;
            *processor->spectrumDisplay = 3;
        }
        else if (view == "bands")
        {
            *processor->view = Views::spectrum;
            *processor->spectrumDisplay = 2; // thirds
            *processor->spectrumAveraging = 3; // 3 s
        }
        else if (view == "ebu")
        {
            *processor->loudnessGraph = true;
            *processor->loudnessTarget = 1;
            *processor->loudnessScale = 1;
            *processor->loudnessUnits = 1;
        }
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

namespace player
{
    std::atomic<bool> running { true };
    jack_port_t* ports[2] {};
    bool silent = false;
    bool sine = false;              // a steady full-scale 997 Hz sine, when asked for
    std::atomic<int> xruns { 0 };   // the server's, while counting them
    LoudProgramme loud; // its gain 0.4 for "moderate": the same programme well under full scale
    juce::AudioBuffer<float> demo; // the renderer's demo programme, looped, when asked for
    long long position = 0;

    int process (jack_nframes_t frames, void*)
    {
        auto* left = static_cast<float*> (jack_port_get_buffer (ports[0], frames));
        auto* right = static_cast<float*> (jack_port_get_buffer (ports[1], frames));

        for (jack_nframes_t i = 0; i < frames; ++i, ++position)
        {
            if (silent)
            {
                left[i] = right[i] = 0.0f;
                continue;
            }

            if (sine)
            {
                left[i] = right[i] = (float) std::sin (2.0 * M_PI * 997.0 * (double) position / loud.rate);
                continue;
            }

            if (demo.getNumSamples() > 0)
            {
                const int k = (int) (position % demo.getNumSamples());
                left[i] = demo.getSample (0, k);
                right[i] = demo.getSample (1, k);
                continue;
            }

            loud.next (left[i], right[i]);
        }

        return 0;
    }

    // A client of the private JACK server (never one started for it), or null, said why.
    jack_client_t* openClient (const char* name)
    {
        jack_status_t status {};
        auto* client = jack_client_open (name, JackNoStartServer, &status);
        if (client == nullptr)
            std::fprintf (stderr, "cannot open a JACK client (status 0x%x)\n", (unsigned) status);
        return client;
    }

    int play (const juce::String& kind)
    {
        silent = kind == "silence";
        sine = kind == "sine";
        loud.gain = kind == "moderate" ? 0.4f : 1.0f;
        if (kind == "demo")
        {
            // Made at 48 kHz, the private server's rate; played 4 dB hotter, as a loud master
            // would be, so that its peaks reach the warm colours.
            demo = makeDemoSignal (20.0);
            demo.applyGain (1.6f);
        }
        else if (kind.endsWithIgnoreCase (".wav"))
        {
            // A recording, looped: a stereo WAV at the server's rate.
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (kind)));
            if (reader == nullptr || reader->numChannels < 1)
            {
                std::fprintf (stderr, "cannot read %s\n", kind.toRawUTF8());
                return 1;
            }
            demo.setSize (2, (int) reader->lengthInSamples);
            reader->read (&demo, 0, (int) reader->lengthInSamples, 0, true, true);
        }
        std::signal (SIGTERM, [] (int) { running = false; });
        std::signal (SIGINT, [] (int) { running = false; });

        auto* client = openClient ("orvel-signal");
        if (client == nullptr)
            return 1;

        loud.rate = (double) jack_get_sample_rate (client);
        ports[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ports[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, process, nullptr);

        if (ports[0] == nullptr || ports[1] == nullptr || jack_activate (client) != 0)
        {
            std::fprintf (stderr, "cannot start the JACK client\n");
            jack_client_close (client);
            return 1;
        }

        while (running)
            juce::Thread::sleep (50);

        jack_deactivate (client);
        jack_client_close (client);
        return 0;
    }

    // The highest sample that Orvel's outputs play over the given time, from a client of its
    // own listening to them.
    std::atomic<float> outputPeak { 0.0f };
    jack_port_t* listening[2] {};

    int measureOutput (double seconds)
    {
        auto* client = openClient ("orvel-listen");
        if (client == nullptr)
            return 1;
        listening[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        listening[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, [] (jack_nframes_t n, void*)
        {
            float peak = outputPeak.load (std::memory_order_relaxed);
            for (auto* port : listening)
            {
                const auto* x = static_cast<const float*> (jack_port_get_buffer (port, n));
                for (jack_nframes_t i = 0; i < n; ++i)
                    peak = std::max (peak, std::abs (x[i]));
            }
            outputPeak.store (peak, std::memory_order_relaxed);
            return 0;
        }, nullptr);
        if (listening[0] == nullptr || listening[1] == nullptr || jack_activate (client) != 0
            || jack_connect (client, "Orvel:out_1", "orvel-listen:in_1") != 0 || jack_connect (client, "Orvel:out_2", "orvel-listen:in_2") != 0)
        {
            std::fprintf (stderr, "cannot listen to Orvel's outputs\n");
            jack_client_close (client);
            return 1;
        }
        juce::Thread::sleep ((int) (seconds * 1000.0));
        jack_deactivate (client);
        jack_client_close (client);
        std::printf ("output peak: %g\n", (double) outputPeak.load());
        return 0;
    }

    // The server's xruns over the given time, from a client of its own that does nothing else.
    int countXruns (double seconds)
    {
        auto* client = openClient ("orvel-xruns");
        if (client == nullptr)
            return 1;

        jack_set_xrun_callback (client, [] (void*) { ++xruns; return 0; }, nullptr);
        if (jack_activate (client) != 0)
        {
            jack_client_close (client);
            return 1;
        }

        juce::Thread::sleep ((int) (seconds * 1000.0));
        jack_deactivate (client);
        jack_client_close (client);
        std::printf ("xruns: %d\n", xruns.load());
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceEnvironment;
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "state" && argc >= 3 && argc <= 5)
        return printState (juce::String (argv[2]).getFloatValue(), argc >= 4 ? juce::String (argv[3]).getFloatValue() : -3.0f,
                           argc == 5 ? juce::String (argv[4]) : juce::String());

    if (command == "check-bands" && argc == 3)
        return checkBands (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (command == "play" && argc == 3)
        return player::play (argv[2]);

    if (command == "xruns" && argc == 3)
        return player::countXruns (juce::String (argv[2]).getDoubleValue());

    if (command == "output-peak" && argc == 3)
        return player::measureOutput (juce::String (argv[2]).getDoubleValue());

    std::fprintf (stderr, "usage: %s state <window ms> [clip threshold dB] [graphN] | check-bands <png> | play loud|moderate|silence|demo|sine|FILE.wav | xruns <seconds> | output-peak <seconds>\n", argv[0]);
    return 2;
}
