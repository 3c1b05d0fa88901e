#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Draws a spectrum: a log frequency axis from 20 Hz to the Nyquist frequency, a dB axis from
    0 down to -150 dBFS (room for 24-bit material's floor), and curves of levels per bin, each
    pixel column showing the highest of the bins it covers (so a tone's line keeps its top
    however many bins a column holds) or, where bins are wider than a column, the level between
    its two nearest. The editor's spectrum view and orvel-render's picture both draw with it. */
namespace SpectrumPainter
{
    struct Scale
    {
        double lowHz = 20.0, highHz = 24000.0;
        float topDb = 0.0f, bottomDb = -150.0f;
    };

    /** The plot inside a picture of the given size: room for the level labels on the left and
        the frequency labels under it. */
    juce::Rectangle<float> plotArea (float width, float height);

    float xFor (double hz, juce::Rectangle<float> plot, const Scale& scale);
    double hzAt (float x, juce::Rectangle<float> plot, const Scale& scale);
    float yFor (float db, juce::Rectangle<float> plot, const Scale& scale);

    /** Each pixel column's level (dB) across the plot from levels a bin `binHz` apart: the
        highest of its bins, or between the two nearest; NaN where there is none. */
    std::vector<float> columnsOf (const std::vector<float>& levelsDb, double binHz, juce::Rectangle<float> plot, const Scale& scale,
                                  float pixelsPerUnit = 1.0f);

    /** Background, the grid (every decade's 1, 2 and 5; every 10 dB) and its labels, the outline. */
    void paintBackdrop (juce::Graphics& g, float width, float height, const Scale& scale);

    /** A curve of pixel columns from columnsOf, filled down to the plot's bottom when `filled`. */
    void paintCurve (juce::Graphics& g, const std::vector<float>& columns, juce::Rectangle<float> plot, const Scale& scale,
                     juce::Colour colour, bool filled, float pixelsPerUnit = 1.0f);

    /** A real-time analyser's bands as bars, each from its lower to its upper edge (Hz), filled up
        to its level; with `highest`, each band's highest as a bar's lid. A band is drawn inset
        by a pixel at each side, `outline` drawing its frame only (a second channel over the first). */
    struct Band
    {
        double lowHz, highHz;
        float db, highestDb;
    };
    void paintBands (juce::Graphics& g, const std::vector<Band>& bands, juce::Rectangle<float> plot, const Scale& scale,
                     juce::Colour colour, bool highest, bool outline);

    /** A spectrogram's frequency axis at the plot's left (log, 20 Hz at the bottom), and the
        times its first and last columns stand for under it. */
    void paintSpectrogramAxes (juce::Graphics& g, juce::Rectangle<float> plot, const Scale& scale, const juce::String& startTime,
                               const juce::String& endTime);
    /** A spectrogram's background, its axes for a page of `seconds` and the outline. */
    void paintSpectrogramBackdrop (juce::Graphics& g, float width, float height, const Scale& scale, double seconds);
    /** The frequency at a height of a spectrogram's plot, and the height of a frequency. */
    double spectrogramHzAt (float y, juce::Rectangle<float> plot, const Scale& scale);

    /** A spectrogram's colour for a bin's level: dark at -120 dBFS and under, dim at -80, the
        accent at -40 (a loud bin of mastered music) and white at -6 dBFS and over (a tone). */
    juce::Colour heatFor (float db);
    inline constexpr float floorDbOfHeat = -120.0f; // where the heat's colour is the darkest

    /** Each pixel row's power up a plot of `rows` rows, log frequency from the scale's low to
        its high end (row 0 the top), from power per bin: the mean of its bins (a spectrogram
        shows energy, not lines), or between the two nearest. */
    std::vector<float> rowsOf (const std::vector<float>& power, double binHz, int rows, const Scale& scale);

    /** Where paintLineTop draws, its dot and its text. */
    juce::Rectangle<float> lineTopBounds (double hz, float db, juce::Rectangle<float> plot, const Scale& scale);
    /** A tone's line top, named with its frequency and level ("997 Hz  0.0 dBFS"). */
    void paintLineTop (juce::Graphics& g, double hz, float db, juce::Rectangle<float> plot, const Scale& scale);
}
