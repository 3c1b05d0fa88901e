#include "processor/Parameters.h"

#include "measure/LoudnessTargets.h"
#include "processor/Clipper.h"
#include "processor/MusicalLength.h"
#include "processor/Oversampler.h"
#include "processor/ParameterText.h"
#include "processor/ScopeScale.h"
#include "processor/SpectrumChoices.h"
#include "processor/ViewList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Parameters
{
    namespace
    {
        constexpr float spanAll = 4.0f; // the loudness graph's span "All"

        // Entry stores plain function pointers that take or return float, so these adapt the bool
        // and int signatures: switches turn at 0.5, and a curve's index is cut to a whole number.
        juce::String decibels (float v) { return ParameterText::decibels (v); }
        float parseDecibels (const juce::String& t) { return ParameterText::parseDecibels (t); }
        juce::String milliseconds (float v) { return ParameterText::milliseconds (v); }
        float parseMilliseconds (const juce::String& t) { return ParameterText::parseMilliseconds (t); }
        juce::String percent (float v) { return ParameterText::percent (v); }
        float parsePercent (const juce::String& t) { return ParameterText::parsePercent (t); }
        juce::String onOff (float v) { return ParameterText::onOff (v >= 0.5f); }
        float parseOnOff (const juce::String& t) { return ParameterText::parseOnOff (t) ? 1.0f : 0.0f; }
        juce::String clipModeName (float v) { return ParameterText::clipMode ((int) v); }
        float parseClipMode (const juce::String& t) { return (float) ParameterText::parseClipMode (t); }
        juce::String zoom (float v) { return ParameterText::zoom (v); }
        juce::String sampleLevel (float v) { return ParameterText::sampleLevel (v); }
        float parseSampleLevel (const juce::String& t) { return ParameterText::parseSampleLevel (t); }
        float parseZoom (const juce::String& t) { return ParameterText::parseZoom (t); }

        // A switch that reads "On" / "Off" and takes what users type for one.
        Entry toggle (const char* id, const char* name, bool defaultValue, bool automatable, float before)
        {
            return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f, automatable,
                     onOff, parseOnOff, nullptr, 0, Field::byte, 0, before, true };
        }

        Entry choice (const char* id, const char* name, juce::StringArray (*names)(), int last, int defaultIndex,
                      bool automatable, float before)
        {
            return { id, name, Kind::choice, 0.0f, (float) last, 1.0f, 1.0f, (float) defaultIndex, automatable,
                     nullptr, nullptr, names, 0, Field::byte, 0, before, true };
        }

        // The saved state: each version appended these fields, in this order, to what the one
        // before saved. Every field's place, the size of the first state that held it and the
        // sizes saved so far follow from this list; a new field goes at its end, in a version of
        // its own. The first version's fields are in every state (a missing byte reads as 0).
        const std::vector<std::vector<Index>>& versions()
        {
            static const std::vector<std::vector<Index>> list {
                { clipThresh, clipColor, clipMode, clipEnabled, threshold, window },
                { oversampling },
                { loudnessResetOnPlay },
                { sync, syncLength },
                { truePeak, delta },
                { loudnessGraph, loudnessSpan, loudnessTarget },
                { scopeInput, scopeLanes, scopeZoom, scopeHeadroom },
                { loudnessScale, loudnessUnits, loudnessPauseStopped, loudnessPaused },
                { trigger, triggerLevel, stereoField },
                { view },
                { spectrumResolution, spectrumWindow, spectrumAveraging, spectrumHold, spectrumSlope, spectrumSmoothing,
                  spectrumChannels },
                { spectrumDisplay },
                { scopeSpectrum },
            };
            return list;
        }

        int widthOf (Field f) noexcept { return f == Field::byte ? 1 : 4; }

        // Each field's place and first size, from the versions; the sizes they saved.
        std::vector<int> layOut (std::array<Entry, count>& t)
        {
            std::vector<int> sizes;
            int size = 0;
            for (const auto& version : versions())
            {
                for (const auto index : version)
                {
                    t[index].offset = size;
                    size += widthOf (t[index].field);
                }
                for (const auto index : version)
                    t[index].since = sizes.empty() ? 0 : size;
                sizes.push_back (size);
            }
            return sizes;
        }

        std::array<Entry, count> makeTable()
        {
            std::array<Entry, count> t {};
            // Values read as the editor shows them, with their units, and typed text reads back.
            t[threshold] = { "threshold", "Threshold", Kind::number, -60.0f, 0.0f, 0.1f, 1.0f, -24.0f, true,
                             decibels, parseDecibels, nullptr, 0, Field::float32, 0, 0.0f, true };
            t[window] = { "window", "Window", Kind::number, 100.0f, 30000.0f, 10.0f, 0.35f, 30000.0f, true,
                          milliseconds, parseMilliseconds, nullptr, 0, Field::float32, 0, 0.0f, true };
            t[clipEnabled] = toggle ("clipEnabled", "Clip ON", false, true, 0.0f);
            t[clipEnabled].saved = false;
            // Five named steps, so that automation steps from curve to curve.
            t[clipMode] = { "clipMode", "Clip Mode", Kind::steps, 0.0f, (float) (numClipModes - 1), 1.0f, 1.0f, 0.0f,
                            true, clipModeName, parseClipMode, nullptr, 0, Field::int32, 0, 0.0f, true };
            t[clipThresh] = { "clipThresh", "Clip Threshold", Kind::number, -18.0f, 0.0f, 0.1f, 0.5f, -3.0f, true,
                              decibels, parseDecibels, nullptr, 0, Field::float32, 0, 0.0f, true };
            t[clipColor] = { "clipColor", "Color", Kind::number, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, true,
                             percent, parsePercent, nullptr, 0, Field::float32, 0, 0.0f, true };

            // The oversampling and the ceiling change the latency, which helps nobody in mid-song:
            // not automatable. Nor are preferences. A field each version added reads, in the
            // states before it, as what those versions did.
            t[oversampling] = choice ("oversampling", "Oversampling", ParameterText::oversamplingChoices,
                                      Oversampler::maxStages, 0, false, 0.0f);
            t[loudnessResetOnPlay] = toggle ("loudnessResetOnPlay", "Loudness Reset On Play", true, false, 1.0f);
            t[sync] = toggle ("sync", "Sync", true, false, 0.0f); // free-running before there was sync
            t[syncLength] = choice ("syncLength", "Sync Length", ParameterText::musicalLengthChoices,
                                    MusicalLength::count - 1, MusicalLength::oneBar, true, (float) MusicalLength::oneBar);
            t[truePeak] = toggle ("truePeak", "True Peak", false, false, 0.0f);
            t[delta] = toggle ("delta", "Delta", false, true, 0.0f);
            t[loudnessGraph] = toggle ("loudnessGraph", "Loudness Graph", false, false, 0.0f);
            t[loudnessSpan] = choice ("loudnessSpan", "Loudness Span", ParameterText::loudnessSpanChoices, (int) spanAll,
                                      (int) spanAll, false, spanAll);
            t[loudnessTarget] = choice ("loudnessTarget", "Loudness Target", ParameterText::loudnessTargetChoices,
                                        (int) loudnessTargets.size(), 0, false, 0.0f); // 0: none
            t[scopeInput] = toggle ("scopeInput", "Input Behind", false, false, 0.0f);
            t[scopeLanes] = choice ("scopeLanes", "Lanes", ParameterText::scopeLanesChoices, ScopeScale::numLanes - 1, 0,
                                    false, 0.0f);
            t[scopeZoom] = { "scopeZoom", "Vertical Zoom", Kind::number, ScopeScale::minZoom, ScopeScale::maxZoom, 0.0f,
                             0.25f, 1.0f, false, zoom, parseZoom, nullptr, 0, Field::float32, 0, 1.0f, true };
            t[scopeHeadroom] = toggle ("scopeHeadroom", "Headroom", false, false, 0.0f);
            t[loudnessScale] = choice ("loudnessScale", "Loudness Scale", ParameterText::loudnessScaleChoices, 2, 0, false, 0.0f);
            t[loudnessUnits] = choice ("loudnessUnits", "Loudness Units", ParameterText::loudnessUnitsChoices, 1, 0, false, 0.0f);
            // A session from before the pause measures as new ones do: a meter that takes in
            // what plays while the transport is stopped is what the pause mends.
            t[loudnessPauseStopped] = toggle ("loudnessPauseStopped", "Loudness Pause When Stopped", true, false, 1.0f);
            // The user's pause is never carried over: a session opens measuring.
            t[loudnessPaused] = toggle ("loudnessPaused", "Loudness Pause", false, false, 0.0f);
            t[loudnessPaused].saved = false;
            // Sessions before the trigger swept freely through the signal.
            t[trigger] = toggle ("trigger", "Trigger", false, false, 0.0f);
            t[triggerLevel] = { "triggerLevel", "Trigger Level", Kind::number, -1.0f, 1.0f, 0.001f, 1.0f, 0.0f, false,
                                sampleLevel, parseSampleLevel, nullptr, 0, Field::float32, 0, 0.0f, true };
            // The stereo field in the display's place (before the loudness graph, where both are on).
            t[stereoField] = toggle ("stereoField", "Stereo Field", false, false, 0.0f);
            // The view shown, one of the list; a state before it showed the stereo field where
            // that switch was on, else the loudness graph where that one was. The two switches
            // keep their places for hosts, and follow the view.
            t[view] = choice ("view", "View", ParameterText::viewChoices, Views::count - 1, Views::waveform, false, 0.0f);
            t[view].derive = [] (const std::array<float, count>& v)
            {
                return (float) (v[stereoField] != 0.0f ? Views::stereoField : v[loudnessGraph] != 0.0f ? Views::loudnessGraph : Views::waveform);
            };
            // The spectrum view's settings; a state before it reads the defaults.
            namespace S = SpectrumChoices;
            t[spectrumResolution] = choice ("spectrumResolution", "Spectrum Resolution", [] { return S::namesOf (S::orders); },
                                            (int) S::orders.size() - 1, S::defaultResolution, false, (float) S::defaultResolution);
            t[spectrumWindow] = choice ("spectrumWindow", "Spectrum Window", [] { return S::namesOf (S::windowNames); },
                                        (int) S::windowNames.size() - 1, 0, false, 0.0f);
            t[spectrumAveraging] = choice ("spectrumAveraging", "Spectrum Averaging", [] { return S::namesOf (S::averagings); },
                                           (int) S::averagings.size() - 1, S::defaultAveraging, false, (float) S::defaultAveraging);
            t[spectrumHold] = choice ("spectrumHold", "Spectrum Peak Hold", [] { return S::namesOf (S::holds); },
                                      (int) S::holds.size() - 1, S::defaultHold, false, (float) S::defaultHold);
            t[spectrumSlope] = choice ("spectrumSlope", "Spectrum Slope", [] { return S::namesOf (S::slopes); },
                                       (int) S::slopes.size() - 1, 0, false, 0.0f);
            t[spectrumSmoothing] = choice ("spectrumSmoothing", "Spectrum Smoothing", [] { return S::namesOf (S::smoothings); },
                                           (int) S::smoothings.size() - 1, 0, false, 0.0f);
            t[spectrumChannels] = choice ("spectrumChannels", "Spectrum Channels", [] { return S::namesOf (S::channelNames); },
                                          (int) S::channelNames.size() - 1, 0, false, 0.0f);
            t[spectrumDisplay] = choice ("spectrumDisplay", "Spectrum Display", [] { return S::namesOf (S::displayNames); },
                                         (int) S::displayNames.size() - 1, 0, false, 0.0f);
            // The waveform coloured by its spectrum's balance instead of its level.
            t[scopeSpectrum] = toggle ("scopeSpectrum", "Spectrum Colours", false, false, 0.0f);
            return t;
        }

        // Offsets such as 13 are not multiples of four, so the word is read from bytes and not
        // through a cast pointer. The result is in the machine's own byte order.
        juce::uint32 readWord (const juce::uint8* at) noexcept
        {
            return juce::ByteOrder::littleEndianInt (at);
        }
    }

    namespace
    {
        struct Laid
        {
            std::array<Entry, count> table = makeTable();
            std::vector<int> sizes = layOut (table);
        };

        const Laid& laid()
        {
            static const Laid l;
            return l;
        }
    }

    const std::array<Entry, count>& table() { return laid().table; }
    const std::vector<int>& savedSizes() { return laid().sizes; }
    int stateSize() { return laid().sizes.back(); }

    float Entry::held (float current, float value) const
    {
        if (kind == Kind::toggle)
            return value >= 0.5f ? 1.0f : 0.0f;
        // Steps and choices go to the nearest whole index inside the range: 2.7 becomes 3, and 9
        // becomes 4 where end is 4.
        if (kind != Kind::number)
            return std::clamp ((float) juce::roundToInt (value), start, end);

        // A value close to the one held is ignored; another is snapped, normalised and back.
        if (juce::approximatelyEqual (current, value))
            return current;
        // The trip through the skewed 0 to 1 scale can leave a small float error, so the value is
        // snapped a second time at the end. For threshold, -12.34 lands on -12.3 and 5 is limited
        // to 0.
        const auto r = range();
        return r.snapToLegalValue (r.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, r.convertTo0to1 (r.snapToLegalValue (value)))));
    }

    Values defaults()
    {
        Values v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = table()[i].defaultValue;
        return v;
    }

    juce::MemoryBlock writeState (const Values& values)
    {
        juce::MemoryBlock block ((size_t) stateSize(), true);
        auto* bytes = static_cast<juce::uint8*> (block.getData());

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto& e = table()[i];
            const float v = e.saved ? values[i] : 0.0f;
            auto* at = bytes + e.offset;

            if (e.field == Field::byte)
            {
                *at = (juce::uint8) (int) v;
            }
            else
            {
                juce::uint32 word = 0;
                if (e.field == Field::float32)
                    std::memcpy (&word, &v, sizeof (word));
                else
                    word = (juce::uint32) (juce::int32) v;
                word = juce::ByteOrder::swapIfBigEndian (word);
                std::memcpy (at, &word, sizeof (word));
            }
        }
        return block;
    }

    Values readState (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const juce::uint8*> (data);
        Values v {};

        for (size_t i = 0; i < v.size(); ++i)
        {
            const auto& e = table()[i];
            if (size < (size_t) e.since)
                v[i] = e.derive != nullptr ? e.derive (v) : e.before;
            else if ((size_t) (e.offset + widthOf (e.field)) > size)
                v[i] = 0.0f;
            else if (e.field == Field::byte)
                v[i] = (float) bytes[e.offset];
            else if (e.field == Field::int32)
                v[i] = (float) (juce::int32) readWord (bytes + e.offset);
            else
            {
                const juce::uint32 word = readWord (bytes + e.offset);
                std::memcpy (&v[i], &word, sizeof (float));
            }
        }
        return v;
    }

    Values loadState (const void* data, size_t size)
    {
        auto v = readState (data, size);

        // A corrupt block must not put NaN or infinity into a parameter.
        for (size_t i = 0; i < v.size(); ++i)
        {
            const auto& e = table()[i];
            // Unsaved entries are forced to 0 whatever the block holds. A finite number passes as
            // it stands, without being limited to its range. Any nonzero switch byte counts as on,
            // so 7 becomes 1. Indices come from a byte or an int32 and are therefore finite, so
            // clamping is enough: an oversampling byte of 200 becomes 4.
            if (! e.saved)
                v[i] = 0.0f;
            else if (e.kind == Kind::number)
                v[i] = std::isfinite (v[i]) ? v[i] : e.before;
            else if (e.kind == Kind::toggle)
                v[i] = v[i] != 0.0f ? 1.0f : 0.0f;
            else
                v[i] = std::clamp (v[i], e.start, e.end);
        }
        return v;
    }

    bool isSavedState (const void* data, size_t size)
    {
        if (data == nullptr || std::find (savedSizes().begin(), savedSizes().end(), (int) size) == savedSizes().end())
            return false;

        const auto v = readState (data, size);
        for (size_t i = 0; i < v.size(); ++i)
        {
            const auto& e = table()[i];
            if (! std::isfinite (v[i]) || v[i] < e.start || v[i] > e.end)
                return false;
        }
        return true;
    }
}
