#pragma once

#include "editor/LiveView.h"
#include "processor/RiriduvazAudioProcessor.h"
#include "processor/ViewList.h"

#include <array>
#include <memory>

class EnvelopeDisplay;
class LoudnessGraph;
class FieldView;
class SpectrumView;

/** The views of the display's place (in the order of Views::names), one shown at a time: the
    deck owns them, their one hold, and on each a switch to every other, all bound to the "View"
    parameter. The loudness-graph and stereo-field switches older sessions and hosts know follow
    the view; a change of either (a host's) shows its view. */
class ViewDeck final
{
public:
    explicit ViewDeck (RiriduvazAudioProcessor& processor);

    /** Each view a child of `parent` (the first shown until `show`), ticking from `tick`. */
    void addTo (juce::Component& parent, EditorTick& tick);
    void setBounds (juce::Rectangle<int> bounds);

    /** The view the parameter names shown, the others hidden; on the message thread. */
    void show();

    LiveView& view (int index) { return *views[(size_t) index]; }
    EnvelopeDisplay& waveform();
    LoudnessGraph& graph();
    FieldView& field();
    SpectrumView& spectrum();

    ViewHold hold;

private:
    RiriduvazAudioProcessor& processor;
    std::array<std::unique_ptr<LiveView>, Views::count> views;
    int shown = -1;                        // the view shown
    int seen = 0;                          // the parameter as the deck last saw or set it
    bool graphOn = false, fieldOn = false; // and the two switches
    bool showing = false;                  // setting them: their own notifications change nothing
};
