#pragma once

#include "display/ColumnBands.h"

/** What the display shows of its columns: band edges eased towards the columns' values from
    tick to tick, and peaks held above them, falling back slowly. */
namespace ShownColumns
{
    /** The share of the way a shown edge moves per tick for a window of that many seconds:
        0.55 at 100 ms, about 0.33 at 30 s. */
    float smoothingFor (double windowSeconds) noexcept;

    /** One tick: columns from `filled` on go silent; columns from `shownBefore` to `filled`
        (filled since the previous tick) take their values at once; the rest move by `u`. */
    void smooth (ColumnBands& shown, const ColumnBands& columns, int shownBefore, int filled, float u);
}
