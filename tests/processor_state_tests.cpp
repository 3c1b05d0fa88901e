/*
 * Pins down the processor's parameter list and the byte layout of its saved state, then loads
 * whole, cut, extended and damaged blocks to see what the fields become. `stateBlock` writes the
 * first 21 bytes; tests of later fields append bytes in layout order, or cut a block the processor
 * has saved. Load tests often set parameters first to values the load must replace, so a field
 * left alone shows up. `setStateInformation` and `isSavedState` are asked separately, since a
 * block the second refuses may still load, its fields held in range. Parameter indices and byte
 * offsets are literals, so inserting a parameter or field shifts expectations in several tests.
 */
#include "support/ProcessorFixture.h"

#include "processor/Oversampler.h"
#include "processor/Parameters.h"

#include <algorithm>

#include <cstring>
#include <vector>

namespace
{
    // The bytes are copied, so the vector stays valid after the block is gone. `stateBlock`
    // depends on this, because the block it converts is local to it.
    std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
    {
        auto* data = static_cast<const uint8_t*> (block.getData());
        // Two pointers in the braces select the vector's range constructor: the result holds the
        // bytes between them, not two elements.
        return { data, data + block.getSize() };
    }

    // Builds a state block field by field, little-endian, as a foreign writer would.
    std::vector<uint8_t> stateBlock (float clipThresh, float clipColor, int32_t mode, uint8_t switchByte,
                                     float threshold, float window)
    {
        // The layout is clipThresh at byte 0, clipColor at 4, mode at 8, the switch at 12,
        // threshold at 13 and window at 17, which makes 4 + 4 + 4 + 1 + 4 + 4 = 21 bytes. The
        // order differs from that of the parameter list, and the single switch byte leaves the two
        // floats after it unaligned. Tests that need later fields append them from byte 21 on.
        juce::MemoryBlock block;
        // With `false` the stream writes from the start of the block instead of appending to what
        // it holds.
        juce::MemoryOutputStream out (block, false);
        out.writeFloat (clipThresh);
        out.writeFloat (clipColor);
        out.writeInt (mode);
        out.writeByte ((char) switchByte);
        out.writeFloat (threshold);
        out.writeFloat (window);
        // The stream may grow the block beyond what has been written. Flushing trims it to the
        // written length, and without that `bytesOf` could return extra bytes at the end, which
        // would upset each test that counts on exactly 21.
        out.flush();
        return bytesOf (block);
    }

    using StateTests = ProcessorFixture;
}

// The order matters as much as the values: other tests here address parameters by index, such as
// `params[17]` for the zoom or `perParameter[2]` for the clip switch, and the parameter table is
// walked with the same indices.
TEST_F (StateTests, ParametersInOrderWithTheirRangesAndDefaults)
{
    // Values are in the parameter's own units, not normalised. A step of 0 means no snapping, and
    // a skew below 1 gives the low end more of the travel: with 0.35, the middle of the window's
    // control is 100 + 29900 * 0.5^(1 / 0.35), about 4.2 s, not 15 s.
    struct Expected { const char* id; const char* name; float start, end, step, skew, defaultValue; };
    const Expected expected[] {
        { "threshold",   "Threshold",      -60.0f,     0.0f,  0.1f, 1.0f,  -24.0f },
        { "window",      "Window",         100.0f, 30000.0f, 10.0f, 0.35f, 30000.0f },
        { "clipEnabled", "Clip ON",          0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "clipMode",    "Clip Mode",        0.0f,     4.0f,  1.0f, 1.0f,    0.0f },
        { "clipThresh",  "Clip Threshold", -18.0f,     0.0f,  0.1f, 0.5f,   -3.0f },
        { "clipColor",   "Color",            0.0f,     1.0f, 0.01f, 1.0f,    0.0f },
        { "oversampling", "Oversampling",    0.0f,     4.0f,  1.0f, 1.0f,    0.0f },
        { "loudnessResetOnPlay", "Loudness Reset On Play", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { "sync",        "Sync",             0.0f,     1.0f,  1.0f, 1.0f,    1.0f },
        { "syncLength",  "Sync Length",      0.0f,     7.0f,  1.0f, 1.0f,    4.0f },
        { "truePeak",    "True Peak",        0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "delta",       "Delta",            0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "loudnessGraph", "Loudness Graph", 0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "loudnessSpan", "Loudness Span",   0.0f,     4.0f,  1.0f, 1.0f,    4.0f },
        { "loudnessTarget", "Loudness Target", 0.0f,   4.0f,  1.0f, 1.0f,    0.0f },
        { "scopeInput",  "Input Behind",     0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "scopeLanes",  "Lanes",            0.0f,     2.0f,  1.0f, 1.0f,    0.0f },
        { "scopeZoom",   "Vertical Zoom",    1.0f,    16.0f,  0.0f, 0.25f,   1.0f },
        { "scopeHeadroom", "Headroom",       0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "loudnessScale", "Loudness Scale", 0.0f,     2.0f,  1.0f, 1.0f,    0.0f },
        { "loudnessUnits", "Loudness Units", 0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "loudnessPauseStopped", "Loudness Pause When Stopped", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { "loudnessPaused", "Loudness Pause", 0.0f,    1.0f,  1.0f, 1.0f,    0.0f },
        { "trigger",     "Trigger",          0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "triggerLevel", "Trigger Level",  -1.0f,     1.0f, 0.001f, 1.0f,   0.0f },
        { "stereoField", "Stereo Field",     0.0f,     1.0f,  1.0f, 1.0f,    0.0f },
        { "view",        "View",             0.0f,     3.0f,  1.0f, 1.0f,    0.0f },
        { "spectrumResolution", "Spectrum Resolution", 0.0f, 6.0f, 1.0f, 1.0f, 3.0f },
        { "spectrumWindow", "Spectrum Window", 0.0f,   2.0f,  1.0f, 1.0f,    0.0f },
        { "spectrumAveraging", "Spectrum Averaging", 0.0f, 5.0f, 1.0f, 1.0f, 2.0f },
        { "spectrumHold", "Spectrum Peak Hold", 0.0f,  3.0f,  1.0f, 1.0f,    2.0f },
        { "spectrumSlope", "Spectrum Slope", 0.0f,     2.0f,  1.0f, 1.0f,    0.0f },
        { "spectrumSmoothing", "Spectrum Smoothing", 0.0f, 4.0f, 1.0f, 1.0f, 0.0f },
        { "spectrumChannels", "Spectrum Channels", 0.0f, 2.0f, 1.0f, 1.0f,  0.0f },
        { "spectrumDisplay", "Spectrum Display", 0.0f, 3.0f, 1.0f, 1.0f,    0.0f },
        { "scopeSpectrum", "Spectrum Colours", 0.0f,   1.0f,  1.0f, 1.0f,    0.0f },
    };

    const auto& params = processor->getParameters();
    // A fatal check, because the loop below indexes both this list and `expected` up to 35. A new
    // parameter needs a new row, and this count and the loop's bound have to change with it.
    ASSERT_EQ (params.size(), 36);

    for (int i = 0; i < 36; ++i)
    {
        // The list hands out the framework's base parameter type, which has no range. The cast
        // reaches the range, and the check after it stops the test before a null pointer is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start) << e.id;
        EXPECT_FLOAT_EQ (range.end, e.end) << e.id;
        EXPECT_FLOAT_EQ (range.interval, e.step) << e.id;
        EXPECT_FLOAT_EQ (range.skew, e.skew) << e.id;
        // `getValue` is normalised, so it is converted back before comparing. Threshold's default
        // of -24 is held as 36 / 60 = 0.6 of the range from -60 to 0.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), e.defaultValue) << e.id;
        // The oversampling and the true-peak ceiling change the latency, the loudness reset and
        // the sync are preferences: hosts must not automate them. The page's length may be
        // automated like the window, the delta like the clip switch. The loudness graph, its
        // span and the target are preferences too, and so is all the scope shows.
        EXPECT_EQ (p->isAutomatable(), i < 6 || i == 9 || i == 11) << e.id;
    }

    // Pointers are compared, not values: the named members must be the very objects in the list.
    // Two members of the same type swapped by mistake would pass the loop above and fail here.
    EXPECT_EQ (processor->threshold, params[0]);
    EXPECT_EQ (processor->window, params[1]);
    EXPECT_EQ (processor->clipEnabled, params[2]);
    EXPECT_EQ (processor->clipMode, params[3]);
    EXPECT_EQ (processor->clipThresh, params[4]);
    EXPECT_EQ (processor->clipColor, params[5]);
    EXPECT_EQ (processor->oversampling, params[6]);
    EXPECT_EQ (processor->loudnessResetOnPlay, params[7]);
    EXPECT_EQ (processor->sync, params[8]);
    EXPECT_EQ (processor->syncLength, params[9]);
    EXPECT_EQ (processor->truePeak, params[10]);
    EXPECT_EQ (processor->delta, params[11]);
    // The order of a choice list is part of the saved format, because the state stores the index
    // and not the text. Moving an entry would make existing states load as a different choice.
    EXPECT_EQ (processor->syncLength->choices,
               juce::StringArray ({ "1/4 beat", "1/2 beat", "1 beat", "2 beats", "1 bar", "2 bars", "4 bars", "8 bars" }));
    EXPECT_EQ (processor->oversampling->choices, juce::StringArray ({ "1x", "2x", "4x", "8x", "16x" }));
    EXPECT_EQ (processor->scopeLanes->choices, juce::StringArray ({ "Overlay", "Left/Right", "Mid/Side" }));
    EXPECT_EQ (processor->scopeZoom, params[17]);
    EXPECT_EQ (processor->loudnessScale, params[19]);
    EXPECT_EQ (processor->loudnessPaused, params[22]);
    EXPECT_EQ (processor->trigger, params[23]);
    EXPECT_EQ (processor->triggerLevel, params[24]);
    EXPECT_EQ (processor->stereoField, params[25]);
    EXPECT_EQ (processor->loudnessScale->choices, juce::StringArray ({ "LUFS", "EBU +9", "EBU +18" }));
    EXPECT_EQ (processor->loudnessUnits->choices, juce::StringArray ({ "LUFS", "LU" }));
}

// What hosts show in their generic editors and automation lanes, and what users type there.
TEST_F (StateTests, ParameterTextsAndTypedValues)
{
    // `value` must produce exactly `text`, and each string in `typed` must lead back to `value`.
    // The two directions are separate: "limit" is accepted when typed, but the text shown is
    // "LIMT".
    struct Case { int index; float value; const char* text; std::vector<const char*> typed; };
    const Case cases[] {
        { 0, -24.0f,   "-24.0 dB", { "-24", "-24 dB", "-24.0dB" } },
        { 0,   0.0f,   "+0.0 dB",  { "0", "+0 dB" } },
        { 1, 30000.0f, "30.0 s",   { "30 s", "30000", "30000 ms", "30s" } },
        { 1,  2500.0f, "2.5 s",    { "2.5 s", "2500 ms", "2500" } },
        { 1,   250.0f, "250 ms",   { "250 ms", "250", "0.25 s" } },
        { 2,     1.0f, "On",       { "On", "on", "true", "1" } },
        { 2,     0.0f, "Off",      { "Off", "OFF", "no", "0" } },
        { 3,     0.0f, "SOFT",     { "SOFT", "soft", "0" } },
        { 3,     3.0f, "LIMT",     { "LIMT", "limit", "3" } },
        { 3,     4.0f, "HARD",     { "HARD", "hard" } },
        { 4,    -6.0f, "-6.0 dB",  { "-6", "-6 dB" } },
        { 5,     0.4f, "40%",      { "40 %", "40%", "40" } },
        { 17,    4.0f, "4.0x",     { "4", "4x", "x4", "4.0x" } },
        { 24,    0.25f, "+0.250",  { "0.25", "+0.250", " .25" } },
        { 24,    0.0f, "0.000",    { "0", "-0.0" } },
        { 24,   -0.5f, "-0.500",   { "-0.5", "-.5" } },
    };

    // The window reads a bare number as milliseconds, so "2500" and "2.5 s" are the same length,
    // and the colour reads one as a percentage, so "40" is 0.4. Zero depends on the parameter too:
    // the threshold shows it with a plus sign, the trigger level without a sign, even when "-0.0"
    // was typed.
    const auto& params = processor->getParameters();
    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[c.index]);
        ASSERT_NE (p, nullptr);
        // Hosts exchange normalised values with a parameter, so both directions go through the 0
        // to 1 form as they would in use.
        const float normalised = p->convertTo0to1 (c.value);
        EXPECT_EQ (p->getText (normalised, 100), juce::String (c.text)) << p->getParameterID();
        // Parsing gives a normalised value, which is converted back into the parameter's units.
        // The tolerance leaves room for float rounding on the way through the range and its skew.
        for (const char* typed : c.typed)
            EXPECT_NEAR (p->convertFrom0to1 (p->getValueForText (typed)), c.value, 1e-3f) << p->getParameterID() << " '" << typed << "'";
    }

    // The curve index is five named steps for hosts, not a continuous control.
    auto* mode = params[3];
    // A range from 0 to 4 in whole steps gives five values, both ends included, and the strings
    // must come in index order.
    EXPECT_TRUE (mode->isDiscrete());
    EXPECT_EQ (mode->getNumSteps(), 5);
    EXPECT_EQ (mode->getAllValueStrings(), juce::StringArray ({ "SOFT", "TAPE", "ASAT", "LIMT", "HARD" }));
    EXPECT_TRUE (params[2]->isDiscrete());
    // A float parameter counts as continuous for hosts even though this one snaps to steps of 0.1.
    EXPECT_FALSE (params[4]->isDiscrete());
}

// Compares with literal bytes instead of a second save or a load. A change of field order, width,
// byte order or default shows up here, even where saving and loading would still agree with each
// other.
TEST_F (StateTests, DefaultStateBytes)
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);

    const std::vector<uint8_t> expected { 0x00, 0x00, 0x40, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0xC0, 0xC1, 0x00, 0x60, 0xEA, 0x46, 0x00, 0x01, 0x01, 0x04,
                                          0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00,
                                          0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x03, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00,
                                          0x00 }; // the spectrum's: 8,192 points, Hann, 1 s, 12 dB/s, the curve; level colours
    EXPECT_EQ (bytesOf (block), expected);
}

// Saving must not clear or overwrite the caller's block: what it already held stays in front and
// the state follows.
TEST_F (StateTests, SaveAppendsToWhatTheBlockHolds)
{
    juce::MemoryBlock fresh;
    processor->getStateInformation (fresh);

    // The length of 5 leaves out the string's terminating zero.
    juce::MemoryBlock block ("abcde", 5);
    processor->getStateInformation (block);

    // 5 bytes of prefix plus 57 of state. The check is fatal because the comparisons below read up
    // to byte 61.
    ASSERT_EQ (block.getSize(), 62u);
    EXPECT_EQ (std::memcmp (block.getData(), "abcde", 5), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (block.getData()) + 5, fresh.getData(), 57), 0);
}

// Sets the parameters away from their defaults, checks where each value lands in the block, loads
// the block into a second processor, and finally loads it back into the first, which already holds
// it. The clip switch is left alone, as it has a test of its own.
TEST_F (StateTests, RoundTripRestoresEveryValueAndNotifiesNothing)
{
    *processor->threshold = -12.5f;
    *processor->window = 2500.0f;
    *processor->clipMode = 3;
    *processor->clipThresh = -9.4f;
    *processor->clipColor = 0.42f;
    *processor->oversampling = 3;
    *processor->loudnessResetOnPlay = false;
    *processor->sync = false;
    *processor->syncLength = 6;
    *processor->truePeak = true;
    *processor->delta = true;
    *processor->loudnessGraph = true;
    *processor->loudnessSpan = 2;
    *processor->loudnessTarget = 3;
    *processor->scopeInput = true;
    *processor->scopeLanes = 2;
    *processor->scopeZoom = 5.5f;
    *processor->scopeHeadroom = true;

    *processor->loudnessScale = 2;
    *processor->loudnessUnits = 1;
    *processor->loudnessPauseStopped = false;
    *processor->loudnessPaused = true;
    *processor->trigger = true;
    *processor->triggerLevel = -0.25f;
    *processor->stereoField = true;
    *processor->view = 2;
    *processor->spectrumResolution = 6;
    *processor->spectrumWindow = 2;
    *processor->spectrumAveraging = 5;
    *processor->spectrumHold = 3;
    *processor->spectrumSlope = 1;
    *processor->spectrumSmoothing = 4;
    *processor->spectrumChannels = 2;
    *processor->spectrumDisplay = 1;
    *processor->scopeSpectrum = true;

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    // The raw reads below go up to byte 56, so a shorter block has to stop the test here.
    ASSERT_EQ (block.getSize(), 57u);
    // Bytes 48 to 56 are one byte each, in the order the parameters were set above: resolution 6,
    // window 2, averaging 5, hold 3, slope 1, smoothing 4, channels 2, display 1 and the scope's
    // spectrum colours 1.
    const std::vector<uint8_t> spectrum (static_cast<const uint8_t*> (block.getData()) + 48, static_cast<const uint8_t*> (block.getData()) + 57);
    EXPECT_EQ (spectrum, (std::vector<uint8_t> { 6, 2, 5, 3, 1, 4, 2, 1, 1 }));
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[47], 2);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[46], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[41], 1);
    // The level starts at byte 42, which is no multiple of four. Copying into a float avoids
    // reading one through a misaligned pointer.
    float level = 0.0f;
    std::memcpy (&level, static_cast<const uint8_t*> (block.getData()) + 42, 4);
    EXPECT_NEAR (level, -0.25f, 1e-6f);
    // Scale, units, pause when stopped and pause sit at 37 to 40. The last was set to true above
    // and is still written as 0, so the byte keeps its place in the layout without carrying the
    // value.
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[37], 2);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[38], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[39], 0);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[40], 0) << "the user's pause is not saved";
    // From byte 21 on, the fields follow in the order they joined the state, so each block size
    // saved earlier is a prefix of this layout. Bytes 32 to 35 hold the zoom as a float, which is
    // why the checks go from 31 to 36.
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[21], 3);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[22], 0);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[23], 0);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[24], 6);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[25], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[26], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[27], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[28], 2);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[29], 3);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[30], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[31], 2);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[36], 1);

    // A second processor starts from its defaults, so what it shows after the load can only have
    // come through the block.
    auto other = std::make_unique<RiriduvazAudioProcessor>();
    other->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (other->oversampling->getIndex(), 3);
    EXPECT_FALSE (other->loudnessResetOnPlay->get());
    EXPECT_FALSE (other->sync->get());
    EXPECT_EQ (other->syncLength->getIndex(), 6);
    EXPECT_TRUE (other->truePeak->get());
    EXPECT_TRUE (other->delta->get());
    EXPECT_TRUE (other->loudnessGraph->get());
    EXPECT_EQ (other->loudnessSpan->getIndex(), 2);
    EXPECT_EQ (other->loudnessTarget->getIndex(), 3);
    EXPECT_TRUE (other->scopeInput->get());
    EXPECT_EQ (other->scopeLanes->getIndex(), 2);
    EXPECT_FLOAT_EQ (other->scopeZoom->get(), 5.5f);
    EXPECT_TRUE (other->scopeHeadroom->get());
    EXPECT_EQ (other->loudnessScale->getIndex(), 2);
    EXPECT_EQ (other->loudnessUnits->getIndex(), 1);
    EXPECT_FALSE (other->loudnessPauseStopped->get());
    // The pause was on when the state was saved, yet the loaded instance is not paused.
    EXPECT_FALSE (other->loudnessPaused->get());
    EXPECT_TRUE (other->trigger->get());
    EXPECT_FLOAT_EQ (other->triggerLevel->get(), -0.25f);
    EXPECT_TRUE (other->stereoField->get());
    // The load must also bring the reported latency up to date. It depends on the oversampling
    // index, on the true-peak ceiling being on, and on the sample rate, here the one the second
    // processor holds.
    EXPECT_EQ (other->getLatencySamples(), RiriduvazAudioProcessor::latencyFor (3, true, other->history.currentSampleRate.load()));
    EXPECT_FLOAT_EQ (other->threshold->get(), -12.5f);
    EXPECT_FLOAT_EQ (other->window->get(), 2500.0f);
    EXPECT_EQ (other->clipMode->get(), 3);
    // The value is snapped to steps of 0.1 counted from -18, so it may differ from the literal in
    // its last bits.
    EXPECT_NEAR (other->clipThresh->get(), -9.4f, 1e-5f);
    EXPECT_NEAR (other->clipColor->get(), 0.42f, 1e-6f);

    *processor->loudnessPaused = false; // as the state loads it: then nothing is announced
    // Counting starts after the assignments, so only the load is measured. As the first processor
    // already holds each value in the block, a load that announced unchanged parameters would be
    // caught here.
    NotificationCounter counter (*processor);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (counter.count, 0);
}

// Covers both sides: the switch is saved as 0 while it is on, and a block that does hold a 1
// cannot turn it on.
TEST_F (StateTests, ClipSwitchIsNeverCarriedOver)
{
    *processor->clipEnabled = true;
    // Saved while the switch is on, so the other fields equal what the processor holds. The load
    // below then has a single thing to change.
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[12], 0);

    {
        // The inner scope ends the counter before the next load. One notification at index 2 and
        // one in total mean that the switch was announced and nothing else was.
        NotificationCounter counter (*processor);
        processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FALSE (processor->clipEnabled->get());
        EXPECT_EQ (counter.perParameter[2], 1); // the switch going off is announced
        EXPECT_EQ (counter.count, 1);
    }

    // A block written by hand, since the processor itself saves 0 at this byte.
    auto withSwitchByte = stateBlock (-3.0f, 0.0f, 0, 1, -24.0f, 30000.0f);
    processor->setStateInformation (withSwitchByte.data(), (int) withSwitchByte.size());
    EXPECT_FALSE (processor->clipEnabled->get());
}

// Eight bytes hold the clip threshold and the colour and nothing more. The mode, threshold and
// window set beforehand must not survive: these early fields read as zero when missing, unlike
// those from byte 21 on, which take a fixed value for older states.
TEST_F (StateTests, ShortBlockAppliesMissingFieldsAsZero)
{
    *processor->clipMode = 2;
    *processor->threshold = -30.0f;
    *processor->window = 5000.0f;

    // The last four arguments are cut off by the resize and never reach the processor.
    auto block = stateBlock (-6.0f, 0.5f, 0, 0, 0.0f, 0.0f);
    block.resize (8);
    processor->setStateInformation (block.data(), (int) block.size());

    EXPECT_FLOAT_EQ (processor->clipThresh->get(), -6.0f);
    EXPECT_FLOAT_EQ (processor->clipColor->get(), 0.5f);
    // Mode and threshold become 0, which is within their ranges and is not the threshold's default
    // of -24. For the window, 0 is below the range, so it ends at the lower limit of 100.
    EXPECT_EQ (processor->clipMode->get(), 0);
    EXPECT_FLOAT_EQ (processor->threshold->get(), 0.0f);
    EXPECT_FLOAT_EQ (processor->window->get(), 100.0f);
}

// Loading limits fields instead of refusing the block: each value past an end stops at that end,
// and one between two steps goes to the nearer.
TEST_F (StateTests, OutOfRangeFieldsAreClampedAndSnapped)
{
    auto block = stateBlock (-40.0f, 0.123f, 9, 0, -70.0f, 31.0f);
    processor->setStateInformation (block.data(), (int) block.size());

    EXPECT_FLOAT_EQ (processor->clipThresh->get(), -18.0f);
    // 0.123 is in range but between two steps of 0.01, so it lands on 0.12. The window's 31 is
    // raised to 100, and mode 9 is lowered to 4, the last of the five curves.
    EXPECT_FLOAT_EQ (processor->clipColor->get(), 0.12f);
    EXPECT_EQ (processor->clipMode->get(), 4);
    EXPECT_FLOAT_EQ (processor->threshold->get(), -60.0f);
    EXPECT_FLOAT_EQ (processor->window->get(), 100.0f);
}

// NaN needs a rule of its own, because comparisons with it are false and plain limiting cannot be
// relied on to remove it.
TEST_F (StateTests, NonFiniteFieldsReadAsZero)
{
    auto block = stateBlock (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             1, 0, std::numeric_limits<float>::quiet_NaN(), 1000.0f);
    processor->setStateInformation (block.data(), (int) block.size());

    EXPECT_FLOAT_EQ (processor->clipThresh->get(), 0.0f);
    // Infinity also becomes 0 and is not limited to the colour's upper end of 1. The finite window
    // beside these fields loads unchanged, so one bad field does not spoil the others.
    EXPECT_FLOAT_EQ (processor->clipColor->get(), 0.0f);
    EXPECT_FLOAT_EQ (processor->threshold->get(), 0.0f);
    EXPECT_FLOAT_EQ (processor->window->get(), 1000.0f);
}

// What the first version saved, 21 bytes, loads as it did, at 1x.
TEST_F (StateTests, FirstVersionStateLoadsAtOneTimesOversampling)
{
    *processor->oversampling = 4;
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    ASSERT_EQ (block.size(), 21u);
    processor->setStateInformation (block.data(), (int) block.size());

    EXPECT_FLOAT_EQ (processor->clipThresh->get(), -7.5f);
    EXPECT_EQ (processor->clipMode->get(), 3);
    EXPECT_FLOAT_EQ (processor->window->get(), 12000.0f);
    // The field is missing, so the 4 set beforehand must go back to 0, and with oversampling at 1x
    // and no true-peak ceiling the latency is 0.
    EXPECT_EQ (processor->oversampling->getIndex(), 0);
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

// States saved before the loudness meter (21 and 22 bytes) load with its reset on play on, as
// a fresh instance has it; with the byte, the byte decides.
TEST_F (StateTests, EarlierStatesLoadWithTheLoudnessResetOnPlay)
{
    // Grows through the loop: 21 bytes on the first pass, then one more with the value 2, which is
    // the oversampling byte.
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    for (int size : { 21, 22 })
    {
        *processor->loudnessResetOnPlay = false;
        // The second argument fills only the bytes that are added. On the first pass the size is
        // already 21 and nothing changes.
        block.resize ((size_t) size, 2);
        processor->setStateInformation (block.data(), (int) block.size());
        EXPECT_TRUE (processor->loudnessResetOnPlay->get()) << size;
        EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size())) << size;
    }

    // Byte 22 is the reset itself, so the block is now 23 bytes long and the stored 0 replaces the
    // value that older states get. The 2 from the loop is read as an oversampling index, meaning
    // 4x.
    block.push_back (0);
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_FALSE (processor->loudnessResetOnPlay->get());
    EXPECT_EQ (processor->oversampling->getIndex(), 2);
    // A switch byte has to be 0 or 1 for the block to count as a saved state, even when its size
    // is right.
    block.back() = 2;
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}

// States saved before the sync (21 to 23 bytes) load with free-running pages, as they were
// saved; with its two bytes, they decide.
TEST_F (StateTests, EarlierStatesLoadFreeRunning)
{
    // With these two bytes, an oversampling index of 1 and a reset of 1, the block is 23 bytes
    // long, the largest size without the sync.
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    block.insert (block.end(), { 0x01, 0x01 });

    // A fresh instance has the sync on, but these states must load with it off, so the value for
    // older states is not the parameter's default. Setting it on and the length to 0 before each
    // pass makes both fields move.
    for (size_t size : { 21u, 22u, 23u })
    {
        *processor->sync = true;
        *processor->syncLength = 0;
        auto shorter = block;
        shorter.resize (size);
        processor->setStateInformation (shorter.data(), (int) shorter.size());
        EXPECT_FALSE (processor->sync->get()) << size;
        EXPECT_EQ (processor->syncLength->getIndex(), (int) MusicalLength::oneBar) << size;
        EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (shorter.data(), shorter.size())) << size;
    }

    // Sync on and index 7, the last of the eight lengths, bring the block to 25 bytes.
    block.insert (block.end(), { 0x01, 0x07 });
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_TRUE (processor->sync->get());
    EXPECT_EQ (processor->syncLength->getIndex(), 7);
    EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));

    // A length past the list, or a block cut between the two bytes, is not a saved state.
    block.back() = 8;
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
    // Leaves 24 bytes, which is not a size that was ever saved, since the sync and its length came
    // together.
    block.pop_back();
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}

// States saved before the true-peak ceiling and the delta (21 to 25 bytes) load with both off;
// with their two bytes, they decide.
TEST_F (StateTests, EarlierStatesLoadWithoutCeilingOrDelta)
{
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    // Bytes 21 to 24: oversampling index 1, reset on, sync on, length index 3.
    block.insert (block.end(), { 0x01, 0x01, 0x01, 0x03 });

    for (size_t size : { 21u, 22u, 23u, 25u })
    {
        *processor->truePeak = true;
        *processor->delta = true;
        auto shorter = block;
        shorter.resize (size);
        processor->setStateInformation (shorter.data(), (int) shorter.size());
        EXPECT_FALSE (processor->truePeak->get()) << size;
        EXPECT_FALSE (processor->delta->get()) << size;
        // With the ceiling off, the latency is that of the oversampler alone. The 21-byte block
        // has no oversampling byte and loads as index 0; the longer ones hold index 1 at byte 21.
        // Latency left over from the ceiling switched on above would show here.
        EXPECT_EQ (processor->getLatencySamples(), Oversampler::latencyFor (size > 21 ? 1 : 0)) << size;
        EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (shorter.data(), shorter.size())) << size;
    }

    // Ceiling on and delta off, in that order, make 27 bytes. Different values in the two bytes
    // show a mix-up between them.
    block.insert (block.end(), { 0x01, 0x00 });
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_TRUE (processor->truePeak->get());
    EXPECT_FALSE (processor->delta->get());
    EXPECT_EQ (processor->getLatencySamples(), RiriduvazAudioProcessor::latencyFor (1, true, processor->history.currentSampleRate.load()));
    EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));

    // A switch byte other than 0 or 1, or a block cut between the two bytes, is not a saved state.
    block.back() = 2;
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
    block.pop_back();
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}

// States saved before the loudness graph (21 to 27 bytes) load with the waveform shown, the
// whole measurement as the span and no target; with their three bytes, they decide.
TEST_F (StateTests, EarlierStatesLoadWithTheWaveformAndNoTarget)
{
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    // Six bytes on top of the 21 reach 27, the last size without the graph, its span and the
    // target.
    block.insert (block.end(), { 0x01, 0x01, 0x01, 0x03, 0x00, 0x01 });

    for (size_t size : { 21u, 22u, 23u, 25u, 27u })
    {
        *processor->loudnessGraph = true;
        *processor->loudnessSpan = 1;
        *processor->loudnessTarget = 2;
        auto shorter = block;
        shorter.resize (size);
        processor->setStateInformation (shorter.data(), (int) shorter.size());
        EXPECT_FALSE (processor->loudnessGraph->get()) << size;
        EXPECT_EQ (processor->loudnessSpan->getCurrentChoiceName(), "All") << size;
        EXPECT_EQ (processor->loudnessTarget->getIndex(), 0) << size;
        EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (shorter.data(), shorter.size())) << size;
    }

    // Graph on, span index 0 and target index 4 fill bytes 27 to 29. The names checked below tie
    // those indices to particular entries of the lists.
    block.insert (block.end(), { 0x01, 0x00, 0x04 });
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_TRUE (processor->loudnessGraph->get());
    EXPECT_EQ (processor->loudnessSpan->getCurrentChoiceName(), "1 min");
    EXPECT_EQ (processor->loudnessTarget->getCurrentChoiceName(), "ATSC A/85");
    EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));

    // A choice past its list, or a block cut inside the three bytes, is not a saved state (a
    // damaged one that is loaded anyway is held within the lists).
    for (auto [at, value] : { std::pair { 27, 2 }, std::pair { 28, 5 }, std::pair { 29, 5 } })
    {
        // Each pass damages a fresh copy, so exactly one byte is wrong at a time and a refusal is
        // down to that byte.
        auto damaged = block;
        damaged[(size_t) at] = (uint8_t) value;
        EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (damaged.data(), damaged.size())) << at;
        // Loads the block that was just refused: the load does not depend on `isSavedState`, so an
        // index past the list has to be limited on the way in.
        processor->setStateInformation (damaged.data(), (int) damaged.size());
        EXPECT_LE (processor->loudnessSpan->getIndex(), 4);
        EXPECT_LE (processor->loudnessTarget->getIndex(), 4);
    }
    block.pop_back();
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}

// States saved before the scope's choices (30 bytes and less) load with the scope as it was:
// the output alone, one lane, x1, no headroom; with their seven bytes, they decide.
TEST_F (StateTests, EarlierStatesLoadWithThePlainScope)
{
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    // Nine bytes, from oversampling to the loudness target, bring the block to the 30 checked
    // below.
    block.insert (block.end(), { 0x01, 0x01, 0x01, 0x03, 0x00, 0x01, 0x01, 0x00, 0x04 });
    ASSERT_EQ (block.size(), 30u);

    *processor->scopeInput = true;
    *processor->scopeLanes = 1;
    *processor->scopeZoom = 8.0f;
    *processor->scopeHeadroom = true;
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_FALSE (processor->scopeInput->get());
    EXPECT_EQ (processor->scopeLanes->getIndex(), 0);
    EXPECT_FLOAT_EQ (processor->scopeZoom->get(), 1.0f);
    EXPECT_FALSE (processor->scopeHeadroom->get());
    EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));

    juce::MemoryBlock zoom;
    // The temporary stream is destroyed at the end of the statement, which trims the block to the
    // four bytes written, so no flush is needed here.
    juce::MemoryOutputStream (zoom, false).writeFloat (3.0f);
    // The seven new bytes are the input switch, the lanes index, four bytes of zoom and the
    // headroom switch, which makes 37 in all.
    block.insert (block.end(), { 0x01, 0x01 });
    block.insert (block.end(), static_cast<const uint8_t*> (zoom.getData()), static_cast<const uint8_t*> (zoom.getData()) + 4);
    block.push_back (0x01);
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_TRUE (processor->scopeInput->get());
    EXPECT_EQ (processor->scopeLanes->getCurrentChoiceName(), "Left/Right");
    EXPECT_FLOAT_EQ (processor->scopeZoom->get(), 3.0f);
    EXPECT_TRUE (processor->scopeHeadroom->get());
    EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));

    // A lane past the list, a zoom out of range or not a number, a cut block: not a saved state;
    // loaded anyway, held within the ranges.
    for (auto [at, value] : { std::pair { 31, 3 }, std::pair { 35, 0x7f }, std::pair { 36, 2 } })
    {
        auto damaged = block;
        damaged[(size_t) at] = (uint8_t) value;
        EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (damaged.data(), damaged.size())) << at;
        processor->setStateInformation (damaged.data(), (int) damaged.size());
        EXPECT_LE (processor->scopeLanes->getIndex(), 2);
        EXPECT_TRUE (processor->scopeZoom->get() >= 1.0f && processor->scopeZoom->get() <= 16.0f);
    }
    block.pop_back();
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}

// 0xFF must be read as 255 and lowered to 4. Read as a signed byte it would be -1 and end at 0,
// which is 1x.
TEST_F (StateTests, OversamplingFieldOutOfRangeIsLimited)
{
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    block.push_back (0xFF);
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_EQ (processor->oversampling->getIndex(), 4);
}

// Loading does not insist on a known size: bytes past the 21 that `stateBlock` writes are taken
// field by field.
TEST_F (StateTests, LongBlockRestoresAsItsFirst27Bytes)
{
    *processor->loudnessResetOnPlay = true;
    auto block = stateBlock (-7.5f, 0.25f, 3, 0, -33.0f, 12000.0f);
    // Eight bytes make a block of 29. The first six are oversampling 2, reset off, sync on, length
    // 2, ceiling on and delta off. The last two fall at bytes 27 and 28, and nothing below looks
    // at the parameters stored there.
    block.insert (block.end(), { 0x02, 0x00, 0x01, 0x02, 0x01, 0x00, 0x7F, 0x01 });
    processor->setStateInformation (block.data(), (int) block.size());

    EXPECT_FLOAT_EQ (processor->clipThresh->get(), -7.5f);
    EXPECT_FLOAT_EQ (processor->clipColor->get(), 0.25f);
    EXPECT_EQ (processor->clipMode->get(), 3);
    EXPECT_FLOAT_EQ (processor->threshold->get(), -33.0f);
    EXPECT_FLOAT_EQ (processor->window->get(), 12000.0f);
    EXPECT_EQ (processor->oversampling->getIndex(), 2);
    EXPECT_FALSE (processor->loudnessResetOnPlay->get());
    EXPECT_TRUE (processor->sync->get());
    EXPECT_EQ (processor->syncLength->getIndex(), 2);
    EXPECT_TRUE (processor->truePeak->get());
    EXPECT_FALSE (processor->delta->get());
}

// A refused load has to leave everything alone, including the clip switch, which an accepted load
// turns off.
TEST_F (StateTests, EmptyOrInvalidBlockChangesNothing)
{
    *processor->clipEnabled = true;
    *processor->clipMode = 2;
    // Its mode and threshold differ from what the processor holds, so a load that went ahead in
    // spite of the size would change parameters and be counted.
    const auto block = stateBlock (-6.0f, 0.5f, 0, 0, 0.0f, 100.0f);

    NotificationCounter counter (*processor);
    processor->setStateInformation (block.data(), 0);
    // The size is a signed int, so a negative one can arrive. It has to be caught before it is
    // turned into an unsigned length, where it would become huge.
    processor->setStateInformation (block.data(), -5);
    // Here the size is plausible and only the pointer is null, so a check of the size alone is not
    // enough.
    processor->setStateInformation (nullptr, 21);

    EXPECT_EQ (counter.count, 0);
    EXPECT_TRUE (processor->clipEnabled->get());
    EXPECT_EQ (processor->clipMode->get(), 2);
}

TEST_F (StateTests, IdentityAndFrameworkAnswers)
{
    EXPECT_EQ (processor->getName(), "Orvel");
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), "Quarnel");
    EXPECT_EQ (juce::String (JucePlugin_VersionString), "1.0.0");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());

    *processor->clipEnabled = true;
    // The clip switch is on for this check, so the tail is 0 with the clipper working too.
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);

    EXPECT_EQ (processor->getNumPrograms(), 1);
    // Selecting a program that does not exist is ignored: the single program 0 stays current. The
    // names below are empty both for that program and for an index out of range.
    processor->setCurrentProgram (3);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_TRUE (processor->getProgramName (0).isEmpty());
    EXPECT_TRUE (processor->getProgramName (7).isEmpty());
}

// Checks one input and one output bus, both stereo on construction, and then a switch of both to
// mono.
TEST_F (StateTests, StereoBusesByDefaultAndMonoAccepted)
{
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The framework asks the processor whether it supports the layout and returns false if it does
    // not. The channel count afterwards shows that the layout was applied, not merely accepted.
    EXPECT_TRUE (processor->setBusesLayout (mono));
    EXPECT_EQ (processor->getTotalNumInputChannels(), 1);
}

// The table every parameter is declared in: its fields tile the saved state with no gap or
// overlap, each field belongs to a size some version saved, and each choice's range is its list.
TEST (ParameterTable, FieldsTileTheStateAndRangesMatchTheirLists)
{
    // One entry per byte of the state, holding the index of the parameter that owns it, with -1
    // for a byte not claimed yet.
    std::vector<int> owner ((size_t) Parameters::stateSize(), -1);
    for (int i = 0; i < Parameters::count; ++i)
    {
        const auto& e = Parameters::entry ((Parameters::Index) i);
        // Fields come in two widths: one byte, or four for everything else.
        const int width = e.field == Parameters::Field::byte ? 1 : 4;
        for (int b = e.offset; b < e.offset + width; ++b)
        {
            // Fatal, because the next lines index `owner` with this offset.
            ASSERT_LT (b, Parameters::stateSize()) << e.id;
            EXPECT_EQ (owner[(size_t) b], -1) << e.id << " overlaps byte " << b;
            owner[(size_t) b] = i;
        }

        // `since` names a state size, and a field is expected in blocks of at least that size. An
        // entry with 0 is exempt from this check and from the two on `since` and `before` below.
        const bool sinceSaved = e.since == 0 || std::find (Parameters::savedSizes().begin(), Parameters::savedSizes().end(), e.since)
                                                   != Parameters::savedSizes().end();
        EXPECT_TRUE (sinceSaved) << e.id;
        // A field has to lie entirely within the size it is said to appear in. The view takes the
        // one byte at 47, so a `since` below 48 would fail.
        EXPECT_TRUE (e.since == 0 || e.since >= e.offset + width) << e.id;
        EXPECT_TRUE (e.defaultValue >= e.start && e.defaultValue <= e.end) << e.id;
        EXPECT_TRUE (e.since == 0 || (e.before >= e.start && e.before <= e.end)) << e.id; // what older states load
        // Indices start at 0, so a list has one entry more than its upper limit: oversampling ends
        // at 4 and has five choices. The other kinds have no list and need functions for writing
        // and reading their text.
        if (e.kind == Parameters::Kind::choice)
            EXPECT_EQ (e.choices().size(), (int) e.end + 1) << e.id;
        else
            EXPECT_TRUE (e.text != nullptr && e.parse != nullptr) << e.id;
    }
    // The overlap check above cannot see a byte that no field covers. Such a byte would still be
    // -1 here.
    for (size_t b = 0; b < owner.size(); ++b)
        EXPECT_NE (owner[b], -1) << "byte " << b << " belongs to no parameter";
}

// What orvel-render holds without a processor is what the framework's parameters hold: the same
// values set on a processor's parameters, one by one, from their defaults and from each other.
TEST_F (StateTests, HeldValuesAsTheFrameworksParametersHoldThem)
{
    // The values go past both ends of many ranges, fall between steps and on whole numbers. With
    // the threshold's step of 0.1, -24.04 should be held as -24.0.
    const float values[] { -100.0f, -60.0f, -24.04f, -17.96f, -7.3f, -5.05f, -3.0f, -2.95f, 0.0f, 0.005f, 0.333f,
                           0.37f, 0.555f, 1.0f, 1.5f, 2.5f, 4.0f, 7.77f, 16.0f, 99.0f, 140.0f, 29995.0f, 1e6f };
    auto fresh = std::make_unique<RiriduvazAudioProcessor>();
    const auto& parameters = fresh->getParameters();

    for (int i = 0; i < Parameters::count; ++i)
    {
        const auto& e = Parameters::entry ((Parameters::Index) i);
        // Both sides start from the default and then take the same values in the same order.
        // `held` needs the value held before as well as the new one, so it is carried from pass to
        // pass and the order of `values` is part of the test.
        float held = e.defaultValue;
        for (const float v : values)
        {
            auto* p = parameters[i];
            // The static casts are unchecked and rely on the table's kind matching the class of
            // the parameter at the same index.
            switch (e.kind)
            {
                case Parameters::Kind::number: *static_cast<juce::AudioParameterFloat*> (p) = v; break;
                case Parameters::Kind::toggle: *static_cast<juce::AudioParameterBool*> (p) = v >= 0.5f; break;
                case Parameters::Kind::steps:  *static_cast<juce::AudioParameterInt*> (p) = (int) v; break;
                case Parameters::Kind::choice: *static_cast<juce::AudioParameterChoice*> (p) = (int) v; break;
            }
            // Repeats the conversion made by the assignment above, so both sides receive the same
            // input: toggles switch at 0.5, and steps and choices drop the fraction towards zero,
            // so 2.5 becomes 2 and -7.3 becomes -7.
            const float set = e.kind == Parameters::Kind::number ? v
                            : e.kind == Parameters::Kind::toggle ? (v >= 0.5f ? 1.0f : 0.0f) : (float) (int) v;
            held = e.held (held, set);
            // An exact comparison of floats on purpose: the two ways of holding a value have to
            // agree to the last bit.
            EXPECT_EQ (fresh->currentValues()[(size_t) i], held) << e.id << " set to " << v;
        }
    }
}

// States saved before the EBU Mode settings (21 to 37 bytes) load with the full LUFS scale,
// readings in LUFS and the pause on with the transport; with their bytes, they decide (a paused
// meter is never carried over).
TEST_F (StateTests, EarlierStatesLoadWithTheLufsScaleAndThePauseOn)
{
    // The processor saves the block here, so it has the full length with scale 1, units 1 and the
    // pause with the transport off at bytes 37 to 39. All three differ from what older states must
    // load.
    juce::MemoryBlock current;
    *processor->loudnessScale = 1;
    *processor->loudnessUnits = 1;
    *processor->loudnessPauseStopped = false;
    processor->getStateInformation (current);
    auto block = bytesOf (current);
    block[40] = 1; // a pause written by hand

    // All three sizes end before byte 37, so none holds any of these settings. The parameters are
    // set again on each pass because the load before has just replaced them.
    for (size_t size : { 21u, 30u, 37u })
    {
        *processor->loudnessScale = 2;
        *processor->loudnessUnits = 1;
        *processor->loudnessPauseStopped = false;
        auto shorter = block;
        shorter.resize (size);
        processor->setStateInformation (shorter.data(), (int) shorter.size());
        EXPECT_EQ (processor->loudnessScale->getIndex(), 0) << size;
        EXPECT_EQ (processor->loudnessUnits->getIndex(), 0) << size;
        EXPECT_TRUE (processor->loudnessPauseStopped->get()) << size;
        EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (shorter.data(), shorter.size())) << size;
    }

    // The whole block brings its own three settings back, while the 1 written at byte 40 still
    // does not pause the meter.
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_EQ (processor->loudnessScale->getIndex(), 1);
    EXPECT_EQ (processor->loudnessUnits->getIndex(), 1);
    EXPECT_FALSE (processor->loudnessPauseStopped->get());
    EXPECT_FALSE (processor->loudnessPaused->get());

    // A scale past the list is not a saved state.
    block[37] = 3;
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}

// The view shown: a state from before it (47 bytes and fewer) shows what its two switches
// showed, the stereo field before the graph; a state with it shows its own view.
TEST_F (StateTests, EarlierStatesShowTheViewTheirSwitchesShowed)
{
    // `graph` and `field` are the two switches saved in the block, `size` is where it is cut, and
    // `view` is the index expected after loading.
    struct Case { size_t size; bool graph, field; int view; };
    // At 47 bytes both switches are present and the view is not: the graph alone gives 1, the
    // field gives 2 with or without the graph. At 41 and 30 bytes the field's byte, 46, is cut off
    // as well, so only the graph at byte 27 can decide. At 48 bytes the saved view of 0 wins,
    // although both switches are on.
    for (const auto& c : { Case { 47, false, false, 0 }, Case { 47, true, false, 1 }, Case { 47, false, true, 2 },
                           Case { 47, true, true, 2 }, Case { 41, true, false, 1 }, Case { 30, true, false, 1 },
                           Case { 48, true, true, 0 } })
    {
        *processor->loudnessGraph = c.graph;
        *processor->stereoField = c.field;
        *processor->view = 0;
        juce::MemoryBlock current;
        processor->getStateInformation (current);
        auto block = bytesOf (current);
        // Cuts the tail off a full save. A size of 48 ends just after the view's byte, and 47 just
        // before it.
        block.resize (c.size);
        *processor->view = 1 - juce::jmin (1, c.view); // anything else, to see the load set it
        processor->setStateInformation (block.data(), (int) block.size());
        EXPECT_EQ (processor->view->getIndex(), c.view) << c.size << " " << c.graph << c.field;
        EXPECT_TRUE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size())) << c.size;
    }
}

// States saved before the trigger and the field (41 bytes and fewer) sweep freely, at level 0,
// showing the waveform; a level past full scale is not a saved state.
TEST_F (StateTests, EarlierStatesLoadWithTheTriggerOff)
{
    *processor->trigger = true;
    *processor->triggerLevel = 0.5f;
    *processor->stereoField = true;
    juce::MemoryBlock current;
    processor->getStateInformation (current);
    auto block = bytesOf (current);

    // The trigger starts at byte 41, so a block of 41 bytes ends right before it and 30 is an
    // earlier size still.
    for (size_t size : { 30u, 41u })
    {
        *processor->trigger = true;
        *processor->triggerLevel = 0.5f;
        auto shorter = block;
        shorter.resize (size);
        processor->setStateInformation (shorter.data(), (int) shorter.size());
        EXPECT_FALSE (processor->trigger->get()) << size;
        EXPECT_FLOAT_EQ (processor->triggerLevel->get(), 0.0f) << size;
        EXPECT_FALSE (processor->stereoField->get()) << size;
    }

    // The uncut block was saved with the trigger on, the level at 0.5 and the field on, and it
    // must bring all three back after the loop has turned them off.
    processor->setStateInformation (block.data(), (int) block.size());
    EXPECT_TRUE (processor->trigger->get());
    EXPECT_FLOAT_EQ (processor->triggerLevel->get(), 0.5f);
    EXPECT_TRUE (processor->stereoField->get());

    const float beyond = 2.0f;
    // Replaces the level in place at bytes 42 to 45. The size stays valid, so the refusal comes
    // from the value 2, outside the range of -1 to 1.
    std::memcpy (block.data() + 42, &beyond, 4);
    EXPECT_FALSE (RiriduvazAudioProcessor::isSavedState (block.data(), block.size()));
}
