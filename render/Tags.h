#pragma once

#include "render/OutputFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** A file's loudness as its tags carry it, with the album it was measured with. */
struct LoudnessTagFigures
{
    std::optional<double> integratedLufs, loudnessRangeLu, truePeakDbtp, maxMomentaryLufs, maxShortTermLufs;
    std::optional<double> albumIntegratedLufs, albumTruePeakDbtp;
};

/** ReplayGain 2.0's reference, and the one Opus's R128 gains are relative to. */
constexpr double replayGainReferenceLufs = -18.0;
constexpr double r128ReferenceLufs = -23.0;

/** A copy of an audio file with its loudness written into its tags, beside it and not yet in
    its place: ReplayGain 2.0 track and album gain and peak (FLAC, Ogg Vorbis, MP3's ID3v2, by
    TagLib), R128 track and album gain (Opus, by TagLib), the loudness fields of the broadcast
    extension (WAV, by libsndfile). Its audio has been read back and found the same as the
    original's, sample for sample; it keeps the original's owner and mode. */
class TaggedCopy
{
public:
    /** Empty with the cause in error when the file cannot be tagged. */
    static std::unique_ptr<TaggedCopy> make (const juce::File& file, const LoudnessTagFigures& figures, juce::String& error);

    /** Replaces the original (a symbolic link stays one: its target is replaced). */
    juce::String replaceOriginal() { return copy.commit(); }

    /** On the disk, before the copies replace their originals all together. */
    juce::String sync() { return copy.sync(); }

private:
    explicit TaggedCopy (const juce::File& original) : copy (original) {}
    OutputFile copy;
};

/** The gains as the tags write them: "-6.54 dB", a peak "0.988553", a Q7.8 gain "-1673". */
juce::String replayGainText (double gainDb);
juce::String replayGainPeakText (double peakDbtp);
int r128Gain (double gainDb);
