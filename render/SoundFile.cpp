/*
 * Opens audio for measuring and writes audio out, both through libsndfile. Opening tests the path,
 * the header's promises, the length, the channel count and the sample rate first, so the caller
 * gets either an input with its fields filled in or null and a reason. Reading then goes block by
 * block, and the end of the stream is judged against the expected length. Writing goes to a path
 * supplied by the output object: blocks are written, the file is closed, and only a file without
 * problems is committed. Errors travel as text, where an empty string means success.
 */
#include "render/SoundFile.h"

#include "render/DemoSignal.h"
#include "render/OutputFile.h"

#include "measure/ChannelLayout.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace
{
    // Where each channel plays: from the file's own channel map where libsndfile reports one
    // (WAVE_FORMAT_EXTENSIBLE's mask, CAF's and AIFF's layouts), else the count's usual layout.
    ChannelLayout layoutOf (SNDFILE* sf, int channels)
    {
        // libsndfile fills the map only if the size passed is exactly one int for each channel.
        std::vector<int> map ((size_t) channels, 0);
        if (sf == nullptr || sf_command (sf, SFC_GET_CHANNEL_MAP_INFO, map.data(), (int) (sizeof (int) * map.size())) != SF_TRUE)
            return ChannelLayout::forCount (channels);

        auto has = [&map] (int code) { return std::find (map.begin(), map.end(), code) != map.end(); };
        // The back pair is the surrounds (110 degrees) in 5.1, the rears (135) beside side channels.
        const bool sides = has (SF_CHANNEL_MAP_SIDE_LEFT) || has (SF_CHANNEL_MAP_SIDE_RIGHT);
        const bool backs = has (SF_CHANNEL_MAP_REAR_LEFT) || has (SF_CHANNEL_MAP_REAR_RIGHT);
        std::vector<Speaker> speakers;
        for (const int code : map)
        {
            // A code not listed below keeps "?", and a speaker is still added for it, so speakers
            // stay in step with the file's channels.
            const char* label = "?";
            switch (code)
            {
                case SF_CHANNEL_MAP_MONO:                   label = channels == 1 ? "C" : "?"; break;
                case SF_CHANNEL_MAP_LEFT:
                case SF_CHANNEL_MAP_FRONT_LEFT:             label = "L"; break;
                case SF_CHANNEL_MAP_RIGHT:
                case SF_CHANNEL_MAP_FRONT_RIGHT:            label = "R"; break;
                case SF_CHANNEL_MAP_CENTER:
                case SF_CHANNEL_MAP_FRONT_CENTER:           label = "C"; break;
                case SF_CHANNEL_MAP_LFE:                    label = "LFE"; break;
                // With rear channels and no sides, as in a 5.1 map, the rears become Ls and Rs.
                // With both pairs, as in 7.1, the rears become Lrs and Rrs and the sides Lss and
                // Rss. Sides alone become Ls and Rs.
                case SF_CHANNEL_MAP_REAR_LEFT:              label = sides ? "Lrs" : "Ls"; break;
                case SF_CHANNEL_MAP_REAR_RIGHT:             label = sides ? "Rrs" : "Rs"; break;
                case SF_CHANNEL_MAP_SIDE_LEFT:              label = backs ? "Lss" : "Ls"; break;
                case SF_CHANNEL_MAP_SIDE_RIGHT:             label = backs ? "Rss" : "Rs"; break;
                case SF_CHANNEL_MAP_REAR_CENTER:            label = "Cs"; break;
                case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:   label = "Lc"; break;
                case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:  label = "Rc"; break;
                case SF_CHANNEL_MAP_TOP_CENTER:             label = "Tc"; break;
                case SF_CHANNEL_MAP_TOP_FRONT_LEFT:         label = "Ltf"; break;
                case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:        label = "Rtf"; break;
                case SF_CHANNEL_MAP_TOP_FRONT_CENTER:       label = "Tfc"; break;
                case SF_CHANNEL_MAP_TOP_REAR_LEFT:          label = "Ltr"; break;
                case SF_CHANNEL_MAP_TOP_REAR_RIGHT:         label = "Rtr"; break;
                case SF_CHANNEL_MAP_TOP_REAR_CENTER:        label = "Tbc"; break;
                default:                                    break;
            }
            speakers.push_back (ChannelLayout::speaker (label));
        }
        return ChannelLayout::of (std::move (speakers));
    }

    // Owns the libsndfile handle from construction and closes it when destroyed. Its read relies
    // on frames and format, which openSoundFile sets after building it.
    class FileInput final : public AudioInput
    {
    public:
        explicit FileInput (SNDFILE* f) : sf (f) {}
        ~FileInput() override { sf_close (sf); }

        // Returns the frames read, 0 at the end, or -1 with the reason in error. The count is in
        // frames, so the buffer needs room for count times channels floats, and it must be above 0
        // because an empty read is taken as the end.
        int read (float* interleaved, int count, juce::String& error) override
        {
            const auto got = (int) sf_readf_float (sf, interleaved, count);
            done += got;

            // Tested before the length, so that a decoding fault is reported as damage and not as
            // a short file. Frames that came with the fault are given up.
            if (sf_error (sf) != SF_ERR_NO_ERROR)
            {
                error = juce::String ("is damaged: ") + sf_strerror (sf);
                return -1;
            }

            // Only an empty read is judged, as the last block may well be shorter than asked. A
            // WAV that promises 48000 frames and yields 40000 ends in "read 40000 of 48000
            // frames".
            if (got == 0 && done < frames)
            {
                // A lossy stream's length in its header is an estimate (Ogg's from its last page,
                // MP3's from its frame count), not a promise: measured as it decodes, and said.
                if (! lossy())
                {
                    error = "is truncated: read " + juce::String (done) + " of " + juce::String (frames) + " frames";
                    return -1;
                }
            }
            if (got == 0 && done != frames && lossy())
            {
                // For an estimate of 48000 and 47000 decoded, the note says 1000 fewer. Setting
                // frames to the true count then makes a further read at the end return a plain 0.
                lengthNote = "decoded " + juce::String (done) + " frames, " + juce::String (std::abs (done - frames))
                             + (done < frames ? " fewer" : " more") + " than its header's estimate of " + juce::String (frames);
                frames = done;
            }

            return got;
        }

    private:
        bool lossy() const noexcept
        {
            // The container alone does not settle it: Ogg can also hold FLAC, and a WAV can hold
            // MPEG audio, so the encoding is tested as well. Encodings not named here are held to
            // their header's length.
            const int sub = format & SF_FORMAT_SUBMASK;
            return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS
                   || sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
        }

        SNDFILE* sf;
        juce::int64 done = 0;
    };

    class DemoInput final : public AudioInput
    {
    public:
        // The signal is built before this body runs, so its length can be asked for here. The
        // fields are set directly because there is no file to take them from.
        explicit DemoInput (double seconds) : demo (seconds)
        {
            channels = 2;
            sampleRate = DemoSignal::sampleRate;
            frames = demo.totalFrames();
            speakers = { EBUR128_LEFT, EBUR128_RIGHT };
            layout = "2.0";
            pairs = { { 0, 1 } };
        }

        int read (float* interleaved, int count, juce::String&) override { return demo.read (interleaved, count); }

    private:
        DemoSignal demo;
    };
}

// The error must be empty on entry, because the later checks run only while it is, and anything
// left in it makes the open fail. That also keeps an earlier reason from being replaced by a later
// check.
std::unique_ptr<AudioInput> openSoundFile (const juce::File& file, juce::String& error)
{
    // Tested first, since a folder does not exist as a file either and would be reported as
    // missing.
    if (file.isDirectory())
    {
        error = "is a folder, not an audio file (give the files in it, for example " + file.getFileName() + "/*.wav)";
        return nullptr;
    }

    if (! file.existsAsFile())
    {
        error = "no such file";
        return nullptr;
    }

    // A file that may not be read is said to be one, not taken for one that is no audio.
    if (::access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
    {
        error = "cannot read it: " + systemError (errno);
        return nullptr;
    }

    SF_INFO info {};
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (sf == nullptr)
    {
        // With no handle to ask, a null argument gives libsndfile's message for the failed open.
        error = juce::String ("not an audio file that can be read (") + sf_strerror (nullptr) + ")";
        return nullptr;
    }

    // libsndfile reads a cut-off file as a shorter one; its log says what the header promised.
    // A size of 0xFFFFFFFF promises nothing: a writer streaming to a pipe could not go back to
    // fill it in, and the audio runs to the end of the file, as other tools read it.
    char log[8192] = {};
    sf_command (sf, SFC_GET_LOG_INFO, log, sizeof (log));
    // This matches the wording of libsndfile's log for the WAV "data" and AIFF "SSND" chunks, so
    // it depends on that wording staying as it is.
    for (const auto& line : juce::StringArray::fromLines (log))
        if ((line.startsWith ("data") || line.startsWith ("SSND")) && line.contains ("should be")
            && ! line.contains ("4294967295") && ! line.containsIgnoreCase ("0xFFFFFFFF"))
            error = "is truncated: its audio data ends before the length its header gives";

    // A stream's header may leave the length unknown (FLAC written to a pipe): counted here, by
    // reading it once, so that the pages and the progress know it.
    if (error.isEmpty() && info.frames == SF_COUNT_MAX && info.channels > 0 && info.channels <= mostChannels)
    {
        // The channel limit is tested before this point, which bounds the buffer. It holds 4096
        // frames.
        std::vector<float> scratch ((size_t) info.channels * 4096);
        sf_count_t counted = 0, got = 0;
        while ((got = sf_readf_float (sf, scratch.data(), 4096)) > 0)
            counted += got;
        info.frames = counted;
        // The count leaves the stream at its end, so it must go back to frame 0, or the first real
        // read would find nothing.
        if (sf_error (sf) != SF_ERR_NO_ERROR || sf_seek (sf, 0, SEEK_SET) != 0)
            error = "is damaged: its length is not given and it cannot be read twice";
    }

    // Comes after the count, so that a stream of unknown length that turns out empty is refused
    // here too.
    if (error.isEmpty() && (info.frames <= 0 || info.channels <= 0))
        error = "holds no audio (zero frames)";
    if (error.isEmpty() && info.channels > mostChannels)
        error = "has " + juce::String (info.channels) + " channels, more than the " + juce::String (mostChannels) + " that can be measured";
    if (error.isEmpty() && ! (info.samplerate >= lowestSampleRate && info.samplerate <= highestSampleRate))
        error = "has a sample rate of " + juce::String (info.samplerate) + " Hz, outside the 1 kHz to 768 kHz that can be measured";

    if (error.isNotEmpty())
    {
        // No FileInput owns the handle yet, so each refusal after the open has to close it here.
        sf_close (sf);
        return nullptr;
    }

    auto input = std::make_unique<FileInput> (sf);
    input->channels = info.channels;
    input->sampleRate = (double) info.samplerate;
    input->frames = (juce::int64) info.frames;
    const auto layout = layoutOf (sf, info.channels);
    input->layout = layout.name;
    input->speakers = layout.loudnessCodes();
    input->pairs = layout.pairs();
    input->format = info.format;
    return input;
}

std::unique_ptr<AudioInput> openDemo (double seconds)
{
    return std::make_unique<DemoInput> (seconds);
}

//==============================================================================
int soundFormatFor (const juce::File& target)
{
    // Lower-casing lets ".WAV" match. An extension not known here gives 0, which the writer's
    // constructor turns into float WAV.
    const auto extension = target.getFileExtension().toLowerCase();
    if (extension == ".wav" || extension == ".wave")
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (extension == ".aif" || extension == ".aiff")
        return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    // FLAC has no float encoding in libsndfile, so 24-bit whole numbers are used.
    if (extension == ".flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    return 0;
}

// A failure does not throw: it is kept in problem, and file stays null, so that later writes do
// nothing and finish returns the reason.
SoundWriter::SoundWriter (const juce::File& target, int channels, double sampleRate, int format)
    : output (target)
{
    if (output.problem().isNotEmpty())
    {
        problem = output.problem();
        return;
    }

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = channels;
    // A format given by the caller wins over the target's extension. Without either, the file is
    // float WAV whatever its name.
    info.format = format != 0 ? format : soundFormatFor (target);
    if (info.format == 0)
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file = sf_open (output.path().toRawUTF8(), SFM_WRITE, &info);

    if (file == nullptr)
        problem = juce::String ("cannot write (") + sf_strerror (nullptr) + ")";
    else // FLAC holds whole numbers: anything over full scale is held at it rather than wrapped round
        sf_command (static_cast<SNDFILE*> (file), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundWriter::~SoundWriter()
{
    if (file != nullptr)
        sf_close (static_cast<SNDFILE*> (file)); // unfinished: the temporary file goes with `output`
}

// After the first problem further blocks are dropped, so the message kept is the one that began
// the trouble. The buffer must hold frames times channels floats.
void SoundWriter::write (const float* interleaved, int frames)
{
    if (file == nullptr || problem.isNotEmpty())
        return;

    if (sf_writef_float (static_cast<SNDFILE*> (file), interleaved, frames) != frames)
        problem = juce::String ("cannot write all of the audio: ") + sf_strerror (static_cast<SNDFILE*> (file));
}

juce::String SoundWriter::close()
{
    if (file == nullptr)
        return problem;

    // Closed even after a failed write, to release the handle. Closing can itself fail as the last
    // data and the header go out, so its result counts too.
    const bool closed = sf_close (static_cast<SNDFILE*> (file)) == 0;
    // Keeps the destructor from closing the handle again, and lets a second close just return the
    // same result.
    file = nullptr;

    if (problem.isEmpty() && ! closed)
        problem = "cannot write all of the audio (disk full?)";
    return problem;
}

juce::String SoundWriter::finish()
{
    // The commit needs a complete file, so it comes after the close and is not reached if any step
    // before it failed.
    if (auto error = close(); error.isNotEmpty())
        return error;
    return output.commit();
}

// Replaces the layout found on opening with a named one. An empty name keeps the present layout,
// and both refusals come before any assignment, so a failed call leaves the input unchanged.
juce::String AudioInput::useLayout (const juce::String& name)
{
    if (name.isEmpty())
        return {};
    const auto* named = ChannelLayout::find (name.toStdString());
    if (named == nullptr)
        return "no such layout: " + name;
    if ((int) named->speakers.size() != channels)
        return "has " + juce::String (channels) + " channels, and --layout " + name + " has " + juce::String ((int) named->speakers.size());
    // These three describe the same channels and must change together, or the loudness codes and
    // pairs would not fit the layout's name.
    layout = named->name;
    speakers = named->loudnessCodes();
    pairs = named->pairs();
    return {};
}

juce::String sampleFormatOf (int format)
{
    if (format == 0)
        return {};
    // The container only chooses the prefix, and the encoding the rest: 24-bit samples give
    // "flac_24" in a FLAC file and "pcm_24" in a WAV. Signed and unsigned 8-bit share one name.
    const int sub = format & SF_FORMAT_SUBMASK;
    const bool flac = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    const juce::String prefix (flac ? "flac_" : "pcm_");
    switch (sub)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return prefix + "8";
        case SF_FORMAT_PCM_16: return prefix + "16";
        case SF_FORMAT_PCM_24: return prefix + "24";
        case SF_FORMAT_PCM_32: return prefix + "32";
        case SF_FORMAT_FLOAT:  return "float";
        case SF_FORMAT_DOUBLE: return "double";
        default:               return "compressed";
    }
}
