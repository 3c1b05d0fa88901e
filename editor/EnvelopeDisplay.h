#pragma once

#include "processor/HistoryReader.h"
#include "processor/RiriduvazAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The sweeping waveform page: per column of one page of the capture rings, the min/max band
    of each channel, smoothed from tick to tick, coloured by a held peak. */
class EnvelopeDisplay final : public juce::Component,
                              public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 50;
    static constexpr int maxColumns = 500;
    static constexpr int minPageLength = 64;
    static constexpr int maxPageLength = 0x100000; // half the ring

    explicit EnvelopeDisplay (RiriduvazAudioProcessor& processor);
    ~EnvelopeDisplay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The band colour for a held peak v: the base colour up to 0.82, then towards orange at
        1.0 and towards red at 2.5. */
    static juce::Colour levelColour (juce::Colour base, float v);

    /** The first sample of a column of a page of `length` samples in `numColumns` columns of
        samplesPerColumn (= length / numColumns); column numColumns gives the page's end. */
    static int columnBegin (int column, int numColumns, int length, float samplesPerColumn) noexcept;

    /** The plot area inside a display of the given size. */
    static juce::Rectangle<float> plotArea (float width, float height);

    /** One page's columns as drawn: the band edges and held peaks of each channel. */
    struct PageColumns
    {
        const std::vector<float>& minLeft;
        const std::vector<float>& maxLeft;
        const std::vector<float>& peakLeft;
        const std::vector<float>& minRight;
        const std::vector<float>& maxRight;
        const std::vector<float>& peakRight;
    };

    /** Draws a page of the given size: background, grid, both bands in their level colours,
        the threshold marks when asked for, outline. The display draws itself with it, and so
        does anything that draws pages of its own (the offline renderer). */
    static void drawPage (juce::Graphics& g, int width, int height, const PageColumns& columns,
                          bool thresholdMarks, float thresholdDb);

    /** How far a column's drawing reaches beyond its neighbours' x positions: half the glow's
        width, the round caps and joints, and the anti-aliased edge, with a pixel to spare. */
    static constexpr float strokeReach = 4.0f;

    //==============================================================================
    // The page state, read by paint (and by tests); written only by timerCallback.
    RiriduvazAudioProcessor& audioProcessor;
    std::vector<float> columnMinLeft, columnMaxLeft, columnMinRight, columnMaxRight, columnPeakLeft, columnPeakRight;
    std::vector<float> shownMinLeft, shownMaxLeft, shownMinRight, shownMaxRight, heldPeakLeft, heldPeakRight;
    int lastWriteIndex = -1;
    int lastColumnCount = 0;
    int pageStart = -1;
    int pageLength = 0;

private:
    // Exact extremes over every sample of each column, accumulated incrementally: a tick
    // folds in only the samples recorded since the previous one, and starts over when the
    // page starts, advances or is re-divided into a different number of columns.
    struct ColumnAccumulators
    {
        std::vector<float> minLeft, maxLeft, minRight, maxRight, peakLeft, peakRight;
        int columns = 0;
        int scannedSamples = 0; // samples of the page folded in so far

        void reset (int numColumns);
    };

    // What the pixels show as far as a tick can change them: the drawn band edges, the level
    // colours and every page-wide property. Comparing two tells which area to repaint.
    struct Picture
    {
        int width = -1, height = -1;
        bool marks = false;
        float marksDb = 0.0f;
        juce::uint32 pageColour[2] {};
        bool perSegment[2] {};
        std::vector<float> edges;          // per column: the four band edges, limited to full scale
        std::vector<juce::uint32> colours; // per column: the two level colours

        void capture (const EnvelopeDisplay& display);
        bool samePage (const Picture& other) const noexcept;
    };

    juce::Rectangle<int> changedArea (const Picture& from, const Picture& to) const;
    void requestRepaint();
    bool marksChanged() const;
    void renderLayer (juce::Rectangle<int> area);
    void drawPicture (juce::Graphics& g) const;

    int filledColumns (int fillCount, int numColumns, float samplesPerColumn) const noexcept;
    void scanPage (int fillCount, int numColumns, float samplesPerColumn);
    void smoothColumns (int shownBefore, int filledColumns, float u);

    static void drawGrid (juce::Graphics& g, juce::Rectangle<float> area);
    static void drawTraceLayer (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& mins,
                                const std::vector<float>& maxs, const std::vector<float>& peaks,
                                juce::Colour base, float opacity);
    static void drawEdgeShade (juce::Graphics& g, juce::Rectangle<float> area);
    static void drawThresholdMarks (juce::Graphics& g, juce::Rectangle<float> area, float thresholdDb);

    HistoryReader history;
    ColumnAccumulators accumulators;
    juce::Image layer, scratch;   // the whole picture, redrawn where it changed; room to redraw it in
    Picture layerPicture;         // what the layer shows
    Picture currentPicture;       // the state now, compared with it
    int lastFilledColumns = 0;  // columns shown complete on the previous tick
    bool pageComplete = false;  // the previous tick showed the whole page; the next one moves on

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeDisplay)
};
