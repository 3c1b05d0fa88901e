#include "measure/ChannelLayout.h"

#include <ebur128.h>

#include <cmath>
#include <utility>

double Speaker::weight() const noexcept
{
    if (lfe)
        return 0.0;
    const double side = std::abs (azimuth);
    return std::abs (elevation) < 30.0 && side >= 60.0 && side <= 120.0 ? 1.41 : 1.0;
}

namespace
{
    // ITU-R BS.2051's positions for the channels of the usual layouts.
    const Speaker mono { "C", 0.0 };
    const Speaker left { "L", 30.0 }, right { "R", -30.0 }, centre { "C", 0.0 }, lfe { "LFE", 0.0, 0.0, true };
    const Speaker leftSurround { "Ls", 110.0 }, rightSurround { "Rs", -110.0 };
    const Speaker leftSide { "Lss", 90.0 }, rightSide { "Rss", -90.0 };
    const Speaker leftRear { "Lrs", 135.0 }, rightRear { "Rrs", -135.0 };
    const Speaker leftTopFront { "Ltf", 45.0, 45.0 }, rightTopFront { "Rtf", -45.0, 45.0 };
    const Speaker leftTopRear { "Ltr", 135.0, 45.0 }, rightTopRear { "Rtr", -135.0, 45.0 };
    const Speaker unplaced { "?", 0.0, 0.0, true }; // a channel whose place is not known: not counted

    const Speaker others[] { { "Cs", 180.0 }, { "Lc", 15.0 }, { "Rc", -15.0 }, { "Tfc", 0.0, 45.0 }, { "Tbc", 180.0, 45.0 }, { "Tc", 0.0, 90.0 } };
}

Speaker ChannelLayout::speaker (const std::string& label)
{
    for (const auto& s : { left, right, centre, lfe, leftSurround, rightSurround, leftSide, rightSide, leftRear, rightRear, leftTopFront,
                           rightTopFront, leftTopRear, rightTopRear })
        if (label == s.label)
            return s;
    for (const auto& s : others)
        if (label == s.label)
            return s;
    return unplaced;
}

ChannelLayout ChannelLayout::of (std::vector<Speaker> speakers)
{
    for (const auto& layout : named())
    {
        bool same = layout.speakers.size() == speakers.size();
        for (size_t i = 0; same && i < speakers.size(); ++i)
            same = std::string (layout.speakers[i].label) == speakers[i].label;
        if (same)
            return layout;
    }
    return { "as the file's channel map", std::move (speakers) };
}

const std::vector<ChannelLayout>& ChannelLayout::named()
{
    static const std::vector<ChannelLayout> list {
        { "1.0", { mono } },
        { "2.0", { left, right } },
        { "3.0", { left, right, centre } },
        { "4.0", { left, right, leftSurround, rightSurround } },
        { "5.0", { left, right, centre, leftSurround, rightSurround } },
        { "5.1", { left, right, centre, lfe, leftSurround, rightSurround } },
        { "7.0", { left, right, centre, leftRear, rightRear, leftSide, rightSide } },
        { "7.1", { left, right, centre, lfe, leftRear, rightRear, leftSide, rightSide } },
        { "5.1.2", { left, right, centre, lfe, leftSurround, rightSurround, leftTopFront, rightTopFront } },
        { "5.1.4", { left, right, centre, lfe, leftSurround, rightSurround, leftTopFront, rightTopFront, leftTopRear, rightTopRear } },
        { "7.1.2", { left, right, centre, lfe, leftRear, rightRear, leftSide, rightSide, leftTopFront, rightTopFront } },
        { "7.1.4", { left, right, centre, lfe, leftRear, rightRear, leftSide, rightSide, leftTopFront, rightTopFront, leftTopRear, rightTopRear } },
    };
    return list;
}

const ChannelLayout* ChannelLayout::find (const std::string& name)
{
    for (const auto& layout : named())
        if (layout.name == name)
            return &layout;
    return nullptr;
}

ChannelLayout ChannelLayout::forCount (int channels)
{
    const char* usual = channels == 1 ? "1.0" : channels == 2 ? "2.0" : channels == 3 ? "3.0" : channels == 4 ? "4.0"
                      : channels == 5 ? "5.0" : channels == 6 ? "5.1" : channels == 7 ? "7.0" : channels == 8 ? "7.1"
                      : channels == 10 ? "7.1.2" : channels == 12 ? "7.1.4" : nullptr;
    if (usual != nullptr)
        return *find (usual);

    ChannelLayout layout = *find ("5.1");
    layout.name = "5.1 and " + std::to_string (channels - 6) + " channels not counted";
    layout.speakers.resize ((size_t) channels, unplaced);
    return layout;
}

std::vector<int> ChannelLayout::loudnessCodes() const
{
    std::vector<int> codes;
    for (const auto& s : speakers)
    {
        const double w = s.weight();
        codes.push_back (w == 0.0 ? EBUR128_UNUSED : w > 1.0 ? EBUR128_Mp110 : EBUR128_Mp030);
    }
    return codes;
}

std::vector<std::pair<int, int>> ChannelLayout::pairs() const
{
    std::vector<std::pair<int, int>> found;
    for (size_t i = 0; i < speakers.size(); ++i)
    {
        const std::string label = speakers[i].label;
        if (label.empty() || label[0] != 'L' || label == "LFE")
            continue;
        const std::string mirror = "R" + label.substr (1);
        for (size_t j = 0; j < speakers.size(); ++j)
            if (mirror == speakers[j].label)
                found.emplace_back ((int) i, (int) j);
    }
    return found;
}
