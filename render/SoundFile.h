#pragma once

#include "render/OutputFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Audio read block by block: a file through libsndfile, or the built-in demo programme. The
    whole file is never held in memory. */
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 frames = 0;  // as the file's header gives it
    std::vector<int> speakers; // per channel: its loudness weighting, as libebur128's channel codes
    int format = 0;            // libsndfile's format of the file (0 for the demo)
    juce::String layout;       // where its channels play, as named in the report ("5.1", "7.1.4", ...)
    std::vector<std::pair<int, int>> pairs; // its left-right pairs of channels, for the balance
    // Where a compressed format's decoded length differs from what its header estimated: said
    // so, once the end is reached (the file is measured as it decodes).
    juce::String lengthNote;

    /** Where its channels play as --layout names it, for a file whose map says otherwise or
        nothing. Returns an error where the name is unknown or the count differs. */
    juce::String useLayout (const juce::String& name);

    /** Up to `count` frames, interleaved. Returns how many were read (0 at the end), or -1 with
        `error` set when the file turns out damaged or cut short. */
    virtual int read (float* interleaved, int count, juce::String& error) = 0;
};

/** The channel counts and rates a file may have to be measured (loudness, true peak, picture). */
constexpr int mostChannels = 64;
constexpr double lowestSampleRate = 1000.0, highestSampleRate = 768000.0;

/** Opens what libsndfile reads (WAV, RF64, AIFF, FLAC, Ogg, Opus, MP3). Returns null with an
    error naming the cause. */
std::unique_ptr<AudioInput> openSoundFile (const juce::File& file, juce::String& error);

/** The demo programme of the given length. */
std::unique_ptr<AudioInput> openDemo (double seconds);

/** How a file's samples are stored, for the report and the delivery checks: "pcm_16",
    "pcm_24", "pcm_32", "pcm_8", "float", "double", or "compressed" (a lossy or lossless codec's,
    FLAC's too, with its bits: "flac_16"); empty for the demo. */
juce::String sampleFormatOf (int libsndfileFormat);

/** The format an output file's name asks for: 32-bit float WAV (.wav) or AIFF (.aif, .aiff), or
    24-bit FLAC (.flac); 0 for any other name. */
int soundFormatFor (const juce::File& target);

/** The processed audio written block by block into a temporary file beside the target (in the
    format its name asks for), moved into place by finish() only when everything was written;
    dropped otherwise. */
class SoundWriter
{
public:
    /** format: libsndfile's; 0 for the one the name asks for. */
    SoundWriter (const juce::File& target, int channels, double sampleRate, int format = 0);
    ~SoundWriter();

    void write (const float* interleaved, int frames);

    /** Closes the file and moves it into place. Returns an error message, or empty. */
    juce::String finish();

    /** Closes the file and leaves it where it was written, for a check to read before it is
        moved into place (commit) or dropped with the writer. Returns an error message, or empty. */
    juce::String close();
    juce::String commit() { return output.commit(); }

    /** Where it is being written: a temporary file beside the target until it is moved into place. */
    juce::String path() const { return output.path(); }

private:
    OutputFile output;
    void* file = nullptr; // SNDFILE
    juce::String problem;
};
