// orvel-render as a QC station: albums merged from separate runs, the CSV, and tags written
// into the files.

#include "support/RenderFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace RenderFixture;

namespace
{
    // Parses the report from disk on each call, so it sees the file as it stands at that moment. A
    // missing file, album object or key gives a void var, which casts to 0; callers that compare
    // numbers must rule that out first.
    juce::var field (const juce::File& json, const char* album, const char* key)
    {
        return juce::JSON::parse (json)[album][key];
    }

    // The CSV's rows as cells (no quoted commas in these).
    std::vector<juce::StringArray> csvRows (const juce::String& text)
    {
        // Trimming the end first keeps the file's last newline from adding an empty row. Empty
        // cells stay as empty strings, so two commas in a row still count as a column and the
        // rows' widths can be compared.
        std::vector<juce::StringArray> rows;
        for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
            rows.push_back (juce::StringArray::fromTokens (line, ",", "\""));
        return rows;
    }
}

TEST_F (RenderTests, AnAlbumMergedFromSeparateRunsIsTheAlbumOfOneRun)
{
    // Twelve files of different lengths, rates and channel counts, levels and clips.
    juce::StringArray files;
    for (int k = 0; k < 12; ++k)
    {
        // Odd and even k alternate the rate while k modulo 3 picks one, two or six channels, so
        // the two vary independently. Track 0 is 44.1 kHz mono lasting 4 s at -30 dB; track 11 is
        // 48 kHz with six channels lasting 18.3 s at -8 dB.
        const int rate = k % 2 == 0 ? 44100 : 48000;
        const int channels = k % 3 == 0 ? 1 : k % 3 == 1 ? 2 : 6;
        const int frames = (int) ((4.0 + 1.3 * k) * rate);
        const double level = std::pow (10.0, (-30.0 + 2.0 * k) / 20.0);
        files.add (write ("track" + juce::String (k).paddedLeft ('0', 2) + ".wav", wavFloat, channels, rate, frames,
                          [=] (int c, int i)
                          {
                              // Tracks 1, 5 and 9 get the clips. With i counted from 0, a clip
                              // starts at the first sample and then every rate / 2 samples, in all
                              // channels at once, so the expected number of events follows from
                              // the length and the channel count.
                              if (k % 4 == 1 && i % (rate / 2) < 3)
                                  return 1.0; // clips of three samples twice a second
                              const double swell = 0.5 + 0.5 * std::sin (twoPi * 0.3 * i / rate); // a range to measure
                              return level * swell * std::sin (twoPi * (220.0 + 50.0 * c + 30.0 * k) * i / rate);
                          }).getFullPathName());
    }

    const auto oneRun = file ("one-run.json");
    auto args = files;
    args.addArray ({ "--json", oneRun.getFullPathName(), "--quiet", "--jobs", "2" });
    ASSERT_EQ (run (args).status, 0);

    // Each file a run of its own, as on separate machines, then merged.
    juce::StringArray reports { "--merge" };
    for (int k = 0; k < 12; ++k)
    {
        const auto report = file ("track" + juce::String (k) + ".json");
        // This run has the same inputs and default measuring options as the single run, only one
        // file at a time. The assertion stops the test at the first failed file, since a merge
        // lacking one report would make every later comparison meaningless.
        ASSERT_EQ (run ({ files[k], "--json", report.getFullPathName(), "--quiet" }).status, 0) << k;
        reports.add (report.getFullPathName());
    }
    const auto merged = file ("merged.json"), csv = file ("merged.csv");
    auto mergeArgs = reports;
    mergeArgs.addArray ({ "--json", merged.getFullPathName(), "--csv", csv.getFullPathName() });
    const auto m = run (mergeArgs);
    ASSERT_EQ (m.status, 0) << m.output;
    EXPECT_TRUE (m.output.contains ("Album (12 of 12 files)")) << m.output;

    EXPECT_EQ ((int) field (merged, "album", "files"), 12);
    for (const auto* key : { "integrated_lufs", "loudness_range_lu", "true_peak_dbtp" })
    {
        // Checked before the comparison because a missing figure would cast to 0 in both reports
        // and so look equal. The extra 1e-9 in the tolerance lets two figures one hundredth apart
        // pass, whose binary difference can come out slightly above 0.01.
        ASSERT_TRUE (field (oneRun, "album", key).isDouble()) << key;
        EXPECT_NEAR ((double) field (merged, "album", key), (double) field (oneRun, "album", key), 0.01 + 1e-9) << key;
    }
    // Without this the equality of the two counts below could hold with no clip found in either
    // report. Counts are compared exactly, unlike the loudness figures, because adding up whole
    // numbers leaves no rounding.
    EXPECT_GT ((juce::int64) field (oneRun, "album", "clip_event_count"), 0);
    for (const auto* key : { "clip_event_count", "clipped_samples" })
        EXPECT_EQ ((juce::int64) field (merged, "album", key), (juce::int64) field (oneRun, "album", key)) << key;
    ASSERT_NE (juce::JSON::parse (merged)["files"].getArray(), nullptr);
    EXPECT_EQ (juce::JSON::parse (merged)["files"].getArray()->size(), 12);

    // The CSV: a header, twelve files, the album; its figures are the JSON's.
    const auto rows = csvRows (csv.loadFileAsString());
    ASSERT_EQ (rows.size(), 14u);
    for (const auto& row : rows)
        EXPECT_EQ (row.size(), rows[0].size()) << row.joinIntoString (",");
    // Columns are looked up by their header name, so their order may change without touching the
    // test. An unknown name gives -1, for which a StringArray returns an empty string, so the
    // comparison fails instead of reading another cell.
    const auto column = [&] (const char* name) { return rows[0].indexOf (name); };
    EXPECT_EQ (rows[13][column ("kind")], "album");
    EXPECT_EQ (rows[13][column ("integrated_lufs")], field (merged, "album", "integrated_lufs").toString());
    EXPECT_EQ (rows[1][column ("file")], files[0]);
    EXPECT_EQ (rows[1][column ("channels")], "1");
    // Row 0 is the header, so row 2 is track 1: two channels at 48 kHz. Its clips start at 0, 0.5
    // and so on up to 5.0 s, which makes eleven per channel and 22 events, each channel's being
    // counted apart.
    EXPECT_EQ (rows[2][column ("clip_event_count")], "22"); // 5.3 s: eleven clips on each of two channels
}

TEST_F (RenderTests, AMergeOfReportsThatDoNotBelongTogetherFails)
{
    const auto good = write ("good.wav", wav16, 2, 48000, 2 * 48000, [] (int, int i) { return 0.3 * std::sin (twoPi * 440.0 * i / 48000.0); });
    const auto other = write ("other.wav", wav16, 2, 48000, 2 * 48000, [] (int, int i) { return 0.1 * std::sin (twoPi * 440.0 * i / 48000.0); });
    // Measures one file by itself and returns its report. The status is checked with EXPECT
    // because gtest's ASSERT macros return without a value, which a function that returns
    // something cannot do.
    const auto reportOf = [&] (const juce::File& audio, const juce::String& name)
    {
        const auto json = file (name);
        EXPECT_EQ (run ({ audio.getFullPathName(), "--json", json.getFullPathName(), "--quiet" }).status, 0);
        return json;
    };
    const auto a = reportOf (good, "a.json"), b = reportOf (other, "b.json");

    // The same report edited into what a different version, a damaged copy or a failed run gives.
    const auto edited = [&] (const juce::String& name, const juce::String& from, const juce::String& to)
    {
        // Starts from b's untouched report each time and writes the change under a new name, so
        // the edits never add up. The check that the text to replace is present matters: otherwise
        // the case would run on an unedited copy and test nothing.
        const auto text = b.loadFileAsString();
        EXPECT_TRUE (text.contains (from)) << from;
        file (name).replaceWithText (text.replace (from, to));
        return file (name).getFullPathName();
    };
    // The version and the blocks are read from the report itself, so the edits keep matching when
    // the program's version or the tone's figures change. The damaged copy doubles only the first
    // colon inside the blocks and stays valid JSON.
    const auto version = juce::JSON::parse (b)["album_blocks"]["made_by"].toString();
    const auto blocks = juce::JSON::parse (b)["album_blocks"]["integrated"].toString();
    const auto newer = edited ("newer.json", version, "orvel-render 99.0.0");
    const auto damaged = edited ("damaged.json", blocks, blocks.replaceFirstOccurrenceOf (":", "::"));
    const auto broken = edited ("broken.json", "\"files\"", "\"fil");
    const auto failed = file ("failed.json");
    // The status is left unchecked here, as this run is meant to fail on an input that was never
    // written. What the case below needs is the report such a run still leaves behind.
    run ({ file ("missing.wav").getFullPathName(), "--json", failed.getFullPathName(), "--quiet" });

    struct Case { juce::StringArray reports; const char* message; };
    // Each case pairs reports with a part of the message that must name the reason. The huge count
    // is valid JSON but impossible for this audio: two seconds of stereo at 48 kHz hold 192000
    // samples. The last case pairs b with an edited copy of itself, and the missing blocks must
    // still be what is reported.
    const Case cases[] {
        { { a.getFullPathName(), newer }, "made by orvel-render 99.0.0" },
        { { a.getFullPathName(), file ("gone.json").getFullPathName() }, "gone.json: no such report" },
        { { a.getFullPathName(), failed.getFullPathName() }, "was not analysed" },
        { { a.getFullPathName(), damaged }, "damaged figures" },
        { { a.getFullPathName(), edited ("huge.json", "\"clip_event_count\": 0", "\"clip_event_count\": 1125899906842625") }, "damaged figures" },
        { { a.getFullPathName(), broken }, "not a JSON report" },
        { { a.getFullPathName(), a.getFullPathName() }, "measured twice" },
        { { b.getFullPathName(), edited ("old.json", "\"album_blocks\"", "\"x\"") }, "no album blocks" },
    };
    // All cases share one output name, so a file written by any of them would show up in the
    // checks. With --force an existing output cannot be the reason for a refusal; status 2
    // together with the message shows which rule stopped the merge.
    for (const auto& c : cases)
    {
        auto args = juce::StringArray { "--merge" };
        args.addArray (c.reports);
        args.addArray ({ "--json", file ("album.json").getFullPathName(), "--force" });
        const auto r = run (args);
        EXPECT_EQ (r.status, 2) << c.message << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.message << "\n" << r.output;
        EXPECT_FALSE (file ("album.json").exists()) << c.message;
    }

    // The fuzzer's seeds, and what it found: merged or refused, never a crash.
    for (const auto& seed : juce::File (ORVEL_FUZZ_CORPUS).getChildFile ("merge").findChildFiles (juce::File::findFiles, false))
    {
        // A seed's name decides what is expected: names starting with "failed" or "crash-" must be
        // refused with 2, the rest must merge with 0. A new seed has to be named accordingly. A
        // process that dies gives neither status and fails here too.
        const auto r = run ({ "--merge", seed.getFullPathName(), "--csv", "-" });
        const bool refused = seed.getFileName().startsWith ("failed") || seed.getFileName().startsWith ("crash-");
        EXPECT_EQ (r.status, refused ? 2 : 0) << seed.getFileName() << ": " << r.output;
    }

    // Options that measure have no place in a merge.
    const auto r = run ({ "--merge", a.getFullPathName(), "--clip", "hard" });
    EXPECT_EQ (r.status, 2);
    EXPECT_TRUE (r.output.contains ("--merge reads reports")) << r.output;

    // The album's loudness check gates a merge as it gates a run.
    EXPECT_EQ (run ({ "--merge", a.getFullPathName(), b.getFullPathName(), "--loudness", "-40:1" }).status, 3);
    EXPECT_EQ (run ({ "--merge", a.getFullPathName(), b.getFullPathName(), "--summary" }).status, 0);
}

namespace
{
    // Gives a copy of the whole file as it is now, so a block taken before a run can be compared
    // with one taken after it.
    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    // Every sample as libsndfile decodes it.
    std::vector<double> decoded (const juce::File& f)
    {
        // The info must start zeroed, as libsndfile expects of a file opened for reading. The
        // samples come back interleaved, frames times channels of them. A file that does not open
        // is recorded as a failure and gives an empty vector, so the null handle is never read
        // from.
        SF_INFO info {};
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        EXPECT_NE (sf, nullptr) << f.getFullPathName();
        if (sf == nullptr)
            return {};
        std::vector<double> all ((size_t) (info.frames * info.channels));
        EXPECT_EQ (sf_readf_double (sf, all.data(), info.frames), info.frames);
        sf_close (sf);
        return all;
    }

    // The bytes where each format keeps its audio, read with the format's own layout (test side
    // only): a WAV's data chunk, a FLAC's frames after the metadata blocks, an MP3's frames
    // after the ID3v2 tag. Empty where the format moves audio bytes about (Ogg pages).
    juce::MemoryBlock audioBytes (const juce::File& f)
    {
        const auto b = bytesOf (f);
        const auto* p = static_cast<const juce::uint8*> (b.getData());
        const size_t size = b.getSize();
        const auto ext = f.getFileExtension();
        if (ext == ".wav")
            for (size_t i = 12; i + 8 <= size;)
            {
                // Chunks start after the 12 bytes of RIFF header, each with a four-letter name and
                // a little-endian size. An odd chunk is followed by a pad byte: 5 bytes of content
                // advance i by 14. The data size is clamped to what the file holds, since an RF64
                // file may carry 0xFFFFFFFF there.
                const size_t n = (size_t) p[i + 4] | (size_t) p[i + 5] << 8 | (size_t) p[i + 6] << 16 | (size_t) p[i + 7] << 24;
                if (std::memcmp (p + i, "data", 4) == 0)
                    return juce::MemoryBlock (p + i + 8, std::min (n, size - i - 8));
                i += 8 + n + (n & 1);
            }
        if (ext == ".flac")
            for (size_t i = 4; i + 4 <= size;)
            {
                // Past the four-byte marker, each metadata block has one byte of flag and type,
                // then a 24-bit big-endian length. The top bit marks the last block, and the audio
                // frames begin right after it. The clamp gives an empty result if a length runs
                // past the end.
                const size_t n = (size_t) p[i + 1] << 16 | (size_t) p[i + 2] << 8 | (size_t) p[i + 3];
                const bool last = (p[i] & 0x80) != 0;
                i += 4 + n;
                if (last)
                    return juce::MemoryBlock (p + i, size - std::min (i, size));
            }
        if (ext == ".mp3")
        {
            // An ID3v2 size has seven bits in each of its four bytes and leaves out the tag's own
            // 10-byte header. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the frames start at
            // 267. A file without a tag is taken from its first byte.
            size_t start = 0;
            if (size > 10 && std::memcmp (p, "ID3", 3) == 0)
                start = 10 + ((size_t) (p[6] & 0x7f) << 21 | (size_t) (p[7] & 0x7f) << 14 | (size_t) (p[8] & 0x7f) << 7 | (size_t) (p[9] & 0x7f));
            return juce::MemoryBlock (p + start, size - std::min (start, size));
        }
        return {};
    }

    // A tag's value as a second reader prints it ("KEY=value" on a line).
    std::optional<juce::String> tagValue (const juce::String& listing, const juce::String& key)
    {
        for (auto line : juce::StringArray::fromLines (listing))
        {
            // mid3v2 lists a user-defined frame as "TXXX=KEY=value", so the prefix goes first and
            // one rule then fits every reader. The first matching line wins, whatever the key's
            // case. A tag that is absent gives nullopt, which stays distinct from a tag with an
            // empty value.
            line = line.trim().replace ("TXXX=", "");
            if (line.startsWithIgnoreCase (key + "="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
        }
        return std::nullopt;
    }

    // The five figures are hundredths of a unit in the order they are stored: integrated loudness,
    // loudness range, true peak, highest momentary and highest short-term loudness. The tagging
    // test's list of keys relies on this order.
    struct BroadcastLoudness { int version = 0; std::array<int, 5> hundredths {}; juce::String description, history; juce::uint32 timeLow = 0; };

    // The broadcast extension read with EBU Tech 3285's offsets.
    std::optional<BroadcastLoudness> broadcastLoudness (const juce::File& f)
    {
        const auto b = bytesOf (f);
        const auto* p = static_cast<const juce::uint8*> (b.getData());
        for (size_t i = 12; i + 8 <= b.getSize();)
        {
            const size_t n = (size_t) p[i + 4] | (size_t) p[i + 5] << 8 | (size_t) p[i + 6] << 16 | (size_t) p[i + 7] << 24;
            // The fixed part of the extension takes 602 bytes and the coding history fills the
            // rest. A shorter chunk is passed over, so none of the offsets below can reach beyond
            // the chunk's stated size.
            if (std::memcmp (p + i, "bext", 4) == 0 && n >= 602)
            {
                const auto* c = p + i + 8;
                BroadcastLoudness l;
                // The description fills a field of 256 bytes and need not end in a zero when it is
                // full, hence the bounded length.
                l.description = juce::String (juce::CharPointer_UTF8 ((const char*) c), juce::CharPointer_UTF8 ((const char*) c + strnlen ((const char*) c, 256)));
                l.timeLow = (juce::uint32) (c[338] | c[339] << 8 | c[340] << 16 | (juce::uint32) c[341] << 24);
                l.version = c[346] | c[347] << 8;
                // The cast to 16 bits restores the sign. A loudness of -23.00 is stored as -2300,
                // the bytes 04 F7; put together as an int they read 63236, and only as an int16 do
                // they become -2300 again.
                for (int k = 0; k < 5; ++k)
                    l.hundredths[(size_t) k] = (int) (juce::int16) (c[412 + 2 * k] | c[413 + 2 * k] << 8);
                l.history = juce::String ((const char*) c + 602, strnlen ((const char*) c + 602, n - 602));
                return l;
            }
            i += 8 + n + (n & 1);
        }
        return std::nullopt;
    }

    // Each channel has its own pitch and level, 330 Hz at 0.25 and 440 Hz at 0.35, so their peaks
    // differ. The slow swell between 0.2 and 1 gives a loudness range to measure, and 0.35 at most
    // leaves the signal far from clipping.
    double music (int c, int i, int rate) { return (0.25 + 0.1 * c) * std::sin (twoPi * (330.0 + 110.0 * c) * i / rate) * (0.6 + 0.4 * std::sin (twoPi * 0.5 * i / rate)); }
}

TEST_F (RenderTests, TagsAreWrittenIntoEveryFormatAndTheAudioIsUntouched)
{
    // The reader is the start of a command to which the quoted path is appended, so its trailing
    // space is needed. A null reader marks the WAV kinds, whose figures are read from the
    // broadcast extension instead.
    struct Case { const char* name; int format; int rate; const char* reader; };
    const Case cases[] {
        { "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, nullptr },
        { "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, "metaflac --export-tags-to=- " },
        { "c.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "vorbiscomment -l " },
        { "d.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "opusinfo " },
        { "e.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "mid3v2 -l " },
        { "f.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, nullptr },
        { "g.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 96000, nullptr },
    };

    juce::StringArray args;
    std::vector<std::vector<double>> before;
    std::vector<juce::MemoryBlock> audioBefore;
    for (const auto& c : cases)
    {
        const auto f = write (c.name, c.format, 2, c.rate, 6 * c.rate, [&] (int ch, int i) { return music (ch, i, c.rate); });
        // Owned by someone else, readable by few: both must stay so.
        ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0640), 0);
        // Only root can give a file to another user, so ownership is tested only when the tests
        // run as root; the mode is tested for everyone. Both are set before the run, as they are
        // part of what tagging must carry over.
        if (::geteuid() == 0)
            ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        args.add (f.getFullPathName());
        before.push_back (decoded (f));
        audioBefore.push_back (audioBytes (f));
    }

    const auto json = file ("tagged.json");
    auto all = args;
    // All the files go through one run, so the album figures cover all seven. The report is
    // expected to list them in the order of the arguments, which is why one index k reaches a
    // case, its path, its entry and its earlier samples.
    all.addArray ({ "--write-tags", "--json", json.getFullPathName(), "--quiet" });
    const auto r = run (all);
    ASSERT_EQ (r.status, 0) << r.output;
    const auto report = juce::JSON::parse (json);
    const double albumLufs = report["album"]["integrated_lufs"], albumPeak = report["album"]["true_peak_dbtp"];

    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& c = cases[k];
        const juce::File f (args[(int) k]);
        const auto& entry = (*report["files"].getArray())[(int) k];
        EXPECT_TRUE ((bool) entry["tags_written"]) << c.name;
        const double lufs = entry["integrated_lufs"];
        // The report gives a true peak for each channel, while the tags hold one for the file: the
        // larger of the two.
        const double peak = std::max ((double) entry["true_peak_dbtp"][0], (double) entry["true_peak_dbtp"][1]);

        EXPECT_EQ (decoded (f), before[k]) << c.name << ": the audio decodes to the same samples";
        // Ogg Vorbis and Opus give no audio bytes to compare, so for them the decoded samples
        // alone show that the audio is intact.
        if (audioBefore[k].getSize() > 0)
            EXPECT_TRUE (audioBytes (f) == audioBefore[k]) << c.name << ": the audio's bytes are the same";
        struct stat st {};
        ASSERT_EQ (::stat (f.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, 0640u) << c.name;
        if (::geteuid() == 0)
            EXPECT_TRUE (st.st_uid == 65534 && st.st_gid == 65534) << c.name;

        if (c.reader == nullptr)
        {
            const auto bext = broadcastLoudness (f);
            ASSERT_TRUE (bext.has_value()) << c.name;
            EXPECT_EQ (bext->version, 2);
            const char* keys[] { "integrated_lufs", "loudness_range_lu", nullptr, "max_momentary_lufs", "max_short_term_lufs" };
            // The null key at index 2 stands for the peak worked out above, since the entry holds
            // that per channel. A figure of -14.23 is compared as -1423, and one hundredth of
            // slack allows for the report and the tag being rounded separately.
            for (int i = 0; i < 5; ++i)
                EXPECT_NEAR (bext->hundredths[(size_t) i], std::round ((keys[i] != nullptr ? (double) entry[keys[i]] : peak) * 100.0), 1.0) << i;
            continue;
        }

        const auto listing = shell (juce::String (c.reader) + quoted (f)).output;
        // Cuts the value at its first space, so "-4.00 dB" reads as -4. A missing tag gives NaN,
        // which is near nothing, so the comparison fails as well and the test still goes on to the
        // next tag.
        auto number = [&] (const char* key)
        {
            const auto v = tagValue (listing, key);
            EXPECT_TRUE (v.has_value()) << c.name << ": " << key << " in\n" << listing;
            return v ? v->upToFirstOccurrenceOf (" ", false, false).getDoubleValue() : std::nan ("");
        };
        if (juce::String (c.name).endsWith (".opus"))
        {
            // Q7.8 towards -23 LUFS; no ReplayGain tags in an Opus file.
            EXPECT_NEAR (number ("R128_TRACK_GAIN") / 256.0, -23.0 - lufs, 0.01) << listing;
            EXPECT_NEAR (number ("R128_ALBUM_GAIN") / 256.0, -23.0 - albumLufs, 0.01) << listing;
            EXPECT_FALSE (tagValue (listing, "REPLAYGAIN_TRACK_GAIN").has_value());
            continue;
        }
        // ReplayGain aims at -18 LUFS, so the same -14 LUFS file gets -4 dB here. Its peaks are
        // linear rather than in decibels: -6 dBTP becomes about 0.501.
        EXPECT_NEAR (number ("REPLAYGAIN_TRACK_GAIN"), -18.0 - lufs, 0.011) << c.name;
        EXPECT_NEAR (number ("REPLAYGAIN_ALBUM_GAIN"), -18.0 - albumLufs, 0.011) << c.name;
        EXPECT_NEAR (number ("REPLAYGAIN_TRACK_PEAK"), std::pow (10.0, peak / 20.0), 0.001) << c.name;
        EXPECT_NEAR (number ("REPLAYGAIN_ALBUM_PEAK"), std::pow (10.0, albumPeak / 20.0), 0.001) << c.name;
        EXPECT_TRUE (tagValue (listing, "REPLAYGAIN_TRACK_GAIN")->endsWith (" dB")) << listing;
    }
    EXPECT_EQ (namesIn (folder).joinIntoString (" ").contains (".orvel-"), false) << namesIn (folder).joinIntoString (" ");
}

TEST_F (RenderTests, ABroadcastWavKeepsWhatItCarriedAndTaggingAgainChangesNothing)
{
    // A broadcast WAV with a description, a time reference, a coding history and an iXML chunk.
    const auto f = file ("take.wav");
    {
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (sf, nullptr);
        SF_BROADCAST_INFO bext {};
        std::strcpy (bext.description, "Take 4, scene 12");
        // At 48 kHz this is 3600 s, one hour after midnight. The extension and the extra chunk are
        // both set before any audio is written, because libsndfile puts them in the header ahead
        // of the data.
        bext.time_reference_low = 172800000;
        std::strcpy (bext.coding_history, "A=PCM,F=48000,W=24,M=stereo,T=field recorder\r\n");
        bext.coding_history_size = (uint32_t) std::strlen (bext.coding_history);
        ASSERT_EQ (sf_command (sf, SFC_SET_BROADCAST_INFO, &bext, sizeof (bext)), SF_TRUE);
        char ixml[] = "<BWFXML><PROJECT>Orvel</PROJECT></BWFXML>";
        SF_CHUNK_INFO chunk {};
        std::strcpy (chunk.id, "iXML");
        chunk.id_size = 4;
        chunk.datalen = sizeof (ixml);
        chunk.data = ixml;
        ASSERT_EQ (sf_set_chunk (sf, &chunk), SF_ERR_NO_ERROR);
        // Ten seconds' worth of values for five seconds of stereo: even indices are the left
        // channel, odd ones the right, and i / 2 is the frame. The write below takes a count of
        // frames, not of values.
        std::vector<short> frames (2 * 5 * 48000);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = (short) (8000.0 * music ((int) (i % 2), (int) (i / 2), 48000));
        sf_writef_short (sf, frames.data(), 5 * 48000);
        sf_close (sf);
    }
    const auto audio = audioBytes (f);
    const auto holdsIxml = [&]
    {
        const auto b = bytesOf (f);
        const std::string xml = "iXML*\0\0\0<BWFXML><PROJECT>Orvel</PROJECT></BWFXML>";
        const auto* p = static_cast<const char*> (b.getData());
        return std::search (p, p + b.getSize(), xml.begin(), xml.end(), [] (char a, char x) { return x == '*' || a == x; }) != p + b.getSize();
    };
    ASSERT_TRUE (holdsIxml());

    ASSERT_EQ (run ({ f.getFullPathName(), "--write-tags", "--quiet" }).status, 0);
    const auto first = broadcastLoudness (f);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->description, "Take 4, scene 12");
    EXPECT_EQ (first->timeLow, 172800000u);
    // Only the start is compared, so the history may go on after the original line, but that line
    // must stay first and unaltered, with its line ending.
    EXPECT_TRUE (first->history.startsWith ("A=PCM,F=48000,W=24,M=stereo,T=field recorder\r\n")) << first->history;
    EXPECT_NE (first->hundredths[0], 0x7fff);
    EXPECT_TRUE (holdsIxml());
    EXPECT_TRUE (audioBytes (f) == audio);

    // Comparing the whole file covers more than the figures: a second run that added another line
    // to the history or moved a chunk would show up here. The history is printed on failure, as a
    // place where repeated tagging could add text.
    const auto once = bytesOf (f);
    ASSERT_EQ (run ({ f.getFullPathName(), "--write-tags", "--quiet" }).status, 0);
    EXPECT_TRUE (bytesOf (f) == once) << "tagged twice: " << broadcastLoudness (f)->history;
}

TEST_F (RenderTests, AFileThatCannotBeTaggedFailsAloneAndALinkStaysALink)
{
    const auto tone = [] (int c, int i) { return music (c, i, 48000); };
    const auto good = write ("good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, 3 * 48000, tone);
    const auto aiff = write ("other.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 48000, 3 * 48000, tone);
    // Silence is analysed without trouble but has no integrated loudness, so there is nothing to
    // write. It is refused for another reason than the AIFF, whose format is the obstacle, and
    // both must keep their bytes.
    const auto silent = write ("silent.wav", wav16, 2, 48000, 3 * 48000, [] (int, int) { return 0.0; });
    const auto target = write ("target.wav", wav16, 2, 48000, 3 * 48000, tone);
    const auto link = file ("link.wav");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    const auto aiffBytes = bytesOf (aiff), silentBytes = bytesOf (silent);

    // Status 1 says that some files failed while the run went on, unlike the 2 of refused options.
    // The FLAC listed before the failures and the link listed after them must both be tagged.
    const auto r = run ({ good.getFullPathName(), aiff.getFullPathName(), silent.getFullPathName(), link.getFullPathName(), "--write-tags", "--quiet" });
    EXPECT_EQ (r.status, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("other.aiff: not tagged: cannot be tagged: loudness tags are written into WAV, FLAC, Ogg Vorbis, Opus and MP3 files only")) << r.output;
    EXPECT_TRUE (r.output.contains ("silent.wav: not tagged: no integrated loudness")) << r.output;
    EXPECT_TRUE (bytesOf (aiff) == aiffBytes);
    EXPECT_TRUE (bytesOf (silent) == silentBytes);
    EXPECT_TRUE (tagValue (shell ("metaflac --export-tags-to=- " + quoted (good)).output, "REPLAYGAIN_TRACK_GAIN").has_value());
    // Replacing the path given would turn the link into an ordinary file and leave the target
    // untagged. The two checks together show that the write went through to the target.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (broadcastLoudness (target).has_value());
    EXPECT_FALSE (namesIn (folder).joinIntoString (" ").contains (".orvel-")) << namesIn (folder).joinIntoString (" ");

    // Someone who may write the file but could not give the copy its owner leaves it alone.
    if (::geteuid() == 0 && juce::File ("/usr/bin/setpriv").existsAsFile())
    {
        const auto shared = file ("shared");
        ASSERT_TRUE (shared.createDirectory());
        // The directory is open to everyone and the file is writable by everyone, so the other
        // user can make a copy and write the file. What remains in the way is that this user
        // cannot give the copy to root, and that must be the reason reported.
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
        const auto theirs = shared.getChildFile ("theirs.flac");
        ASSERT_TRUE (good.copyFileTo (theirs));
        ASSERT_EQ (::chmod (theirs.getFullPathName().toRawUTF8(), 0666), 0);
        const auto bytes = bytesOf (theirs);
        const auto other = shell ("setpriv --reuid=65534 --regid=65534 --clear-groups " + render + " " + quoted (theirs) + " --write-tags --quiet");
        EXPECT_EQ (other.status, 1) << other.output;
        EXPECT_TRUE (other.output.contains ("theirs.flac: not tagged: cannot keep its owner and group (0:0)")) << other.output;
        EXPECT_TRUE (bytesOf (theirs) == bytes);
        // The refusal must not leave a half-made copy in the directory either, so the file is the
        // only name in it.
        EXPECT_EQ (namesIn (shared), juce::StringArray { "theirs.flac" });
    }

    // Options that measure something else than the file itself are refused before any work.
    const auto refused = run ({ good.getFullPathName(), "--write-tags", "--clip", "hard" });
    EXPECT_EQ (refused.status, 2);
    EXPECT_TRUE (refused.output.contains ("--write-tags writes each file's own loudness")) << refused.output;
}

TEST_F (RenderTests, AnInterruptedTaggingLeavesEveryFileAsItWas)
{
    // Enough audio that the copies take a while; the signal comes once the first copy appears.
    juce::StringArray args;
    std::vector<juce::MemoryBlock> before;
    for (int k = 0; k < 8; ++k)
    {
        const auto f = write ("long" + juce::String (k) + ".wav", wavFloat, 2, 48000, 40 * 48000, [] (int c, int i) { return music (c, i, 48000); });
        args.add (quoted (f));
        before.push_back (bytesOf (f));
    }

    // The loop looks every 5 ms, up to 2000 times, for a copy's name; ls needs -a because the name
    // starts with a dot. The final wait makes the program's status the shell's. 130 is 128 plus 2,
    // the number of SIGINT, which a shell without job control has background commands ignore
    // unless they set a handler.
    const auto r = shell (render + " " + args.joinIntoString (" ") + " --write-tags --quiet & pid=$!; "
                          + "for i in $(seq 2000); do ls -a " + quoted (folder) + " | grep -q orvel- && break; sleep 0.005; done; "
                          + "kill -INT $pid; wait $pid");
    EXPECT_EQ (r.status, 130) << r.output;

    // Every file as it was, or (had the signal come while the copies were moved into place)
    // every file tagged: never some of each, never a copy left behind.
    int unchanged = 0;
    // Counts the files whose bytes are unchanged. A count between 1 and 7 would mean an album only
    // partly tagged, which is never allowed. Zero would keep that rule but miss the moment this
    // test is after, so the last count check asks for exactly 8.
    for (int k = 0; k < 8; ++k)
        unchanged += bytesOf (file ("long" + juce::String (k) + ".wav")) == before[(size_t) k] ? 1 : 0;
    EXPECT_TRUE (unchanged == 8 || unchanged == 0) << unchanged;
    EXPECT_EQ (unchanged, 8) << "the signal came in the moves, not in the tagging: make the files longer";
    EXPECT_FALSE (namesIn (folder).joinIntoString (" ").contains (".orvel-")) << namesIn (folder).joinIntoString (" ");
}
