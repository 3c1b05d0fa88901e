// The editor's controls as a screen reader and a keyboard reach them: every control of the
// default view has a role, a title and a value, takes the keyboard focus in reading order, and
// works by Space, Return and its accessibility handler's press.

#include "display/Palette.h"
#include "editor/RiriduvazEditor.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorFixture.h"

#include <map>
#include <vector>

namespace juce::detail
{
    // The framework's own dispatch of one queued message (Linux), for the clicks a key or an
    // accessibility action posts.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    void runPendingMessages()
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
    }

    bool isControlRole (juce::AccessibilityRole role)
    {
        using R = juce::AccessibilityRole;
        return role == R::button || role == R::toggleButton || role == R::radioButton || role == R::comboBox || role == R::slider;
    }

    // The controls a screen reader finds, walking the tree from the editor as a host's
    // accessibility layer does.
    void collectControls (juce::AccessibilityHandler& handler, std::vector<juce::AccessibilityHandler*>& out)
    {
        if (isControlRole (handler.getRole()) && handler.getComponent().isShowing())
            out.push_back (&handler);
        for (auto* child : handler.getChildren())
            collectControls (*child, out);
    }

    juce::String valueOf (juce::AccessibilityHandler& h)
    {
        if (auto* value = h.getValueInterface())
            return value->getCurrentValueAsString();
        return {};
    }

    class ControlsTests : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            editor.reset (dynamic_cast<RiriduvazEditor*> (processor->createEditor()));
            ASSERT_NE (editor, nullptr);
            editor->setSize (680, 360);
            // On the desktop: the accessibility layer walks only what is in a window.
            window = std::make_unique<DesktopWindow> (*editor);
        }

        void TearDown() override
        {
            window.reset();
            editor.reset();
            ProcessorFixture::TearDown();
        }

        std::vector<juce::AccessibilityHandler*> controls()
        {
            std::vector<juce::AccessibilityHandler*> found;
            auto* root = editor->getAccessibilityHandler();
            EXPECT_NE (root, nullptr);
            if (root != nullptr)
                collectControls (*root, found);
            return found;
        }

        std::unique_ptr<RiriduvazEditor> editor;
        std::unique_ptr<DesktopWindow> window;
    };
}

TEST_F (ControlsTests, EveryControlHasARoleATitleAndAValue)
{
    const auto found = controls();
    std::map<juce::String, juce::String> values;
    for (auto* h : found)
    {
        const auto title = h->getTitle();
        EXPECT_TRUE (title.isNotEmpty()) << "a control of role " << (int) h->getRole() << " has no title";
        const bool checkable = h->getCurrentState().isCheckable();
        // A switch reads on or off; any other control reads its value.
        EXPECT_TRUE (checkable || valueOf (*h).isNotEmpty()) << title;
        values[title] = checkable ? (h->getCurrentState().isChecked() ? "checked" : "unchecked") : valueOf (*h);
    }

    const std::map<juce::String, juce::String> expected {
        { "Clipper", "unchecked" }, { "Oversampling", "1x" }, { "True-peak ceiling", "unchecked" }, { "Delta", "unchecked" },
        { "SOFT", "checked" }, { "TAPE", "unchecked" }, { "ASAT", "unchecked" }, { "LIMT", "unchecked" }, { "HARD", "unchecked" },
        { "Loudness graph", "LUFS" }, { "Lanes", "LR" }, { "Vertical zoom", "x1" }, { "Headroom", "unchecked" },
        { "Input behind", "unchecked" }, { "Trigger", "unchecked" }, { "Spectrum colours", "unchecked" }, { "Stereo field", "FIELD" }, { "Spectrum", "FREQ" }, { "Window", "30.0 s" }, { "Color", "0%" }, { "Clip Threshold", "-3.0 dB" },
        { "Loudness reset on play", "checked" },
    };
    EXPECT_EQ (values, expected);
    EXPECT_EQ (found.size(), expected.size()); // no two with one title
}

TEST_F (ControlsTests, TheKeyboardReachesThemInReadingOrder)
{
    // From the display's switches (left to right), down the knobs, along the loudness strip,
    // then the clipper strip left to right.
    const juce::StringArray expected { "Spectrum", "Stereo field", "Spectrum colours", "Trigger", "Input behind", "Headroom", "Vertical zoom", "Lanes", "Loudness graph", "Window",
                                       "Color", "Clip Threshold", "Loudness reset on play", "Clipper", "Oversampling",
                                       "True-peak ceiling", "Delta", "SOFT", "TAPE", "ASAT", "LIMT", "HARD" };
    auto traverser = editor->createKeyboardFocusTraverser();
    ASSERT_NE (traverser, nullptr);

    juce::StringArray order;
    for (auto* c = traverser->getDefaultComponent (editor.get()); c != nullptr && order.size() < 40;
         c = traverser->getNextComponent (c))
        order.add (c->getTitle());
    EXPECT_EQ (order.joinIntoString (", "), expected.joinIntoString (", "));
}

TEST_F (ControlsTests, SpaceReturnAndThePressActionWorkEachControl)
{
    auto& panel = editor->clipperPanel;
    auto& display = editor->envelopeDisplay;

    struct Case
    {
        const char* what;
        juce::Component& control;
        std::function<float()> value;
    };
    const Case cases[] {
        { "clipper", panel.clipSwitch, [this] { return processor->clipEnabled->get() ? 1.0f : 0.0f; } },
        { "delta", panel.deltaSwitch, [this] { return processor->delta->get() ? 1.0f : 0.0f; } },
        { "TAPE", panel.modes.button (1), [this] { return (float) processor->clipMode->get(); } },
        { "lanes", display.lanesSwitch, [this] { return (float) processor->scopeLanes->getIndex(); } },
        { "zoom", display.zoomSwitch, [this] { return processor->scopeZoom->get(); } },
        { "input", display.inputSwitch, [this] { return processor->scopeInput->get() ? 1.0f : 0.0f; } },
    };

    for (const auto& c : cases)
    {
        const float before = c.value();
        EXPECT_TRUE (c.control.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey))) << c.what;
        runPendingMessages();
        const float afterSpace = c.value();
        EXPECT_NE (afterSpace, before) << c.what << ": Space";

        EXPECT_TRUE (c.control.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << c.what;
        runPendingMessages();
        const float afterReturn = c.value();
        if (juce::String (c.what) != "TAPE") // a choice already made stays made
            EXPECT_NE (afterReturn, afterSpace) << c.what << ": Return";

        auto* handler = c.control.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << c.what;
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press)) << c.what;
        runPendingMessages();
        if (juce::String (c.what) != "TAPE")
            EXPECT_NE (c.value(), afterReturn) << c.what << ": press action";
    }
    EXPECT_EQ (processor->clipMode->get(), 1);
}

TEST_F (ControlsTests, AClickActsOnThePressAndLeavesTheKeyboardAlone)
{
    // Clicked through the window: the clipper turns on at the press, and the keyboard stays
    // where it was, so that Space still holds the display.
    const auto strip = editor->clipperPanel.getBounds();
    const auto box = editor->clipperPanel.switchBounds + strip.getPosition();
    window->click (box.getCentre());
    EXPECT_TRUE (processor->clipEnabled->get());
    EXPECT_FALSE (editor->clipperPanel.clipSwitch.hasKeyboardFocus (false));

    // A press between two mode buttons, in the margin the buttons' strokes reach into, takes
    // neither.
    const auto gap = editor->clipperPanel.modeBounds[1].getTopRight().translated (1, 10) + strip.getPosition();
    window->click (gap);
    EXPECT_EQ (processor->clipMode->get(), 0);
}

TEST_F (ControlsTests, OnlyAPressIsAClick)
{
    // The host turning the clipper on (automation, a preset) changes the switch without the
    // title's glitch; a press on it glitches.
    auto& title = editor->titleBar;
    processor->clipEnabled->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (editor->clipperPanel.clipSwitch.getToggleState());
    EXPECT_EQ (title.glitchAmount, 0.0f);
    processor->clipEnabled->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (editor->clipperPanel.clipSwitch.getToggleState());
    EXPECT_EQ (title.glitchAmount, 0.0f);

    const auto box = editor->clipperPanel.switchBounds + editor->clipperPanel.getPosition();
    window->click (box.getCentre());
    EXPECT_TRUE (processor->clipEnabled->get());
    EXPECT_GT (title.glitchAmount, 0.0f);
}

TEST_F (ControlsTests, TheKeyboardsFocusShowsOnButtonsAndKnobs)
{
    // Each control draws a ring of the accent colour while it has the keyboard's focus, and
    // nothing of it otherwise.
    auto accentPixels = [this] (juce::Component& c)
    {
        const auto area = editor->getLocalArea (&c, c.getLocalBounds());
        const auto image = renderComponent (*editor);
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (std::abs (image.getPixelAt (x, y).getGreen() - Palette::accent.getGreen()) < 40
                    && image.getPixelAt (x, y).getRed() < 60 && image.getPixelAt (x, y).getBlue() > 120)
                    ++n;
        return n;
    };

    for (juce::Component* c : { (juce::Component*) &editor->clipperPanel.deltaSwitch, (juce::Component*) &editor->colorKnob.slider })
    {
        const int unfocused = accentPixels (*c);
        c->grabKeyboardFocus();
        ASSERT_TRUE (c->hasKeyboardFocus (false)) << c->getTitle();
        EXPECT_GT (accentPixels (*c), unfocused + 20) << c->getTitle();
        c->giveAwayKeyboardFocus();
        EXPECT_EQ (accentPixels (*c), unfocused) << c->getTitle();
    }
}

TEST_F (ControlsTests, EveryTabStopShowsItHasTheKeyboard)
{
    // Each stop the Tab key reaches in each view, the editor's own among them, draws a change
    // around its place while it has the focus, at both scales.
    for (int view = 0; view < Views::count; ++view)
    {
    *processor->view = view;
    runPendingMessages();
    editor->envelopeDisplay.timerCallback();
    auto traverser = editor->createKeyboardFocusTraverser();
    ASSERT_NE (traverser, nullptr);
    std::vector<juce::Component*> stops { editor.get() };
    for (auto* c = traverser->getDefaultComponent (editor.get()); c != nullptr && stops.size() < 40; c = traverser->getNextComponent (c))
        stops.push_back (c);

    for (const float scale : { 1.0f, 2.0f })
    {
        editor->windowKnob.slider.grabKeyboardFocus();
        const auto before = renderComponent (*editor, scale);
        for (auto* c : stops)
        {
            if (c == &editor->windowKnob.slider)
                continue;
            c->grabKeyboardFocus();
            ASSERT_TRUE (c->hasKeyboardFocus (false)) << c->getTitle();
            const auto after = renderComponent (*editor, scale);
            const auto area = (editor->getLocalArea (c, c->getLocalBounds()).toFloat() * scale).toNearestInt();
            int changed = 0;
            for (int y = juce::jmax (0, area.getY() - 4); y < juce::jmin (after.getHeight(), area.getBottom() + 4); ++y)
                for (int x = juce::jmax (0, area.getX() - 4); x < juce::jmin (after.getWidth(), area.getRight() + 4); ++x)
                    if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                        ++changed;
            EXPECT_GT (changed, (int) (20 * scale)) << c->getTitle() << " in view " << view << " at scale " << scale;
            editor->windowKnob.slider.grabKeyboardFocus();
        }
    }
    }
}

TEST_F (ControlsTests, OnAndOffLookUnlikeOnEverySwitch)
{
    // Every on/off switch of every view marks "on" in the accent (a lamp, a frame, a glow),
    // which "off" has none of: a brighter text alone is not told apart at a glance.
    const auto accentPixels = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += std::abs (c.getHue() - Palette::accent.getHue()) < 0.05f && c.getSaturation() > 0.5f && c.getBrightness() > 0.3f ? 1 : 0;
            }
        return n;
    };
    const std::function<void (juce::Component&, std::vector<ToggleControl*>&)> collect = [&] (juce::Component& c, std::vector<ToggleControl*>& out)
    {
        if (auto* t = dynamic_cast<ToggleControl*> (&c); t != nullptr && t->isShowing())
            out.push_back (t);
        for (auto* child : c.getChildren())
            collect (*child, out);
    };

    for (int view = 0; view < Views::count; ++view)
    {
        *processor->view = view;
        runPendingMessages();
        std::vector<ToggleControl*> toggles;
        collect (*editor, toggles);
        ASSERT_FALSE (toggles.empty());
        editor->windowKnob.slider.grabKeyboardFocus();
        for (auto* t : toggles)
        {
            const auto area = editor->getLocalArea (t, t->getLocalBounds());
            const bool was = t->parameter.get();
            t->parameter = false;
            const int off = accentPixels (renderComponent (*editor), area);
            t->parameter = true;
            const int on = accentPixels (renderComponent (*editor), area);
            t->parameter = was;
            EXPECT_EQ (off, 0) << t->getTitle() << " in view " << view;
            EXPECT_GT (on, 12) << t->getTitle() << " in view " << view;
        }
    }
}
