#include "editor/EnvelopeDisplay.h"

#include "display/LevelColours.h"
#include "editor/CornerSwitch.h"
#include "editor/QrlLookAndFeel.h"
#include "processor/ParameterText.h"
#include "processor/ViewList.h"

#include <cmath>
#include <cstring>

EnvelopeDisplay::EnvelopeDisplay (RiriduvazAudioProcessor& processor)
    : LiveView (tickIntervalMs), audioProcessor (processor), page (processor.history),
      lanesSwitch (*processor.scopeLanes, "Lanes", [] (float lanes) { return (float) (((int) lanes + 1) % ScopeScale::numLanes); },
                   [this] { return switchText (Switch::lanes); }, [this] { return switchOn (Switch::lanes); }),
      // Up to the next power of two, and from x16 back to x1.
      zoomSwitch (*processor.scopeZoom, "Vertical zoom",
                  [] (float zoom)
                  {
                      const float next = std::exp2 (std::floor (std::log2 (zoom) + 1.0e-3f) + 1.0f);
                      return next > ScopeScale::maxZoom ? ScopeScale::minZoom : next;
                  },
                  [this] { return switchText (Switch::zoom); }, [this] { return switchOn (Switch::zoom); }),
      headroomSwitch (*processor.scopeHeadroom, ToggleControl::Style::corner, "Headroom", "+6 dB"),
      inputSwitch (*processor.scopeInput, ToggleControl::Style::corner, "Input behind", "IN"),
      triggerSwitch (*processor.trigger, ToggleControl::Style::corner, "Trigger"),
      coloursSwitch (*processor.scopeSpectrum, ToggleControl::Style::corner, "Spectrum colours", "RGB")
{
    triggerSwitch.labelText = [this] { return switchText (Switch::trigger); };

    // The switches' changes are shown at once, not at the next tick. The display hears their
    // pointer too, so that its readout stays while the pointer crosses them.
    for (int i = 0; i < numSwitches; ++i)
    {
        auto* control = switchControl ((Switch) i);
        if (control == nullptr)
            continue;
        control->onClick = [this] { wake(); timerCallback(); };
        control->addMouseListener (this, false);
        addAndMakeVisible (*control);
    }

    // Opaque: the window colour under the rounded corners is painted here, so a repaint of
    // the display never has to paint the editor behind it.
    setOpaque (true);
    pace.start();
}

EnvelopeDisplay::~EnvelopeDisplay() = default;

void EnvelopeDisplay::resized()
{
    placeSwitches();

    // A held page is drawn again at the new size: its columns read again from the rings while
    // they still hold its samples, else the held columns stretched to the new width.
    if (isHeld())
        page.recolumn (getWidth());

    updateReadout();
}

//==============================================================================
void EnvelopeDisplay::holdChanged (bool held)
{
    repaint (holdCaptionBounds());

    if (held)
    {
        heldSetting = pageSetting();
        return;
    }

    // Back to the live page at once, its columns as they are.
    page.resume();
    wake();
    timerCallback();
}

void EnvelopeDisplay::visibilityChanged()
{
    // Hidden behind the loudness graph: no ticks. Shown again: the live page at once.
    pace.followVisibility (isVisible(), [this] { timerCallback(); });
}

juce::Rectangle<int> EnvelopeDisplay::switchBounds (Switch which) const
{
    return switchBoxes[(size_t) which];
}

ControlButton* EnvelopeDisplay::switchControl (Switch which)
{
    switch (which)
    {
        case Switch::lanes:    return &lanesSwitch;
        case Switch::zoom:     return &zoomSwitch;
        case Switch::headroom: return &headroomSwitch;
        case Switch::input:    return &inputSwitch;
        case Switch::trigger:  return &triggerSwitch;
        case Switch::colours:  return &coloursSwitch;
        case Switch::graph:
        case Switch::field:    break;
    }
    return nullptr;
}

void EnvelopeDisplay::placeSwitches()
{
    // Each as wide as its widest text, so that none moves when a text changes; measured once
    // (shaping text is dear), placed again at each size.
    // The first and the last are the other views' switches, named as the list of views names them.
    static const char* const widest[] { Views::names[Views::loudnessGraph].shortName, "M/S", "x16.0", "+6 dB", "IN", "T-0.00", "RGB",
                                        Views::names[Views::stereoField].shortName };
    if (switchWidths[0] == 0)
        for (int i = 0; i < numSwitches; ++i)
        {
            const bool onOff = dynamic_cast<ToggleControl*> (switchControl ((Switch) i)) != nullptr;
            switchWidths[(size_t) i] = onOff ? CornerSwitch::toggleWidthFor (widest[i]) : CornerSwitch::widthFor (widest[i]);
        }

    const auto plot = PagePainter::plotArea ((float) getWidth(), (float) getHeight());
    int right = (int) plot.getRight() - 2;

    for (int i = 0; i < numSwitches; ++i)
    {
        const int w = switchWidths[(size_t) i];
        switchBoxes[(size_t) i] = juce::Rectangle<int> (right - w, (int) plot.getBottom() - 2 - CornerSwitch::height, w, CornerSwitch::height)
                                      .getIntersection (getLocalBounds());
        if (auto* control = switchControl ((Switch) i))
            control->setBox (switchBoxes[(size_t) i]);
        right -= w + 3;
    }
    placeViewSwitches ({ switchBoxes[(size_t) Switch::graph], switchBoxes[(size_t) Switch::field] });
}

bool EnvelopeDisplay::switchOn (Switch which) const
{
    // Bright where the scope is other than it first was.
    const auto scope = currentScope();
    switch (which)
    {
        case Switch::graph:    return false;
        case Switch::lanes:    return scope.lanes != ScopeScale::Lanes::overlay;
        case Switch::zoom:     return scope.zoom > ScopeScale::minZoom;
        case Switch::headroom: return scope.headroom;
        case Switch::input:    return audioProcessor.scopeInput->get();
        case Switch::trigger:  return audioProcessor.trigger->get();
        case Switch::colours:  return audioProcessor.scopeSpectrum->get();
        case Switch::field:    return false;
    }

    return false;
}

juce::String EnvelopeDisplay::switchText (Switch which) const
{
    switch (which)
    {
        case Switch::graph:    return Views::names[Views::loudnessGraph].shortName;
        case Switch::lanes:    return juce::StringArray { "LR", "L/R", "M/S" }[audioProcessor.scopeLanes->getIndex()];
        case Switch::zoom:
        {
            const float zoom = audioProcessor.scopeZoom->get();
            const bool whole = std::abs (zoom - std::round (zoom)) < 0.05f;
            return "x" + (whole ? juce::String (juce::roundToInt (zoom)) : juce::String ((double) zoom, 1));
        }
        case Switch::headroom: return "+6 dB";
        case Switch::input:    return "IN";
        case Switch::colours:  return "RGB";
        case Switch::trigger:
        {
            // The level where it is not the centre line: "T+0.25".
            const float level = audioProcessor.triggerLevel->get();
            return std::abs (level) < 0.005f ? juce::String ("TRIG") : "T" + ParameterText::sampleLevel (level).dropLastCharacters (1);
        }
        case Switch::field:    return Views::names[Views::stereoField].shortName;
    }

    return {};
}

PagePainter::Scope EnvelopeDisplay::currentScope() const
{
    return { (ScopeScale::Lanes) juce::jlimit (0, ScopeScale::numLanes - 1, audioProcessor.scopeLanes->getIndex()),
             juce::jlimit (ScopeScale::minZoom, ScopeScale::maxZoom, audioProcessor.scopeZoom->get()),
             audioProcessor.scopeHeadroom->get() };
}

SweepPage::Trigger EnvelopeDisplay::currentTrigger() const
{
    return { audioProcessor.trigger->get(), juce::jlimit (-1.0f, 1.0f, audioProcessor.triggerLevel->get()) };
}

SweepPage::View EnvelopeDisplay::currentView() const
{
    return { currentScope().lanes == ScopeScale::Lanes::midSide, audioProcessor.scopeInput->get(), audioProcessor.scopeSpectrum->get() };
}

const ColumnBands* EnvelopeDisplay::drawnInput() const
{
    // With the clipper off the input is the output: one of them is drawn.
    const bool shown = page.view().input && page.inputDiffers() && page.inputShown.size() == page.shown.size();
    return shown ? &page.inputShown : nullptr;
}

void EnvelopeDisplay::setParameter (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();

    // Shown at once, not at the next tick.
    wake();
    timerCallback();
}

void EnvelopeDisplay::followScope()
{
    const auto view = currentView();
    if (view == page.view())
        return;

    page.setView (view);

    // The held page read again as the new view asks; gone from the rings, the live page instead.
    if (isHeld() && ! page.recolumn (getWidth()))
        setHeld (false);
}

bool EnvelopeDisplay::clearMark()
{
    if (markColumn < 0)
        return false;

    markColumn = -1;
    updateReadout();
    return true;
}

void EnvelopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this) // a switch's own press
        return;

    // Escape clears a mark, and the space bar holds: the editor takes the keyboard.
    if (auto* parent = getParentComponent(); parent != nullptr && parent->getWantsKeyboardFocus())
        parent->grabKeyboardFocus();

    // A shift-click on a read column marks it: the readout then measures from there.
    if (e.mods.isShiftDown())
    {
        if (readout.column >= 0 && readout.column < page.filledColumnsShown())
        {
            markColumn = readout.column;
            updateReadout();
        }
        return;
    }

    // A click with a mark set clears it and does nothing else.
    if (clearMark())
        return;

    setHeld (! isHeld());
}

void EnvelopeDisplay::mouseMove (const juce::MouseEvent& e)
{
    pointer = e.getEventRelativeTo (this).position;
    updateReadout();
}

void EnvelopeDisplay::mouseExit (const juce::MouseEvent&)
{
    if (isMouseOver (true)) // onto a switch, or back from one
        return;

    pointer.reset();
    updateReadout();
}

void EnvelopeDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this) // a switch's own presses
        return;

    if (audioProcessor.scopeZoom->get() > ScopeScale::minZoom)
        setParameter (*audioProcessor.scopeZoom, ScopeScale::minZoom);
}

void EnvelopeDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (juce::exactlyEqual (delta, 0.0f))
        return;

    if (e.eventComponent == &triggerSwitch)
    {
        // The trigger's level, a hundredth of full scale per notch.
        const float level = audioProcessor.triggerLevel->get() + (delta > 0.0f ? 0.01f : -0.01f);
        setParameter (*audioProcessor.triggerLevel, juce::jlimit (-1.0f, 1.0f, std::round (level * 100.0f) / 100.0f));
        triggerSwitch.repaint();
        return;
    }

    if (e.eventComponent != this) // the other switches pass their wheel up to here as well
        return;

    // About half an octave of zoom per notch of a wheel.

    const float zoom = audioProcessor.scopeZoom->get() * std::exp2 (2.5f * delta);
    setParameter (*audioProcessor.scopeZoom, juce::jlimit (ScopeScale::minZoom, ScopeScale::maxZoom, zoom));
}

void EnvelopeDisplay::updateReadout()
{
    if (markColumn >= page.columns.size())
        markColumn = -1; // a new column count: the mark's column means nothing any more

    std::vector<juce::Rectangle<int>> switches (switchBoxes.begin(), switchBoxes.end());
    for (const auto& s : viewSwitches())
        switches.push_back (s->getBounds());
    const auto now = pointer.has_value() ? PointReadout::at (*pointer, getLocalBounds(), page, currentScope(), markColumn, switches)
                                         : PointReadout::markOnly (getLocalBounds(), page, markColumn);

    if (now == readout)
        return;

    if (now.markArea() != readout.markArea())
    {
        repaint (readout.markArea());
        repaint (now.markArea());
    }

    // The box and the line each where they changed: most ticks only the text moves on.
    if (now.boxArea() != readout.boxArea() || now.lines != readout.lines)
    {
        repaint (readout.boxArea());
        repaint (now.boxArea());
    }

    if (now.lineArea() != readout.lineArea())
    {
        repaint (readout.lineArea());
        repaint (now.lineArea());
    }

    readout = now;
}

juce::Rectangle<int> EnvelopeDisplay::holdCaptionBounds() const
{
    const auto plot = PagePainter::plotArea ((float) getWidth(), (float) getHeight());
    const float height = juce::jlimit (7.0f, 10.0f, 0.035f * plot.getHeight());
    const float x = plot.getX() + (currentScope().isPlain() ? 4.0f : 48.0f); // clear of the levels' labels
    return juce::Rectangle<float> (x, plot.getY() + 1.0f, 40.0f, height + 1.0f)
               .getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

bool EnvelopeDisplay::tick()
{
    const auto setting = pageSetting();

    if (setting.synced != wasSynced)
    {
        wasSynced = setting.synced;
        if (onSyncChanged != nullptr)
            onSyncChanged (setting.synced);
    }

    if (isHeld() && setting != heldSetting)
    {
        setHeld (false); // a new window: the held page means nothing any more
        return true;
    }

    followScope();

    // Held, the page stands still and costs nothing; only the clipper's marks stay live.
    bool newAudio = false;
    if (! isHeld())
        newAudio = setting.synced ? page.tickSynced (setting.length, getWidth())
                                  : page.tick ((double) setting.windowMs, getWidth(), currentTrigger());

    // With no new audio only a switched clipper or a moved threshold can show.
    const auto marks = currentMarks();
    const bool changed = newAudio || marks.shown != layerPicture.marks
                                  || (marks.shown && ! juce::exactlyEqual (marks.thresholdDb, layerPicture.marksDb))
                                  || currentScope() != layerPicture.scope || (drawnInput() != nullptr) != layerPicture.input;

    if (changed)
    {
        requestRepaint();
        updateReadout(); // live, the readout follows its column
    }

    return changed;
}

bool EnvelopeDisplay::followsHost (const RiriduvazAudioProcessor& p)
{
    // Until the host's transport first rolls there is no song to follow: the page runs free,
    // showing what comes in (a track monitored with the transport stopped).
    return p.sync->get() && p.history.grid.tempo() > 0.0 && p.history.grid.endMark() > p.history.grid.firstMark();
}

EnvelopeDisplay::PageSetting EnvelopeDisplay::pageSetting() const
{
    if (followsHost (audioProcessor))
        return { true, 0.0f, audioProcessor.syncLength->getIndex() };
    return { false, audioProcessor.window->get(), 0 };
}

PagePainter::Marks EnvelopeDisplay::currentMarks() const
{
    const bool shown = audioProcessor.clipEnabled->get();
    return { shown, shown ? audioProcessor.clipThresh->get() : 0.0f };
}

//==============================================================================
void EnvelopeDisplay::Picture::capture (const EnvelopeDisplay& d)
{
    width = d.getWidth();
    height = d.getHeight();
    const auto m = d.currentMarks();
    marks = m.shown;
    marksDb = m.thresholdDb;
    scope = d.currentScope();
    const auto* inputBands = d.drawnInput();
    input = inputBands != nullptr;

    const auto& shown = d.page.shown;
    const size_t n = (size_t) shown.size();
    const size_t perColumn = input ? 8 : 4;
    edges.resize (perColumn * n);
    colours.resize (2 * n);

    const float outer = scope.outer();
    auto limit = [outer] (float v) { return juce::jlimit (-outer, outer, v); };
    float pagePeak[2] { 0.0f, 0.0f };

    for (size_t j = 0; j < n; ++j)
    {
        auto* e = edges.data() + perColumn * j;
        e[0] = limit (shown.minLeft[j]);
        e[1] = limit (shown.maxLeft[j]);
        e[2] = limit (shown.minRight[j]);
        e[3] = limit (shown.maxRight[j]);

        if (input)
        {
            e[4] = limit (inputBands->minLeft[j]);
            e[5] = limit (inputBands->maxLeft[j]);
            e[6] = limit (inputBands->minRight[j]);
            e[7] = limit (inputBands->maxRight[j]);
        }

        colours[2 * j]     = LevelColours::levelColour (LevelColours::leftBase, shown.peakLeft[j]).getARGB();
        colours[2 * j + 1] = LevelColours::levelColour (LevelColours::rightBase, shown.peakRight[j]).getARGB();
        pagePeak[0] = juce::jmax (pagePeak[0], shown.peakLeft[j]);
        pagePeak[1] = juce::jmax (pagePeak[1], shown.peakRight[j]);
    }

    beats = d.page.grid;
    pageColour[0] = LevelColours::levelColour (LevelColours::leftBase, pagePeak[0]).getARGB();
    pageColour[1] = LevelColours::levelColour (LevelColours::rightBase, pagePeak[1]).getARGB();
    perSegment[0] = pagePeak[0] > LevelColours::warmFrom;
    perSegment[1] = pagePeak[1] > LevelColours::warmFrom;
}

bool EnvelopeDisplay::Picture::samePage (const Picture& o) const noexcept
{
    return width == o.width && height == o.height && marks == o.marks && juce::exactlyEqual (marksDb, o.marksDb)
        && scope == o.scope && input == o.input
        && pageColour[0] == o.pageColour[0] && pageColour[1] == o.pageColour[1]
        && perSegment[0] == o.perSegment[0] && perSegment[1] == o.perSegment[1]
        && edges.size() == o.edges.size() && beats == o.beats;
}

juce::Rectangle<int> EnvelopeDisplay::changedArea (const Picture& from, const Picture& to) const
{
    const int perColumn = to.input ? 8 : 4;
    const int n = (int) to.edges.size() / perColumn;

    if (! to.samePage (from) || n < 2)
        return getLocalBounds();

    // The columns whose band edges moved, or whose colours show in per-segment lines.
    int first = n, last = -1;

    for (int j = 0; j < n; ++j)
    {
        const auto e = (size_t) (perColumn * j);
        const auto k = (size_t) (2 * j);
        bool changed = false;

        for (size_t i = e; i < e + (size_t) perColumn; ++i)
            changed = changed || ! juce::exactlyEqual (to.edges[i], from.edges[i]);

        changed = changed || (to.perSegment[0] && to.colours[k] != from.colours[k])
                          || (to.perSegment[1] && to.colours[k + 1] != from.colours[k + 1]);

        if (changed)
        {
            first = juce::jmin (first, j);
            last = j;
        }
    }

    if (last < 0)
        return {};

    // A column's band and strokes span from its left to its right neighbour.
    const auto area = PagePainter::plotArea ((float) to.width, (float) to.height);
    const float step = area.getWidth() / (float) (n - 1);
    const float x0 = area.getX() + (float) juce::jmax (first - 1, 0) * step - PagePainter::strokeReach;
    const float x1 = area.getX() + (float) juce::jmin (last + 1, n - 1) * step + PagePainter::strokeReach;
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (x0), 0, (int) std::ceil (x1) + 1, to.height)
               .getIntersection (getLocalBounds());
}

void EnvelopeDisplay::requestRepaint()
{
    // Whatever differs from what the layer (and so the window) shows; areas asked for again
    // before the window paints merge with the pending ones.
    currentPicture.capture (*this);
    auto area = changedArea (layerPicture, currentPicture);
    for (int i = 0; i < numSwitches; ++i)
        area = CornerSwitch::coveringWhole (area, switchBounds ((Switch) i));
    for (const auto& s : viewSwitches()) // those past the row's own places too
        area = CornerSwitch::coveringWhole (area, s->getBounds());

    if (! area.isEmpty())
        repaint (area);
}

//==============================================================================
void EnvelopeDisplay::layerMade()
{
    scratch = {}; // made when the marks first need it
    backdrop = juce::Image (juce::Image::RGB, layer.getWidth(), layer.getHeight(), false);
    backdropGrid = {};
    layerPicture = {};
    updateBackdrop();
}

void EnvelopeDisplay::updateBackdrop()
{
    // A synced page's bars and beats are part of its backdrop: drawn again for each page; so
    // are the lanes and levels.
    const auto scope = currentScope();
    PagePainter::paintBackdrop (backdrop, backdrop.getBounds(), layerScale, getWidth(), getHeight(), page.grid, scope);
    backdropGrid = page.grid;
    backdropScope = scope;
}

juce::Rectangle<int> EnvelopeDisplay::updateLayer()
{
    if (backdropGrid != page.grid || backdropScope != currentScope())
        updateBackdrop();

    // Redrawn only where it changed.
    currentPicture.capture (*this);
    const auto stale = changedArea (layerPicture, currentPicture);
    if (! stale.isEmpty())
    {
        renderLayer (stale);
        std::swap (layerPicture, currentPicture);
    }
    return stale;
}

void EnvelopeDisplay::paintOverLayer (juce::Graphics& g)
{
    // Over the page, not in its layer: it comes and goes without redrawing it.
    if (isHeld())
    {
        const auto caption = holdCaptionBounds();
        g.setFont (makeIcelandFont ((float) caption.getHeight() - 1.0f));
        g.setColour (Palette::textDim.withAlpha (0.7f));
        g.drawText ("HOLD", caption, juce::Justification::centredLeft, true);
    }
}

void EnvelopeDisplay::paintOverChildren (juce::Graphics& g)
{
    readout.paint (g);
}

void EnvelopeDisplay::renderLayer (juce::Rectangle<int> area)
{
    const auto physical = (area.toFloat() * layerScale).getSmallestIntegerContainer().getIntersection (layer.getBounds());

    if (physical.isEmpty())
        return;

    // The background, grid and outline are kept and copied in rather than drawn again; the
    // bands and the edge shade come out the same whatever the area, so they are drawn in
    // place. The threshold marks are stroked by the renderer, which moves path edges beyond a
    // clip's right side just inside it and so darkens the clip's last column by a step: with
    // them, an area is drawn with a column to spare (none at the layer's own right edge, where
    // a whole paint is clipped too) and only the area is kept.
    const auto marks = currentMarks();
    const auto scope = currentScope();
    const auto* input = drawnInput();

    if (physical == layer.getBounds() || ! marks.shown)
    {
        copyPixels (backdrop, layer, physical);
        PagePainter::paintOverBackdrop (layer, physical, layerScale, getWidth(), getHeight(), page.shown, marks, scope, input);
        return;
    }

    if (scratch.getBounds() != layer.getBounds())
        scratch = juce::Image (juce::Image::RGB, layer.getWidth(), layer.getHeight(), false);

    const auto drawn = physical.withRight (juce::jmin (physical.getRight() + 1, layer.getWidth()));
    copyPixels (backdrop, scratch, drawn);
    PagePainter::paintOverBackdrop (scratch, drawn, layerScale, getWidth(), getHeight(), page.shown, marks, scope, input);
    copyPixels (scratch, layer, physical);
}

void EnvelopeDisplay::copyPixels (juce::Image& source, juce::Image& target, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (area.getWidth() * to.pixelStride));
}
