#pragma once

#include <array>
#include <cstddef>
#include <vector>

/** What the stages took: the input, delayed as long as the stages delay the output, less the
    output. Its delay line also gives the input as late as the output, so that the two can be
    recorded side by side. Two streams; every buffer is allocated by the constructor. */
class Delta final
{
public:
    static constexpr int capacity = 4096; // a power of two above the longest latency
    static constexpr int mask = capacity - 1;

    Delta();

    /** Silence in the line, from its start. Clears preallocated memory only. */
    void reset() noexcept;

    /** A chunk's input (both streams, at most capacity samples) into the line. */
    void push (const float* const* ins, int length) noexcept;

    /** The chunk just pushed: each output sample replaced by the input `latency` samples
        earlier less that output. */
    void replaceWithTaken (float* const* outs, int length, int latency) const noexcept;

    /** Where the chunk just pushed begins in the line, `latency` samples late: its input as late
        as its output runs from there to the line's end, then on from the line's start. */
    int lateStart (int latency) const noexcept { return (position - latency) & mask; }
    const float* line (int stream) const noexcept { return lines[(size_t) stream].data(); }

    /** Past the chunk just pushed. */
    void advance (int length) noexcept { position = (position + length) & mask; }

private:
    std::array<std::vector<float>, 2> lines;
    int position = 0;
};
