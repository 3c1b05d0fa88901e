#pragma once

/** The page lengths a synced page can have, in the order the WINDOW knob steps through them:
    a beat being the time signature's note value, a bar as many beats as it has. */
namespace MusicalLength
{
    enum Index { quarterBeat, halfBeat, oneBeat, twoBeats, oneBar, twoBars, fourBars, eightBars, count };

    /** Whole bars in a page of this length, 0 for the lengths under a bar. */
    constexpr int bars (int index) noexcept
    {
        return index >= oneBar ? 1 << (index - oneBar) : 0;
    }

    /** Quarter beats in a page of this length, for bars of `ticksPerBar` quarter beats. */
    constexpr int ticks (int index, int ticksPerBar) noexcept
    {
        return index >= oneBar ? bars (index) * ticksPerBar : 1 << (index < 0 ? 0 : index);
    }
}
