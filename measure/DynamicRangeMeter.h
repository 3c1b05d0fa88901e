#pragma once

#include <optional>
#include <vector>

/** The "DR" figure that music players and taggers show, by the method of the Pleasurize Music
    Foundation's Dynamic Range Meter: each channel cut into blocks of 3 s; in each block its
    peak and its RMS taken twice over (sqrt (2 mean (x^2)), so that a sine's RMS is its peak);
    the channel's DR the ratio in dB of its second highest block peak (the highest, with one
    block) to the RMS of its loudest fifth of blocks (at least one); the file's DR the mean of
    its channels', rounded to a whole number. A last block shorter than 3 s counts when it
    lasts at least half of one. Samples that are not finite count as silence. Plain. */
class DynamicRangeMeter
{
public:
    static constexpr double blockSeconds = 3.0;

    DynamicRangeMeter (int channels, double sampleRate);

    void add (const float* interleaved, int frames);

    struct Result
    {
        std::optional<int> dr;                         // none where no channel has one
        std::vector<std::optional<double>> perChannel; // dB; none for a silent channel
    };
    Result finish();

private:
    struct Block
    {
        double rms;
        float peak;
    };
    void closeBlock();

    int channels, blockLength, inBlock = 0;
    std::vector<double> sumSquares;
    std::vector<float> peaks;
    std::vector<std::vector<Block>> blocks;
};
