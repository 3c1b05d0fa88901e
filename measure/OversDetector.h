#pragma once

#include "measure/Detector.h"

#include <vector>

/** Where a signal goes over full scale, each channel on its own: runs of samples at or over it
    (on-sample overs), and runs of sample intervals whose band-limited reconstruction goes over
    it while the samples either side stay under (inter-sample overs, which only a true-peak
    reading sees), each with where it starts, how long it lasts and how high it reaches. The
    first `listed` of each kind are kept, all are counted. Overs of one kind closer together than
    `joined` samples on a channel are one event (a tone over full scale peaks every half cycle).
    Fed block by block; memory does not grow with length. */
class OversDetector final : public Detector
{
public:
    // Events: the first sample (or the first interval's first sample), the channel, the
    // samples (or intervals) and the highest level reached, linear.
    static constexpr int listed = FaultEvents::listed;
    static constexpr int half = 16;          // taps each side of the reconstruction's sinc
    static constexpr int points = 8;         // points evaluated per interval
    static constexpr float candidate = 0.5f; // intervals near samples this loud are reconstructed
    static constexpr int joined = 8;         // overs fewer samples apart than this are one event

    explicit OversDetector (int channels);

    enum Kind { onSampleKind = 0, interSampleKind = 1 };

    /** Samples that are not finite numbers are no overs and break runs. */
    void addPlanar (const float* const* channels, int frames) override;

    /** After the last block: the signal taken to end in silence. */
    void finish() override;

    int kinds() const noexcept override { return 2; }
    const FaultEvents& events (int kind = onSampleKind) const noexcept override { return kind == interSampleKind ? interEvents : onEvents; }
    std::vector<FaultEvent> onSample() const { return onEvents.first(); }
    std::vector<FaultEvent> interSample() const { return interEvents.first(); }
    long long onSampleCount() const noexcept { return onEvents.count(); }
    long long interSampleCount() const noexcept { return interEvents.count(); }

private:
    struct Channel
    {
        std::vector<float> samples; // the last 2 × half - 1 samples, then the block's
        long long first = -half;    // the stream index of samples[0]
        FaultEvent onRun, interRun;
        bool inOnRun = false, inInterRun = false;
        long long lastOn = 0, lastInter = 0; // the last sample (interval) over, in the open run
    };

    void examine (Channel& ch, int channel);
    static void over (FaultEvent& run, bool& inRun, long long& last, FaultEvents& events, long long at, int channel, double level);
    static void close (FaultEvent& run, bool& inRun, FaultEvents& events);

    std::vector<Channel> channels;
    std::vector<float> taps; // [point][2 × half]: the sinc for point p / points past a sample
    FaultEvents onEvents, interEvents;
    long long position = 0;
};

/** A stream's overs as a report lists them, with the rate that times them. */
struct OversFound
{
    FaultEvents onSample, interSample;
    double sampleRate = 0.0;

    const FaultEvents& of (int kind) const noexcept { return kind == OversDetector::interSampleKind ? interSample : onSample; }

    static OversFound from (const OversDetector& d, double sampleRate)
    {
        return { d.events (OversDetector::onSampleKind), d.events (OversDetector::interSampleKind), sampleRate };
    }
};
