#pragma once

#include "measure/LoudnessHistogram.h"
#include "measure/TruePeak.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <ebur128.h>

/** A 100 ms step's readings as the graph draws them and the log writes them: the momentary,
    short-term and integrated loudness (LUFS) and the true peak (dBTP); NaN where there is none. */
struct LoudnessReadings
{
    static constexpr float none = std::numeric_limits<float>::quiet_NaN();
    float momentary = none, shortTerm = none, integrated = none, truePeak = none;

    /** A reading as shown: the value, or `none`. */
    static float shown (const std::optional<double>& v) noexcept { return v.has_value() ? (float) *v : none; }
};

/** Loudness as EBU R128 reads it (ITU-R BS.1770 K-weighting by libebur128, which gives each
    100 ms step's energy; the gating of the integrated loudness and the range from histograms of
    the blocks those steps make, so that memory stays constant however long it runs), the true
    peak of every channel, and the loudest momentary and short-term loudness read every 100 ms
    of audio. orvel-render and the plug-in's live meter both measure with it, so
    that the same audio reads the same in both. Not for the audio thread: it allocates. */
class LoudnessMeter final
{
public:
    /** Empty where libebur128 cannot measure (a rate or channel count it refuses). speakers:
        each channel's weighting as libebur128's channel codes; empty for its default order. */
    static std::unique_ptr<LoudnessMeter> create (int channels, double sampleRate, const std::vector<int>& speakers = {});

    ~LoudnessMeter();

    /** frames of interleaved audio. A sample that is not a finite number counts as silence for
        the loudness and is left out of the true peak. False if libebur128 failed. */
    bool add (const float* interleaved, int frames);

    int getChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    long long framesMeasured() const noexcept { return measured; }
    /** The 100 ms steps completed: the readings below change only when this does (the true
        peak excepted). */
    long long stepsMeasured() const noexcept { return steps; }
    /** The frames still to come before the current step completes. */
    long long framesToNextStep() const noexcept { return hop - measured % hop; }

    /** The last 400 ms and 3 s as read at the last 100 ms step, once that much has been
        measured; empty for silence. */
    std::optional<double> momentaryLufs() const noexcept { return momentary; }
    std::optional<double> shortTermLufs() const noexcept { return shortTerm; }
    /** Empty until a 400 ms block passes the gates (and for silence). */
    std::optional<double> integratedLufs() const;
    /** Empty without an integrated loudness to spread around. */
    std::optional<double> loudnessRangeLu() const;
    std::optional<double> maxMomentaryLufs() const noexcept { return maxMomentary; }
    std::optional<double> maxShortTermLufs() const noexcept { return maxShortTerm; }

    /** One channel's true peak so far as a linear level (0 for silence); finishTruePeak takes
        the audio to end there, followed by silence, and returns the whole signal's. */
    double truePeak (int channel) const noexcept;
    double finishTruePeak (int channel);

    /** What each 100 ms step read, told as it completes: the momentary and short-term loudness
        at its end, the integrated loudness so far, and its own true peak (the highest of the
        channels, linear: the reconstruction over the step, 1,748 to 1,763 samples late (what
        the true-peak meter's exact midpoints wait for, about 37 ms at 48 kHz); within 0.01 dB
        where the step comes within 9 dB of the loudest so far, its sample peak below that). */
    struct Step
    {
        long long index = 0; // from 0: the step ending at (index + 1) × 100 ms
        std::optional<double> momentaryLufs, shortTermLufs, integratedLufs;
        double truePeak = 0.0;

        LoudnessReadings readings() const;
    };
    std::function<void (const Step&)> onStep;


    /** The 400 ms blocks (the integrated loudness) and the 3 s blocks (the range) so far: for
        loudness across several programmes (an album). */
    const LoudnessHistogram& integratedBlocks() const noexcept { return blocks; }
    const LoudnessHistogram& rangeBlocks() const noexcept { return shortTermBlocks; }

    /** Also measures the first two channels folded to mono, (L + R) / 2 played on both speakers,
        from the same K-weighted samples (the weighting is linear: no second filter runs). Call
        before any audio; does nothing for fewer than two channels. */
    void measureMonoFold() noexcept { foldMeasured = channels >= 2 && measured == 0; }

    /** From the first frame on, each of these channels' K-weighted mean square over every 100 ms
        step is kept (8 bytes a channel a step): for the balance of left-right pairs. */
    void measureChannels (const std::vector<int>& which) { if (measured == 0) { keptChannels = which; channelSteps.assign (which.size(), {}); } }

    /** The kept channels' steps, in the order measureChannels was given them. */
    const std::vector<std::vector<double>>& channelStepEnergies() const noexcept { return channelSteps; }
    /** The fold's integrated loudness; empty where it is not measured, or cancels to silence. */
    std::optional<double> monoFoldLufs() const { return foldMeasured ? foldBlocks.gatedLufs() : std::nullopt; }

private:
    LoudnessMeter (ebur128_state* meter, int channels, double sampleRate);

    ebur128_state* meter;
    int channels;
    double sampleRate;
    long long hop, measured = 0;
    std::vector<TruePeakMeter> truePeaks;
    std::vector<float> finite; // the block with damaged samples silenced
    std::optional<double> maxMomentary, maxShortTerm, momentary, shortTerm;

    // The mean-square energy of each 100 ms step, the last 30 of them: the 400 ms and 3 s
    // blocks are their means over 4 and 30 steps (the same sums as over the samples of the
    // windows, without summing 3 s of samples again ten times a second). A 400 ms block ends
    // at every step, a 3 s block for the range at every tenth (2 s of overlap).
    void stepEnded();
    LoudnessHistogram blocks, shortTermBlocks;
    std::vector<double> stepEnergies = std::vector<double> (30, 0.0);
    bool foldMeasured = false;
    std::vector<int> keptChannels;
    std::vector<std::vector<double>> channelSteps;
    LoudnessHistogram foldBlocks;
    double foldEnergies[4] {};
    long long steps = 0;
};

/** 20 log10 of a level; empty for 0 or anything not a positive finite level. */
std::optional<double> decibels (double level);
