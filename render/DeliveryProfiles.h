#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/** Delivery profiles: each bundles what one published delivery standard asks that can be measured
    from the file alone, as the checks orvel-render has; what it asks that cannot be had without
    more than the file (a dialogue stem) is listed as not checked, with what would check it. */
struct DeliveryProfile
{
    const char* key;    // as --profile takes it
    const char* name;
    const char* source; // the standard and its date
    std::optional<double> lufs; // the programme's integrated loudness; none where it is the dialogue's
    double toleranceLu = 1.0;
    double maxTruePeakDbtp = -1.0;
    std::optional<double> maxShortTermLufs, minLoudnessRangeLu, maxLoudnessRangeLu, sampleRate;
    juce::String sampleFormat;        // empty: any
    std::vector<int> channelCounts;   // empty: any
    std::optional<double> maxHeadSilenceSeconds, maxTailSilenceSeconds;
    bool downmix = false; // a surround file's stereo downmix within the loudness target too
    struct Unchecked
    {
        juce::String requirement, needs;
        int fromChannels = 1; // asked of files of at least this many channels (a downmix: more than two)
    };
    std::vector<Unchecked> notChecked;
};

/** In the order --profiles lists them. */
const std::vector<DeliveryProfile>& deliveryProfiles();

/** --profiles' text: each profile, its source and what it checks. */
juce::String describeProfiles();
