#pragma once

#include "editor/ClipperPanel.h"
#include "editor/LoudnessPanel.h"
#include "editor/EditorTick.h"
#include "editor/TimerPace.h"
#include "editor/TitleBar.h"
#include "processor/HistoryReader.h"

#include <functional>

/** One timer for the editor's parts that poll at the same rate: the clipper strip's meter, the
    loudness strip, the clip lamp and the title's glitch tick together, and slow down together while no audio
    arrives and nothing moves. (Standing alone, each of them runs a timer of its own.) */
class EditorClock final : public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;

    EditorClock (RiriduvazAudioProcessor& processor, ClipperPanel& panel, TitleBar& titleBar, LoudnessPanel& loudness);
    ~EditorClock() override;

    /** Back to the full rate at once. */
    void wake() { pace.wake(); }

    bool isSlow() const noexcept { return pace.isSlow(); }
    /** In the editor: ticks from its one tick instead of this view's own timer. */
    void tickFrom (EditorTick& tick) { pace.driveFrom (tick); }
    bool isTicking() const noexcept { return pace.isRunning(); }

    /** One tick of the three parts; false when none of them had anything to do. */
    bool tick();

    void timerCallback() override { pace.ticked (tick()); }

    /** Called on every tick, after the parts. */
    std::function<void()> onTick;

private:
    HistoryReader history;
    ClipperPanel& panel;
    TitleBar& title;
    LoudnessPanel& loudness;
    TimerPace pace { *this, tickIntervalMs };
    int lastWritePosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorClock)
};
