/*
 * Holds the delivery profiles in one table, made at the first call and shared from then on, and
 * describes them as text. profile() fills in what they have in common, and the further demands are
 * set on named copies before these go into the list. describeProfiles() walks that list and writes
 * the optional demands that are set, so an empty optional, string or list needs no flag beside it.
 */
#include "render/DeliveryProfiles.h"

namespace
{
    // A profile's loudness and true-peak limit; what else it asks is set on what this returns.
    DeliveryProfile profile (const char* key, const char* name, const char* source, std::optional<double> lufs, double toleranceLu,
                             double maxTruePeakDbtp)
    {
        // Sets the first three members in the order the struct declares them; the others start
        // from its defaults.
        DeliveryProfile d { key, name, source };
        d.lufs = lufs;
        d.toleranceLu = toleranceLu;
        d.maxTruePeakDbtp = maxTruePeakDbtp;
        return d;
    }
}

const std::vector<DeliveryProfile>& deliveryProfiles()
{
    // The list is const and lives until the program ends, so callers may keep references and
    // pointers into it.
    static const std::vector<DeliveryProfile> list = []
    {
        auto shortForm = profile ("ebu-r128-s1", "EBU R 128 s1, short-form", "EBU R 128 s1: advertisements and other short-form content",
                                  -23.0, 0.5, -1.0);
        // Comes on top of the integrated target, which at -23 +/- 0.5 LU spans -23.5 to -22.5
        // LUFS.
        shortForm.maxShortTermLufs = -18.0;

        auto atsc = profile ("atsc-a85", "ATSC A/85", "ATSC A/85:2013", -24.0, 2.0, -2.0);
        atsc.downmix = true; // ATSC A/85 measures a surround programme's stereo downmix too

        // Its loudness is the dialogue's: not the programme's, and not to be had without the stem.
        auto film = profile ("film-tv-streaming", "Film and television streaming delivery",
                             "film and television streaming delivery requirements (2021-2024)", std::nullopt, 2.0, -2.0);
        film.sampleRate = 48000.0;
        film.sampleFormat = "pcm_24";
        film.channelCounts = { 6, 2 };
        // Set both bounds or neither: describeProfiles() reads the upper one whenever the lower
        // one is set.
        film.minLoudnessRangeLu = 4.0;
        film.maxLoudnessRangeLu = 18.0;
        film.notChecked.push_back ({ "dialogue_loudness", "-27 LKFS +/- 2 LU gated on dialogue: the dialogue stem (--dialogue, not built yet)" });
        // The 6 limits this note to files of at least six channels; the dialogue note above keeps
        // the default of 1 and so concerns any file.
        film.notChecked.push_back ({ "lfe_band_limit", "the LFE's content above 120 Hz (not built yet)", 6 });

        auto podcast = profile ("podcast", "Podcasts", "podcast platforms' published loudness (2021-2024)", -16.0, 1.0, -1.0);
        podcast.channelCounts = { 2 }; // a mono programme goes as two identical channels

        auto radio = profile ("broadcast-radio", "Broadcast radio", "EBU R 128 (2020) with broadcast radio's WAV/BWF delivery", -23.0, 1.0, -1.0);
        radio.sampleRate = 48000.0;
        radio.sampleFormat = "pcm_16";

        // The named profiles are copied here, so their demands must be complete by this point.
        return std::vector<DeliveryProfile> {
            profile ("ebu-r128", "EBU R 128", "EBU R 128 (2020)", -23.0, 0.5, -1.0),
            shortForm,
            atsc,
            film,
            profile ("music-streaming", "Music streaming", "music streaming platforms' published loudness (2021-2024)", -14.0, 1.0, -1.0),
            podcast,
            radio,
        };
    }();
    return list;
}

juce::String describeProfiles()
{
    juce::String out;
    for (const auto& p : deliveryProfiles())
    {
        juce::StringArray asks;
        // A target of -23.0 with a tolerance of 0.5 reads "-23 LUFS +/- 0.5 LU"; a profile without
        // a target leaves the part out, tolerance included.
        if (p.lufs)
            asks.add (juce::String (*p.lufs, 0) + " LUFS +/- " + juce::String (p.toleranceLu, 1) + " LU");
        asks.add ("true peak at most " + juce::String (p.maxTruePeakDbtp, 0) + " dBTP");
        if (p.downmix)
            asks.add ("a surround file's stereo downmix within the same");
        if (p.maxShortTermLufs)
            asks.add ("short-term at most " + juce::String (*p.maxShortTermLufs, 0) + " LUFS");
        if (p.minLoudnessRangeLu)
            asks.add ("loudness range " + juce::String (*p.minLoudnessRangeLu, 0) + " to " + juce::String (*p.maxLoudnessRangeLu, 0) + " LU");
        // As an int the rate has no decimals: 48000 Hz.
        if (p.sampleRate)
            asks.add (juce::String ((int) *p.sampleRate) + " Hz");
        if (p.sampleFormat.isNotEmpty())
            asks.add (p.sampleFormat);
        // { 6, 2 } reads "6 or 2 channels".
        if (! p.channelCounts.empty())
        {
            juce::StringArray counts;
            for (const int n : p.channelCounts)
                counts.add (juce::String (n));
            asks.add (counts.joinIntoString (" or ") + " channels");
        }
        out << p.key << "  " << p.name << ": " << asks.joinIntoString (", ") << "\n    source: " << p.source << "\n";
        // The channel condition is written from 2 up, since 1 excludes no file.
        for (const auto& u : p.notChecked)
            out << "    not checked: " << u.requirement << ", " << u.needs
                << (u.fromChannels > 1 ? " (files of " + juce::String (u.fromChannels) + " channels or more)" : juce::String()) << "\n";
    }
    return out;
}
