#include "editor/FieldView.h"

#include "display/Palette.h"
#include "editor/CornerSwitch.h"
#include "measure/StereoField.h"
#include "processor/HistoryReader.h"
#include "processor/ViewList.h"

#include <array>
#include <cmath>

FieldView::FieldView (RiriduvazAudioProcessor& processor) : LiveView (tickIntervalMs), audioProcessor (processor)
{
    setOpaque (true);
}

FieldView::~FieldView() = default;

void FieldView::resized()
{
    const int top = 4, h = CornerSwitch::height;
    const int edge = getWidth() - 4;
    const int wave = CornerSwitch::widthFor (Views::names[Views::waveform].shortName);
    const int lufs = CornerSwitch::widthFor (Views::names[Views::loudnessGraph].shortName);
    waveBounds = { edge - wave, top, wave, h };
    lufsBounds = { waveBounds.getX() - 4 - lufs, top, lufs, h };
    placeViewSwitches ({ waveBounds, lufsBounds });
    layerScale = 0.0f; // drawn afresh at the next paint
    repaint();
}

void FieldView::visibilityChanged()
{
    // With -1 the next tick counts no new samples: it plots nothing and starts from the current
    // write position.
    if (isVisible())
        lastWriteIndex = -1; // what came while hidden is not the field's trace
    pace.followVisibility (isVisible(), [this] { tick(); });
}

void FieldView::mouseDown (const juce::MouseEvent& e)
{
    if (! holdOnPress (e))
        return;
    repaint (4, 2, 60, 16);
}

void FieldView::readRings (int from, int count)
{
    // Both keep their size while `count` stays the same, so later ticks reuse the memory. tick()
    // relies on the newest pair landing last.
    left.resize ((size_t) count);
    right.resize ((size_t) count);
    const HistoryReader history (audioProcessor.history);
    int i = 0;
    history.forEachPair (from, count, [this, &i] (float l, float r)
    {
        left[(size_t) i] = l;
        right[(size_t) i] = r;
        ++i;
    });
}

FieldView::MeterPicture FieldView::meterPicture() const
{
    const auto layout = FieldPainter::layoutFor ((float) getWidth(), (float) getHeight());
    // After a resize and before the first layer the scale is 0; 1 takes its place until paint()
    // sets the real one.
    const float scale = layerScale > 0.0f ? layerScale : 1.0f;
    return { FieldPainter::markerX (layout.correlation, measuredCorrelation, scale), FieldPainter::markerX (layout.balance, measuredBalance, scale),
             FieldPainter::correlationText (measuredCorrelation), FieldPainter::balanceText (measuredBalance) };
}

bool FieldView::tick()
{
    if (isHeld())
        return false;

    const HistoryReader history (audioProcessor.history);
    const int c = history.writePosition();
    if (c == lastWriteIndex)
    {
        // Silence in the rings' sense (nothing recorded): the trace still fades out.
        if (! traceLit)
            return false;
    }

    const int since = lastWriteIndex < 0 ? 0 : HistoryReader::distance (lastWriteIndex, c);
    lastWriteIndex = c;

    // The meters over the newest stretch, the trace from what is new.
    const int window = juce::jlimit (1, HistoryReader::size / 4, (int) (meterSeconds * history.sampleRate()));
    readRings (HistoryReader::slotAt (c, -window), window);
    StereoField field;
    field.add (left.data(), right.data(), window);
    measuredCorrelation = field.correlation();
    measuredBalance = field.balance();

    if (trace.isValid())
        plotTrace (since, window);
    repaintMovedMeters();
    return true;
}

// The newest samples plotted over the faded trace; the window asked for the bands that changed.
void FieldView::plotTrace (int since, int window)
{
    // Only where the trace is lit, or is lit now, changes: that much is drawn again, band by band.
    const int bands = FieldPainter::numBands (trace);
    litBands.resize ((size_t) bands);
    staleBands.resize ((size_t) bands);
    plotted.assign ((size_t) bands, {});
    const int n = juce::jmin (since, maxTracePerTick, window);
    const auto origin = FieldPainter::traceArea (FieldPainter::layoutFor ((float) getWidth(), (float) getHeight()), layerScale).getPosition();
    traceLit = false;

    // What was lit fades first, then the new samples light their pixels at full strength.
    litBefore = litBands;
    for (size_t b = 0; b < (size_t) bands; ++b)
        litBands[b] = FieldPainter::fade (trace, litBands[b]);
    FieldPainter::plot (trace, left.data() + window - n, right.data() + window - n, n, plotted);

    // For the window, the bands joined in a few groups: a clip of many small rectangles
    // costs more than it saves, one box around a crossed trace draws much that did not change.
    constexpr int groups = 4;
    std::array<juce::Rectangle<int>, groups> changedGroups;
    for (size_t b = 0; b < (size_t) bands; ++b)
    {
        litBands[b] = litBands[b].getUnion (plotted[b]);
        traceLit = traceLit || ! litBands[b].isEmpty();
        const auto changed = litBefore[b].getUnion (plotted[b]);
        if (changed.isEmpty())
            continue;
        staleBands[b] = staleBands[b].getUnion (changed);
        auto& group = changedGroups[(size_t) ((int) b * groups / bands)];
        group = group.getUnion (changed);
    }

    for (const auto& changed : changedGroups)
        if (! changed.isEmpty())
            repaint (((changed + origin).toFloat() / layerScale).getSmallestIntegerContainer().expanded (1));
}

// Of the meters, only what moved: the stretch between a marker's old and new places, and a
// value whose text changed.
void FieldView::repaintMovedMeters()
{
    const auto meters = meterPicture();
    if (! (meters == shownMeters))
    {
        const auto layout = FieldPainter::layoutFor ((float) getWidth(), (float) getHeight());
        const float scale = layerScale > 0.0f ? layerScale : 1.0f;
        auto moved = [this, scale] (juce::Rectangle<float> bar, int from, int to, const juce::String& before, const juce::String& now)
        {
            if (from != to)
            {
                const float x0 = (float) juce::jmin (from, to) / scale - 3.0f, x1 = (float) juce::jmax (from, to) / scale + 3.0f;
                repaint (juce::Rectangle<float>::leftTopRightBottom (x0, bar.getY() - 4.0f, x1, bar.getBottom() + 4.0f).getSmallestIntegerContainer());
            }
            if (before != now)
                repaint (FieldPainter::valueArea (bar).getSmallestIntegerContainer().expanded (1));
        };
        moved (layout.correlation, shownMeters.correlationX, meters.correlationX, shownMeters.correlationText, meters.correlationText);
        moved (layout.balance, shownMeters.balanceX, meters.balanceX, shownMeters.balanceText, meters.balanceText);
        shownMeters = meters;
    }
}

void FieldView::layerMade()
{
    const auto layout = FieldPainter::layoutFor ((float) getWidth(), (float) getHeight());
    backdrop = juce::Image (juce::Image::RGB, layer.getWidth(), layer.getHeight(), false);
    FieldPainter::paintBackdrop (backdrop, layerScale, layout);
    const auto area = FieldPainter::traceArea (layout, layerScale);
    trace = juce::Image (juce::Image::SingleChannel, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    traceLit = false;
    litBands.clear();
    staleBands.clear();

    juce::Graphics g (layer);
    g.drawImageAt (backdrop, 0, 0);
    layerMeters = {};
}

// What it draws again is what its tick asked the window for.
juce::Rectangle<int> FieldView::updateLayer()
{
    const float scale = layerScale;
    const auto layout = FieldPainter::layoutFor ((float) getWidth(), (float) getHeight());
    for (auto& stale : staleBands)
    {
        if (! stale.isEmpty())
            FieldPainter::paintTrace (layer, backdrop, trace, FieldPainter::traceArea (layout, scale).getPosition(), stale);
        stale = {};
    }

    const auto meters = meterPicture();
    if (! (meters == layerMeters))
    {
        FieldPainter::paintMeters (layer, backdrop, scale, layout, measuredCorrelation, measuredBalance);
        layerMeters = meters;
    }
    return {};
}

juce::Image FieldView::renderWhole (float scale) const
{
    const int pw = physical (getWidth(), scale), ph = physical (getHeight(), scale);
    const auto layout = FieldPainter::layoutFor ((float) getWidth(), (float) getHeight());
    juce::Image whole (juce::Image::RGB, pw, ph, false), fresh (juce::Image::RGB, pw, ph, false);
    FieldPainter::paintBackdrop (fresh, scale, layout);
    {
        juce::Graphics g (whole);
        g.drawImageAt (fresh, 0, 0);
    }
    if (trace.isValid())
        FieldPainter::paintTrace (whole, fresh, trace, FieldPainter::traceArea (layout, scale).getPosition(), trace.getBounds());
    FieldPainter::paintMeters (whole, fresh, scale, layout, measuredCorrelation, measuredBalance);
    return whole;
}

void FieldView::paintOverChildren (juce::Graphics& g)
{
    if (isHeld())
    {
        g.setColour (Palette::textDim.withAlpha (0.7f));
        g.setFont (makeIcelandFont (11.0f));
        g.drawText ("HOLD", juce::Rectangle<float> (6.0f, 2.0f, 60.0f, 14.0f), juce::Justification::centredLeft, false);
    }
}
