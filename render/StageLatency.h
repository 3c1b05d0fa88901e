#pragma once

#include <algorithm>

/** A stage's latency in a stream that ends: once the input has ended (a call with no frames),
    as many frames of silence as the latency, fed once, push out what is inside; of what comes
    out, the first `latency` frames (the stage's silence before the stream) are dropped. */
class StageLatency final
{
public:
    explicit StageLatency (int frames = 0) noexcept : lag (frames), toDrop (frames), flushed (frames == 0) {}

    int frames() const noexcept { return lag; }
    /** The frames of silence pushed out at the end. */
    bool ended() const noexcept { return flushed; }
    /** How many of the first frames out are still to be dropped. */
    int stillToDrop() const noexcept { return toDrop; }

    /** The frames to process: n, or at the end (n == 0) the latency's frames of silence, written
        into `interleaved`, once (0 after). */
    int framesToProcess (float* interleaved, int n, int channels) noexcept
    {
        if (n > 0)
            return n;
        if (flushed)
            return 0;
        flushed = true;
        std::fill (interleaved, interleaved + (long) lag * channels, 0.0f);
        return lag;
    }

    /** Of n frames out, how many to drop from the front. */
    int drop (int n) noexcept
    {
        const int d = std::min (toDrop, n);
        toDrop -= d;
        return d;
    }

private:
    int lag, toDrop;
    bool flushed;
};
