/*
 * Creates the display's views, shows one at a time and keeps three parameters in agreement: the
 * view's index and the two on/off switches for the graph and the field. The constructor takes the
 * index as its baseline, addTo parents the views, and show compares the parameters with that
 * baseline, writes back the agreed choice and swaps visibility.
 */
#include "editor/ViewDeck.h"

#include "editor/EnvelopeDisplay.h"
#include "editor/FieldView.h"
#include "editor/LoudnessGraph.h"
#include "editor/SpectrumView.h"

namespace
{
    using Make = std::unique_ptr<LiveView> (*) (RiriduvazAudioProcessor&);

    // Each view as it is made, in the list's order.
    const std::array<Make, Views::count> makers {
        [] (RiriduvazAudioProcessor& p) -> std::unique_ptr<LiveView> { return std::make_unique<EnvelopeDisplay> (p); },
        [] (RiriduvazAudioProcessor& p) -> std::unique_ptr<LiveView> { return std::make_unique<LoudnessGraph> (p); },
        [] (RiriduvazAudioProcessor& p) -> std::unique_ptr<LiveView> { return std::make_unique<FieldView> (p); },
        [] (RiriduvazAudioProcessor& p) -> std::unique_ptr<LiveView> { return std::make_unique<SpectrumView> (p); },
    };

    // Takes the value in the parameter's own units and converts it to 0..1 for the host. An equal
    // value returns early, so settled parameters send the host no empty gestures.
    void set (juce::RangedAudioParameter& parameter, float value)
    {
        if (juce::exactlyEqual (parameter.convertFrom0to1 (parameter.getValue()), value))
            return;
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
        parameter.endChangeGesture();
    }
}

ViewDeck::ViewDeck (RiriduvazAudioProcessor& p) : processor (p)
{
    for (size_t i = 0; i < views.size(); ++i)
    {
        views[i] = makers[i] (p);
        views[i]->shareHold (hold);
    }
    // The switch states are derived from the index, not read from their parameters. If the index
    // says waveform while the graph switch is on, the first show() sees a difference and goes to
    // the graph.
    seen = p.view->getIndex();
    graphOn = seen == Views::loudnessGraph;
    fieldOn = seen == Views::stereoField;

    // On each view, a switch to each of the others.
    for (int shown = 0; shown < Views::count; ++shown)
        for (int other = 0; other < Views::count; ++other)
            if (other != shown)
                views[(size_t) shown]->addViewSwitch (std::make_unique<StepControl> (
                    *p.view, Views::names[(size_t) other].title, [other] (float) { return (float) other; },
                    [other] { return juce::String (Views::names[(size_t) other].shortName); }, [] { return false; }));
}

// These casts hold only while the order of makers matches the indices in Views.
EnvelopeDisplay& ViewDeck::waveform() { return static_cast<EnvelopeDisplay&> (view (Views::waveform)); }
LoudnessGraph& ViewDeck::graph() { return static_cast<LoudnessGraph&> (view (Views::loudnessGraph)); }
FieldView& ViewDeck::field() { return static_cast<FieldView&> (view (Views::stereoField)); }
SpectrumView& ViewDeck::spectrum() { return static_cast<SpectrumView&> (view (Views::spectrum)); }

void ViewDeck::addTo (juce::Component& parent, EditorTick& tick)
{
    for (auto& v : views)
    {
        v->tickFrom (tick);
        if (v == views.front())
            parent.addAndMakeVisible (*v);
        else
            parent.addChildComponent (*v);
    }
}

void ViewDeck::setBounds (juce::Rectangle<int> bounds)
{
    for (auto& v : views)
        v->setBounds (bounds);
}

void ViewDeck::show()
{
    if (showing)
        return;

    // Whichever moved since the deck last looked wins: the view, else a switch a host or an
    // older caller set (the stereo field before the graph, as they always ranked).
    const int asked = processor.view->getIndex();
    const bool graph = processor.loudnessGraph->get(), field = processor.stereoField->get();
    int next = asked;
    // With the graph shown, turning its switch off leaves both off, so the waveform is next;
    // turning the field's on gives the field, and the graph's is then cleared below.
    if (asked == seen && (graph != graphOn || field != fieldOn))
        next = field ? Views::stereoField : graph ? Views::loudnessGraph : Views::waveform;

    // Stored before the writes, so a later call finds nothing moved. Setting a parameter notifies
    // its listeners at once, and a call to show() from one of them returns at the guard.
    seen = next;
    graphOn = next == Views::loudnessGraph;
    fieldOn = next == Views::stereoField;
    showing = true;
    set (*processor.view, (float) next);
    set (*processor.loudnessGraph, graphOn ? 1.0f : 0.0f);
    set (*processor.stereoField, fieldOn ? 1.0f : 0.0f);
    showing = false;

    // shown starts at -1, so the first call always sets every view's visibility.
    if (next == shown)
        return;
    shown = next;
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->setVisible ((int) i == shown);
}
