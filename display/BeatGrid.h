#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The musical grid over a synced page: where its bar lines, beats and (on pages of a beat or
    less) quarter beats fall, as fractions of the page's width. Empty on a free-running page. */
struct BeatGrid
{
    enum class Strength { quarter, beat, bar };

    struct Line
    {
        float fraction = 0.0f;
        Strength strength = Strength::beat;

        bool operator== (const Line& o) const noexcept { return juce::exactlyEqual (fraction, o.fraction) && strength == o.strength; }
    };

    bool synced = false;     // the page follows the host's bars: its grid replaces the even one
    std::vector<Line> lines; // left to right, the page's left edge not among them

    bool operator== (const BeatGrid& o) const noexcept { return synced == o.synced && lines == o.lines; }
    bool operator!= (const BeatGrid& o) const noexcept { return ! operator== (o); }
};
