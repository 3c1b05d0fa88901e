#include "render/SoundFile.h"

#include <sndfile.h>

#include <vector>

juce::String readSoundFile (const juce::File& file, SoundFile& result)
{
    if (! file.existsAsFile())
        return "no such file";

    SF_INFO info {};
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (sf == nullptr)
        return juce::String ("not an audio file that can be read (") + sf_strerror (nullptr) + ")";

    const auto frames = (juce::int64) info.frames;
    juce::String error;

    // libsndfile reads a cut-off file as a shorter one; its log says what the header promised.
    char log[8192] = {};
    sf_command (sf, SFC_GET_LOG_INFO, log, sizeof (log));
    for (const auto& line : juce::StringArray::fromLines (log))
        if ((line.startsWith ("data") || line.startsWith ("SSND")) && line.contains ("should be"))
            error = "is truncated: its audio data ends before the length its header gives";

    if (error.isNotEmpty())
        ;
    else if (frames <= 0 || info.channels <= 0)
        error = "holds no audio (zero frames)";
    else if (frames > (juce::int64) std::numeric_limits<int>::max() / juce::jmax (1, info.channels))
        error = "is too long to read into memory";

    if (error.isEmpty())
    {
        std::vector<float> interleaved ((size_t) frames * (size_t) info.channels);
        const auto read = (juce::int64) sf_readf_float (sf, interleaved.data(), (sf_count_t) frames);

        if (read != frames || sf_error (sf) != SF_ERR_NO_ERROR)
            error = "is truncated or damaged: read " + juce::String (read) + " of " + juce::String (frames) + " frames";
        else
        {
            result.audio.setSize (info.channels, (int) frames);
            for (int c = 0; c < info.channels; ++c)
            {
                float* dest = result.audio.getWritePointer (c);
                for (juce::int64 i = 0; i < frames; ++i)
                    dest[i] = interleaved[(size_t) (i * info.channels + c)];
            }
            result.sampleRate = (double) info.samplerate;
            result.fileChannels = info.channels;
        }
    }

    sf_close (sf);
    return error;
}

juce::String writeFloatWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::putNumbersInBrackets);
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = audio.getNumChannels();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    SNDFILE* sf = sf_open (temp.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sf == nullptr)
        return juce::String ("cannot write (") + sf_strerror (nullptr) + ")";

    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    std::vector<float> interleaved ((size_t) frames * (size_t) channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = audio.getSample (c, i);

    const auto written = sf_writef_float (sf, interleaved.data(), frames);
    const bool closed = sf_close (sf) == 0;

    if (written != frames || ! closed)
        return "cannot write all of the audio (disk full?)";

    return temp.overwriteTargetFileWithTemporary() ? juce::String() : juce::String ("cannot move the finished file into place");
}
