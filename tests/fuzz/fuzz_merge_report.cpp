// Any bytes as a report handed to orvel-render --merge: read, its album blocks parsed and added
// up, the album's figures and the CSV made. A report is outside input (it comes back from other
// machines): whatever it holds, the merge must refuse it or give finite figures.

#include "render/Csv.h"
#include "render/Merge.h"

#include <cmath>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("orvel-fuzz-merge-" + juce::String ((int) ::getpid()) + ".json");
    path.replaceWithData (data, size);

    MergedReports merged;
    if (mergeReports ({ path.getFullPathName() }, merged).isNotEmpty())
        return 0;

    for (const auto& figure : { merged.album.integratedLufs(), merged.album.loudnessRangeLu(), merged.album.truePeakDbtp() })
        if (figure.has_value() && ! std::isfinite (*figure))
            __builtin_trap();

    auto csv = csvHeader();
    for (const auto& file : merged.files)
        csv << csvFileRow (file);
    csv << csvAlbumRow (merged.album.toJson());
    return csv.isEmpty() ? 1 : 0;
}
