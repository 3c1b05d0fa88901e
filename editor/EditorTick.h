#pragma once

#include "editor/TimerPace.h"

#include <vector>

/** The editor's one timer. Every polling view subscribes its pace to it; on each callback it
    calls the views that are due, each at its own interval, and sleeps until the next one is.
    Views due within a few milliseconds of each other are called together, so the editor wakes
    once for them: each view keeps its schedule from one call to the next, so running a little
    early never changes how often it runs. */
class EditorTick final : public TimerPace::Source,
                         private juce::Timer
{
public:
    static constexpr int slackMs = 4;

    EditorTick() = default;
    ~EditorTick() override;

    /** The view's timer stops; the pace ticks from here, running or stopped as it was. */
    void add (TimerPace& pace) override;
    void remove (TimerPace& pace) override;

    /** The next callback set for the pace that is due first (after a pace started, stopped or
        changed its interval). */
    void reschedule() override;

    /** The callback, for tests that step time by hand: calls every view due by `now`. */
    void tickAt (juce::uint32 now);

    /** The time on the millisecond counter; during a call, the time of the call. */
    juce::uint32 now() const override { return calling ? callTime : juce::Time::getMillisecondCounter(); }

    /** Milliseconds until the next call, or -1 while every pace is stopped. */
    int nextCallInMs() const { return isTimerRunning() ? getTimerInterval() : -1; }

private:
    void timerCallback() override { tickAt (juce::Time::getMillisecondCounter()); }
    void scheduleFrom (juce::uint32 now);

    std::vector<TimerPace*> paces;
    bool calling = false;
    juce::uint32 callTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorTick)
};
