/*
 * Keeps a view's picture in a layer and lets several views share one hold. Painting remakes the
 * layer when its pixel size or scale changed, has the subclass bring it up to date, copies it to
 * the window and draws the overlay last. A view is registered with one hold at a time, its own
 * until shareHold moves it.
 */
#include "editor/LiveView.h"

#include "editor/CornerSwitch.h"

#include <algorithm>

void ViewHold::set (bool shouldHold)
{
    if (held == shouldHold)
        return;
    // Changed before the views are told, so that isHeld already answers with the new state in
    // holdChanged.
    held = shouldHold;
    for (auto* view : views)
        view->holdChanged (held);
}

LiveView::LiveView (int tickIntervalMs) : pace (*this, tickIntervalMs)
{
    ownHold.views.push_back (this);
}

LiveView::~LiveView()
{
    // A shared hold may go on without this view, so its pointer must leave the list; the hold
    // itself has to outlive its views.
    auto& shared = hold->views;
    shared.erase (std::remove (shared.begin(), shared.end(), this), shared.end());
    pace.stop();
}

// Takes on the shared state without a holdChanged call.
void LiveView::shareHold (ViewHold& shared)
{
    auto& own = hold->views;
    own.erase (std::remove (own.begin(), own.end(), this), own.end());
    hold = &shared;
    shared.views.push_back (this);
}

void LiveView::paint (juce::Graphics& g)
{
    // The floor keeps 1 / scale finite below.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = physical (getWidth(), scale), ph = physical (getHeight(), scale);
    juce::Rectangle<int> redrawn;
    if (layer.getWidth() != pw || layer.getHeight() != ph || ! juce::exactlyEqual (layerScale, scale))
    {
        layer = juce::Image (juce::Image::RGB, pw, ph, false); // opaque: copied to the window without blending
        // Set before layerMade, because FieldView's reads it.
        layerScale = scale;
        layerMade();
        redrawn = getLocalBounds();
    }
    redrawn = redrawn.getUnion (updateLayer());
    // What the layer took in beyond what the window paints now is shown at the next paint.
    if (! redrawn.isEmpty() && ! g.getClipBounds().contains (redrawn))
        repaint (redrawn);

    {
        // Straight onto the window's pixels: no resampling, whatever the scale and offset.
        juce::Graphics::ScopedSaveState saved (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale));
    }
    paintOverLayer (g);
}

void LiveView::addViewSwitch (std::unique_ptr<StepControl> control)
{
    control->addMouseListener (this, false); // the view's readout stays while the pointer crosses it
    addAndMakeVisible (*control);
    switchesToViews.push_back (std::move (control));
}

bool LiveView::holdOnPress (const juce::MouseEvent& e)
{
    // The view also listens to its switches' mouse events, which arrive here with the switch as
    // eventComponent.
    if (e.eventComponent != this)
        return false;
    setHeld (! isHeld());
    if (auto* parent = getParentComponent(); parent != nullptr && parent->getWantsKeyboardFocus())
        parent->grabKeyboardFocus();
    return true;
}

void LiveView::placeViewSwitches (const std::vector<juce::Rectangle<int>>& boxes)
{
    juce::Rectangle<int> last;
    for (size_t i = 0; i < switchesToViews.size(); ++i)
    {
        auto& control = *switchesToViews[i];
        if (i < boxes.size())
            last = boxes[i];
        else
        {
            const int w = CornerSwitch::widthFor (control.text());
            // With the last box at x 200, a 40 wide switch goes to 157.
            last = { last.getX() - 3 - w, last.getY(), w, last.getHeight() };
        }
        control.setBox (last);
    }
}
