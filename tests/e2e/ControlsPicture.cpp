// Draws the README's picture of the controls: the editor as the standalone shows it at 680 x 360,
// at display scale 2, after a few seconds of the demo programme 6 dB hot through the clipper, with a
// numbered mark on every control; prints the marks' numbers and names as the rows of a table.
//
// usage: orvel_controls_picture FILE.png

#include "editor/RiriduvazEditor.h"
#include "render/DemoSignal.h"
#include "support/EditorTestSupport.h"

#include <cstdio>
#include <memory>
#include <vector>

// One thread does everything in a fixed order: set up the processor, create the editor on it,
// alternate audio blocks with hand-made timer ticks, render the editor once, then draw the badges
// onto that finished image. The rows go to stdout as the badges are drawn, before the PNG is
// written, so a failed write still leaves a full table behind. Exit codes: 0 written, 1 the PNG
// could not be written, 2 wrong arguments.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvel_controls_picture FILE.png\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    // The processor's constructor picks this type up, so the call has to come before the processor
    // is made; set afterwards, it would not reach this instance.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);

    auto processor = std::make_unique<RiriduvazAudioProcessor>();
    processor->setLiveLoudnessFollowed (false);
    processor->prepareToPlay (DemoSignal::sampleRate, 512);
    *processor->clipEnabled = true;
    *processor->clipThresh = -4.0f;
    *processor->truePeak = true;
    *processor->window = 5000.0f;
    *processor->scopeLanes = 1;

    // Declared after the processor, so it is destroyed first: an editor must not outlive the
    // processor it refers to. The cast to a reference throws if the editor is of another class,
    // rather than giving null.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
    auto& editor = dynamic_cast<RiriduvazEditor&> (*created);
    // The clamping of the badges below repeats these two numbers; change them together.
    editor.setSize (680, 360);

    // Four seconds in 50 ms steps, each view ticked between them as the window's timer would.
    for (int tick = 0; tick < 45; ++tick) // the title's glitch on opening fades
        editor.clock.timerCallback();

    DemoSignal demo (4.2);
    // Left and right alternate, so frame i sits at 2i and 2i + 1, and 2400 frames need 4800
    // floats.
    std::vector<float> interleaved (2 * 2400);
    juce::AudioBuffer<float> block (2, 2400);
    juce::MidiBuffer midi;
    // The length is tested before read() is called, so nothing is read past the limit: full reads
    // give 192000 / 2400 = 80 rounds. A read of 0 frames ends the loop early.
    for (int played = 0, n; played < 4 * 48000 && (n = demo.read (interleaved.data(), 2400)) > 0; played += n)
    {
        // A short read shrinks the block, so that processBlock() sees only the n fresh frames; the
        // last argument keeps the allocation. The old contents are not preserved, which is fine as
        // both channels are filled next.
        block.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            block.setSample (0, i, 2.0f * interleaved[(size_t) (2 * i)]); // 6 dB hot, for the clipper to take
            block.setSample (1, i, 2.0f * interleaved[(size_t) (2 * i + 1)]);
        }
        processor->processBlock (block, midi);
        // Before the ticks, so that the views are ticked with the loudness brought up to this
        // block.
        processor->loudness.catchUp();
        editor.envelopeDisplay.timerCallback();
        editor.clock.timerCallback();
        editor.clipperPanel.timerCallback();
    }

    const float scale = 2.0f;
    auto image = renderComponent (editor, scale);

    // Each control's box in the editor, in reading order.
    auto& display = editor.envelopeDisplay;
    // Both helpers give boxes in the editor's coordinates, whatever the nesting: this one takes an
    // area inside a component, for parts that are not components themselves, and the next one a
    // whole component.
    const auto in = [&] (juce::Component& parent, juce::Rectangle<int> r) { return editor.getLocalArea (&parent, r); };
    const auto of = [&] (juce::Component& c) { return editor.getLocalArea (&c, c.getLocalBounds()); };
    struct Mark { juce::Rectangle<int> box; const char* name; bool atLeft = false; };
    // Stays empty if no switch has the spectrum's title; its badge would then land in the window's
    // top left corner, at (7.5, 7.5) after the clamping.
    juce::Rectangle<int> spectrumSwitch;
    for (const auto& s : display.viewSwitches())
        if (s->getTitle() == Views::names[Views::spectrum].title)
            spectrumSwitch = of (*s);
    // The position in this list is the number on the picture and in the table, so an entry put in
    // the middle renumbers all that follow.
    std::vector<Mark> marks {
        { spectrumSwitch, "FREQ: the spectrum view" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::field)), "FIELD: the stereo field view" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::colours)), "RGB: the waveform coloured by its spectrum's low, middle and high" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::trigger)), "TRIG: the trigger (pages start on a rising edge)" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::input)), "IN: the clipper's input drawn behind its output" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::headroom)), "+6 dB: the scale reaches 6 dB over full scale" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::zoom)), "x1: the vertical zoom" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::lanes)), "LR, L/R, M/S: one lane, left and right, or mid and side" },
        { in (display, display.switchBounds (EnvelopeDisplay::Switch::graph)), "LUFS: the loudness graph view" },
        { of (display).withSizeKeepingCentre (40, 20).translated (-120, -40), "The page: click or Space holds it; the pointer reads a point" },
        { of (editor.titleBar), "The title: opens the about panel" },
        { in (editor.titleBar, editor.titleBar.clipLed.getBounds()), "The clip lamp: lit after a sample at full scale; a click puts it out" },
        { of (editor.windowKnob), "WINDOW: the page's length (or bars, synced)" },
        { of (editor.colorKnob), "COLOR: the curve's amount" },
        { of (editor.clipKnob), "CLIP: the clipper's threshold" },
        { in (editor.loudnessPanel, editor.loudnessPanel.readoutBounds[0]), "The loudness: momentary, short-term, integrated, range, true peak; a click measures afresh" },
        { of (editor.loudnessPanel.pauseSwitch), "II: pauses the loudness (the standalone has no transport)", true },
        { of (editor.clipperPanel.clipSwitch), "ON / OFF: the clipper" },
        { in (editor.clipperPanel, editor.clipperPanel.meterBounds()), "GR: the clipper's gain reduction, 0 to 12 dB" },
        { of (editor.clipperPanel.oversamplingSelector), "OS: the clipper's oversampling, 1x to 16x" },
        { of (editor.clipperPanel.truePeakSwitch), "TP: the true-peak ceiling at the threshold" },
        { of (editor.clipperPanel.deltaSwitch), "The triangle: hear what the clipper takes (the delta)" },
        { of (editor.clipperPanel.modes), "SOFT, TAPE, ASAT, LIMT, HARD: the clipper's curve" },
    };

    juce::Graphics g (image);
    // From here on, coordinates are the editor's own units, the same as the boxes'; a badge 13
    // units wide covers 26 pixels.
    g.addTransform (juce::AffineTransform::scale (scale));
    const float r = 6.5f;
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const auto& box = marks[i].box;
        // Over the box's top left corner, pulled inside the window.
        const auto corner = marks[i].atLeft ? juce::Point<float> ((float) box.getX() - r - 1.0f, (float) box.getCentreY())
                                            : juce::Point<float> ((float) box.getX() + 3.0f, (float) box.getY() - 2.0f);
        // Keeps the whole circle in view with a unit to spare: a box at (0, 0) asks for (3, -2)
        // and gets (7.5, 7.5). With atLeft the centre lies 7.5 units left of the box, so the badge
        // clears it by one unit.
        const juce::Point<float> at (juce::jlimit (r + 1.0f, 680.0f - r - 1.0f, corner.x), juce::jlimit (r + 1.0f, 360.0f - r - 1.0f, corner.y));
        const auto badge = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (at);
        g.setColour (juce::Colour (0xffffd23f));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::black);
        g.drawEllipse (badge, 0.8f);
        g.setFont (juce::FontOptions (8.5f, juce::Font::bold));
        g.drawText (juce::String ((int) i + 1), badge, juce::Justification::centred, false);
        std::printf ("| %d | %s |\n", (int) i + 1, marks[i].name);
    }

    return writePng (image, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])) ? 0 : 1;
}
