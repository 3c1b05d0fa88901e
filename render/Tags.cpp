/*
 * Turns measured loudness figures into tags on a copy of a sound file, leaving the original
 * unwritten. TaggedCopy::make picks one of two ways by the file's format: a WAV is written anew
 * through libsndfile with the figures in its broadcast extension, while FLAC, Ogg Vorbis, Opus and
 * MP3 are copied byte for byte and then tagged by TagLib. Both ways end in sameAudio, which
 * decodes original and copy and compares them, and then in taking over mode and owner. The helpers
 * return an empty string for success, and the first message stops the steps after it.
 */
#include "render/Tags.h"

#include <sndfile.h>

#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Two decimals and the unit, with no plus sign: -3.456 gives "-3.46 dB" and 3.5 gives "3.50 dB".
juce::String replayGainText (double gainDb)
{
    return juce::String (gainDb, 2) + " dB";
}

// ReplayGain peaks are linear with full scale at 1, so decibels are converted: 0 dBTP gives
// "1.000000" and -6 dBTP "0.501187". A true peak above 0 dBTP gives a number above 1 and is not
// cut off.
juce::String replayGainPeakText (double peakDbtp)
{
    return juce::String (std::pow (10.0, peakDbtp / 20.0), 6);
}

// Q7.8 fixed point has 256 steps to the decibel, so -5 dB becomes -1280. The result is held to the
// 16-bit range: a gain of 200 dB would be 51200 and is written as 32767.
int r128Gain (double gainDb)
{
    return (int) juce::jlimit (-32768.0, 32767.0, std::round (gainDb * 256.0));
}

namespace
{
    enum class Kind { wav, flac, vorbis, opus, mp3 };

    // Lets unique_ptr close the handle on each early return. It does not call this for a null
    // pointer, so a failed open needs no special care.
    struct SoundFileCloser
    {
        void operator() (SNDFILE* f) const { sf_close (f); }
    };
    using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

    SoundFile open (const juce::String& path, int mode, SF_INFO& info)
    {
        return SoundFile (sf_open (path.toRawUTF8(), mode, &info));
    }

    // The masks split libsndfile's format into container and coding. The three WAV containers
    // share one kind, because rewriteWav handles them all. Ogg is only a container, so its coding
    // decides: Vorbis and Opus each have their own tags, and other codings give nothing.
    std::optional<Kind> kindOf (int format)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: return Kind::wav;
            case SF_FORMAT_FLAC: return Kind::flac;
            case SF_FORMAT_MPEG: return Kind::mp3;
            case SF_FORMAT_OGG:
                if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return Kind::vorbis;
                if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return Kind::opus;
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    // The original's bytes into the copy, checked to the last one.
    juce::String copyBytes (const juce::File& from, const juce::String& to)
    {
        const int in = ::open (from.getFullPathName().toRawUTF8(), O_RDONLY);
        if (in < 0)
            return "cannot be read: " + systemError (errno);
        // Opened without O_CREAT, so the copy has to exist already; O_TRUNC drops whatever it
        // held.
        const int out = ::open (to.toRawUTF8(), O_WRONLY | O_TRUNC);
        if (out < 0)
        {
            ::close (in);
            return "cannot write beside it: " + systemError (errno);
        }

        juce::String problem;
        std::vector<char> buffer (1 << 20);
        for (;;)
        {
            const ssize_t n = ::read (in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                problem = "cannot be read: " + systemError (errno);
                break;
            }
            if (n == 0)
                break;
            // write may take less than it is given, so the rest is offered again: of 1048576 bytes
            // with 600000 taken, the next call starts at 600000 and offers 448576. A signal that
            // interrupts the call just repeats it.
            for (ssize_t done = 0; done < n;)
            {
                const ssize_t w = ::write (out, buffer.data() + done, (size_t) (n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                // A write that takes nothing sets no errno, so it is reported as a full disk;
                // retrying it could loop for ever.
                if (w <= 0)
                {
                    problem = "cannot write beside it: " + systemError (w < 0 ? errno : ENOSPC);
                    break;
                }
                done += w;
            }
            if (problem.isNotEmpty())
                break;
        }
        ::close (in);
        // Some file systems report a failed write only on closing, so this result counts too,
        // unless an earlier problem already explains the failure.
        if (::close (out) != 0 && problem.isEmpty())
            problem = "cannot write beside it: " + systemError (errno);
        return problem;
    }

    // Both decoded, sample for sample: the tags must not have touched a bit of the audio.
    juce::String sameAudio (const juce::File& original, const juce::String& copy)
    {
        SF_INFO a {}, b {};
        const auto x = open (original.getFullPathName(), SFM_READ, a);
        const auto y = open (copy, SFM_READ, b);
        if (x == nullptr || y == nullptr)
            return "the tagged copy cannot be read back: " + juce::String (sf_strerror (y.get()));
        // Matching channel counts are needed for what follows: both buffers are sized from
        // a.channels alone.
        if (a.channels != b.channels || a.samplerate != b.samplerate || a.frames != b.frames || a.format != b.format)
            return "the tagged copy's audio differs in its format or length";

        constexpr sf_count_t block = 16384;
        // A double holds each integer sample up to 32 bits, and each float, exactly, so reading
        // both files this way hides no difference.
        std::vector<double> u ((size_t) (block * a.channels)), v (u.size());
        for (;;)
        {
            const sf_count_t n = sf_readf_double (x.get(), u.data(), block);
            const sf_count_t m = sf_readf_double (y.get(), v.data(), block);
            if (n != m)
                return "the tagged copy's audio differs in its length";
            if (n <= 0)
                return {};
            // Compares bits and not values: a NaN in a float file matches the same NaN, which ==
            // would call different, and 0.0 does not match -0.0.
            if (std::memcmp (u.data(), v.data(), (size_t) (n * a.channels) * sizeof (double)) != 0)
                return "the tagged copy's audio differs from the original's";
        }
    }

    // A file with Vorbis comments (FLAC, Ogg Vorbis, Opus) opened by TagLib, its comment block
    // (commentOf (file)) given the figures, and saved.
    template <typename TagLibFile, typename CommentOf>
    juce::String saveComments (TagLibFile& file, const char* format, CommentOf&& commentOf, Kind kind, const LoudnessTagFigures& f)
    {
        if (! file.isValid())
            return "TagLib cannot read it as " + juce::String (format);
        // Each format reaches its comment block differently, so the caller passes in how; from
        // here on the three are handled alike.
        TagLib::Ogg::XiphComment* tag = commentOf (file);
        if (tag == nullptr)
            return "has no comment block to write in";

        // The final true replaces the fields already under that name, so tagging again does not
        // pile up old values.
        const auto set = [tag] (const char* name, const juce::String& value) { tag->addField (name, value.toRawUTF8(), true); };
        if (kind == Kind::opus)
        {
            // RFC 7845: gains in Q7.8 dB towards -23 LUFS, on top of the header's output gain.
            set ("R128_TRACK_GAIN", juce::String (r128Gain (r128ReferenceLufs - *f.integratedLufs)));
            set ("R128_ALBUM_GAIN", juce::String (r128Gain (r128ReferenceLufs - *f.albumIntegratedLufs)));
        }
        else
        {
            // The dereferences here, and those in the Opus branch, rely on make having refused
            // figures without the two loudnesses and two true peaks.
            set ("REPLAYGAIN_TRACK_GAIN", replayGainText (replayGainReferenceLufs - *f.integratedLufs));
            set ("REPLAYGAIN_TRACK_PEAK", replayGainPeakText (*f.truePeakDbtp));
            set ("REPLAYGAIN_ALBUM_GAIN", replayGainText (replayGainReferenceLufs - *f.albumIntegratedLufs));
            set ("REPLAYGAIN_ALBUM_PEAK", replayGainPeakText (*f.albumTruePeakDbtp));
        }
        return file.save() ? juce::String() : juce::String ("TagLib could not save its tags");
    }

    juce::String id3Tags (TagLib::MPEG::File& file, const LoudnessTagFigures& f)
    {
        // The true asks TagLib to create a tag where the file has none.
        auto* tag = file.ID3v2Tag (true);
        const auto set = [tag] (const char* name, const juce::String& value)
        {
            // Removes one frame per pass until none with this description is left, so that a file
            // with duplicates ends up with a single value.
            while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find (tag, name))
                tag->removeFrame (old);
            // The tag takes ownership of the new frame, so nothing deletes it here.
            tag->addFrame (new TagLib::ID3v2::UserTextIdentificationFrame (name, TagLib::StringList (value.toRawUTF8()), TagLib::String::UTF8));
        };
        set ("REPLAYGAIN_TRACK_GAIN", replayGainText (replayGainReferenceLufs - *f.integratedLufs));
        set ("REPLAYGAIN_TRACK_PEAK", replayGainPeakText (*f.truePeakDbtp));
        set ("REPLAYGAIN_ALBUM_GAIN", replayGainText (replayGainReferenceLufs - *f.albumIntegratedLufs));
        set ("REPLAYGAIN_ALBUM_PEAK", replayGainPeakText (*f.albumTruePeakDbtp));

        // The tag keeps the version it had (2.3 stays 2.3 for the players that read no other);
        // an ID3v1 or APE tag is left as it is.
        const auto version = file.hasID3v2Tag() && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
        // StripNone keeps the other kinds of tag, and DoNotDuplicate stops TagLib from copying
        // fields between ID3v1 and ID3v2. A file whose ID3v2 tag is not 2.3, or that had none,
        // gets 2.4.
        return file.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate)
                   ? juce::String() : juce::String ("TagLib could not save its ID3v2 tag");
    }

    // The tags written into a byte copy of a FLAC, Ogg or MP3 file, by TagLib.
    juce::String tagCopy (Kind kind, const juce::String& path, const LoudnessTagFigures& f)
    {
        const auto* name = path.toRawUTF8();
        // Each TagLib file lives inside its own case, so it is closed before this returns and
        // before sameAudio opens the same path.
        switch (kind)
        {
            case Kind::flac:
            {
                TagLib::FLAC::File file (name);
                return saveComments (file, "FLAC", [] (auto& x) { return x.xiphComment (true); }, kind, f);
            }
            case Kind::vorbis:
            {
                TagLib::Ogg::Vorbis::File file (name);
                return saveComments (file, "Ogg Vorbis", [] (auto& x) { return x.tag(); }, kind, f);
            }
            case Kind::opus:
            {
                TagLib::Ogg::Opus::File file (name);
                return saveComments (file, "Opus", [] (auto& x) { return x.tag(); }, kind, f);
            }
            case Kind::mp3:
            {
                TagLib::MPEG::File file (name);
                return file.isValid() ? id3Tags (file, f) : juce::String ("TagLib cannot read it as MP3");
            }
            case Kind::wav:
                break;
        }
        return "TagLib does not write these tags"; // WAV: rewriteWav
    }

    // The broadcast extension's loudness fields (EBU Tech 3285 version 2): hundredths, 0x7fff for none.
    int16_t hundredths (const std::optional<double>& v)
    {
        if (! v.has_value())
            return 0x7fff;
        // The upper limit is 32766, not 32767, because 32767 is the 0x7fff that stands for no
        // value. A loudness of -23.04 becomes -2304.
        return (int16_t) juce::jlimit (-32768.0, 32766.0, std::round (*v * 100.0));
    }

    using BroadcastInfo = SF_BROADCAST_INFO_VAR (16000); // libsndfile takes less than 16 kB of history
    using CartInfo = SF_CART_INFO_VAR (16000); // as the history: libsndfile takes less than 16 kB

    // The id may fill its field without a closing zero, so the length is bounded by both id_size
    // and the array. Trailing spaces are kept, which is why names such as "cue " and "PAD " are
    // compared with theirs.
    std::string idOf (const SF_CHUNK_INFO& info)
    {
        return std::string (info.id, strnlen (info.id, std::min<size_t> (info.id_size, sizeof (info.id))));
    }

    // A chunk's id and size; libsndfile gives the id with the data only, so with its first byte.
    bool chunkInfo (const SF_CHUNK_ITERATOR* it, SF_CHUNK_INFO& info)
    {
        char first = 0;
        SF_CHUNK_INFO probe {};
        // One byte is enough to obtain the id. The probe is a separate struct so that the full
        // size in info.datalen is not overwritten by this 1; CarriedOver::read allocates from that
        // size.
        probe.datalen = 1;
        probe.data = &first;
        if (sf_get_chunk_size (it, &info) != SF_ERR_NO_ERROR || sf_get_chunk_data (it, &probe) != SF_ERR_NO_ERROR)
            return false;
        std::memcpy (info.id, probe.id, sizeof (info.id));
        info.id_size = probe.id_size;
        return true;
    }

    // The chunks a file holds, by their ids, as libsndfile lists them.
    std::multiset<std::string> chunkIds (SNDFILE* f)
    {
        // A multiset, because a WAV may hold several chunks with the same id and nothingLost has
        // to compare how many there are.
        std::multiset<std::string> ids;
        for (auto* it = sf_get_chunk_iterator (f, nullptr); it != nullptr; it = sf_next_chunk_iterator (it))
        {
            SF_CHUNK_INFO info {};
            if (chunkInfo (it, info))
                ids.insert (idOf (info));
        }
        return ids;
    }

    // info.data points into data once the chunk is read. Moving a Chunk keeps that pointer good,
    // since a moved vector hands over its buffer; a copy would still point into the buffer of the
    // chunk it was copied from.
    struct Chunk
    {
        SF_CHUNK_INFO info {};
        std::vector<char> data;
    };

    // The broadcast extension as the original has it, with the loudness figures written in.
    std::unique_ptr<BroadcastInfo> broadcastWithLoudness (SNDFILE* in, const LoudnessTagFigures& f)
    {
        // Zeroed first: where the original has no broadcast extension the command leaves nothing
        // to keep, and the result is a new one with just the version and the loudness fields.
        auto bext = std::make_unique<BroadcastInfo>();
        std::memset (bext.get(), 0, sizeof (BroadcastInfo));
        sf_command (in, SFC_GET_BROADCAST_INFO, bext.get(), (int) sizeof (BroadcastInfo));
        // libsndfile adds a line of its own to the coding history as it writes; the line it added
        // when this file was last tagged goes first, so that tagging again does not grow it.
        auto& history = bext->coding_history;
        const size_t size = strnlen (history, sizeof (history));
        std::string text (history, size);
        // The search starts two characters before the end, to step over the line break that closes
        // the last line. In "A=PCM\r\nT=libsndfile\r\n" (21 characters) it starts at 19 and finds
        // the break at 6, so the last line begins at 7 and erasing from there leaves "A=PCM\r\n".
        const auto lastLine = text.rfind ('\n', text.size() >= 2 ? text.size() - 2 : 0);
        const auto start = lastLine == std::string::npos ? 0 : lastLine + 1;
        if (text.find ("T=libsndfile", start) != std::string::npos)
        {
            text.erase (start);
            // The shorter text would otherwise be followed by the remains of the old one.
            std::memset (history, 0, sizeof (history));
            std::memcpy (history, text.data(), text.size());
            bext->coding_history_size = (uint32_t) text.size();
        }
        // Set whatever version the original had, because the loudness fields exist only from
        // version 2 on.
        bext->version = 2;
        bext->loudness_value = hundredths (f.integratedLufs);
        bext->loudness_range = hundredths (f.loudnessRangeLu);
        bext->max_true_peak_level = hundredths (f.truePeakDbtp);
        bext->max_momentary_loudness = hundredths (f.maxMomentaryLufs);
        bext->max_shortterm_loudness = hundredths (f.maxShortTermLufs);
        return bext;
    }

    // What libsndfile carries over itself (the strings, cue points, instrument, cart chunk and
    // channel map) and every other chunk, as it is.
    struct CarriedOver
    {
        std::map<int, std::string> strings;
        // Raw bytes in the shape of libsndfile's cue struct: a 32-bit count followed by that many
        // cue points.
        std::vector<char> cues;
        SF_INSTRUMENT instrument {};
        bool hasInstrument = false;
        std::unique_ptr<CartInfo> cart = std::make_unique<CartInfo>();
        bool hasCart = false;
        std::vector<int> channelMap;
        bool hasMap = false;
        std::vector<Chunk> chunks;

        // Has to finish before write is called on the output. Metadata the file does not have is
        // no error: its flag stays false, or its container empty, and write passes over it.
        juce::String read (SNDFILE* in, int channels)
        {
            for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s)
                if (const char* text = sf_get_string (in, s))
                    strings[s] = text;

            uint32_t cueCount = 0;
            if (sf_command (in, SFC_GET_CUE_COUNT, &cueCount, (int) sizeof (cueCount)) == SF_TRUE && cueCount > 0)
            {
                // Sized from the count, so the list can be longer than the fixed one in SF_CUES.
                // For 3 cues that is 4 bytes plus three SF_CUE_POINTs.
                cues.resize (sizeof (uint32_t) + cueCount * sizeof (SF_CUE_POINT));
                if (sf_command (in, SFC_GET_CUE, cues.data(), (int) cues.size()) != SF_TRUE)
                    cues.clear();
            }
            hasInstrument = sf_command (in, SFC_GET_INSTRUMENT, &instrument, (int) sizeof (instrument)) == SF_TRUE;
            hasCart = sf_command (in, SFC_GET_CART_INFO, cart.get(), (int) sizeof (CartInfo)) == SF_TRUE;
            channelMap.resize ((size_t) channels);
            hasMap = sf_command (in, SFC_GET_CHANNEL_MAP_INFO, channelMap.data(), (int) (channelMap.size() * sizeof (int))) == SF_TRUE;

            // These are not carried as raw chunks: libsndfile writes them itself, rewriteWav sets
            // them through a command, or they are just structure and padding. Passing one on as
            // well would put it into the copy twice. An id missing here is carried over byte for
            // byte.
            static const std::set<std::string> writtenByLibrary { "fmt ", "data", "fact", "bext", "LIST", "cue ", "smpl", "inst",
                                                                  "cart", "PEAK", "JUNK", "junk", "PAD ", "FLLR", "RIFF", "WAVE", "ds64" };
            for (auto* it = sf_get_chunk_iterator (in, nullptr); it != nullptr; it = sf_next_chunk_iterator (it))
            {
                Chunk c;
                if (! chunkInfo (it, c.info))
                    return "its chunks cannot be listed";
                const auto id = idOf (c.info);
                if (writtenByLibrary.count (id) > 0)
                    continue;
                // The buffer gets its full size before info.data is pointed at it; resizing it
                // afterwards could leave that pointer dangling.
                c.data.resize (c.info.datalen);
                c.info.data = c.data.data();
                if (sf_get_chunk_data (it, &c.info) != SF_ERR_NO_ERROR)
                    return "its '" + juce::String (id) + "' chunk cannot be read";
                chunks.push_back (std::move (c));
            }
            return {};
        }

        // Must run before the first sample is written, as libsndfile accepts custom chunks only
        // until then.
        juce::String write (SNDFILE* out)
        {
            for (const auto& [type, text] : strings)
                sf_set_string (out, type, text.c_str());
            if (! cues.empty())
                sf_command (out, SFC_SET_CUE, cues.data(), (int) cues.size());
            if (hasInstrument)
                sf_command (out, SFC_SET_INSTRUMENT, &instrument, (int) sizeof (instrument));
            if (hasCart)
                sf_command (out, SFC_SET_CART_INFO, cart.get(), (int) sizeof (CartInfo));
            if (hasMap)
                sf_command (out, SFC_SET_CHANNEL_MAP_INFO, channelMap.data(), (int) (channelMap.size() * sizeof (int)));
            for (auto& c : chunks)
                if (sf_set_chunk (out, &c.info) != SF_ERR_NO_ERROR)
                    return "its '" + juce::String (idOf (c.info)) + "' chunk cannot be carried over";
            return {};
        }
    };

    // The samples as they are stored: integers as integers, floats as floats.
    juce::String copySamples (SNDFILE* in, SNDFILE* out, int channels, bool integers, bool singleFloats)
    {
        constexpr sf_count_t block = 16384;
        std::vector<double> d ((size_t) (block * channels));
        std::vector<int> i ((size_t) (block * channels));
        std::vector<float> x ((size_t) (block * channels));
        for (;;)
        {
            sf_count_t n = 0, written = 0;
            // Reading integers as integers avoids a detour through scaled floating point:
            // libsndfile puts a 16-bit sample into the top bits of an int, so 1 is read as 65536
            // and written back as 1. In all three branches the write happens only if frames were
            // read.
            if (integers)
                written = (n = sf_readf_int (in, i.data(), block)) > 0 ? sf_writef_int (out, i.data(), n) : 0;
            else if (singleFloats)
                written = (n = sf_readf_float (in, x.data(), block)) > 0 ? sf_writef_float (out, x.data(), n) : 0;
            else
                written = (n = sf_readf_double (in, d.data(), block)) > 0 ? sf_writef_double (out, d.data(), n) : 0;
            // Checked before the other two: a failed read can also give n == 0 and written == 0,
            // which would otherwise pass for the normal end of the file.
            if (n < 0 || (n == 0 && sf_error (in) != SF_ERR_NO_ERROR))
                return "cannot be read: " + juce::String (sf_strerror (in));
            if (written != n)
                return "cannot write beside it: " + juce::String (sf_strerror (out));
            if (n == 0)
                return {};
        }
    }

    // Nothing of the original may be left behind.
    juce::String nothingLost (const juce::String& copy, const std::multiset<std::string>& originalIds)
    {
        SF_INFO check {};
        const auto back = open (copy, SFM_READ, check);
        if (back == nullptr)
            return "the tagged copy cannot be read back: " + juce::String (sf_strerror (nullptr));
        const auto copyIds = chunkIds (back.get());
        // Compares how many chunks bear each id: two LIST chunks in the original and one in the
        // copy is a loss. More in the copy is fine, as with a newly added bext. The padding ids
        // are exempt, since they hold no content.
        for (const auto& id : originalIds)
            if (id != "JUNK" && id != "junk" && id != "PAD " && id != "FLLR" && originalIds.count (id) > copyIds.count (id))
                return "its '" + juce::String (id) + "' chunk would be lost";
        return {};
    }

    // Reads all the metadata, opens the output, sets the metadata on it, copies the samples,
    // closes it, and then checks the result. The order matters: libsndfile takes the broadcast
    // extension and the extra chunks only before audio data is written. Samples that are neither
    // PCM nor float are refused, because writing them would mean encoding them again.
    juce::String rewriteWav (const juce::File& original, const juce::String& copy, const LoudnessTagFigures& f)
    {
        SF_INFO info {};
        const auto in = open (original.getFullPathName(), SFM_READ, info);
        if (in == nullptr)
            return "cannot be read: " + juce::String (sf_strerror (nullptr));

        const int sub = info.format & SF_FORMAT_SUBMASK;
        const bool integers = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16
                              || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32;
        if (! integers && sub != SF_FORMAT_FLOAT && sub != SF_FORMAT_DOUBLE)
            return "its samples are compressed (not PCM or float): rewriting it would code them again";

        const auto bext = broadcastWithLoudness (in.get(), f);
        CarriedOver carried;
        if (auto problem = carried.read (in.get(), info.channels); problem.isNotEmpty())
            return problem;
        const auto originalIds = chunkIds (in.get());

        // Starting from the original's info keeps its container, sample format, rate and channel
        // count; sameAudio later insists on the same format.
        SF_INFO outInfo = info;
        auto out = open (copy, SFM_WRITE, outInfo);
        if (out == nullptr)
            return "cannot write beside it: " + juce::String (sf_strerror (nullptr));
        // libsndfile adds a PEAK chunk to float files by default, so it is turned on or off to
        // match the original.
        sf_command (out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, originalIds.count ("PEAK") > 0 ? SF_TRUE : SF_FALSE);
        if (sf_command (out.get(), SFC_SET_BROADCAST_INFO, bext.get(), (int) sizeof (BroadcastInfo)) != SF_TRUE)
            return "libsndfile cannot write a broadcast extension in it";
        if (auto problem = carried.write (out.get()); problem.isNotEmpty())
            return problem;
        if (auto problem = copySamples (in.get(), out.get(), info.channels, integers, sub == SF_FORMAT_FLOAT); problem.isNotEmpty())
            return problem;
        // Released and closed by hand, because the deleter would discard the result. Closing also
        // completes the header, which nothingLost needs when it opens the copy.
        if (sf_close (out.release()) != 0)
            return "cannot write beside it";

        return nothingLost (copy, originalIds);
    }
}

// Returns a finished copy, or null with error set. The cheap checks on the figures, the path and
// the format come before any copy is made, so an unsuitable file costs little.
std::unique_ptr<TaggedCopy> TaggedCopy::make (const juce::File& given, const LoudnessTagFigures& f, juce::String& error)
{
    // The tag writers dereference these four without asking again. The loudness range and the
    // momentary and short-term maxima may be missing, since hundredths has a value for none.
    if (! f.integratedLufs.has_value() || ! f.albumIntegratedLufs.has_value() || ! f.truePeakDbtp.has_value() || ! f.albumTruePeakDbtp.has_value())
    {
        error = "no integrated loudness or true peak to write (silence, or shorter than 0.4 s)";
        return nullptr;
    }

    // A link stays a link: its target is the file replaced.
    char resolved[PATH_MAX];
    if (::realpath (given.getFullPathName().toRawUTF8(), resolved) == nullptr)
    {
        error = "cannot be found: " + systemError (errno);
        return nullptr;
    }
    const juce::File original (juce::String::fromUTF8 (resolved));
    // Taken before the copy is made; its mode, owner and group are applied to the copy at the end.
    struct stat st {};
    if (::stat (resolved, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        error = "is not a regular file";
        return nullptr;
    }
    if (::access (resolved, W_OK) != 0)
    {
        error = "cannot be written: " + systemError (errno);
        return nullptr;
    }

    SF_INFO info {};
    // A lambda, so that the probing handle is closed before the copying starts. A file libsndfile
    // cannot open and one of an unsupported format both give no kind, and so the same message.
    const auto kind = [&]() -> std::optional<Kind>
    {
        const auto probe = open (original.getFullPathName(), SFM_READ, info);
        return probe != nullptr ? kindOf (info.format) : std::nullopt;
    }();
    if (! kind.has_value())
    {
        error = "cannot be tagged: loudness tags are written into WAV, FLAC, Ogg Vorbis, Opus and MP3 files only";
        return nullptr;
    }

    std::unique_ptr<TaggedCopy> tagged (new TaggedCopy (original));
    if (auto problem = tagged->copy.problem(); problem.isNotEmpty())
    {
        error = "its tagged copy cannot be made in " + original.getParentDirectory().getFullPathName() + ": " + problem;
        return nullptr;
    }
    const auto path = tagged->copy.path();

    // rewriteWav puts the tags in as it writes, so only the byte copies go on to tagCopy.
    auto problem = *kind == Kind::wav ? rewriteWav (original, path, f) : copyBytes (original, path);
    if (problem.isEmpty() && *kind != Kind::wav)
        problem = tagCopy (*kind, path, f);

    // Runs on the finished copy, after both ways of tagging, so a change to the audio made by
    // either library is caught here.
    if (problem.isEmpty())
        problem = sameAudio (original, path);

    // The original's owner and mode; a copy that cannot keep its owner does not replace it.
    if (problem.isEmpty() && ::chmod (path.toRawUTF8(), st.st_mode & 07777) != 0)
        problem = "cannot keep its mode: " + systemError (errno);
    // Giving a file to another user usually needs privileges, so this can fail where everything
    // before it worked. The message names both ids, for example "501:20".
    if (problem.isEmpty() && ::chown (path.toRawUTF8(), st.st_uid, st.st_gid) != 0)
        problem = "cannot keep its owner and group (" + juce::String ((int) st.st_uid) + ":" + juce::String ((int) st.st_gid) + "): " + systemError (errno);

    if (problem.isNotEmpty())
    {
        error = problem;
        return nullptr; // the copy is removed with it
    }
    return tagged;
}
