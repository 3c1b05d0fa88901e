/*
 * Computes the easing share from the window's length and applies it to the displayed columns in
 * place, so each result is the starting point of the next tick.
 */
#include "display/ShownColumns.h"

#include <juce_core/juce_core.h>

#include <cmath>

float ShownColumns::smoothingFor (double windowSeconds) noexcept
{
    // Adding 0.1 keeps the logarithm finite for a zero window. At 0.1 s the formula gives about
    // 0.655, limited to 0.55; at 30 s it gives about 0.33.
    return juce::jlimit (0.1f, 0.55f, 0.55f - 0.15f * std::log10 ((float) windowSeconds + 0.1f));
}

void ShownColumns::smooth (ColumnBands& shown, const ColumnBands& columns, int shownBefore, int filled, float u)
{
    // Peaks fall more slowly than edges move: at u = 0.55 a held peak keeps 0.725 of its value per
    // tick.
    const float decay = 1.0f - 0.5f * u;

    // The size of shown.minLeft bounds the loop for all the arrays, so the others must be at least
    // as long.
    for (size_t j = 0; j < shown.minLeft.size(); ++j)
    {
        const int column = (int) j;

        // Tested first, so a column past the fill is silenced even if it was shown before.
        if (column >= filled)
        {
            shown.minLeft[j] = shown.maxLeft[j] = shown.minRight[j] = shown.maxRight[j] = 0.0f;
            shown.peakLeft[j] = shown.peakRight[j] = 0.0f;
        }
        else if (column >= shownBefore)
        {
            shown.minLeft[j] = columns.minLeft[j];
            shown.maxLeft[j] = columns.maxLeft[j];
            shown.minRight[j] = columns.minRight[j];
            shown.maxRight[j] = columns.maxRight[j];
            shown.peakLeft[j] = columns.peakLeft[j];
            shown.peakRight[j] = columns.peakRight[j];
        }
        else
        {
            shown.minLeft[j]  += (columns.minLeft[j]  - shown.minLeft[j])  * u;
            shown.maxLeft[j]  += (columns.maxLeft[j]  - shown.maxLeft[j])  * u;
            shown.minRight[j] += (columns.minRight[j] - shown.minRight[j]) * u;
            shown.maxRight[j] += (columns.maxRight[j] - shown.maxRight[j]) * u;
            // Held peaks fall back towards the column's peak, never below it: a column whose
            // samples stay the same keeps its colour instead of flickering from tick to tick.
            shown.peakLeft[j]  = juce::jmax (columns.peakLeft[j],  shown.peakLeft[j]  * decay);
            shown.peakRight[j] = juce::jmax (columns.peakRight[j], shown.peakRight[j] * decay);
        }
    }
}
