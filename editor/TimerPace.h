#pragma once

#include <juce_events/juce_events.h>

/** How fast a polling timer runs: its normal interval while there is something to show, a slow
    one after a run of ticks that found nothing to do (no audio arriving, nothing moving), and
    the normal one again as soon as a tick finds work or something wakes it. */
class TimerPace final
{
public:
    static constexpr int idleIntervalMs = 200;
    static constexpr int idleTicksBeforeSlowing = 10;

    TimerPace (juce::Timer& t, int normalMs) noexcept : timer (t), normal (normalMs) {}

    void start() { quietTicks = 0; timer.startTimer (normal); }

    /** After each tick: whether it found something to do. A stopped timer stays stopped. */
    void ticked (bool busy)
    {
        if (busy)
            wake();
        else if (++quietTicks >= idleTicksBeforeSlowing && timer.isTimerRunning() && timer.getTimerInterval() != idleIntervalMs)
            timer.startTimer (idleIntervalMs);
    }

    /** Back to the normal interval at once (a parameter changed, a glitch started). */
    void wake()
    {
        quietTicks = 0;

        if (timer.isTimerRunning() && timer.getTimerInterval() != normal)
            timer.startTimer (normal);
    }

    /** Ticks only while its component is shown: started (and `tick` run at once, to show the
        present state) when it becomes visible, stopped when it is hidden. */
    template <typename Tick>
    void followVisibility (bool visible, Tick&& tick)
    {
        if (! visible)
        {
            timer.stopTimer();
            return;
        }

        start();
        tick();
    }

    bool isSlow() const noexcept { return timer.isTimerRunning() && timer.getTimerInterval() == idleIntervalMs; }

private:
    juce::Timer& timer;
    const int normal;
    int quietTicks = 0;
};
