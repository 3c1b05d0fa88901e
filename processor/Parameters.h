#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <vector>

/** Every parameter of the plug-in declared once: what the host sees (id, name, range, default,
    text both ways, automatable) and where it lives in the saved state. The processor's
    parameters, the state's reader and writer, the state check and orvel-render's settings all
    come from this table. */
namespace Parameters
{
    /** In the host's order, which never changes: hosts address parameters by index too. */
    enum Index
    {
        threshold, window, clipEnabled, clipMode, clipThresh, clipColor, oversampling, loudnessResetOnPlay, sync,
        syncLength, truePeak, delta, loudnessGraph, loudnessSpan, loudnessTarget, scopeInput, scopeLanes, scopeZoom,
        scopeHeadroom, loudnessScale, loudnessUnits, loudnessPauseStopped, loudnessPaused, trigger,
        triggerLevel, stereoField, view, spectrumResolution, spectrumWindow, spectrumAveraging, spectrumHold,
        spectrumSlope, spectrumSmoothing, spectrumChannels, spectrumDisplay, scopeSpectrum, count
    };

    enum class Kind
    {
        number, // a continuous value (AudioParameterFloat)
        toggle, // on or off (AudioParameterBool)
        steps,  // whole numbers stepped through, each named (AudioParameterInt)
        choice  // one of a list (AudioParameterChoice)
    };

    /** How a field is stored in the saved state. */
    enum class Field
    {
        float32,
        int32,
        byte
    };

    struct Entry
    {
        const char* id;
        const char* name;
        Kind kind;
        float start, end, step, skew; // indices from start to end for toggles, steps and choices
        float defaultValue;
        bool automatable;
        juce::String (*text) (float value);         // null: the framework's (a choice's own names)
        float (*parse) (const juce::String& text);  // null with text
        juce::StringArray (*choices)();             // for a choice

        // The saved state: the field's place and width, the size of the first state that held
        // it (0: every state has it, a missing byte reading as 0), both worked out from the
        // versions' order, and the value a state before it loads with, or a damaged number (not
        // finite) reads as.
        int offset;
        Field field;
        int since;
        float before;
        bool saved; // false: written as 0 and loaded as off (the clipper's switch is never carried over)
        // What a state before it loads with, worked out from the fields it has (they come
        // first); null: `before`.
        float (*derive) (const std::array<float, Index::count>& values) = nullptr;

        juce::NormalisableRange<float> range() const { return { start, end, step, skew }; }

        /** What the parameter holds once set to `value` while it held `current`: the value
            limited to the range, on its steps, as the framework's parameters keep it. */
        float held (float current, float value) const;
    };

    const std::array<Entry, count>& table();
    inline const Entry& entry (Index index) { return table()[(size_t) index]; }

    /** Every value of the plug-in, by Index, as plain numbers (indices and 0/1 for switches). */
    using Values = std::array<float, count>;

    /** The defaults, as a new instance starts. */
    Values defaults();

    // The state's size today, and every size a version has saved (each loads), from the order
    // the versions added their fields in.
    int stateSize();
    const std::vector<int>& savedSizes();

    /** The block written for these values (the clipper's switch always off). */
    juce::MemoryBlock writeState (const Values& values);

    /** A block's fields as they stand: a field a shorter state lacks reads as the value before
        it; a field cut off reads as 0. Nothing is checked or limited. */
    Values readState (const void* data, size_t size);

    /** What a block's fields load as: damaged numbers as the value before them, indices and
        switches limited to their range, the clipper's switch off. */
    Values loadState (const void* data, size_t size);

    /** Whether a block is a state some version saved, every field within its range: for tools
        that load a state file and must refuse anything else. */
    bool isSavedState (const void* data, size_t size);
}
