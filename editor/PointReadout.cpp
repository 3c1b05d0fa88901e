/*
 * Turns a pointer position over the waveform page into a column number, text lines and rectangles,
 * which are then painted from those stored results alone. The work starts from the marked column's
 * line, so that line survives when the pointer is off the display. Next come the cursor line and
 * the text, and last the box, because its size follows from the text. The column stays -1 until
 * the pointer is found over a usable plot, and painting takes that as no cursor and no box.
 */
#include "editor/PointReadout.h"

#include "display/PagePainter.h"
#include "editor/QrlLookAndFeel.h"

#include <cmath>

namespace
{
    // Works on the magnitude, so -0.5 and 0.5 both read "-6.0".
    juce::String decibels (float v)
    {
        const float magnitude = std::abs (v);
        // Written as a negated comparison so that NaN takes this branch along with zero; neither
        // reaches the logarithm.
        if (! (magnitude > 0.0f))
            return "-inf";
        const double db = 20.0 * std::log10 ((double) magnitude);
        return juce::String (std::abs (db) < 0.05 ? 0.0 : db, 1); // never "-0.0"
    }

    // Four ticks make a beat, and bars and beats are counted from 0 inside but shown from 1: bar 2
    // with tick 6.5 is 1.625 beats, shown as "3.2.62".
    juce::String songPosition (SweepPage::SongPosition p)
    {
        const double beats = p.tickInBar / 4.0;
        const int beat = (int) std::floor (beats);
        // Rounding down keeps a beat that is almost over at 99 rather than 100, which would need a
        // third digit.
        const int hundredths = juce::jlimit (0, 99, (int) std::floor ((beats - beat) * 100.0));
        return juce::String (p.bar + 1) + "." + juce::String (beat + 1) + "." + juce::String (hundredths).paddedLeft ('0', 2);
    }

    // A sample value with its sign, as the lanes draw it: "+0.263", "-0.403".
    juce::String signedValue (float v)
    {
        // Rounded before the sign is chosen, so that 0.0004 reads "0.000" without a plus.
        const double rounded = std::round ((double) v * 1000.0) / 1000.0;
        return (rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 3); // never "-0.000"
    }

    // The column's range, from its lowest sample to its highest, signed, and the level of the
    // larger: "-0.403 to +0.263  -7.9 dBFS".
    juce::String channelLine (const char* name, float max, float min, float peak)
    {
        auto text = juce::String (name) + "  " + signedValue (min) + " to " + signedValue (max) + "  "
                    + decibels (juce::jmax (std::abs (max), std::abs (min))) + " dBFS";
        // Exactly full scale adds nothing; a peak of 1.25 adds "(peak 1.25)".
        if (peak > 1.0f)
            text << "  (peak " << juce::String ((double) peak, 2) << ")";
        return text;
    }

    // A change of level in dB with its sign; "-" when either end is silent.
    juce::String difference (float from, float to)
    {
        if (! (from > 0.0f) || ! (to > 0.0f))
            return "-";
        const double db = 20.0 * std::log10 ((double) to / (double) from);
        // The plus begins where one decimal stops rounding to zero: 0.04 dB reads "0.0 dB", while
        // going from 0.25 to 0.5 reads "+6.0 dB".
        return (db >= 0.05 ? "+" : "") + juce::String (std::abs (db) < 0.05 ? 0.0 : db, 1) + " dB";
    }

    // The x of column `column` of `n` across the plot.
    int columnX (juce::Rectangle<float> plot, int column, int n)
    {
        // The first and last columns sit on the plot's two edges, hence n - 1 steps. Callers must
        // make sure that n is at least 2, or this divides by zero.
        return (int) (plot.getX() + (float) column * (plot.getWidth() / (float) (n - 1)));
    }

    // The mean of the column's first and last sample: one starting at 100, with the next at 104,
    // has its middle at 101.5.
    double columnMiddle (const SweepPage& page, int column)
    {
        return 0.5 * (double) (page.columnStart (column) + page.columnStart (column + 1) - 1);
    }
}

PointReadout PointReadout::markOnly (juce::Rectangle<int> size, const SweepPage& page, int mark)
{
    PointReadout r;
    const int n = page.columns.size();
    const auto plot = PagePainter::plotArea ((float) size.getWidth(), (float) size.getHeight());

    // A mark of -1 or past the last column leaves the line empty, which is how the rest of the
    // struct recognises that there is none.
    if (mark >= 0 && mark < n && n >= 2 && plot.getWidth() > 0.0f)
        r.markLine = { columnX (plot, mark, n), (int) plot.getY(), 1, juce::jmax (1, (int) plot.getHeight()) };

    return r;
}

PointReadout PointReadout::at (juce::Point<float> pointer, juce::Rectangle<int> size, const SweepPage& page,
                               const PagePainter::Scope& scope, int mark, const std::vector<juce::Rectangle<int>>& keepClear)
{
    PointReadout r = markOnly (size, page, mark);
    const int n = page.columns.size();
    const auto plot = PagePainter::plotArea ((float) size.getWidth(), (float) size.getHeight());

    if (n < 2 || plot.getWidth() <= 0.0f || ! size.toFloat().contains (pointer))
        return r;

    const float step = plot.getWidth() / (float) (n - 1);
    // The nearest column, not the one to the left: with the plot at x 10 and a step of 2, a
    // pointer at 15.2 gives 2.6 and so column 3. The limit matters in the margins beside the plot,
    // where the end columns are read.
    r.column = juce::jlimit (0, n - 1, juce::roundToInt ((pointer.x - plot.getX()) / step));
    const int x = columnX (plot, r.column, n);
    r.line = { x, (int) plot.getY(), 1, juce::jmax (1, (int) plot.getHeight()) };

    // The column's middle against the newest sample shown.
    const int begin = page.columnStart (r.column), end = page.columnStart (r.column + 1);
    const int newest = page.filledSamples() - 1;

    // A column counts as recorded once its first sample is in, even if the rest is still to come.
    if (begin > newest)
    {
        r.lines.add ("not recorded yet");
    }
    else
    {
        juce::ignoreUnused (end);
        const double middle = columnMiddle (page, r.column);
        // Negative for the past: a middle 24000 samples behind the newest at 48 kHz reads "-0.500
        // s".
        const double seconds = (middle - (double) newest) / page.sampleRate();
        auto time = juce::String (seconds, 3) + " s";

        // On a synced page, where that is in the song too: bar, beat, hundredths of the beat.
        if (page.isSynced())
            time << "   " << songPosition (page.songPositionAt (middle));

        r.lines.add (time);
        const auto k = (size_t) r.column;
        const auto& c = page.columns;
        const bool midSide = page.view().midSide;
        const char* first = midSide ? "M" : "L";
        const char* second = midSide ? "S" : "R";
        r.lines.add (channelLine (first, c.maxLeft[k], c.minLeft[k], c.peakLeft[k]));
        r.lines.add (channelLine (second, c.maxRight[k], c.minRight[k], c.peakRight[k]));

        // The level at the pointer's height, in the lane it is over, on the scale shown.
        const int laneIndex = scope.numLanes() > 1 && pointer.y >= plot.getCentreY() ? 1 : 0;
        // With two lanes, a pointer exactly on the centre line belongs to the second.
        const auto lane = PagePainter::laneArea (plot, scope, laneIndex);
        r.lines.add ("pointer " + decibels (PagePainter::valueAt (lane, scope, pointer.y)) + " dBFS"
                     + (scope.numLanes() > 1 ? juce::String ("  (") + (laneIndex == 0 ? first : second) + ")" : juce::String()));

        // From the marked column: the time between them and each lane's change of peak level.
        if (mark >= 0 && mark < n && mark < page.filledColumnsShown())
        {
            const auto m = (size_t) mark;
            // Positive when the pointer is to the right of the mark, matching the level changes,
            // which also run from the mark to the pointer.
            const double between = (middle - columnMiddle (page, mark)) / page.sampleRate();
            r.lines.add ("from mark " + juce::String (between, 3) + " s   " + first + " "
                         + difference (c.peakLeft[m], c.peakLeft[k]) + "   " + second + " "
                         + difference (c.peakRight[m], c.peakRight[k]));
        }
    }

    r.placeBox (pointer, size, keepClear);
    return r;
}

void PointReadout::placeBox (juce::Point<float> pointer, juce::Rectangle<int> size, const std::vector<juce::Rectangle<int>>& keepClear)
{
    auto& r = *this;
    // Beside the pointer, below and to the right where there is room, always inside.
    const auto font = makeIcelandFont (textHeight);
    float widest = 0.0f;
    for (const auto& l : r.lines)
        widest = juce::jmax (widest, juce::GlyphArrangement::getStringWidth (font, l));
    // The 12 and 8 are the insets that paint() leaves around the text, 6 at each side and 4 above
    // and below, and a row is 13 high in both places, so four lines need 60. Change them together.
    const int w = (int) std::ceil (widest) + 12;
    const int h = r.lines.size() * (int) (textHeight + 2.0f) + 8;
    const int px = (int) pointer.x, py = (int) pointer.y;
    const auto placed = [&] (bool right, bool below)
    {
        // The inner maximum keeps the limits in order when the box is larger than the display; it
        // then starts at 2 and the intersection cuts off the rest.
        const int bx = juce::jlimit (2, juce::jmax (2, size.getWidth() - 2 - w), right ? px + 14 : px - 14 - w);
        const int by = juce::jlimit (2, juce::jmax (2, size.getHeight() - 2 - h), below ? py + 14 : py - 14 - h);
        return juce::Rectangle<int> (bx, by, w, h).getIntersection (size);
    };
    const auto covered = [&] (juce::Rectangle<int> box)
    {
        int area = 0;
        for (const auto& clear : keepClear)
        {
            const auto both = box.getIntersection (clear.expanded (2));
            area += both.getWidth() * both.getHeight();
        }
        return area;
    };

    // The side with room first, as before; the others where it covers a switch, and each of
    // them moved up or down clear of what it covers.
    const bool right = px + 14 + w <= size.getWidth() - 2, below = py + 14 + h <= size.getHeight() - 2;
    r.box = placed (right, below);
    int least = covered (r.box);
    const auto consider = [&] (juce::Rectangle<int> box)
    {
        box = box.withY (juce::jlimit (2, juce::jmax (2, size.getHeight() - 2 - h), box.getY())).getIntersection (size);
        // Strictly less, so that on a tie the earlier candidate stays and the order of trying is
        // the order of preference.
        if (const int c = covered (box); c < least)
        {
            least = c;
            r.box = box;
        }
    };
    // The first pair repeats the box already chosen, which cannot beat itself, but its moves up
    // and down have yet to be tried.
    for (const auto [x, y] : { std::pair { right, below }, std::pair { ! right, below }, std::pair { right, ! below }, std::pair { ! right, ! below } })
    {
        const auto side = placed (x, y);
        consider (side);
        for (const auto& clear : keepClear)
            if (least > 0 && side.intersects (clear.expanded (2)))
            {
                // Three pixels away clears the two-pixel margin used when measuring. For a switch
                // from y 20 to 36 and a box 60 high, the tries are -43, which is limited to 2 and
                // measured there, and 39.
                consider (side.withY (clear.getY() - 3 - h));
                consider (side.withY (clear.getBottom() + 3));
            }
        if (least == 0)
            break;
    }
}

void PointReadout::paint (juce::Graphics& g) const
{
    // Drawn before the column is checked, since the mark also shows while the pointer is
    // elsewhere.
    if (! markLine.isEmpty())
    {
        g.setColour (PagePainter::inputColour.withAlpha (0.7f));
        g.fillRect (markLine);
    }

    if (column < 0)
        return;

    g.setColour (Palette::textDim.withAlpha (0.55f));
    g.fillRect (line);

    // The box goes over the cursor line, nearly opaque, so that the line does not disturb the
    // text.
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
