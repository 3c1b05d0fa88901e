#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// A window's screen for a top-level component, without a window: it records the areas the
// component (and through it every child) asks to have repainted, and paints only those areas
// over what the screen already shows, as a window does, at the window's pixel scale (areas
// taken to whole physical pixels, painted through a scaling context). After any sequence of
// repaints the screen must equal a full repaint of the same state.
class IncrementalScreen final : public juce::CachedComponentImage
{
public:
    /** Installs itself on the component, which owns it from then on. */
    static IncrementalScreen& attachTo (juce::Component& component, float scale = 1.0f)
    {
        component.setVisible (true); // hidden components ask for nothing
        auto* screen = new IncrementalScreen (component, scale);
        component.setCachedComponentImage (screen);
        screen->resetToFullRepaint();
        return *screen;
    }

    // The top-level component is painted directly, never through this; children have no screen.
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { dirty.add (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { dirty.add (area); return true; }
    void releaseResources() override {}

    /** Paints what was asked for since the last call and returns that area. A new size starts a
        fresh screen, as a resized window repaints in full. */
    juce::RectangleList<int> update()
    {
        if (image.getBounds() != physicalSize (owner, scale))
        {
            resetToFullRepaint();
            return juce::RectangleList<int> (owner.getLocalBounds());
        }

        auto painted = dirty;
        dirty.clear();
        painted.clipTo (owner.getLocalBounds());

        if (! painted.isEmpty())
        {
            juce::RectangleList<int> physical;
            for (const auto& r : painted)
                physical.add ((r.toFloat() * scale).getSmallestIntegerContainer());

            juce::Graphics g (image);
            g.reduceClipRegion (physical);
            g.addTransform (juce::AffineTransform::scale (scale));
            owner.paintEntireComponent (g, false);
        }

        return painted;
    }

    /** The component painted whole into a fresh image at the given scale, as a window shows it. */
    static juce::Image fullRepaint (juce::Component& component, float scale)
    {
        const auto size = physicalSize (component, scale);
        juce::Image full (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
        juce::Graphics g (full);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        return full;
    }

    static juce::Rectangle<int> physicalSize (const juce::Component& c, float scale)
    {
        return { juce::jmax (1, (int) std::ceil ((float) c.getWidth() * scale)),
                 juce::jmax (1, (int) std::ceil ((float) c.getHeight() * scale)) };
    }

    /** The number of pixels where two images of the same size differ, and where they lie. */
    static int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int>* where = nullptr)
    {
        if (a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight() + b.getWidth() * b.getHeight();

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        int count = 0;
        juce::Rectangle<int> area;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                {
                    area = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
                }

        if (where != nullptr)
            *where = area;

        return count;
    }

    juce::Image image;

private:
    IncrementalScreen (juce::Component& c, float s) : owner (c), scale (s) {}

    void resetToFullRepaint()
    {
        dirty.clear();
        image = fullRepaint (owner, scale);
    }

    juce::Component& owner;
    const float scale;
    juce::RectangleList<int> dirty;
};
