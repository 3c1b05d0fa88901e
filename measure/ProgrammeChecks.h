#pragma once

#include <optional>
#include <utility>
#include <vector>

/** The quality checks of a programme beside its loudness, measured as its audio streams by in
    constant memory: silence at its head, its tail and inside it (every channel below a level for
    at least a time), each channel's DC offset, the correlation of the first two channels over
    400 ms windows, channels silent throughout and channels identical to another. (The loudness
    of the first two folded to mono is the loudness meter's: LoudnessMeter::measureMonoFold.) */
struct ProgrammeCheckSettings
{
    double silenceDbfs = -60.0;  // every channel below this: silence
    double shortestGapSeconds = 2.0;
};

class ProgrammeChecks final
{
public:
    using Settings = ProgrammeCheckSettings;

    ProgrammeChecks (int channels, double sampleRate, Settings settings = {});

    /** frames of interleaved audio. A sample that is not a finite number counts as silence. */
    void add (const float* interleaved, int frames);

    struct Gap
    {
        enum class Where { head, middle, tail, whole };
        Where where = Where::middle;
        double startSeconds = 0.0, lengthSeconds = 0.0;
    };

    static constexpr int listedGaps = 100; // the first this many are listed, all are counted

    struct Result
    {
        std::vector<Gap> gaps;
        long long gapCount = 0;
        std::vector<std::optional<double>> dcDbfs;        // per channel; empty for no offset at all
        std::optional<double> meanCorrelation, lowestCorrelation; // empty without two channels with sound
        std::vector<bool> silentChannels;
        std::vector<std::pair<int, int>> identicalChannels;
        // Silence at the head (before the first frame with a channel at the level or over) and
        // at the tail (after the last), whatever its length; a silent programme is all head and tail.
        double headSilenceSeconds = 0.0, tailSilenceSeconds = 0.0;
    };

    /** The results, taking the audio to end here. */
    Result finish();

private:
    void addBlock (const float* interleaved, int frames);
    void scanSilence (int frames);
    void correlate (int frames);
    void endRun (long long end, bool atEnd);
    void closeWindow();

    int channels;
    double sampleRate;
    float silenceLevel;
    long long shortestGap;
    long long position = 0;
    long long firstSound = -1, lastSound = -1; // frames with a channel at the level or over
    long long runStart = 0; // first frame of the silence in progress, while inRun
    bool inRun = false;
    Result result;

    std::vector<double> sums;
    std::vector<float> peaks;
    std::vector<bool> identical; // channels i < j: every sample so far equal, row by row
    int identicalPairs;          // how many of them still are

    // A block of each channel, damaged samples silenced, and each frame's loudest sample.
    static constexpr int blockFrames = 4096;
    std::vector<float> planes, loudest;

    // Correlation windows of 400 ms.
    long long windowLength, windowFill = 0;
    double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0;
    double correlationSum = 0.0;
    long long correlationWindows = 0;
};
