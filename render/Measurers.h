#pragma once

#include "render/Analysis.h"

#include <memory>
#include <vector>

/** Something measured on what comes out of the engine (interleaved, every channel of the
    file), a chunk at a time; its results go into the analysis once the file has ended. */
class Measurer
{
public:
    virtual ~Measurer() = default;

    /** Takes the next frames. Returns an error message, or an empty string. */
    virtual juce::String add (const float* interleaved, int frames) = 0;

    /** Writes what was measured into the analysis. */
    virtual void finish (Analysis& analysis) = 0;

    /** Whether it takes the file as it was read (before the clipper, the ceiling and any gain)
        rather than what comes out of the engine. */
    virtual bool judgesTheInput() const { return false; }
};

/** The measurers a run asks for, in the order they take each chunk: loudness and true peak
    (the analysis's meter, kept for the album), the programme checks, clips and sample peaks, and
    the faults of the audio itself (of the file as it was read). */
std::vector<std::unique_ptr<Measurer>> makeMeasurers (Analysis& analysis, const CheckOptions& options, bool keepSteps);
