#pragma once

#include <juce_events/juce_events.h>

/** How fast a polling view ticks: its normal interval while there is something to show, a slow
    one after a run of ticks that found nothing to do (no audio arriving, nothing moving), and
    the normal one again as soon as a tick finds work or something wakes it.

    Standing alone, a view ticks on its own timer. In the editor every view's pace is driven
    from the editor's one tick (`driveFrom`), which calls the view's `timerCallback` when it is
    due; the view's own timer then stays stopped. */
class TimerPace final
{
public:
    /** What drives paces instead of their own timers: told when one starts, stops or goes. */
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual void add (TimerPace& pace) = 0;
        virtual void remove (TimerPace& pace) = 0;
        virtual void reschedule() = 0;
        virtual juce::uint32 now() const = 0;
    };

    static constexpr int idleIntervalMs = 200;
    static constexpr int idleTicksBeforeSlowing = 10;

    TimerPace (juce::Timer& t, int normalMs) noexcept : timer (t), normal (normalMs) {}
    ~TimerPace();

    /** Ticks from now on come from `tick`, at this pace's intervals, running or not as before. */
    void driveFrom (Source& tick);

    void start() { quietTicks = 0; run (normal); }
    void stop();

    /** After each tick: whether it found something to do. A stopped pace stays stopped. */
    void ticked (bool busy)
    {
        if (busy)
            wake();
        else if (++quietTicks >= idleTicksBeforeSlowing && running && current != idleIntervalMs)
            run (idleIntervalMs);
    }

    /** Back to the normal interval at once (a parameter changed, a glitch started). */
    void wake()
    {
        quietTicks = 0;

        if (running && current != normal)
            run (normal);
    }

    /** Ticks only while its component is shown: started (and `tick` run at once, to show the
        present state) when it becomes visible, stopped when it is hidden. */
    template <typename Tick>
    void followVisibility (bool visible, Tick&& tick)
    {
        if (! visible)
        {
            stop();
            return;
        }

        start();
        tick();
    }

    /** A new normal interval, taken at once if the pace runs at its normal one. */
    void setNormal (int normalMs)
    {
        if (normalMs == normal)
            return;
        normal = normalMs;
        if (running && current != idleIntervalMs)
            run (normal);
    }
    int normalInterval() const noexcept { return normal; }

    bool isRunning() const noexcept { return running; }
    bool isSlow() const noexcept { return running && current == idleIntervalMs; }

private:
    friend class EditorTick; // reads and sets the schedule below

    void run (int intervalMs);

    juce::Timer& timer;
    int normal;
    int quietTicks = 0;

    bool running = false;
    int current = 0;
    Source* source = nullptr;
    juce::uint32 due = 0; // when `source` calls next, on the millisecond counter
};
