/*
 * Plots the loudness steps measured since the last reset, with switches in its corner and a
 * readout at the pointer. A tick gathers the present state into a Shown, compares it with
 * askedShown, the state last asked for, and repaints the area in which the two differ. When the
 * window paints, the layer is brought from layerShown to that same state: a cached backdrop is
 * copied in and the readings are drawn over it. The history may change while it is being read, so
 * its generation is checked before and after, and a spoiled reading is dropped and drawn at a
 * later tick.
 */
#include "editor/LoudnessGraph.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"
#include "editor/CornerSwitch.h"
#include "editor/LoudnessPanel.h"
#include "processor/ParameterText.h"
#include "processor/ViewList.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // A step is 100 ms, so a minute has 600. This is also the least width that "All" starts from.
    constexpr long long stepsPerMinute = 600;
}

namespace
{
    // The next of a list, after its last the first.
    std::function<float (float)> nextOf (const juce::AudioParameterChoice& choice)
    {
        // In a list of three, index 2 gives (2 + 1) % 3 = 0. The choice is held by reference, so
        // the parameter must outlive the switch, and its list must not be empty.
        return [&choice] (float index) { return (float) (((int) index + 1) % choice.choices.size()); };
    }
}

// audioProcessor is declared ahead of the switches and so is set before them, which spanText and
// targetText rely on. At index 0 the scale switch reads "FULL" instead of the choice's own name.
LoudnessGraph::LoudnessGraph (RiriduvazAudioProcessor& processor)
    : LiveView (tickIntervalMs),
      audioProcessor (processor),
      spanSwitch (*processor.loudnessSpan, "Loudness span", nextOf (*processor.loudnessSpan), [this] { return spanText(); },
                  [] { return false; }),
      targetSwitch (*processor.loudnessTarget, "Loudness target", nextOf (*processor.loudnessTarget),
                    [this] { return targetText(); }, [] { return false; }),
      scaleSwitch (*processor.loudnessScale, "Loudness scale", nextOf (*processor.loudnessScale),
                   [&processor] { return processor.loudnessScale->getIndex() == 0 ? juce::String ("FULL")
                                                                                  : processor.loudnessScale->getCurrentChoiceName().toUpperCase(); },
                   [&processor] { return processor.loudnessScale->getIndex() > 0; }),
      unitsSwitch (*processor.loudnessUnits, "Loudness units", nextOf (*processor.loudnessUnits),
                   [&processor] { return processor.loudnessUnits->getCurrentChoiceName().toUpperCase(); },
                   [&processor] { return processor.loudnessUnits->getIndex() > 0; })
{
    setOpaque (true);

    // A switch's change is shown at once. The graph hears their pointer too, so that its
    // readout stays while the pointer crosses them.
    for (auto* control : { &spanSwitch, &targetSwitch, &scaleSwitch, &unitsSwitch })
    {
        control->onClick = [this] { pace.wake(); tick(); };
        control->addMouseListener (this, false);
        addAndMakeVisible (*control);
    }
}

LoudnessGraph::~LoudnessGraph() = default;

// Minutes and seconds below an hour, hours too from there on: 65 gives "1:05" and 3725 gives
// "1:02:05". The tiny amount added before rounding down keeps a whole second that arrives as
// 40.9999999999 from reading as 40.
juce::String LoudnessGraph::timeText (double seconds)
{
    const auto whole = (long long) std::floor (seconds + 1.0e-9);
    const auto text = juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    return whole >= 3600 ? juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + ":"
                               + juce::String (whole % 60).paddedLeft ('0', 2)
                         : text;
}

juce::String LoudnessGraph::spanText() const
{
    return "SPAN " + audioProcessor.loudnessSpan->getCurrentChoiceName().toUpperCase();
}

juce::String LoudnessGraph::targetText() const
{
    const int t = audioProcessor.loudnessTarget->getIndex();
    // Index 0 means no target, so the table's entries are one behind the parameter's index.
    return t > 0 ? juce::String (loudnessTargets[(size_t) (t - 1)].name).toUpperCase() : juce::String ("NO TARGET");
}

LoudnessGraph::Shown LoudnessGraph::current() const
{
    const auto& history = audioProcessor.loudness.history();
    Shown s;
    s.held = isHeld();
    // While held, the step count stays at what the last tick before the hold stored; the other
    // fields still follow the settings, so a held graph can change its span or scale.
    s.steps = s.held ? heldSteps : history.steps();
    s.generation = history.generation();
    s.span = audioProcessor.loudnessSpan->getIndex();
    s.target = audioProcessor.loudnessTarget->getIndex();
    s.scale = audioProcessor.loudnessScale->getIndex();
    s.units = audioProcessor.loudnessUnits->getIndex();
    s.width = getWidth();
    s.height = getHeight();
    return s;
}

// The plot moves in jumps rather than at every step, so that a new step mostly changes its own
// columns: a span scrolls by a sixteenth of itself once it is full (the newest step within the
// last sixteenth), and "All" grows by an eighth or less of itself at a time.
std::pair<long long, long long> LoudnessGraph::window (const Shown& shown) const
{
    const long long n = std::max (0LL, shown.steps);
    const long long span = ParameterText::loudnessSpanSteps (shown.span);
    if (span > 0)
    {
        if (n <= span)
            return { 0, span };
        const long long jump = std::max (1LL, span / 16);
        // The start is rounded up to a whole jump, so the window's end never falls before the
        // newest step. With a span of 600 and 1000 steps, the jump is 37 and the start 400 becomes
        // 407, and the window ends at 1007.
        return { (n - span + jump - 1) / jump * jump, span };
    }

    const long long wanted = std::max (n, stepsPerMinute);
    long long unit = 1;
    // Ends with wanted between 8 and just under 16 units, which is what limits the growth to an
    // eighth. For 600 steps the unit is 64 and the window 640; for 1000 steps the unit is still 64
    // and the window 1024.
    while (unit * 16 <= wanted)
        unit *= 2;
    return { 0, (wanted + unit - 1) / unit * unit };
}

std::vector<LoudnessGraphPainter::Column> LoudnessGraph::columnsFor (const Shown& shown, int columns) const
{
    const auto& history = audioProcessor.loudness.history();
    const int before = history.generation();
    // An odd generation is taken as a change in progress, and one other than the state's own as a
    // history that its step count no longer describes. Either gives no columns.
    if (before % 2 != 0 || before != shown.generation)
        return {};

    const auto [first, span] = window (shown);
    // With no target the limit is infinite, so that no finite peak lies above it.
    const float limit = shown.target > 0 ? (float) loudnessTargets[(size_t) (shown.target - 1)].maxTruePeakDbtp
                                         : std::numeric_limits<float>::infinity();
    std::vector<LoudnessGraphPainter::Column> result;

    if (first >= history.oldestRecent())
    {
        result = LoudnessGraphPainter::columnsOf (first, span, shown.steps, columns, limit,
                                                  [&history] (long long k) { return history.step (k); });
    }
    else
    {
        // Older than the newest hour: from the thinned entries, each a run of steps.
        const long long run = history.thinnedLength();
        // The last run may be unfinished, so the count rounds up: 1005 steps in runs of 10 make
        // 101 entries, but no more than the history holds.
        const long long available = std::min ((long long) history.thinnedCount(), (shown.steps + run - 1) / run);
        // Window and count are given in entries here, not steps: with runs of 10, a start of 407
        // becomes entry 40 and a span of 600 becomes 60 entries.
        result = LoudnessGraphPainter::columnsOf (first / run, (span + run - 1) / run, available, columns, limit,
                                                  [&history] (long long k) { return history.thinned ((int) k); });
    }

    // A change during the reading may have mixed old and new steps, so the whole result is
    // dropped.
    if (history.generation() != before)
        return {};
    return result;
}

void LoudnessGraph::resized()
{
    const auto plot = LoudnessGraphPainter::plotArea ((float) getWidth(), (float) getHeight());
    auto width = [] (const juce::String& s) { return CornerSwitch::widthFor (s); };

    // From the plot's top right leftwards: WAVE, the target, the span.
    int right = (int) plot.getRight() - 2;
    const int top = (int) plot.getY() + 2, h = CornerSwitch::height;
    const juce::String wave (Views::names[Views::waveform].shortName), field (Views::names[Views::stereoField].shortName);
    waveBounds = { right - width (wave), top, width (wave), h };
    right = waveBounds.getX() - 4;
    // The widths come from fixed texts, not from the present choice, so the boxes keep still while
    // the switches step through their lists.
    targetBounds = { right - width ("ATSC A/85"), top, width ("ATSC A/85"), h };
    right = targetBounds.getX() - 4;
    spanBounds = { right - width ("SPAN 60 MIN"), top, width ("SPAN 60 MIN"), h };
    right = spanBounds.getX() - 4;
    scaleBounds = { right - width ("EBU +18"), top, width ("EBU +18"), h };
    right = scaleBounds.getX() - 4;
    unitsBounds = { right - width ("LUFS"), top, width ("LUFS"), h };
    right = unitsBounds.getX() - 4;
    fieldBounds = { right - width (field), top, width (field), h };
    spanSwitch.setBox (spanBounds);
    targetSwitch.setBox (targetBounds);
    placeViewSwitches ({ waveBounds, fieldBounds });
    scaleSwitch.setBox (scaleBounds);
    unitsSwitch.setBox (unitsBounds);
    updateReadout();
}

void LoudnessGraph::visibilityChanged()
{
    pace.followVisibility (isVisible(), [this] { tick(); });
}

juce::Rectangle<int> LoudnessGraph::changedArea (const Shown& from, const Shown& to) const
{
    if (from == to)
        return {};

    // While the plot fills (the same first step and span), only the columns of the new steps
    // change, and the column before them (each line joins its left neighbour); anything else
    // moves the whole graph.
    auto grown = from;
    // With the step count evened out, any difference left is a setting, the size, the hold or the
    // generation, and each of those needs the whole graph.
    grown.steps = to.steps;
    const auto before = window (from), after = window (to);
    if (from.steps < 0 || ! (grown == to) || before != after || to.steps < from.steps)
        return getLocalBounds();

    const auto plot = LoudnessGraphPainter::plotArea ((float) getWidth(), (float) getHeight());
    auto x = [&] (long long step) { return plot.getX() + (float) (step - after.first) / (float) after.second * plot.getWidth(); };
    // On a plot 600 wide from x = 0 with a span of 600, going from 100 to 101 steps gives 99 - 2 =
    // 97 to 101 + 2 = 103. The two pixels on either side leave room for rounding and line width.
    const int left = (int) std::floor (x (std::max (after.first, from.steps - 1))) - 2;
    const int right = (int) std::ceil (x (to.steps)) + 2;
    return juce::Rectangle<int>::leftTopRightBottom (left, 0, right, getHeight()).getIntersection (getLocalBounds());
}

bool LoudnessGraph::tick()
{
    if (! isHeld())
        heldSteps = audioProcessor.loudness.history().steps();

    const auto now = current();
    if (now == askedShown)
        return false;

    auto area = changedArea (askedShown, now);
    const auto label = LoudnessGraphPainter::targetLabelBox (getWidth(), getHeight(), styleFor (now));
    for (const auto& box : { spanBounds, targetBounds, waveBounds, scaleBounds, unitsBounds, fieldBounds, label })
        area = CornerSwitch::coveringWhole (area, box);
    for (const auto& s : viewSwitches())
        area = CornerSwitch::coveringWhole (area, s->getBounds());
    repaint (area);
    askedShown = now;
    updateReadout();
    return true;
}

LoudnessGraphPainter::Style LoudnessGraph::styleFor (const Shown& shown) const
{
    const auto [first, span] = window (shown);
    LoudnessGraphPainter::Style style;
    style.target = shown.target > 0 ? &loudnessTargets[(size_t) (shown.target - 1)] : nullptr;
    style.scale = LoudnessGraphPainter::scaleFor (shown.scale, LoudnessPanel::referenceLufs (shown.target), shown.units == 1);
    style.startText = timeText ((double) first / 10.0);
    style.endText = timeText ((double) (first + span) / 10.0);
    return style;
}

void LoudnessGraph::renderLayer (const Shown& shown, juce::Rectangle<int> area)
{
    const float scale = layerScale;
    const auto style = styleFor (shown);
    // Everything the backdrop depends on must be in this key, or an old one stays in use. The
    // start and end times are part of it, so a window that moves on gets a new backdrop when they
    // change.
    const auto key = juce::String (layer.getWidth()) + " " + juce::String (layer.getHeight()) + " " + juce::String (scale) + " "
                   + juce::String (shown.target) + " " + juce::String (shown.scale) + " " + juce::String (shown.units) + " "
                   + style.startText + " " + style.endText;
    if (backdropKey != key)
    {
        backdrop = juce::Image (juce::Image::RGB, layer.getWidth(), layer.getHeight(), false);
        LoudnessGraphPainter::paintBackdrop (backdrop, scale, getWidth(), getHeight(), style);
        backdropKey = key;
    }

    // The area's whole physical pixel columns, the backdrop copied in and the readings over it.
    const auto physical = (area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (layer.getBounds())
                              .withY (0).withHeight (layer.getHeight());
    // layerShown keeps its old state here, so the new one still counts as not drawn.
    if (physical.isEmpty())
        return;
    {
        const juce::Image::BitmapData from (backdrop, physical.getX(), 0, physical.getWidth(), physical.getHeight(), juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (layer, physical.getX(), 0, physical.getWidth(), physical.getHeight(), juce::Image::BitmapData::writeOnly);
        // Rows are copied as raw bytes, which relies on the backdrop and the layer having the same
        // size and pixel layout.
        for (int y = 0; y < physical.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (physical.getWidth() * to.pixelStride));
    }

    const auto columns = columnsFor (shown, LoudnessGraphPainter::columnsFor ((float) getWidth(), (float) getHeight(), scale));
    const int first = LoudnessGraphPainter::firstPixelColumn ((float) getWidth(), (float) getHeight(), scale);
    // Subtracting the plot's first pixel column turns the layer's pixel positions into column
    // indices.
    LoudnessGraphPainter::paintColumns (layer, scale, getWidth(), getHeight(), columns, physical.getX() - first,
                                        physical.getRight() - first, style.scale);
    // Stored even if columnsFor came back empty: the generation in it is then out of date, so a
    // later tick sees a new state and draws the whole graph.
    layerShown = shown;
}

void LoudnessGraph::layerMade()
{
    renderLayer (shownNow(), getLocalBounds());
}

juce::Rectangle<int> LoudnessGraph::updateLayer()
{
    const auto shown = shownNow();
    if (layerShown == shown)
        return {};
    // Measured from what the layer holds, not from the last tick, so steps from several ticks
    // between two paints are all drawn.
    const auto area = changedArea (layerShown, shown);
    renderLayer (shown, area);
    return area;
}

void LoudnessGraph::paintOverLayer (juce::Graphics& g)
{
    // Styled by the layer's own state, so that the label agrees with the picture under it.
    LoudnessGraphPainter::paintTargetLabel (g, getWidth(), getHeight(), styleFor (layerShown));
}

void LoudnessGraph::paintOverChildren (juce::Graphics& g)
{
    if (isHeld())
    {
        const auto plot = LoudnessGraphPainter::plotArea ((float) getWidth(), (float) getHeight());
        g.setColour (Palette::textDim.withAlpha (0.7f));
        g.setFont (makeIcelandFont (11.0f));
        g.drawText ("HOLD", juce::Rectangle<float> (plot.getX() + 4.0f, plot.getY() + 2.0f, 60.0f, 14.0f), juce::Justification::centredLeft, false);
    }

    readout.paint (g);
}

void LoudnessGraph::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the switches arrive here as well, through the listeners added in the constructor.
    if (! holdOnPress (e))
        return;

    repaint (spanBounds.getUnion (targetBounds).getUnion (waveBounds).getUnion (scaleBounds).getUnion (unitsBounds).getUnion (fieldBounds));
    pace.wake();
    // The hold is part of Shown, so a change of it repaints the whole graph, "HOLD" included.
    tick();
}

void LoudnessGraph::mouseMove (const juce::MouseEvent& e)
{
    // The event may come from a switch, with a position in that switch's coordinates.
    pointer = e.getEventRelativeTo (this).position;
    updateReadout();
}

void LoudnessGraph::mouseExit (const juce::MouseEvent&)
{
    if (isMouseOver (true)) // onto a switch, or back from one
        return;

    pointer.reset();
    updateReadout();
}

juce::String LoudnessGraph::readingText (float lufs, const Shown& shown) const
{
    return LoudnessPanel::readingText (lufs, shown.units == 1, shown.target);
}

// The pointer's column: the time at its end since the reset, and its momentary and short-term
// loudness (the highest of its steps where a column holds several).
void LoudnessGraph::updateReadout()
{
    PointReadout now;
    const auto plot = LoudnessGraphPainter::plotArea ((float) getWidth(), (float) getHeight());
    // The state last asked for, as in the layer, so that readout and picture agree; before the
    // first tick there is none yet.
    const auto shown = askedShown.steps >= 0 ? askedShown : current();

    if (pointer.has_value() && plot.getWidth() >= 1.0f && plot.contains (*pointer))
    {
        const int columns = juce::jmax (1, (int) plot.getWidth());
        const int column = juce::jlimit (0, columns - 1, (int) (pointer->x - plot.getX()));
        const auto all = columnsFor (shown, columns);
        const auto [first, span] = window (shown);
        now.column = column;
        now.line = { (int) plot.getX() + column, (int) plot.getY(), 1, juce::jmax (1, (int) plot.getHeight()) };

        if ((size_t) column >= all.size())
        {
            now.lines.add ("not measured yet");
        }
        else
        {
            // The end of the column, in steps: from a start of 407, with 600 steps over 600
            // columns, column 0 ends at 408, which reads "0:40.8".
            const auto end = first + (long long) ((double) (column + 1) * (double) span / (double) columns);
            const auto& c = all[(size_t) column];
            now.lines.add (timeText ((double) end / 10.0) + "." + juce::String ((end % 10 + 10) % 10));
            now.lines.add ("M  " + readingText (c.momentary, shown));
            now.lines.add ("S  " + readingText (c.shortTerm, shown));
        }
        // The highest since the reset, wherever the pointer is.
        const auto r = audioProcessor.loudness.read();
        // Taken from the meter itself rather than from the columns, so these are not bound to the
        // window or to the held steps.
        now.lines.add ("M MAX  " + readingText (r.maxMomentaryLufs, shown));
        now.lines.add ("S MAX  " + readingText (r.maxShortTermLufs, shown));
        now.placeBox (*pointer, getLocalBounds(), { spanBounds, targetBounds, waveBounds, scaleBounds, unitsBounds, fieldBounds });
    }

    if (now == readout)
        return;

    // The old places are repainted to clear them and the new ones to draw them. Without a pointer
    // the new readout is empty, which removes the old one.
    repaint (readout.boxArea());
    repaint (readout.lineArea());
    repaint (now.boxArea());
    repaint (now.lineArea());
    readout = now;
}
