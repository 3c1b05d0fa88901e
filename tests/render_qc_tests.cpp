// orvel-render as a QC station: albums merged from separate runs, the CSV, and tags written
// into the files.

#include "support/RenderFixture.h"

#include <cmath>

using namespace RenderFixture;

namespace
{
    juce::var field (const juce::File& json, const char* album, const char* key)
    {
        return juce::JSON::parse (json)[album][key];
    }

    // The CSV's rows as cells (no quoted commas in these).
    std::vector<juce::StringArray> csvRows (const juce::String& text)
    {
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
        const int rate = k % 2 == 0 ? 44100 : 48000;
        const int channels = k % 3 == 0 ? 1 : k % 3 == 1 ? 2 : 6;
        const int frames = (int) ((4.0 + 1.3 * k) * rate);
        const double level = std::pow (10.0, (-30.0 + 2.0 * k) / 20.0);
        files.add (write ("track" + juce::String (k).paddedLeft ('0', 2) + ".wav", wavFloat, channels, rate, frames,
                          [=] (int c, int i)
                          {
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
        ASSERT_TRUE (field (oneRun, "album", key).isDouble()) << key;
        EXPECT_NEAR ((double) field (merged, "album", key), (double) field (oneRun, "album", key), 0.01 + 1e-9) << key;
    }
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
    const auto column = [&] (const char* name) { return rows[0].indexOf (name); };
    EXPECT_EQ (rows[13][column ("kind")], "album");
    EXPECT_EQ (rows[13][column ("integrated_lufs")], field (merged, "album", "integrated_lufs").toString());
    EXPECT_EQ (rows[1][column ("file")], files[0]);
    EXPECT_EQ (rows[1][column ("channels")], "1");
    EXPECT_EQ (rows[2][column ("clip_event_count")], "22"); // 5.3 s: eleven clips on each of two channels
}

TEST_F (RenderTests, AMergeOfReportsThatDoNotBelongTogetherFails)
{
    const auto good = write ("good.wav", wav16, 2, 48000, 2 * 48000, [] (int, int i) { return 0.3 * std::sin (twoPi * 440.0 * i / 48000.0); });
    const auto other = write ("other.wav", wav16, 2, 48000, 2 * 48000, [] (int, int i) { return 0.1 * std::sin (twoPi * 440.0 * i / 48000.0); });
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
        const auto text = b.loadFileAsString();
        EXPECT_TRUE (text.contains (from)) << from;
        file (name).replaceWithText (text.replace (from, to));
        return file (name).getFullPathName();
    };
    const auto version = juce::JSON::parse (b)["album_blocks"]["made_by"].toString();
    const auto blocks = juce::JSON::parse (b)["album_blocks"]["integrated"].toString();
    const auto newer = edited ("newer.json", version, "orvel-render 99.0.0");
    const auto damaged = edited ("damaged.json", blocks, blocks.replaceFirstOccurrenceOf (":", "::"));
    const auto broken = edited ("broken.json", "\"files\"", "\"fil");
    const auto failed = file ("failed.json");
    run ({ file ("missing.wav").getFullPathName(), "--json", failed.getFullPathName(), "--quiet" });

    struct Case { juce::StringArray reports; const char* message; };
    const Case cases[] {
        { { a.getFullPathName(), newer }, "made by orvel-render 99.0.0" },
        { { a.getFullPathName(), file ("gone.json").getFullPathName() }, "gone.json: no such report" },
        { { a.getFullPathName(), failed.getFullPathName() }, "was not analysed" },
        { { a.getFullPathName(), damaged }, "damaged figures" },
        { { a.getFullPathName(), broken }, "not a JSON report" },
        { { a.getFullPathName(), a.getFullPathName() }, "measured twice" },
        { { b.getFullPathName(), edited ("old.json", "\"album_blocks\"", "\"x\"") }, "no album blocks" },
    };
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

    // Options that measure have no place in a merge.
    const auto r = run ({ "--merge", a.getFullPathName(), "--clip", "hard" });
    EXPECT_EQ (r.status, 2);
    EXPECT_TRUE (r.output.contains ("--merge reads reports")) << r.output;

    // The album's loudness check gates a merge as it gates a run.
    EXPECT_EQ (run ({ "--merge", a.getFullPathName(), b.getFullPathName(), "--loudness", "-40:1" }).status, 3);
    EXPECT_EQ (run ({ "--merge", a.getFullPathName(), b.getFullPathName(), "--summary" }).status, 0);
}
