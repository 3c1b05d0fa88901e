// --normalize and --codec: the written file and the decoded stream judged by references that
// share nothing with orvel-render's meter: ffmpeg's ebur128 filter for the loudness, the
// signal's spectrum doubled and a long sinc for the true peak, ffmpeg's own encode and decode.

#include "support/ReferenceTruePeak.h"
#include "support/RenderFixture.h"

#include <cmath>

using namespace RenderFixture;

namespace
{
    struct Sound
    {
        // Zeros and an empty vector stand for a file that could not be read. readSound returns
        // that state, so a caller that needs the audio has to check channels before it trusts
        // anything else.
        int channels = 0, rate = 0, format = 0;
        std::vector<float> samples; // interleaved
        // Picks one channel out of the interleaved samples by starting at c and stepping a whole
        // frame at a time: with two channels and samples L0 R0 L1 R1, channel (1) gives R0 R1. c
        // must be below channels. An empty Sound gives an empty vector, since the loop is never
        // entered.
        std::vector<float> channel (int c) const
        {
            std::vector<float> out;
            for (size_t i = (size_t) c; i < samples.size(); i += (size_t) channels)
                out.push_back (samples[i]);
            return out;
        }
    };

    Sound readSound (const juce::File& f)
    {
        Sound s;
        SF_INFO info {};
        SNDFILE* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        // A file that cannot be opened leaves the default Sound, so the mistake shows as zero
        // channels in the caller's checks instead of a crash here.
        if (sf == nullptr)
            return s;
        s.channels = info.channels;
        s.rate = info.samplerate;
        s.format = info.format;
        // The buffer must have its full size before the read, because sf_readf_float counts frames
        // while the vector counts samples: 10 stereo frames fill 20 floats.
        s.samples.resize ((size_t) (info.frames * info.channels));
        sf_readf_float (sf, s.samples.data(), info.frames);
        sf_close (sf);
        return s;
    }

    // ffmpeg's integrated loudness of a file (its last reading, to a thousandth); NaN without one.
    double ffmpegLoudness (const juce::File& f)
    {
        // The filter writes its running loudness into each frame's metadata and ametadata prints
        // it to ffmpeg's log, hence the 2>&1 before grep. The last line printed is the reading
        // that covers the whole file.
        const auto run = shell ("ffmpeg -nostats -hide_banner -i " + quoted (f)
                                + " -af ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I -f null - 2>&1 | grep lavfi.r128.I= | tail -n 1");
        const auto value = run.output.fromLastOccurrenceOf ("=", false, false).trim();
        // A line ending in "I=-16.012" gives -16.012. No output gives NaN rather than 0, because
        // EXPECT_NEAR fails on NaN whatever the expected value, so a failed ffmpeg run cannot pass
        // for a reading.
        return value.isEmpty() ? std::nan ("") : value.getDoubleValue();
    }

    // Takes the loudest channel, the LFE included, and turns it into decibels over full scale: a
    // peak of 0.5 is -6.02 dBTP. Silence, or a Sound without channels, gives minus infinity, which
    // would meet an upper limit, so check the channel count before comparing.
    double highestTruePeakDbtp (const Sound& s)
    {
        double peak = 0.0;
        for (int c = 0; c < s.channels; ++c)
        {
            const auto x = s.channel (c);
            peak = std::max (peak, reference::TruePeak (x).peak (0, x.size()));
        }
        return 20.0 * std::log10 (peak);
    }

    // Programme shapes, each a level in full scale per (channel, frame).
    struct Programme
    {
        const char* name;
        int channels, rate;
        double seconds;
        // The function may carry filter state from one call to the next through its captures, so a
        // programme is meant to be rendered once. A second rendering would start from the state
        // the first one left and give different samples.
        std::function<double (juce::Random&, int, int, int)> sample; // (random, channel, frame, rate)
    };

    // Noise through a one-pole low-pass, in bursts like syllables: on 250 ms, off 150 ms.
    double speech (juce::Random& r, double& state, int frame, int rate, double level)
    {
        // Each call moves the state a fifth of the way to a new random value. That leaves a ninth
        // of the noise's power (0.2 / 1.8), a third of its level, which the factor 3 in the return
        // line makes good.
        state += 0.2 * (r.nextDouble() * 2.0 - 1.0 - state);
        const double t = (double) frame / rate;
        const double phase = std::fmod (t, 0.4);
        // Half a sine arch over the 250 ms: 0 at the start, 1 at 125 ms and 0 again at 250 ms, so
        // bursts fade in and out without clicks that would add peaks of their own.
        const double envelope = phase < 0.25 ? std::sin (juce::MathConstants<double>::pi * phase / 0.25) : 0.0;
        return level * envelope * state * 3.0;
    }
}

class NormalizeTests : public RenderTests
{
protected:
    // Writes a programme as 32-bit float WAV.
    juce::File make (const Programme& p)
    {
        // A fixed seed gives the same noise on every run, so a figure close to its tolerance does
        // not pass one day and fail the next.
        juce::Random random (1234);
        std::vector<double> state ((size_t) p.channels, 0.0);
        const int frames = (int) (p.seconds * p.rate);
        return write (juce::String (p.name) + ".wav", wavFloat, p.channels, p.rate, frames,
                      [&] (int c, int i) { return p.sample (random, c, i, p.rate); });
    }

    // Runs the program with the arguments the normalizing tests share, checks the exit status and
    // returns the parsed report. The status is checked with EXPECT because gtest's ASSERT macros
    // need a function returning void, so the report is still parsed after a mismatch.
    juce::var normalize (const juce::File& input, const juce::File& out, const juce::StringArray& extra, int expectedStatus = 0)
    {
        const auto json = file ("normalize.json");
        // The report's name is the same for each call. Without the delete, a run that wrote no
        // report would be judged by the one before it.
        json.deleteFile();
        juce::StringArray args { input.getFullPathName(), "--out", out.getFullPathName(), "--json", json.getFullPathName(), "--quiet", "--force" };
        args.addArray (extra);
        const auto r = run (args);
        EXPECT_EQ (r.status, expectedStatus) << r.output;
        return juce::JSON::parse (json);
    }
};

TEST_F (NormalizeTests, ReachesEachTargetUnderItsLimitByReferenceMeasures)
{
    // Stops here when ffmpeg is absent, instead of letting each case below fail on a NaN loudness.
    ASSERT_EQ (shell ("command -v ffmpeg").status, 0) << "ffmpeg (scripts/install-deps.sh installs it) is the loudness reference";

    // One filter state per channel. They are captured by reference, so they have to outlive the
    // programme, and sharing one would run both channels through the same filter.
    double s0 = 0.0, s1 = 0.0;
    // Quiet speech with a plosive every 3 s, which the podcast's gain alone takes over its limit.
    const Programme quietSpeech { "speech", 2, 48000, 20.0, [&] (juce::Random& r, int c, int i, int rate)
                                  {
                                      // True for the first 144 frames of every third second at 48
                                      // kHz. The 0.07 step is three and a half times the speech's
                                      // level of 0.02, so it raises the peak far more than the
                                      // loudness.
                                      const double plosive = std::fmod ((double) i / rate, 3.0) < 0.003 ? 0.07 : 0.0;
                                      return speech (r, c == 0 ? s0 : s1, i, rate, 0.02) + plosive;
                                  } };
    const Programme hotMaster { "hot", 2, 48000, 15.0, [] (juce::Random& r, int c, int i, int rate)
                                {
                                    const double t = (double) i / rate;
                                    // The amplitudes add up to 0.65 at most, about -3.7 dBFS, and
                                    // the target is expected to be met without limiting. Adding c
                                    // to the phase sets the second channel's low tone one radian
                                    // ahead, so the two channels differ.
                                    return 0.3 * std::sin (twoPi * 110.0 * t + c) + 0.2 * std::sin (twoPi * 1234.5 * t) + 0.15 * (r.nextDouble() * 2.0 - 1.0);
                                } };
    // A quiet pad with a loud hit every two seconds: more peak over loudness than the target allows.
    const Programme orchestral { "orchestral", 2, 48000, 20.0, [] (juce::Random& r, int c, int i, int rate)
                                 {
                                     const double t = (double) i / rate, sinceHit = std::fmod (t, 2.0);
                                     // The hit starts at up to 0.3 and has fallen to 14 % of that
                                     // after 100 ms, leaving the 0.06 tone alone for most of each
                                     // two seconds.
                                     return 0.06 * std::sin (twoPi * (220.0 + 2.0 * c) * t) + 0.3 * std::exp (-sinceHit * 20.0) * (r.nextDouble() * 2.0 - 1.0);
                                 } };
    double m0 = 0.0;
    const Programme mono { "mono", 1, 44100, 15.0, [&] (juce::Random& r, int, int i, int rate) { return speech (r, m0, i, rate, 0.1); } };
    const Programme surround { "surround", 6, 96000, 6.0, [] (juce::Random& r, int c, int i, int rate)
                               {
                                   const double t = (double) i / rate;
                                   // Ten times the level of the tones in the other channels. A
                                   // meter that counted it would read the file as louder, choose
                                   // too low a gain and miss the target as ffmpeg measures it.
                                   if (c == 3) // the LFE: loud, and left out of the loudness
                                       return 0.5 * std::sin (twoPi * 60.0 * t);
                                   return 0.05 * std::sin (twoPi * (300.0 + 100.0 * c) * t) + 0.02 * (r.nextDouble() * 2.0 - 1.0);
                               } };
    double g0 = 0.0, g1 = 0.0;
    const Programme gaps { "gaps", 2, 48000, 22.0, [&] (juce::Random& r, int c, int i, int rate)
                           {
                               const double t = (double) i / rate;
                               // Twelve of the 22 seconds are digital silence, which the loudness
                               // gate has to drop. Averaged in, they would pull the reading down
                               // by about 3.4 dB (10 log10 of 10/22) and the gain would come out
                               // that much too high.
                               return t > 5.0 && t < 17.0 ? 0.0 : speech (r, c == 0 ? g0 : g1, i, rate, 0.05);
                           } };

    struct Case
    {
        // A reference, not a copy, so the programmes above must stay in scope for as long as the
        // table is used.
        const Programme& programme;
        const char* target;
        double lufs, limit;
        bool limits; // whether the gain alone would go over the limit
    };
    // The two numbers are what each named target is expected to mean, in LUFS and dBTP. The last
    // row spells both out in the option itself, as loudness:peak.
    const Case cases[] {
        { quietSpeech, "podcast", -16.0, -1.0, true },
        { hotMaster, "streaming", -14.0, -1.0, false },
        { orchestral, "streaming", -14.0, -1.0, true },
        { mono, "ebu-r128", -23.0, -1.0, false },
        { surround, "atsc-a85", -24.0, -2.0, false },
        { gaps, "-18:-3", -18.0, -3.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.programme.name);
        const auto input = make (c.programme);
        const auto out = file (juce::String (c.programme.name) + ".out.wav");
        const auto report = normalize (input, out, { "--normalize", c.target });
        const auto& n = report["normalization"];
        ASSERT_TRUE (n.isObject());
        EXPECT_TRUE ((bool) n["written"]);
        // Checks both directions: limiting where the gain alone suffices fails the case, and so
        // does none where the peaks need it.
        EXPECT_EQ ((double) n["limiting"]["max_db"] > 0.0, c.limits) << juce::JSON::toString (n);

        const auto written = readSound (out);
        // Fatal on a mismatch, because an unreadable output has zero channels and its peak of
        // minus infinity would pass the limit check below.
        ASSERT_EQ (written.channels, c.programme.channels);
        EXPECT_EQ (written.rate, c.programme.rate);
        // The length must match to the sample, so a limiter's look-ahead may neither add frames
        // nor drop them. The surround case expects 576000 frames of 6 channels, 3456000 samples.
        EXPECT_EQ (written.samples.size(), (size_t) (c.programme.seconds * c.programme.rate) * (size_t) c.programme.channels);

        EXPECT_NEAR (ffmpegLoudness (out), c.lufs, 0.1);
        // The 0.05 dB leaves room for two true peak methods to differ slightly on the same signal.
        EXPECT_LE (highestTruePeakDbtp (written), c.limit + 0.05);
        // The report's own figures agree with the references.
        EXPECT_NEAR ((double) n["result"]["integrated_lufs"], ffmpegLoudness (out), 0.05);
    }
}

TEST_F (NormalizeTests, WhereTheGainSufficesTheOutputIsTheInputTimesTheGain)
{
    // The slow swell keeps the amplitude between 0.05 and 0.15, so no sample passes about -16.5
    // dBFS and there is plenty of headroom for the gain to -20 LUFS.
    const auto input = write ("in.wav", wavFloat, 2, 48000, 48000 * 5, [] (int c, int i)
                              { return 0.1 * std::sin (twoPi * (440.0 + 3.0 * c) * i / 48000.0) * (1.0 + 0.5 * std::sin (i / 9000.0)); });
    const auto out = file ("out.wav");
    const auto report = normalize (input, out, { "--normalize", "-20" });
    // The comparison below only holds if the limiter did nothing at all, so this asks for exactly
    // zero.
    EXPECT_EQ ((double) report["normalization"]["limiting"]["max_db"], 0.0);

    const auto in = readSound (input), result = readSound (out);
    ASSERT_EQ (in.samples.size(), result.samples.size());

    // One float gain, the same for every sample: the one the loudest sample shows, give or take
    // the last bit of that division.
    const auto loudest = (size_t) std::distance (in.samples.begin(), std::max_element (in.samples.begin(), in.samples.end()));
    // The largest sample is well above zero, so the division is sound, but its rounded quotient
    // can land one float beside the gain that was applied.
    const float estimate = result.samples[loudest] / in.samples[loudest];
    bool exact = false;
    // Tries the quotient and its neighbour on each side; 0 and 10 only give nextafter its
    // direction. One of the three has to reproduce the whole file.
    for (float g : { estimate, std::nextafter (estimate, 0.0f), std::nextafter (estimate, 10.0f) })
    {
        size_t differing = 0;
        // Compared bit for bit with no tolerance, over all 480000 samples. Dither, a fade or a
        // gain that varied in time would leave some of them different for each candidate.
        for (size_t i = 0; i < in.samples.size(); ++i)
            differing += result.samples[i] != in.samples[i] * g ? 1 : 0;
        exact = exact || differing == 0;
    }
    EXPECT_TRUE (exact);
    EXPECT_NEAR (20.0 * std::log10 (estimate), (double) report["normalization"]["gain_db"], 0.005);
}

TEST_F (NormalizeTests, TooMuchLimitingFailsAndWritesNothing)
{
    const auto input = write ("hits.wav", wavFloat, 2, 48000, 48000 * 10, [] (int, int i)
                              {
                                  const double t = i / 48000.0;
                                  // The hits reach about 0.9, near -0.9 dBFS and already at the
                                  // target's limit of -1 dBTP, so whatever gain the programme
                                  // needs has to be taken off them again by limiting.
                                  return 0.01 * std::sin (twoPi * 200.0 * t) + (std::fmod (t, 2.0) < 0.002 ? 0.9 : 0.0);
                              });
    const auto out = file ("hits.out.wav");
    // Status 3 means the audio was measured but failed a limit, as against 2 for a request that is
    // refused.
    const auto report = normalize (input, out, { "--normalize", "streaming", "--max-limiting", "3" }, 3);
    const auto& n = report["normalization"];
    EXPECT_FALSE ((bool) n["written"]);
    EXPECT_TRUE (n["failure"].toString().contains ("dB of limiting")) << n["failure"].toString();
    // The report still gives the limiting the target would have taken, so a user can see how far
    // over the allowed 3 dB it is.
    EXPECT_GT ((double) n["limiting"]["max_db"], 3.0);
    EXPECT_FALSE (out.exists());
    // Compares the whole folder, so a partly written or temporary file left behind fails the test
    // as well as a finished output.
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "hits.wav", "normalize.json" }));
}

TEST_F (NormalizeTests, AlbumGainIsOneGainForEveryFile)
{
    const auto a = write ("a.wav", wavFloat, 2, 48000, 48000 * 6, [] (int, int i) { return 0.05 * std::sin (twoPi * 300.0 * i / 48000.0); });
    const auto b = write ("b.wav", wavFloat, 2, 48000, 48000 * 6, [] (int, int i) { return 0.2 * std::sin (twoPi * 300.0 * i / 48000.0); });
    const auto outs = file ("outs");
    // The output has to be a directory here, since two inputs cannot share one file. The names
    // checked at the end are built from the inputs' names.
    ASSERT_TRUE (outs.createDirectory());
    const auto json = file ("album.json");
    const auto r = run ({ a.getFullPathName(), b.getFullPathName(), "--normalize", "-20", "--normalize-album", "--out", outs.getFullPathName(),
                          "--json", json.getFullPathName(), "--quiet" });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto report = juce::JSON::parse (json);
    const auto& files = *report["files"].getArray();
    ASSERT_EQ (files.size(), 2);
    const double gain = files[0]["normalization"]["gain_db"];
    // Exact equality is intended: both entries must carry the same album gain, not two gains that
    // happen to be close.
    EXPECT_EQ ((double) files[1]["normalization"]["gain_db"], gain);
    // Two figures each rounded to hundredths can disagree by 0.01 in all, and 0.011 allows for
    // that plus the floating-point error of the subtraction.
    EXPECT_NEAR (gain, -20.0 - (double) report["album"]["integrated_lufs"], 0.011);
    // Each file keeps its place in the album: b stays 12 dB over a.
    EXPECT_NEAR ((double) files[1]["normalization"]["result"]["integrated_lufs"] - (double) files[0]["normalization"]["result"]["integrated_lufs"],
                 20.0 * std::log10 (4.0), 0.02);
    EXPECT_TRUE (outs.getChildFile ("a.normalized.wav").existsAsFile());
    EXPECT_TRUE (outs.getChildFile ("b.normalized.wav").existsAsFile());
}

TEST_F (NormalizeTests, KeepsTheInputsSampleFormatAndRefusesWhatItCannotDo)
{
    const auto input = write ("pcm.wav", wav16, 1, 44100, 44100 * 3, [] (int, int i) { return 0.1 * std::sin (twoPi * 440.0 * i / 44100.0); });
    const auto outs = file ("outs");
    ASSERT_TRUE (outs.createDirectory());
    // The report is not needed here, but normalize still checks that the run ended with status 0.
    normalize (input, outs, { "--normalize", "ebu-r128" });
    const auto written = readSound (outs.getChildFile ("pcm.normalized.wav"));
    // libsndfile's format value holds the container and the sample type together, so this one
    // comparison catches a change of either.
    EXPECT_EQ (written.format, wav16);
    EXPECT_EQ (written.rate, 44100);

    struct Refused { juce::StringArray args; const char* says; };
    // In order: no output given, an option that conflicts with normalizing, a target that is
    // neither a known name nor a number, and a peak limit above full scale. Each must be answered
    // with a message containing the text beside it.
    const Refused refused[] {
        { { input.getFullPathName(), "--normalize", "streaming" }, "give --out" },
        { { input.getFullPathName(), "--normalize", "streaming", "--out", file ("x.wav").getFullPathName(), "--clip", "hard" }, "cannot be used with --clip" },
        { { input.getFullPathName(), "--normalize", "loud", "--out", file ("x.wav").getFullPathName() }, "LUFS[:DBTP]" },
        { { input.getFullPathName(), "--normalize", "-14:+3", "--out", file ("x.wav").getFullPathName() }, "LUFS[:DBTP]" },
    };
    for (const auto& c : refused)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.status, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
    }
    // Three of the refused runs named this file, so its absence shows that they were turned down
    // before any output was created.
    EXPECT_FALSE (file ("x.wav").exists());
}

TEST_F (NormalizeTests, CodecTruePeakAsFfmpegEncodesAndDecodesIt)
{
    ASSERT_EQ (shell ("command -v ffmpeg").status, 0) << "ffmpeg (scripts/install-deps.sh installs it) is the codec reference";

    // A hot master with plenty above 10 kHz, which lossy codecs cut and so move its peaks.
    const auto input = write ("hot.wav", wavFloat, 2, 48000, 48000 * 8, [] (int c, int i)
                              {
                                  const double t = i / 48000.0;
                                  const double hiss = std::sin (i * 2.3 + c) * std::sin (i * 0.37);
                                  return 0.45 * std::sin (twoPi * 90.0 * t) + 0.25 * std::sin (twoPi * 3100.0 * t + c) + 0.2 * hiss;
                              });

    struct Case { const char* codec; const char* ffmpeg; const char* extension; };
    const Case cases[] {
        { "mp3:128", "-c:a libmp3lame -b:a 128k", ".mp3" },
        { "opus:96", "-c:a libopus -b:a 96k", ".opus" },
        { "vorbis:128", "-c:a libvorbis -b:a 128k", ".ogg" },
        { "aac:128", "-c:a aac -b:a 128k", ".m4a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.codec);
        const auto json = file ("codec.json");
        const auto r = run ({ input.getFullPathName(), "--codec", c.codec, "--json", json.getFullPathName(), "--quiet", "--force" });
        ASSERT_EQ (r.status, 0) << r.output;
        const auto codec = juce::JSON::parse (json)["codec"];
        ASSERT_TRUE (codec.isObject());

        const auto encoded = file (juce::String ("encoded") + c.extension), decoded = file ("decoded.wav");
        const auto made = shell ("ffmpeg -v error -y -i " + quoted (input) + " " + c.ffmpeg + " " + quoted (encoded) + " && ffmpeg -v error -y -i "
                                 + quoted (encoded) + " -c:a pcm_f32le " + quoted (decoded));
        ASSERT_EQ (made.status, 0) << made.output;

        EXPECT_NEAR ((double) codec["true_peak_dbtp"], highestTruePeakDbtp (readSound (decoded)), 0.2);
        EXPECT_NEAR ((double) codec["integrated_lufs"], ffmpegLoudness (decoded), 0.2);
        EXPECT_EQ ((int) codec["kbps"], juce::String (c.codec).fromFirstOccurrenceOf (":", false, false).getIntValue());
    }

    // The gate: a limit under what the decoded stream reaches fails the run, and says so.
    const auto gated = run ({ input.getFullPathName(), "--codec", "mp3", "--max-codec-true-peak", "-6", "--quiet" });
    EXPECT_EQ (gated.status, 3) << gated.output;
    EXPECT_TRUE (gated.output.contains ("Check codec_true_peak") && gated.output.contains ("FAIL")) << gated.output;

    // What a codec cannot carry is refused, naming why; so is a rate beyond what its encoder
    // takes (LAME stops at 320 kb/s), rather than encoded at its highest and reported as asked.
    const auto six = write ("six.wav", wavFloat, 6, 48000, 48000, [] (int, int i) { return 0.1 * std::sin (i * 0.01); });
    const auto refused = run ({ six.getFullPathName(), "--codec", "mp3", "--quiet" });
    EXPECT_EQ (refused.status, 2);
    EXPECT_TRUE (refused.output.contains ("MP3 holds at most two channels")) << refused.output;
    for (const auto* beyond : { "mp3:400", "opus:512", "vorbis:512" })
    {
        const auto tooFast = run ({ input.getFullPathName(), "--codec", beyond, "--quiet" });
        EXPECT_EQ (tooFast.status, 2) << beyond;
        EXPECT_TRUE (tooFast.output.contains ("encoder takes at most")) << tooFast.output;
    }

    // A normalised file whose codec check fails never takes its name: what --normalize leaves on
    // the disk passes. The report says why it was not written.
    const auto delivered = file ("delivered.wav");
    const auto json = file ("taken-back.json");
    const auto takenBack = run ({ input.getFullPathName(), "--normalize", "streaming", "--out", delivered.getFullPathName(), "--codec", "mp3",
                                  "--max-codec-true-peak", "-30", "--json", json.getFullPathName(), "--quiet" });
    EXPECT_EQ (takenBack.status, 3) << takenBack.output;
    EXPECT_FALSE (delivered.exists());
    EXPECT_EQ (namesIn (folder).indexOf (".delivered"), -1) << "no temporary file left either";
    const auto report = juce::JSON::parse (json);
    EXPECT_FALSE ((bool) report["normalization"]["written"]);
    const auto failures = juce::JSON::toString (report["failed_checks"]);
    EXPECT_TRUE (failures.contains ("codec_true_peak") && failures.contains ("not written: its codec check failed")) << failures;
    // One that passes takes its name once checked.
    const auto passes = run ({ input.getFullPathName(), "--normalize", "streaming", "--out", delivered.getFullPathName(), "--codec", "mp3",
                               "--max-codec-true-peak", "0", "--quiet" });
    EXPECT_EQ (passes.status, 0) << passes.output;
    EXPECT_TRUE (delivered.existsAsFile());
}

TEST_F (NormalizeTests, OversOfTheDeliveryListedOnSampleAndInterSampleApart)
{
    // Bursts of a quarter-rate tone whose samples sit at 0.85 and whose peaks between them reach
    // 1.2 (inter-sample overs only), and a run of samples held at full scale (on-sample overs).
    const auto input = write ("overs.wav", wavFloat, 1, 48000, 48000 * 4, [] (int, int i)
                              {
                                  // Ten samples at 2.0 s. This has to come before the test on k,
                                  // because they fall at k 0 to 9, where the bursts are silent.
                                  if (i >= 96000 && i < 96010)
                                      return 1.0;
                                  const int k = i % 48000;
                                  // Leaves a burst from 0.1 to 0.2 s of each of the four seconds.
                                  if (k < 4800 || k >= 9600)
                                      return 0.0;
                                  // Ramps over 100 samples at both ends: 0 at k = 4800, 1 from k =
                                  // 4900, and back to 0 at k = 9599. A sudden start would ring in
                                  // the codec and add overs that do not belong to the burst.
                                  const double envelope = std::min (1.0, std::min (k - 4800, 9599 - k) / 100.0);
                                  // A quarter turn per sample, starting at 45 degrees, puts the
                                  // samples at 45, 135, 225 and 315 degrees, all at 1.2 * 0.707 =
                                  // 0.85 in size. The crest of 1.2, about +1.6 dBTP, falls halfway
                                  // between two of them.
                                  return 1.2 * envelope * std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0);
                              });
    const auto json = file ("overs.json");
    const auto r = run ({ input.getFullPathName(), "--codec", "aac", "--json", json.getFullPathName(), "--quiet" });
    // Overs are reported but do not fail the run, as no limit was asked for.
    ASSERT_EQ (r.status, 0) << r.output;
    const auto overs = juce::JSON::parse (json)["codec"]["overs"];
    ASSERT_TRUE (overs.isObject());
    // The codec moves them, but four bursts over full scale stay over, and each is one event.
    EXPECT_GE ((int) overs["inter_sample"]["count"] + (int) overs["on_sample"]["count"], 4) << juce::JSON::toString (overs);
    for (const auto& e : *overs["inter_sample"]["events"].getArray())
    {
        const double t = e["time_s"];
        EXPECT_LT (std::fmod (t, 1.0), 0.25) << t; // within a burst (0.1 to 0.2 s into each second) or the held run
        // Zero dBTP is full scale, so an event at or below it would not be an over.
        EXPECT_GT ((double) e["peak_dbtp"], 0.0);
    }
}

// A 5.1 file's stereo downmix: folded in the test as ITU-R BS.775 gives it (Lo = L + 0.707 C +
// 0.707 Ls, Ro = R + 0.707 C + 0.707 Rs, the LFE left out), written as a stereo file and measured
// by ffmpeg's ebur128; orvel-render's downmix_lufs within 0.05 LU of it. ATSC A/85's profile
// checks it against its target; a stereo file has none.
TEST_F (NormalizeTests, TheDownmixOfASurroundFileReadsAsItsFoldMeasuredElsewhere)
{
    const int rate = 48000, frames = 8 * rate;
    const double pi2 = 2.0 * 3.141592653589793;
    const auto sample = [&] (int c, int i)
    {
        // Each channel its own tone and level; the surrounds out of phase with the fronts in part.
        const double t = (double) i / rate;
        switch (c)
        {
            case 0: return 0.20 * std::sin (pi2 * 440.0 * t);
            case 1: return 0.15 * std::sin (pi2 * 550.0 * t);
            case 2: return 0.25 * std::sin (pi2 * 330.0 * t);
            case 3: return 0.30 * std::sin (pi2 * 60.0 * t);
            case 4: return 0.10 * std::sin (pi2 * 2000.0 * t + 1.0);
            default: return 0.12 * std::sin (pi2 * 3000.0 * t + 2.0);
        }
    };
    const auto surround = write ("surround.wav", wavFloat, 6, rate, frames, sample);
    const double k = std::sqrt (0.5);
    const auto fold = write ("fold.wav", wavFloat, 2, rate, frames, [&] (int c, int i)
    {
        return c == 0 ? sample (0, i) + k * sample (2, i) + k * sample (4, i) : sample (1, i) + k * sample (2, i) + k * sample (5, i);
    });
    const double reference = ffmpegLoudness (fold);
    ASSERT_FALSE (std::isnan (reference));
    const auto r = report ({ surround.getFullPathName() });
    ASSERT_FALSE (r["downmix_lufs"].isVoid());
    EXPECT_NEAR ((double) r["downmix_lufs"], reference, 0.05);

    // ATSC A/85's profile checks the downmix against -24 +/- 2 too.
    const auto json = file ("atsc.json");
    run ({ surround.getFullPathName(), "--profile", "atsc-a85", "--json", json.getFullPathName(), "--quiet" });
    bool found = false;
    const auto atsc = juce::JSON::parse (json);
    const auto checks = atsc["files"][0]["checks"];
    ASSERT_TRUE (checks.isArray());
    for (const auto& check : *checks.getArray())
        if (check["check"].toString() == "downmix_loudness")
        {
            found = true;
            EXPECT_EQ ((bool) check["pass"], std::abs (reference + 24.0) <= 2.0);
        }
    EXPECT_TRUE (found);

    const auto stereo = write ("stereo.wav", wavFloat, 2, rate, frames, [&] (int c, int i) { return sample (c, i); });
    EXPECT_TRUE (report ({ stereo.getFullPathName() })["downmix_lufs"].isVoid());
}

