#pragma once

#include "measure/FaultEvents.h"
#include "measure/Planes.h"

/** Something found at places in a programme, each channel on its own: fed planar frames in
    order, finished once after the last, and read as events (one list for each kind it tells
    apart). Clicks, dropouts, flat tops, clip runs and overs are found this way, and orvel-render
    reports every one of them through the same code. */
class Detector
{
public:
    explicit Detector (int channels) : channelCount (channels) {}
    virtual ~Detector() = default;

    /** The next frames, one run of samples per channel. */
    virtual void addPlanar (const float* const* channels, int frames) = 0;

    /** The same, interleaved. */
    void add (const float* interleaved, int frames) { addPlanar (planes.split (interleaved, frames, channelCount), frames); }

    /** After the last frames. */
    virtual void finish() = 0;

    /** How many kinds of event it tells apart, each a list of its own. */
    virtual int kinds() const noexcept { return 1; }
    virtual const FaultEvents& events (int kind = 0) const noexcept = 0;

private:
    Planes planes;
    int channelCount;
};
