#include "editor/PointReadout.h"

#include "display/PagePainter.h"
#include "editor/QrlLookAndFeel.h"

#include <cmath>

namespace
{
    juce::String decibels (float v)
    {
        const float magnitude = std::abs (v);
        if (! (magnitude > 0.0f))
            return "-inf";
        const double db = 20.0 * std::log10 ((double) magnitude);
        return juce::String (std::abs (db) < 0.05 ? 0.0 : db, 1); // never "-0.0"
    }

    juce::String songPosition (SweepPage::SongPosition p)
    {
        const double beats = p.tickInBar / 4.0;
        const int beat = (int) std::floor (beats);
        const int hundredths = juce::jlimit (0, 99, (int) std::floor ((beats - beat) * 100.0));
        return juce::String (p.bar + 1) + "." + juce::String (beat + 1) + "." + juce::String (hundredths).paddedLeft ('0', 2);
    }

    juce::String channelLine (const char* name, float max, float min, float peak)
    {
        auto text = juce::String (name) + "  max " + decibels (max) + "  min " + decibels (min) + " dBFS";
        if (peak > 1.0f)
            text << "  (peak " << juce::String ((double) peak, 2) << ")";
        return text;
    }
}

PointReadout PointReadout::at (juce::Point<float> pointer, juce::Rectangle<int> size, const SweepPage& page)
{
    PointReadout r;
    const int n = page.columns.size();
    const auto plot = PagePainter::plotArea ((float) size.getWidth(), (float) size.getHeight());

    if (n < 2 || plot.getWidth() <= 0.0f || ! size.toFloat().contains (pointer))
        return r;

    const float step = plot.getWidth() / (float) (n - 1);
    r.column = juce::jlimit (0, n - 1, juce::roundToInt ((pointer.x - plot.getX()) / step));
    const int x = (int) (plot.getX() + (float) r.column * step);
    r.line = { x, (int) plot.getY(), 1, juce::jmax (1, (int) plot.getHeight()) };

    // The column's middle against the newest sample shown.
    const int begin = page.columnStart (r.column), end = page.columnStart (r.column + 1);
    const int newest = page.filledSamples() - 1;

    if (begin > newest)
    {
        r.lines.add ("not recorded yet");
    }
    else
    {
        const double middle = 0.5 * (double) (begin + end - 1);
        const double seconds = (middle - (double) newest) / page.sampleRate();
        auto time = juce::String (seconds, 3) + " s";

        // On a synced page, where that is in the song too: bar, beat, hundredths of the beat.
        if (page.isSynced())
            time << "   " << songPosition (page.songPositionAt (middle));

        r.lines.add (time);
        const auto k = (size_t) r.column;
        const auto& c = page.columns;
        r.lines.add (channelLine ("L", c.maxLeft[k], c.minLeft[k], c.peakLeft[k]));
        r.lines.add (channelLine ("R", c.maxRight[k], c.minRight[k], c.peakRight[k]));
    }

    r.placeBox (pointer, size);
    return r;
}

void PointReadout::placeBox (juce::Point<float> pointer, juce::Rectangle<int> size)
{
    auto& r = *this;
    // Beside the pointer, below and to the right where there is room, always inside.
    const auto font = makeIcelandFont (textHeight);
    float widest = 0.0f;
    for (const auto& l : r.lines)
        widest = juce::jmax (widest, juce::GlyphArrangement::getStringWidth (font, l));
    const int w = (int) std::ceil (widest) + 12;
    const int h = r.lines.size() * (int) (textHeight + 2.0f) + 8;
    const int px = (int) pointer.x, py = (int) pointer.y;
    int bx = px + 14 + w <= size.getWidth() - 2 ? px + 14 : px - 14 - w;
    int by = py + 14 + h <= size.getHeight() - 2 ? py + 14 : py - 14 - h;
    bx = juce::jlimit (2, juce::jmax (2, size.getWidth() - 2 - w), bx);
    by = juce::jlimit (2, juce::jmax (2, size.getHeight() - 2 - h), by);
    r.box = juce::Rectangle<int> (bx, by, w, h).getIntersection (size);
}

void PointReadout::paint (juce::Graphics& g) const
{
    if (column < 0)
        return;

    g.setColour (Palette::textDim.withAlpha (0.55f));
    g.fillRect (line);

    const auto b = box.toFloat();
    g.setColour (Palette::background.withAlpha (0.9f));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (Palette::border);
    g.drawRoundedRectangle (b.reduced (0.5f), 3.0f, 1.0f);

    g.setFont (makeIcelandFont (textHeight));
    for (int i = 0; i < lines.size(); ++i)
    {
        g.setColour (i == 0 ? Palette::textBright : Palette::textDim);
        g.drawText (lines[i], juce::Rectangle<int> (box.getX() + 6, box.getY() + 4 + i * (int) (textHeight + 2.0f),
                                                    box.getWidth() - 12, (int) (textHeight + 2.0f)),
                    juce::Justification::centredLeft, true);
    }
}
