#include "editor/EditorTick.h"

#include <algorithm>

EditorTick::~EditorTick()
{
    stopTimer();

    for (auto* pace : paces)
        pace->source = nullptr;
}

void EditorTick::add (TimerPace& pace)
{
    pace.timer.stopTimer();
    pace.source = this;
    paces.push_back (&pace);

    if (pace.running)
        pace.run (pace.current);
}

void EditorTick::remove (TimerPace& pace)
{
    paces.erase (std::remove (paces.begin(), paces.end(), &pace), paces.end());
    pace.source = nullptr;
    reschedule();
}

void EditorTick::reschedule()
{
    // A view that starts or stops another during a call is seen once the call is over.
    if (! calling)
        scheduleFrom (juce::Time::getMillisecondCounter());
}

void EditorTick::tickAt (juce::uint32 now)
{
    calling = true;
    callTime = now;

    for (auto* pace : paces)
    {
        if (! pace->running || (int) (pace->due - now) > slackMs)
            continue;

        // On schedule, unless the editor fell behind by more than a tick: then from now.
        const auto next = pace->due + (juce::uint32) pace->current;
        pace->due = (int) (next - now) > 0 ? next : now + (juce::uint32) pace->current;
        pace->timer.timerCallback();
    }

    calling = false;
    scheduleFrom (now);
}

void EditorTick::scheduleFrom (juce::uint32 now)
{
    int wait = -1;

    for (const auto* pace : paces)
        if (pace->running)
            wait = wait < 0 ? std::max (0, (int) (pace->due - now)) : std::min (wait, std::max (0, (int) (pace->due - now)));

    if (wait < 0)
        stopTimer();
    else
        startTimer (std::max (1, wait));
}
