#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Audio read whole into memory, with what the file said about itself. */
struct SoundFile
{
    juce::AudioBuffer<float> audio; // every channel of the file
    double sampleRate = 0.0;
    int fileChannels = 0;
};

/** Reads WAV, AIFF, FLAC or Ogg Vorbis (through libsndfile). Returns an error message naming
    the cause, or an empty string. */
juce::String readSoundFile (const juce::File& file, SoundFile& result);

/** Writes 32-bit float WAV to a temporary file beside the target and moves it into place only
    when everything was written. Returns an error message, or an empty string. */
juce::String writeFloatWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate);
