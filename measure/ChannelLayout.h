#pragma once

#include <string>
#include <utility>
#include <vector>

/** Where each channel of a programme plays, and so how much its energy counts in the loudness:
    ITU-R BS.1770-5 weights a loudspeaker under 30 degrees of elevation and between 60 and 120
    degrees of azimuth (either side) by 1.41 (+1.5 dB), every other one by 1, and leaves the LFE
    out. */
struct Speaker
{
    const char* label;
    double azimuth = 0.0;   // degrees, positive to the left
    double elevation = 0.0; // degrees, positive up
    bool lfe = false;

    /** The weight of its energy in the loudness: 0 for the LFE. */
    double weight() const noexcept;
};

struct ChannelLayout
{
    std::string name;              // "7.1.4", or what the file's map or count gave
    std::vector<Speaker> speakers; // one a channel, in the file's order

    /** The layouts that can be named (--layout), in the order of the channels in a file
        (WAVE's: front, centre, LFE, back, side, top front, top back). */
    static const std::vector<ChannelLayout>& named();

    /** A named layout; null for an unknown name. */
    static const ChannelLayout* find (const std::string& name);

    /** The usual layout for a channel count: 1.0, 2.0, 3.0, 4.0, 5.0, 5.1, 7.0, 7.1, 7.1.2 for
        10 and 7.1.4 for 12; any other count, 5.1 for its first six and the rest left out, as
        there is no telling where they play. */
    static ChannelLayout forCount (int channels);

    /** A loudspeaker by its label (L, R, C, LFE, Ls, Rs, Lss, Rss, Lrs, Rrs, Cs, Lc, Rc, Ltf, Rtf,
        Tfc, Ltr, Rtr, Tbc, Tc); a channel of unknown place (not counted) for any other. */
    static Speaker speaker (const std::string& label);

    /** Speakers as a file's channel map gives them, named as the layout they make (or "as the
        file's channel map" where they make none of the named ones). */
    static ChannelLayout of (std::vector<Speaker> speakers);

    /** The left-right pairs of it (L and R, Ls and Rs, ...), as channel indices. */
    std::vector<std::pair<int, int>> pairs() const;

    /** The weights as libebur128's channel codes. */
    std::vector<int> loudnessCodes() const;
};
