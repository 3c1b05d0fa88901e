// A minimal host for the built VST3 with a rolling transport, for what the standalone cannot
// show: pages that follow a host's bars. It plays a signal into the plug-in in real time (48 kHz,
// blocks of 512, a transport at 120 bpm in 4/4 from bar 1) and shows its editor at 680 x 360 in
// a window titled "Orvel sync host". The GUI benchmark measures it; the README's screenshot of a
// synced page comes from it. It shares no code with the plug-in.
//
//   orvel_sync_host <VST3 bundle> sync <length 0-7> | free <window ms>  loud|drums  [<png> <seconds>]
//
// With a png and a time, it writes the editor's pixels as the screen shows them after that many
// seconds and exits; otherwise it runs until it is terminated.

#include "LoudProgramme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

void prepareBareXServerForWindows();                                               // BareXServer.cpp
std::vector<unsigned int> grabScreenPixels (int x, int y, int width, int height); // BareXServer.cpp

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double samplesPerQuarter = rate * 60.0 / 120.0;
    std::atomic<bool> running { true };

    struct Transport final : juce::AudioPlayHead
    {
        std::atomic<long long> sample { 0 };

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double ppq = (double) sample.load() / samplesPerQuarter;
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
            info.setTimeInSamples (sample.load());
            info.setTimeInSeconds ((double) sample.load() / rate);
            return info;
        }
    };

    // A drum loop locked to the transport: kick on 1 and 3, snare on 2 and 4, closed hats on
    // the eighths, a little apart in the stereo field.
    struct DrumLoop
    {
        std::uint32_t noise = 99;

        void at (long long sample, float& left, float& right) noexcept
        {
            const double beatLength = samplesPerQuarter;
            const auto beat = (long long) ((double) sample / beatLength);
            const double inBeat = ((double) sample - (double) beat * beatLength) / rate;         // seconds into the beat
            const double inEighth = std::fmod ((double) sample, beatLength * 0.5) / rate;
            noise = noise * 1664525u + 1013904223u;
            const double n = (double) (noise >> 8) / 8388608.0 - 1.0;

            double kick = 0.0, snare = 0.0;
            if (beat % 2 == 0)
                kick = 0.7 * std::exp (-inBeat * 9.0) * std::sin (2.0 * M_PI * (50.0 * inBeat + 9.0 * (1.0 - std::exp (-inBeat * 30.0))));
            else
                snare = std::exp (-inBeat * 16.0) * (0.45 * n + 0.3 * std::sin (2.0 * M_PI * 185.0 * inBeat));
            const double hat = 0.3 * std::exp (-inEighth * 60.0) * n;

            left = (float) (kick + 0.9 * snare + 0.7 * hat);
            right = (float) (kick + snare + hat);
        }
    };

    // Sets a parameter from its text, as a user types it into a host's generic editor.
    bool setByText (juce::AudioProcessor& plugin, const juce::String& name, const juce::String& text)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == name)
            {
                parameter->setValueNotifyingHost (parameter->getValueForText (text));
                return parameter->getCurrentValueAsText() == text;
            }
        return false;
    }

    // A window in milliseconds as the plug-in writes it: "250 ms", "1.0 s".
    juce::String windowText (float ms)
    {
        return ms >= 1000.0f ? juce::String (ms / 1000.0f, 1) + " s" : juce::String ((int) ms) + " ms";
    }

    int usage (const char* name)
    {
        std::fprintf (stderr, "usage: %s <VST3 bundle> sync <length 0-7> | free <window ms>  loud|drums  [<png> <seconds>]\n", name);
        return 2;
    }
}

int main (int argc, char** argv)
{
    if (argc != 5 && argc != 7)
        return usage (argv[0]);

    const juce::String mode (argv[2]), signal (argv[4]);
    if ((mode != "sync" && mode != "free") || (signal != "loud" && signal != "drums"))
        return usage (argv[0]);

    prepareBareXServerForWindows();
    juce::ScopedJuceInitialiser_GUI juceEnvironment;
    std::signal (SIGTERM, [] (int) { running = false; });
    std::signal (SIGINT, [] (int) { running = false; });

    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    manager.getFormat (0)->findAllTypesForFile (found, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName());
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", argv[1]);
        return 1;
    }

    juce::String error;
    auto plugin = manager.createPluginInstance (*found[0], rate, blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", argv[1], error.toRawUTF8());
        return 1;
    }

    const juce::StringArray lengths { "1/4 beat", "1/2 beat", "1 beat", "2 beats", "1 bar", "2 bars", "4 bars", "8 bars" };
    const bool sync = mode == "sync";
    if (! setByText (*plugin, "Sync", sync ? "On" : "Off")
        || ! (sync ? setByText (*plugin, "Sync Length", lengths[juce::jlimit (0, 7, juce::String (argv[3]).getIntValue())])
                   : setByText (*plugin, "Window", windowText (juce::String (argv[3]).getFloatValue()))))
    {
        std::fprintf (stderr, "cannot set the page's parameters\n");
        return 1;
    }

    // The same transport in both modes, so that the host's own work is the same.
    Transport transport;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (rate, blockSize);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        LoudProgramme loud;
        DrumLoop drums;
        auto due = std::chrono::steady_clock::now();

        while (running)
        {
            const long long first = transport.sample.load();
            for (int i = 0; i < blockSize; ++i)
            {
                float l, r;
                if (signal == "loud")
                    loud.next (l, r);
                else
                    drums.at (first + i, l, r);
                buffer.setSample (0, i, l);
                buffer.setSample (1, i, r);
            }
            plugin->processBlock (buffer, midi);
            transport.sample = first + blockSize;

            due += std::chrono::microseconds ((long long) (1.0e6 * blockSize / rate));
            std::this_thread::sleep_until (due);
        }
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    int status = 0;
    {
        juce::DocumentWindow window ("Orvel sync host", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        editor->setSize (680, 360);
        window.setVisible (true);

        if (argc == 7)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (1000.0 * juce::String (argv[6]).getDoubleValue()));
            const auto where = editor->getScreenBounds();
            const auto pixels = grabScreenPixels (where.getX(), where.getY(), 680, 360);
            juce::Image image (juce::Image::RGB, 680, 360, false);
            for (int y = 0; y < 360 && pixels.size() == 680u * 360u; ++y)
                for (int x = 0; x < 680; ++x)
                    image.setPixelAt (x, y, juce::Colour ((juce::uint32) pixels[(size_t) (y * 680 + x)]));

            juce::File png (juce::File::getCurrentWorkingDirectory().getChildFile (argv[5]));
            png.deleteFile();
            juce::FileOutputStream out (png);
            if (pixels.empty() || ! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            {
                std::fprintf (stderr, "cannot write %s\n", png.getFullPathName().toRawUTF8());
                status = 1;
            }
        }
        else
        {
            while (running)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }

        window.clearContentComponent();
    }

    running = false;
    audio.join();
    editor.reset();
    plugin->releaseResources();
    return status;
}
