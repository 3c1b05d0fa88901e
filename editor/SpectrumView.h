#pragma once

#include "display/SpectrumPainter.h"
#include "editor/LiveView.h"
#include "editor/StepControl.h"
#include "measure/OctaveBands.h"
#include "measure/SpectrumAnalyser.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

/** The spectrum, in the display's place: the output's spectrum on a log frequency axis from
    20 Hz to the Nyquist frequency and a level axis to -150 dBFS, its average filled and its
    highest as a line, of the channels' sum, or of left and right, or of mid and side; or, as a
    real-time analyser, 1/1- or 1/3-octave bands as bars; or a spectrogram (time across,
    frequency up, level as colour) sweeping across a page of the waveform's window, each tick
    drawing only the columns that came since the last. Each tick takes the newest frame of the
    capture rings (the bands' filters take every sample since the last); its settings
    (resolution, window, averaging, peak hold, slope, smoothing, channels, display) are
    parameters, stepped by its corner switches. The
    pointer reads the frequency, its note and the level there; a click or the space bar holds
    it with the other views. No work on the audio thread: it reads what the capture records. */
class SpectrumView final : public LiveView
{
public:
    // The spectrogram's columns come 30 times a second; the curve and the bands are drawn 20
    // times a second (each frame the whole plot), which their averages make smooth enough.
    static constexpr int tickIntervalMs = 33;
    static constexpr int curveIntervalMs = 50;

    explicit SpectrumView (RiriduvazAudioProcessor& processor);
    ~SpectrumView() override;

    bool tick() override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** The curves' levels per bin now: one analyser, or two (left and right, mid and side). */
    int curves() const noexcept { return (int) analysers.size(); }
    const SpectrumAnalyser& analyser (int curve) const { return *analysers[(size_t) curve]; }

    /** The bands of each channel analysed while a band display is chosen; none for the curve. */
    int bandSets() const noexcept { return (int) bands.size(); }
    const OctaveBands& bandsOf (int channel) const { return *bands[(size_t) channel]; }

    /** While the spectrogram is shown: the level (dBFS) it drew at a physical pixel of its plot,
        column and row (row 0 the top), and the newest column drawn; -1 before any. */
    float spectrogramLevelAt (int column, int row) const;
    int spectrogramNewestColumn() const noexcept;
    int spectrogramColumns() const noexcept { return sweep.isValid() ? sweep.getWidth() : 0; }

    /** With the display's IN on (and the curve shown): each channel's input to the clipper (the
        sum, left and right, or mid and side, as the output's), as late as the output, behind it,
        and what the clipper took there (input less output) as a curve of its own,
        where its harmonics and, at 1x, its aliasing show. Null while off. */
    const SpectrumAnalyser* inputAnalyser (int curve = 0) const noexcept
    {
        return curve >= 0 && curve < (int) inputs.size() ? inputs[(size_t) curve].get() : nullptr;
    }
    const SpectrumAnalyser* deltaAnalyser (int curve = 0) const noexcept
    {
        return curve >= 0 && curve < (int) takens.size() ? takens[(size_t) curve].get() : nullptr;
    }

    /** The tones' line tops of the first curve's average, loudest first: frequency (Hz) and level. */
    const std::vector<std::pair<double, float>>& lineTops() const noexcept { return tops; }

    /** What the pointer reads: "997.0 Hz  B5 -2  -3.1 dBFS"; empty off the plot. */
    juce::String readoutText() const { return readout; }

    /** The note nearest a frequency and how far from it, in cents: "A4", "C#3 +12". */
    static juce::String noteFor (double hz);

    RiriduvazAudioProcessor& audioProcessor;

    // The settings' switches, in the order the keyboard reaches them.
    std::array<std::unique_ptr<StepControl>, 8> settingSwitches;

private:
    struct Chosen
    {
        std::array<int, 8> indices {};
        bool withInput = false;
        float pageMs = 0.0f; // the spectrogram's page, the waveform's window
        bool operator== (const Chosen& o) const noexcept
        {
            return indices == o.indices && withInput == o.withInput && juce::exactlyEqual (pageMs, o.pageMs);
        }
    };
    Chosen chosen() const;
    void rebuild (const Chosen& c);
    void updateReadout();
    void repaintCurves();
    void layerMade() override;
    juce::Rectangle<int> updateLayer() override;
    void paintOverLayer (juce::Graphics& g) override;
    void holdChanged (bool) override { repaintCurves(); } // "HOLD", and the curves as they stand
    SpectrumPainter::Scale scale() const;

    bool bandDisplay() const noexcept { return built.indices[7] == 1 || built.indices[7] == 2; }
    bool spectrogramDisplay() const noexcept { return built.indices[7] == 3; }
    void tickBands (const class HistoryReader& history, juce::int64 recorded);
    bool tickSpectrogram (const class HistoryReader& history, juce::int64 recorded);
    double pageSeconds() const;
    void resetSweep();
    void repaintSweep();
    juce::Rectangle<int> updateSpectrogram();

    // The curves as drawn on the layer and as they are to be: each one's pixel columns.
    struct Curve
    {
        std::vector<float> columns;
        juce::Colour colour;
        bool filled = false;
    };
    struct Curves
    {
        std::vector<Curve> curves;
        std::optional<std::pair<double, float>> top;
        float scale = 0.0f;
        bool valid = false;
    };
    Curves collectCurves();
    void markCurvesChanged();
    juce::Rectangle<int> dirtyArea (juce::Rectangle<int> plotArea) const;
    Curves curvesDrawn, curvesPending;
    juce::RectangleList<int> dirtyLayer; // physical pixels of the layer to draw again
    bool wholePlot = true;

    std::vector<std::unique_ptr<SpectrumAnalyser>> analysers;
    std::vector<std::unique_ptr<OctaveBands>> bands;
    std::vector<SpectrumPainter::Band> bars;
    bool everBuilt = false;

    // The spectrogram: its columns at the layer's scale, the plot's size; what it drew there (dB,
    // column by column); the newest column drawn, counted from the first sample recorded.
    std::unique_ptr<Spectrum> sweepSpectrum;
    juce::Image sweep;
    std::vector<float> sweepLevels, sweepPower;
    juce::int64 sweepNewest = -1;
    std::vector<int> sweepDrawn; // the columns drawn since the layer took them
    int sweepCursor = -1;        // where the layer shows the sweep's edge
    bool sweepWhole = true;      // the layer to take all of it
    std::vector<std::unique_ptr<SpectrumAnalyser>> inputs, takens; // a channel each, with IN
    std::vector<std::pair<double, float>> tops; // the first curve's tones, loudest first
    Chosen built;
    std::vector<float> frameA, frameB, frameInA, frameInB, frameTakenA, frameTakenB, levels;
    juce::int64 lastRecorded = -1;
    double builtRate = 0.0;
    juce::Image backdrop;
    bool changed = true;
    bool stale = true; // the layer's plot behind what the analysers hold
    std::optional<juce::Point<float>> pointer;
    juce::String readout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
