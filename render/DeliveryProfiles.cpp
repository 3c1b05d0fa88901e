#include "render/DeliveryProfiles.h"

const std::vector<DeliveryProfile>& deliveryProfiles()
{
    static const std::vector<DeliveryProfile> list = []
    {
        std::vector<DeliveryProfile> p;
        {
            DeliveryProfile d { "ebu-r128", "EBU R 128", "EBU R 128 (2020)" };
            d.lufs = -23.0;
            d.toleranceLu = 0.5;
            d.maxTruePeakDbtp = -1.0;
            p.push_back (d);
        }
        {
            DeliveryProfile d { "ebu-r128-s1", "EBU R 128 s1, short-form", "EBU R 128 s1: advertisements and other short-form content" };
            d.lufs = -23.0;
            d.toleranceLu = 0.5;
            d.maxTruePeakDbtp = -1.0;
            d.maxShortTermLufs = -18.0;
            p.push_back (d);
        }
        {
            DeliveryProfile d { "atsc-a85", "ATSC A/85", "ATSC A/85:2013" };
            d.lufs = -24.0;
            d.toleranceLu = 2.0;
            d.maxTruePeakDbtp = -2.0;
            d.notChecked.push_back ({ "downmix_loudness", "the stereo downmix of a surround programme measured too (not built yet)", 3 });
            p.push_back (d);
        }
        {
            DeliveryProfile d { "film-tv-streaming", "Film and television streaming delivery",
                                "film and television streaming delivery specifications (2021-2024)" };
            d.maxTruePeakDbtp = -2.0;
            d.sampleRate = 48000.0;
            d.sampleFormat = "pcm_24";
            d.channelCounts = { 6, 2 };
            d.minLoudnessRangeLu = 4.0;
            d.maxLoudnessRangeLu = 18.0;
            d.notChecked.push_back ({ "dialogue_loudness", "-27 LKFS +/- 2 LU gated on dialogue: the dialogue stem (--dialogue, not built yet)" });
            d.notChecked.push_back ({ "lfe_band_limit", "the LFE's content above 120 Hz (not built yet)", 6 });
            p.push_back (d);
        }
        {
            DeliveryProfile d { "music-streaming", "Music streaming", "music streaming platforms' published loudness (2021-2024)" };
            d.lufs = -14.0;
            d.toleranceLu = 1.0;
            d.maxTruePeakDbtp = -1.0;
            p.push_back (d);
        }
        {
            DeliveryProfile d { "podcast", "Podcasts", "podcast platforms' published loudness (2021-2024)" };
            d.lufs = -16.0;
            d.toleranceLu = 1.0;
            d.maxTruePeakDbtp = -1.0;
            d.channelCounts = { 2 }; // a mono programme goes as two identical channels
            p.push_back (d);
        }
        {
            DeliveryProfile d { "broadcast-radio", "Broadcast radio", "EBU R 128 (2020) with broadcast radio's WAV/BWF delivery" };
            d.lufs = -23.0;
            d.toleranceLu = 1.0;
            d.maxTruePeakDbtp = -1.0;
            d.sampleRate = 48000.0;
            d.sampleFormat = "pcm_16";
            p.push_back (d);
        }
        return p;
    }();
    return list;
}

juce::String describeProfiles()
{
    juce::String out;
    for (const auto& p : deliveryProfiles())
    {
        juce::StringArray asks;
        if (p.lufs)
            asks.add (juce::String (*p.lufs, 0) + " LUFS +/- " + juce::String (p.toleranceLu, 1) + " LU");
        asks.add ("true peak at most " + juce::String (p.maxTruePeakDbtp, 0) + " dBTP");
        if (p.maxShortTermLufs)
            asks.add ("short-term at most " + juce::String (*p.maxShortTermLufs, 0) + " LUFS");
        if (p.minLoudnessRangeLu)
            asks.add ("loudness range " + juce::String (*p.minLoudnessRangeLu, 0) + " to " + juce::String (*p.maxLoudnessRangeLu, 0) + " LU");
        if (p.sampleRate)
            asks.add (juce::String ((int) *p.sampleRate) + " Hz");
        if (p.sampleFormat.isNotEmpty())
            asks.add (p.sampleFormat);
        if (! p.channelCounts.empty())
        {
            juce::StringArray counts;
            for (const int n : p.channelCounts)
                counts.add (juce::String (n));
            asks.add (counts.joinIntoString (" or ") + " channels");
        }
        out << p.key << "  " << p.name << " (" << p.source << "): " << asks.joinIntoString (", ") << "\n";
        for (const auto& u : p.notChecked)
            out << "    not checked: " << u.requirement << ", " << u.needs
                << (u.fromChannels > 1 ? " (files of " + juce::String (u.fromChannels) + " channels or more)" : juce::String()) << "\n";
    }
    return out;
}
