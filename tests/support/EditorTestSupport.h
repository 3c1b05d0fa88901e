#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

// Paints a component (and its children) into an image, as the window would show it.
inline juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// The same at a display scale, as a HiDPI window paints it.
inline juce::Image renderComponent (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

// Writes an image as PNG in place of any file of that name; false, said on stderr, where it
// cannot.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
        return true;
    std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

// Writes an image next to the test executable, for a person to look at.
inline void saveForInspection (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                    .getParentDirectory().getChildFile ("rendered").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

inline int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

// Counts the repaints a component asks for. It replaces the component's cached image (the
// component owns it), so install it only where the test does not render that component.
class RepaintProbe final : public juce::CachedComponentImage
{
public:
    static RepaintProbe& attachTo (juce::Component& component)
    {
        component.setVisible (true); // hidden components ask for nothing
        auto* probe = new RepaintProbe();
        component.setCachedComponentImage (probe);
        probe->count = 0;
        return *probe;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; wholeAsked = true; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { ++count; areas.push_back (area); return true; }
    void releaseResources() override {}

    int count = 0;
    bool wholeAsked = false;
    std::vector<juce::Rectangle<int>> areas; // what each partial repaint asked for
};

// A left-button press at p on a component, as the framework would hand it over.
inline juce::MouseEvent pressAt (juce::Component& component, juce::Point<int> p)
{
    const auto now = juce::Time::getCurrentTime();
    const auto position = p.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

// Puts a component in a real window on the virtual X server and clicks it through its peer,
// so hit-testing and mouse listeners take part as they do for a user.
class DesktopWindow
{
public:
    explicit DesktopWindow (juce::Component& c) : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~DesktopWindow() { component.removeFromDesktop(); }

    /** A click with the given keys held (shift, say). */
    void click (juce::Point<int> p, int modifiers = 0) { press (p, modifiers, 1000); }

    /** Two clicks in quick succession. */
    void doubleClick (juce::Point<int> p)
    {
        press (p, 0, 1000);
        press (p, 0, 100);
    }

    /** A wheel turned over p by deltaY (a notch is about 0.2). */
    void wheel (juce::Point<int> p, float deltaY)
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);
        time += 50;
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), time, details);
    }

    /** The pointer moved to p with no button held, as the window reports it. */
    void move (juce::Point<int> p)
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);
        time += 50;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    /** A key pressed while the window has the keyboard. */
    bool press (const juce::KeyPress& key)
    {
        auto* peer = component.getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

private:
    void press (juce::Point<int> p, int modifiers, int after)
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);
        // Clicks far apart in time count as single clicks; close together, as a double-click.
        time += after;
        const auto position = p.toFloat();
        // Keys held come from the framework's record of the keyboard, as the window keeps it.
        const auto keysBefore = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (modifiers);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | modifiers),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys (modifiers),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 20);
        juce::ModifierKeys::currentModifiers = keysBefore;
    }

    juce::Component& component;
    juce::int64 time = juce::Time::currentTimeMillis();
};
