// The shipped VST3 and LV2 binaries from the build tree, loaded the way a host loads them:
// through JUCE's own hosting classes, in a process that shares no code with the plug-in.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

std::vector<unsigned int> grabScreenPixels (int x, int y, int width, int height); // BareXServer.cpp

namespace
{
    struct Format
    {
        const char* name;
        const char* path;
    };

    const Format formats[] { { "VST3", ORVEL_VST3_PATH }, { "LV2", ORVEL_LV2_PATH } };

    class PluginHost : public ::testing::TestWithParam<Format>
    {
    protected:
        juce::AudioPluginFormatManager manager;
        juce::PluginDescription description;

        void SetUp() override
        {
            manager.addFormat (new juce::VST3PluginFormat());
            manager.addFormat (new juce::LV2PluginFormat());

            // The bundle's folder, from a path that may climb out of it with "..".
            auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (GetParam().path);
            while (bundle.getFileName() == ".." || bundle.getFileName() == ".")
                bundle = bundle.getFileName() == ".." ? bundle.getParentDirectory().getParentDirectory() : bundle.getParentDirectory();

            juce::OwnedArray<juce::PluginDescription> found;
            for (auto* format : manager.getFormats())
                if (format->getName() == GetParam().name)
                    format->findAllTypesForFile (found, bundle.getFullPathName());

            ASSERT_EQ (found.size(), 1) << GetParam().path;
            description = *found[0];
        }

        std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
        {
            juce::String error;
            auto instance = manager.createPluginInstance (description, rate, block, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        // VST3 hands the plug-in's own value texts to the host; LV2 describes only named steps
        // (scale points), and hosts write the other values themselves.
        bool hostsShowPluginTexts() const { return juce::String (GetParam().name) == "VST3"; }

        static juce::AudioProcessorParameter* byName (juce::AudioProcessor& p, const juce::String& name)
        {
            for (auto* param : p.getParameters())
                if (param->getName (100) == name)
                    return param;
            return nullptr;
        }
    };
}

TEST_P (PluginHost, IdentityBusesAndParametersAsHostsShowThem)
{
    EXPECT_EQ (description.name, "Orvel");
    EXPECT_EQ (description.manufacturerName, "Quarnel");
    if (juce::String (GetParam().name) == "VST3")
        EXPECT_EQ (description.version, "1.0.0");

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    struct Expected { const char* name; float plain; const char* text; int steps; };
    const Expected expected[] {
        { "Threshold",      -24.0f,  "-24.0 dB", 0 },
        { "Window",         30000.0f, "30.0 s",  0 },
        { "Clip ON",        0.0f,    "Off",      2 },
        { "Clip Mode",      0.0f,    "SOFT",     5 },
        { "Clip Threshold", -3.0f,   "-3.0 dB",  0 },
        { "Color",          0.0f,    "0%",       0 },
    };

    for (const auto& e : expected)
    {
        auto* param = byName (*instance, e.name);
        ASSERT_NE (param, nullptr) << e.name;
        if (hostsShowPluginTexts() || juce::String (e.name) == "Clip Mode")
            EXPECT_EQ (param->getText (param->getValue(), 100), juce::String (e.text)) << e.name;
        if (e.steps > 0)
        {
            EXPECT_EQ (param->getNumSteps(), e.steps) << e.name;
            EXPECT_TRUE (param->isDiscrete()) << e.name;
        }
    }

    // The curve's steps carry the curve's names, and a typed name selects it.
    auto* mode = byName (*instance, "Clip Mode");
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getText (1.0f, 100), "HARD");
    EXPECT_EQ (mode->getText (0.5f, 100), "ASAT");
    EXPECT_EQ (mode->getText (mode->getValueForText ("LIMT"), 100), "LIMT");
    if (hostsShowPluginTexts())
    {
        auto* threshold = byName (*instance, "Clip Threshold");
        ASSERT_NE (threshold, nullptr);
        EXPECT_EQ (threshold->getText (threshold->getValueForText ("-6 dB"), 100), "-6.0 dB");
        auto* window = byName (*instance, "Window");
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getText (window->getValueForText ("2.5 s"), 100), "2.5 s");
    }
}

TEST_P (PluginHost, StateSavedThroughTheHostRestoresIntoASecondInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    const std::map<juce::String, float> settings { { "Threshold", 0.3f }, { "Window", 0.5f }, { "Clip Mode", 0.75f },
                                                   { "Clip Threshold", 0.25f }, { "Color", 0.4f }, { "Clip ON", 1.0f } };
    for (const auto& [name, value] : settings)
    {
        auto* param = byName (*first, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }

    // As in a session: the plug-in hears of the changes in the blocks that follow them.
    buffer.clear();
    first->processBlock (buffer, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    EXPECT_FALSE (state.isEmpty());

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // A block lets the plug-in tell the host what the state set.
    buffer.clear();
    second->processBlock (buffer, midi);

    for (const auto& [name, value] : settings)
    {
        auto* original = byName (*first, name);
        auto* restored = byName (*second, name);
        ASSERT_NE (restored, nullptr) << name;
        if (name == "Clip ON")
            EXPECT_EQ (restored->getText (restored->getValue(), 100), "Off"); // never carried over
        else
            EXPECT_EQ (restored->getText (restored->getValue(), 100), original->getText (original->getValue(), 100)) << name;
    }
}

TEST_P (PluginHost, BlocksOfEverySizeAtThreeRatesStayFiniteAndInRange)
{
    // LV2 takes blocks larger than prepared. A VST3 host must not send more than it prepared
    // for (the framework's VST3 wrapper overruns its buffers then), so VST3 is prepared for the largest.
    const int preparedBlock = hostsShowPluginTexts() ? 8192 : 512;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto instance = load (rate, preparedBlock);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, preparedBlock);

        for (bool clipper : { false, true })
        {
            if (auto* on = byName (*instance, "Clip ON"))
                on->setValueNotifyingHost (clipper ? 1.0f : 0.0f);

            for (int size : { 1, 512, 4096, 8192 })
            {
                juce::AudioBuffer<float> buffer (2, size);
                for (int i = 0; i < size; ++i)
                {
                    const float s = std::sin (0.05f * (float) i);
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, -s);
                }
                juce::MidiBuffer midi;
                instance->processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < size; ++i)
                    {
                        const float v = buffer.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (v)) << rate << " Hz, block " << size;
                        ASSERT_LE (std::abs (v), 1.0f) << rate << " Hz, block " << size << ", clipper " << clipper;
                    }
            }
        }

        instance->releaseResources();
    }
}

TEST_P (PluginHost, ClipperSwitchedOnStillClipsAfterTheHostPreparesAgain)
{
    // Hosts re-activate plug-ins around offline renders (a new block size for a bounce, an
    // engine restart, another rate): what they render must sound as it played.
    if (! hostsShowPluginTexts())
        GTEST_SKIP() << "the framework's LV2 host makes a new instance on every prepare and restores the "
                        "saved state into it, in which the switch is always off";

    auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    auto* on = byName (*instance, "Clip ON");
    auto* mode = byName (*instance, "Clip Mode");
    auto* thresh = byName (*instance, "Clip Threshold");
    ASSERT_TRUE (on != nullptr && mode != nullptr && thresh != nullptr);
    on->setValueNotifyingHost (1.0f);
    mode->setValueNotifyingHost (1.0f);                       // HARD, the last step
    thresh->setValueNotifyingHost (std::sqrt (12.0f / 18.0f));   // -6 dB of -18 to 0 dB, skewed

    auto peakOfASine = [&] (int block)
    {
        float peak = 0.0f;
        for (int done = 0; done < 8192; done += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, std::sin (0.13f * (float) (done + i)));
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, block));
        }
        return peak;
    };

    const float before = peakOfASine (512);
    EXPECT_NEAR (before, 0.531f, 0.002f);

    struct Prepare { double rate; int block; };
    for (const auto& p : { Prepare { 48000.0, 512 }, Prepare { 48000.0, 1024 }, Prepare { 96000.0, 256 } })
    {
        instance->releaseResources();
        instance->prepareToPlay (p.rate, p.block);
        EXPECT_GE (on->getValue(), 0.5f) << p.rate << " Hz, " << p.block;
        EXPECT_NEAR (peakOfASine (p.block), before, 0.01f) << p.rate << " Hz, " << p.block;
    }

    instance->releaseResources();
}

// The oversampling's latency as the host reads it, and an impulse through the plug-in coming
// out exactly there: the input itself with the clipper off, its band-limited image with it on.
TEST_P (PluginHost, OversamplingLatencyIsReportedAndExact)
{
    auto instance = load (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    auto* oversampling = byName (*instance, "Oversampling");
    ASSERT_NE (oversampling, nullptr);
    EXPECT_EQ (oversampling->getNumSteps(), 5);
    if (hostsShowPluginTexts()) // the framework's LV2 host calls every parameter automatable
        EXPECT_FALSE (oversampling->isAutomatable());

    // A few silent blocks and a moment for the plug-in's own timer; an LV2 plug-in reports its
    // latency through a port, which the host reads after each run.
    auto settle = [&]
    {
        for (int k = 0; k < 4; ++k)
        {
            juce::AudioBuffer<float> silence (2, 512);
            silence.clear();
            juce::MidiBuffer midi;
            instance->processBlock (silence, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        }
    };

    // Last, 16x with the true-peak ceiling, whose look-ahead adds 171 samples at 48 kHz.
    auto* ceiling = byName (*instance, "True Peak");
    ASSERT_NE (ceiling, nullptr);
    int previousLatency = 0, latencyWithoutCeiling = 0;
    for (int index = 1; index < 6; ++index)
        for (bool clipper : { false, true })
        {
            ceiling->setValueNotifyingHost (index == 5 ? 1.0f : 0.0f);
            oversampling->setValueNotifyingHost ((float) std::min (index, 4) / 4.0f);
            if (auto* on = byName (*instance, "Clip ON"))
                on->setValueNotifyingHost (clipper ? 1.0f : 0.0f);
            // A host re-activates a plug-in whose latency changed, and reads the latency then.
            instance->releaseResources();
            instance->prepareToPlay (48000.0, 512);

            const auto where = juce::String (1 << std::min (index, 4)) + "x, clipper " + (clipper ? "on" : "off")
                               + (index == 5 ? ", true-peak ceiling" : "");

            // The framework's LV2 host restores a new instance on every prepare, with the switch off.
            if (auto* on = byName (*instance, "Clip ON"); on != nullptr && clipper)
                on->setValueNotifyingHost (1.0f);
            settle();
            const int latency = instance->getLatencySamples();
            EXPECT_GE (latency, previousLatency) << where;
            EXPECT_GT (latency, 0) << where;
            if (index == 4)
                latencyWithoutCeiling = latency;
            if (index == 5)
                EXPECT_EQ (latency, latencyWithoutCeiling + 171) << where;
            previousLatency = latency;

            std::vector<float> out;
            for (int done = 0; done < 4096; done += 512)
            {
                juce::AudioBuffer<float> buffer (2, 512);
                buffer.clear();
                if (done == 0)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, 100, 0.25f);
                juce::MidiBuffer midi;
                instance->processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            }

            const auto loudest = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (loudest - out.begin(), 100 + latency) << where;
            if (! clipper)
                EXPECT_EQ (*loudest, 0.25f) << where;
        }

    instance->releaseResources();
}

TEST_P (PluginHost, EditorOpensAndClosesWhileAudioRuns)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int phase = 0;
        while (running)
        {
            for (int i = 0; i < 512; ++i, ++phase)
            {
                buffer.setSample (0, i, 1.2f * std::sin (0.03f * (float) phase));
                buffer.setSample (1, i, 0.7f * std::sin (0.02f * (float) phase));
            }
            instance->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    for (int round = 0; round < 4; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_GT (editor->getWidth(), 0);

        {
            juce::DocumentWindow window ("host", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            window.clearContentComponent();
        }

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    running = false;
    audio.join();
    instance->releaseResources();
}

// A host rolling at 120 bpm in 4/4: the play head reaches the plug-in through the format (VST3's
// process context, LV2's time position), and its waveform page follows the bars: with 2-bar
// pages, a bar line halfway across and beats at every eighth of the page, in place of the even
// grid. Read from the editor's pixels, the only thing a host sees of the page.
TEST_P (PluginHost, PagesFollowTheHostsBars)
{
    struct Transport final : juce::AudioPlayHead
    {
        std::atomic<double> ppq { 0.0 };
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            const double now = ppq.load();
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setPpqPosition (now);
            info.setPpqPositionOfLastBarStart (std::floor (now / 4.0) * 4.0);
            info.setBarCount ((juce::int64) std::floor (now / 4.0));
            info.setTimeInSamples ((juce::int64) std::llround (now * 24000.0));
            info.setTimeInSeconds (now * 0.5);
            return info;
        }
    } transport;

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    auto* length = byName (*instance, "Sync Length");
    ASSERT_NE (length, nullptr);
    length->setValueNotifyingHost (5.0f / 7.0f); // "2 bars", the sixth of eight steps
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 512);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            transport.ppq = transport.ppq.load() + 512.0 / 24000.0;
            std::this_thread::sleep_for (std::chrono::milliseconds (10)); // about real time
        }
    });

    // The page's plot inside the editor at 680 x 360: the display at (2, 2), 591 x 287, its plot
    // 10 px in from the sides and 6 from the top and bottom.
    const float left = 12.0f, width = 571.0f, top = 8.0f, height = 275.0f;
    const int y = (int) (top + 0.31f * height);
    std::vector<unsigned int> screen;
    auto at = [&] (float fraction) { return juce::Colour ((juce::uint32) screen[(size_t) (y * 680 + (int) (left + fraction * width))]); };
    auto shown = [&] { return screen.size() == (size_t) (680 * 360) && at (0.5f) == juce::Colour (0xff1d6262); };

    // A plug-in's window comes up in its own time (LV2's on the plug-in's message thread). On a
    // loaded machine the framework's LV2 host now and then never embeds it (the host window stays
    // black however long it waits): the editor is then opened again.
    for (int attempt = 0; attempt < 3 && ! shown(); ++attempt)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::DocumentWindow window ("host", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        editor->setSize (680, 360);

        for (int wait = 0; wait < 40 && (wait < 4 || ! shown()); ++wait)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
            const auto where = editor->getScreenBounds();
            screen = grabScreenPixels (where.getX(), where.getY(), 680, 360);
        }
        window.clearContentComponent();
    }

    running = false;
    audio.join();
    instance->setPlayHead (nullptr);
    instance->releaseResources();

    ASSERT_EQ (screen.size(), (size_t) (680 * 360));
    EXPECT_EQ (at (0.5f), juce::Colour (0xff1d6262)) << GetParam().name << ": the bar line";
    EXPECT_EQ (at (0.125f), juce::Colour (0xff0f4040)) << GetParam().name << ": a beat";
    EXPECT_EQ (at (0.1f), juce::Colour (0xff030a0a)) << GetParam().name << ": no even grid line";
}

// Between repaints a window's frame timer ticks slowly (this build's framework is patched for
// an idle window's CPU, in hosts as in the standalone); a window that has gone quiet must still
// paint at once when asked and give frames at the display's rate to anything animated on them.
TEST (WindowFrames, AQuietWindowPaintsAtOnceAndAnimatesOnFrames)
{
    struct Counter final : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics& g) override { ++paints; g.fillAll (juce::Colours::black); }
    } counter;
    counter.setSize (200, 100);
    counter.addToDesktop (0);
    counter.setVisible (true);
    auto& messages = *juce::MessageManager::getInstance();

    auto quieten = [&] { messages.runDispatchLoopUntil (600); };

    // Asked to repaint after going quiet: painted within a frame or two, not a slow tick later.
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i)
    {
        quieten();
        const int before = counter.paints;
        const double start = juce::Time::getMillisecondCounterHiRes();
        counter.repaint();
        while (counter.paints == before && juce::Time::getMillisecondCounterHiRes() - start < 2000.0)
            messages.runDispatchLoopUntil (2);
        ASSERT_GT (counter.paints, before) << "no paint within 2 s";
        waits.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::sort (waits.begin(), waits.end());
    // A frame at the display's rate is 10 to 17 ms; a slow tick would leave 125 ms on average.
    EXPECT_LT (waits[waits.size() / 2], 60.0) << "median wait for a paint, ms";
    std::printf ("median wait for a paint on a quiet window: %.1f ms\n", waits[waits.size() / 2]);

    // An animation started on a quiet window gets frames at the display's rate (at least
    // 30 a second), not the slow ticks.
    quieten();
    int frames = 0;
    juce::VBlankAttachment animation (&counter, [&] { ++frames; });
    messages.runDispatchLoopUntil (1000);
    EXPECT_GE (frames, 30);
    counter.removeFromDesktop();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (formats),
                          [] (const auto& info) { return std::string (info.param.name); });

void prepareBareXServerForWindows(); // BareXServer.cpp

int main (int argc, char** argv)
{
    prepareBareXServerForWindows();
    juce::ScopedJuceInitialiser_GUI juceEnvironment;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
