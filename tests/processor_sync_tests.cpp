// Pages locked to the host's bars: the grid the audio thread records from the play head, and the
// pages the display turns on it, against where a song's bar lines and beats truly fall.

#include "support/ProcessorFixture.h"

#include "display/SweepPage.h"
#include "processor/MusicalLength.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    // Where the song is at a recorded sample: nothing while the transport is stopped.
    struct SongPoint
    {
        double ppq = 0.0, bpm = 120.0;
        int numerator = 4, denominator = 4;
    };

    struct Song
    {
        const char* name;
        std::function<std::optional<SongPoint> (juce::int64)> at;
        juce::int64 length;
        std::function<juce::int64 (juce::int64)> nextBreak = nullptr; // where it stops, jumps or loops: hosts split blocks there
    };

    SongPoint steady (juce::int64 t, double bpm, int numerator, int denominator, double fromPpq = 0.0)
    {
        return { fromPpq + (double) t * bpm / (60.0 * rate), bpm, numerator, denominator };
    }

    Song steadySong (const char* name, double bpm, int numerator, int denominator, double seconds)
    {
        return { name, [=] (juce::int64 t) { return std::optional<SongPoint> (steady (t, bpm, numerator, denominator)); },
                 (juce::int64) (seconds * rate) };
    }

    // From 100 to 150 bpm in 8 s, steadily, then on at 150.
    Song rampSong()
    {
        return { "tempo ramp", [] (juce::int64 t)
                 {
                     const double ramp = 8.0 * rate, from = 100.0, to = 150.0;
                     const double s = (double) std::min (t, (juce::int64) ramp);
                     double ppq = (from * s + 0.5 * (to - from) * s * s / ramp) / (60.0 * rate);
                     ppq += (double) (t - (juce::int64) s) * to / (60.0 * rate);
                     return std::optional<SongPoint> ({ ppq, from + (to - from) * s / ramp, 4, 4 });
                 },
                 (juce::int64) (11.0 * rate) };
    }

    // Bars 3 and 4 (ppq 8 to 16) looped at 120 bpm; the song starts at bar 1.
    Song loopSong()
    {
        const juce::int64 intro = 192000, loop = 192000; // 8 quarter notes each at 120 bpm
        return { "two-bar loop",
                 [=] (juce::int64 t)
                 {
                     const auto s = t < intro ? t : intro + (t - intro) % loop;
                     return std::optional<SongPoint> (steady (s, 120.0, 4, 4));
                 },
                 intro + 3 * loop + 30000,
                 [=] (juce::int64 t) { return t < intro ? intro : intro + ((t - intro) / loop + 1) * loop; } };
    }

    // 3 s from bar 1, stopped for 1 s, 2 s on from where it stopped, stopped for 0.5 s, then 3 s
    // from a relocation to bar 9 beat 2 and a half (inside a page).
    Song stopStartSong()
    {
        return { "stop and start",
                 [] (juce::int64 t) -> std::optional<SongPoint>
                 {
                     const auto r = (juce::int64) rate;
                     if (t < 3 * r)
                         return steady (t, 120.0, 4, 4);
                     if (t < 4 * r)
                         return std::nullopt;
                     if (t < 6 * r)
                         return steady (t - r, 120.0, 4, 4);
                     if (t < 6 * r + r / 2)
                         return std::nullopt;
                     return steady (t - (6 * r + r / 2), 120.0, 4, 4, 32.0 + 1.5);
                 },
                 (juce::int64) (9.5 * rate),
                 [] (juce::int64 t)
                 {
                     const auto r = (juce::int64) rate;
                     for (auto b : { 3 * r, 4 * r, 6 * r, 6 * r + r / 2 })
                         if (t < b)
                             return b;
                     return std::numeric_limits<juce::int64>::max();
                 } };
    }

    class SongPlayHead final : public juce::AudioPlayHead
    {
    public:
        std::optional<SongPoint> now;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (now.has_value() ? now->bpm : 120.0);
            info.setIsPlaying (now.has_value());
            if (now.has_value())
            {
                const double bar = 4.0 * now->numerator / now->denominator;
                const double bars = std::floor (now->ppq / bar + 1.0e-9);
                info.setPpqPosition (now->ppq);
                info.setTimeSignature (TimeSignature { now->numerator, now->denominator });
                info.setPpqPositionOfLastBarStart (bars * bar);
                info.setBarCount ((juce::int64) bars);
            }
            return info;
        }
    };

    // A line of the song's grid where it truly falls: the first recorded sample at or past it.
    struct Line
    {
        juce::int64 sample;
        int bar, tick;
        bool start; // the song time starts (or jumps) here
    };

    std::vector<Line> trueLines (const Song& song)
    {
        std::vector<Line> lines;
        std::optional<SongPoint> before;

        for (juce::int64 t = 0; t < song.length; ++t)
        {
            const auto p = song.at (t);
            if (! p.has_value())
            {
                before.reset();
                continue;
            }

            const double tick = 1.0 / p->denominator;
            const int perBar = 4 * p->numerator;
            const auto index = (juce::int64) std::floor (p->ppq / tick + 1.0e-7);
            const bool jumped = ! before.has_value() || std::abs (p->ppq - before->ppq) > 0.01;
            const bool crossed = before.has_value() && index != (juce::int64) std::floor (before->ppq / tick + 1.0e-7);

            if (jumped || crossed)
                lines.push_back ({ t, (int) (index / perBar), (int) (index % perBar), jumped });

            before = p;
        }

        return lines;
    }

    class SyncTests : public ProcessorFixture
    {
    protected:
        SongPlayHead playHead;

        void SetUp() override
        {
            processor->setPlayHead (&playHead);
            processor->setLiveLoudnessFollowed (false);
            processor->prepareToPlay (rate, 4096);
        }

        void TearDown() override { processor->setPlayHead (nullptr); }

        // Plays the song in blocks from `blockSize` (0: random sizes from 1 to 4096), calling
        // `between` after each block.
        void play (const Song& song, int blockSize, const std::function<void()>& between = nullptr)
        {
            std::mt19937 random (7);
            juce::AudioBuffer<float> block (2, 4096);
            juce::MidiBuffer midi;

            for (juce::int64 t = 0; t < song.length;)
            {
                int n = blockSize > 0 ? blockSize : std::uniform_int_distribution<int> (1, 4096) (random);
                n = (int) std::min<juce::int64> (n, song.length - t);
                if (song.nextBreak != nullptr)
                    n = (int) std::min<juce::int64> (n, song.nextBreak (t) - t);

                block.setSize (2, n, false, false, true);
                block.clear();
                playHead.now = song.at (t);
                processor->processBlock (block, midi);
                t += n;

                if (between != nullptr)
                    between();
            }

            // A last block with the transport stopped: the grid of the one before is written.
            block.setSize (2, 1, false, false, true);
            playHead.now.reset();
            processor->processBlock (block, midi);
        }

        std::vector<GridMark> marks() const
        {
            std::vector<GridMark> all;
            const auto& grid = processor->history.grid;
            for (auto i = grid.firstMark(); i < grid.endMark(); ++i)
            {
                GridMark m;
                if (grid.read (i, m))
                    all.push_back (m);
            }
            return all;
        }
    };

    const std::vector<Song>& songs()
    {
        static const std::vector<Song> all { steadySong ("120 bpm 4/4", 120.0, 4, 4, 9.0), steadySong ("90 bpm 7/8", 90.0, 7, 8, 9.0),
                                             rampSong(), loopSong(), stopStartSong() };
        return all;
    }
}

// Every quarter beat of every song is recorded within one sample of where it falls, with its
// bar and place in the bar, once; the song starting, jumping or looping is marked where it
// does, whatever the blocks.
TEST_F (SyncTests, EveryLineRecordedWithinASampleWhateverTheBlocks)
{
    for (const auto& song : songs())
    {
        const auto expected = trueLines (song);
        ASSERT_GT (expected.size(), 30u) << song.name;

        for (int blockSize : { 1, 64, 441, 4096, 0 })
        {
            processor->prepareToPlay (rate, 4096);
            play (song, blockSize);
            const auto recorded = marks();
            const auto where = juce::String (song.name) + ", blocks of " + (blockSize > 0 ? juce::String (blockSize) : "1 to 4096");

            std::vector<GridMark> lines;
            for (const auto& m : recorded)
                if (! m.stop)
                    lines.push_back (m);

            ASSERT_EQ (lines.size(), expected.size()) << where;
            for (size_t i = 0; i < lines.size(); ++i)
            {
                EXPECT_NEAR ((double) lines[i].sample, (double) expected[i].sample, 1.0) << where << ", line " << i;
                EXPECT_EQ (lines[i].bar, expected[i].bar) << where << ", line " << i;
                EXPECT_NEAR (lines[i].tickInBar, (double) expected[i].tick, expected[i].start ? 1.0 : 0.0) << where << ", line " << i;
                EXPECT_EQ (lines[i].start, expected[i].start) << where << ", line " << i;
                if (testing::Test::HasFailure())
                    return;
            }

            // Each stretch of song time ends with a stop where the next starts or it stopped.
            int stops = 0, starts = 0;
            for (const auto& m : recorded)
            {
                stops += m.stop ? 1 : 0;
                starts += m.start ? 1 : 0;
            }
            EXPECT_EQ (stops, starts) << where;
        }
    }
}

// The display's synced page turns on every boundary of its length, each page starting within a
// sample of it, none skipped: 2-beat pages (a 7/8 bar ends on a 1-beat page), 1-bar pages
// around the loop, and after a relocation into the middle of a page, that page from there on.
TEST_F (SyncTests, PagesStartOnEveryBoundary)
{
    struct Case { size_t song; int length; };
    for (const auto& c : { Case { 0, MusicalLength::twoBeats }, Case { 1, MusicalLength::twoBeats }, Case { 2, MusicalLength::twoBeats },
                           Case { 3, MusicalLength::oneBar }, Case { 4, MusicalLength::twoBeats } })
    {
        const auto& song = songs()[c.song];
        std::vector<juce::int64> expected; // the first sample of song time on each page
        for (const auto& line : trueLines (song))
        {
            const int perBar = 4 * song.at (line.sample)->numerator;
            const bool boundary = MusicalLength::bars (c.length) > 0 ? line.tick == 0
                                                                     : line.tick % MusicalLength::ticks (c.length, perBar) == 0;
            if (boundary || line.start)
                expected.push_back (line.sample);
        }

        for (int blockSize : { 1, 512, 0 })
        {
            processor->prepareToPlay (rate, 4096);
            SweepPage page (processor->history);
            std::vector<int> starts; // the slot of each page's first sample of song time, as shown
            juce::int64 lastTick = 0;

            // The display ticks every 50 ms of audio.
            play (song, blockSize, [&]
            {
                const auto now = processor->history.samplesRecorded.load();
                if (now - lastTick < 2400)
                    return;
                lastTick = now;
                if (page.tickSynced (c.length, 600))
                {
                    const int first = HistoryReader::slotAt (page.pageStart, page.leadInSamples());
                    if (starts.empty() || starts.back() != first)
                        starts.push_back (first);
                }
            });

            const auto where = juce::String (song.name) + ", blocks of " + (blockSize > 0 ? juce::String (blockSize) : "1 to 4096");
            ASSERT_GE (starts.size() + 1, expected.size()) << where << ": pages left out";
            ASSERT_LE (starts.size(), expected.size()) << where;

            for (size_t i = 0; i < starts.size(); ++i)
            {
                const int d = HistoryReader::distance ((int) (expected[i] & HistoryReader::mask), starts[i]);
                EXPECT_LE (std::min (d, HistoryReader::size - d), 1) << where << ", page " << i;
            }
        }
    }
}

// A display held up so long that the ring of marks has moved past its page's start (here a fast
// song in sixteenths: 8,192 quarter beats in 31 s) takes up the newest page, not a stale one.
TEST_F (SyncTests, APageWhoseMarkIsGoneStartsAfresh)
{
    const Song fast { "1000 bpm 4/16", [] (juce::int64 t) { return std::optional<SongPoint> (steady (t, 1000.0, 4, 16)); },
                      (juce::int64) (35.0 * rate) };
    SweepPage page (processor->history);
    bool first = true;
    play (fast, 4096, [&]
    {
        if (std::exchange (first, false))
            ASSERT_TRUE (page.tickSynced (MusicalLength::oneBar, 600));
    });
    ASSERT_GT (processor->history.grid.endMark(), TransportGrid::capacity);

    ASSERT_TRUE (page.tickSynced (MusicalLength::oneBar, 600));
    const auto newest = processor->history.samplesRecorded.load();
    const int behind = HistoryReader::distance (page.pageStart, (int) (newest & HistoryReader::mask));
    EXPECT_LE (behind, page.pageLength + 4096); // the bar being played, not one from half a minute ago
}

// With the clipper's oversampling on, what is recorded comes out of its filters later: the
// lines are placed that much later too, where the audio they belong to lies in the rings.
TEST_F (SyncTests, LinesFollowTheOversamplersLatency)
{
    const auto& song = songs()[0];
    const auto expected = trueLines (song);

    for (int factor : { 2, 4 })
    {
        *processor->oversampling = factor;
        processor->prepareToPlay (rate, 4096);
        const int latency = processor->getLatencySamples();
        ASSERT_GT (latency, 0) << factor;
        play (song, 512);

        std::vector<GridMark> lines;
        for (const auto& m : marks())
            if (! m.stop)
                lines.push_back (m);

        ASSERT_EQ (lines.size(), expected.size()) << factor;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NEAR ((double) lines[i].sample, (double) (expected[i].sample + latency), 1.0) << factor << ", line " << i;
    }
}

// A host's play head says anything: not-a-number or infinite positions and tempos, a tempo of
// zero or of millions, time signatures of nothing or of hundreds, positions far out, a bar line
// after the position. Such a block records nothing (or what is sane of it); the page that reads
// the grid stays finite; nothing crashes or runs away.
TEST_F (SyncTests, HostilePositionsLeaveNoMarkOutOfPlace)
{
    struct Hostile final : juce::AudioPlayHead
    {
        double ppq = 0.0, bpm = 120.0, barStart = 0.0;
        int numerator = 4, denominator = 4;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setPpqPosition (ppq);
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { numerator, denominator });
            info.setPpqPositionOfLastBarStart (barStart);
            info.setBarCount (std::numeric_limits<juce::int64>::max());
            return info;
        }
    } hostile;

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { double ppq, bpm, barStart; int numerator, denominator; };
    const Case cases[] { { nan, 120, 0, 4, 4 }, { 0, nan, 0, 4, 4 }, { inf, 120, 0, 4, 4 }, { 0, inf, 0, 4, 4 },
                         { 0, 0, 0, 4, 4 }, { 0, -120, 0, 4, 4 }, { 0, 1.0e7, 0, 4, 4 }, { 0, 120, 0, 0, 0 },
                         { 0, 120, 0, 255, 3 }, { 1.0e300, 120, 0, 4, 4 }, { -1.0e12, 120, 0, 4, 4 },
                         { 3, 120, 1.0e9, 4, 4 }, { 3, 120, nan, 4, 4 }, { -5.5, 9999, -8, 64, 64 } };

    processor->setPlayHead (&hostile);
    juce::AudioBuffer<float> block (2, 4096);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        processor->prepareToPlay (rate, 4096);
        SweepPage page (processor->history);
        hostile.ppq = c.ppq;
        hostile.bpm = c.bpm;
        hostile.barStart = c.barStart;
        hostile.numerator = c.numerator;
        hostile.denominator = c.denominator;

        for (int i = 0; i < 40; ++i)
        {
            for (int n : { 4096, 1, 77 })
            {
                block.setSize (2, n, false, false, true);
                block.clear();
                processor->processBlock (block, midi);
                if (std::isfinite (hostile.ppq) && std::isfinite (hostile.bpm))
                    hostile.ppq += n * hostile.bpm / (60.0 * rate);
            }
            page.tickSynced (MusicalLength::quarterBeat, 600);
        }

        const auto where = juce::String (c.ppq) + " ppq, " + juce::String (c.bpm) + " bpm, bar at " + juce::String (c.barStart)
                         + ", " + juce::String (c.numerator) + "/" + juce::String (c.denominator);
        const auto recorded = marks();
        const auto now = processor->history.samplesRecorded.load();
        for (const auto& m : recorded)
        {
            EXPECT_TRUE (std::isfinite (m.ppq) && std::isfinite (m.bpm) && std::isfinite (m.tickInBar)) << where;
            EXPECT_TRUE (m.sample >= 0 && m.sample <= now + 4096) << where;
            if (testing::Test::HasFailure())
                return;
        }

        // Unusable (no finite position or tempo, no signature): nothing recorded at all.
        if (! std::isfinite (c.ppq) || ! std::isfinite (c.bpm) || c.bpm <= 0.0 || c.numerator == 0 || std::abs (c.ppq) > 1.0e9)
            EXPECT_TRUE (recorded.empty()) << where;

        if (page.isSynced() && page.pageLength > 0)
        {
            EXPECT_GE (page.pageLength, SweepPage::minPageLength) << where;
            EXPECT_LE (page.pageLength, SweepPage::maxPageLength) << where;
            EXPECT_GE (page.filledSamples(), 0) << where;
        }
    }

    processor->setPlayHead (nullptr);
}
