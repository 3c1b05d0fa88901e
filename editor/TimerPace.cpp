#include "editor/TimerPace.h"

TimerPace::~TimerPace()
{
    if (source != nullptr)
        source->remove (*this);
}

void TimerPace::driveFrom (Source& tick)
{
    if (source == &tick)
        return;

    if (source != nullptr)
        source->remove (*this);

    tick.add (*this);
}

void TimerPace::stop()
{
    running = false;

    if (source != nullptr)
        source->reschedule();
    else
        timer.stopTimer();
}

void TimerPace::run (int intervalMs)
{
    running = true;
    current = intervalMs;

    if (source != nullptr)
    {
        due = source->now() + (juce::uint32) intervalMs;
        source->reschedule();
    }
    else
    {
        timer.startTimer (intervalMs);
    }
}
