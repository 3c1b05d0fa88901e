/*
 * Brings a sound file to a target loudness. The gain follows from the source's measured loudness;
 * the audio streams through it, and through a true-peak limiter where the gain alone would pass
 * the limit, into a new file that is measured as it is written. normalizeFile repeats onePass,
 * each time with a fresh Pass, and uses the measurements to adjust gain and ceiling or to refuse
 * the result. NormalizeStage keeps state between chunks, so it takes them in order and is then
 * drained with empty ones.
 */
#include "render/Normalize.h"

#include "measure/LoudnessMeter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

NormalizeStage::NormalizeStage (int numChannels, double sampleRate, double gainDb, std::optional<double> limitDbtp, int maxFrames)
    : channels (numChannels), gain ((float) std::pow (10.0, gainDb / 20.0))
{
    if (limitDbtp.has_value())
    {
        ceiling = (float) std::pow (10.0, *limitDbtp / 20.0);
        // One limiter serves two channels: with 5 channels c runs 0, 2, 4 and makes three, the
        // last working on channel 4 and the spare buffer.
        for (int c = 0; c < channels; c += 2)
        {
            limiters.push_back (std::make_unique<TruePeakLimiter>());
            limiters.back()->prepare (sampleRate);
        }
        lag = StageLatency (TruePeakLimiter::latencyFor (sampleRate));
    }
    // Long enough for a full chunk or the whole delay, whichever is more, since draining works on
    // these buffers too.
    planar.assign ((size_t) channels + 1, std::vector<float> ((size_t) std::max (maxFrames, lag.frames())));
}

int NormalizeStage::process (float* interleaved, int n)
{
    if (limiters.empty())
    {
        for (int i = 0; i < n * channels; ++i)
            interleaved[i] *= gain;
        return n;
    }

    n = lag.framesToProcess (interleaved, n, channels);
    if (n == 0)
        return 0;

    for (int c = 0; c < channels; ++c)
    {
        float* d = planar[(size_t) c].data();
        for (int i = 0; i < n; ++i)
            d[i] = interleaved[(size_t) (i * channels + c)] * gain;
    }
    if (channels % 2 == 1) // the last channel limited on its own: paired with itself
        std::copy (planar[(size_t) channels - 1].begin(), planar[(size_t) channels - 1].begin() + n, planar[(size_t) channels].begin());

    // One gain is read after each call of the limiter, so the block goes through in slices: 100
    // frames make 32, 32, 32 and 4.
    for (int start = 0; start < n; start += gainStep)
    {
        const int m = std::min (gainStep, n - start);
        float lowest = 1.0f;
        for (size_t p = 0; p < limiters.size(); ++p)
        {
            limiters[p]->process (planar[2 * p].data() + start, planar[2 * p + 1].data() + start, m, ceiling, true);
            lowest = std::min (lowest, limiters[p]->getCurrentGain());
        }

        // The gain read belongs to frames that come out after the delay: none of the first `lag`.
        const int counted = std::max (0, start + m - std::max (start, lag.stillToDrop()));
        // A slice partly inside the delay counts with the rest of its frames: start 32, m 32 and
        // 40 frames still to drop leave 64 - 40 = 24.
        if (lowest < 1.0f && counted > 0)
        {
            // A gain of 0.5 is 6.02 dB. The sum is weighted by frames, so that normalizeFile gets
            // a mean over time when it divides by limitedFrames.
            const double db = -20.0 * std::log10 ((double) lowest);
            maxReductionDb = std::max (maxReductionDb, db);
            reductionSum += db * counted;
            limitedFrames += counted;
        }
    }

    // The delay's frames are skipped at the head and the rest moves to the start of the caller's
    // buffer, so fewer than n frames may come out, or none.
    const int drop = lag.drop (n);
    const int out = n - drop;
    for (int c = 0; c < channels; ++c)
    {
        const float* s = planar[(size_t) c].data() + drop;
        for (int i = 0; i < out; ++i)
            interleaved[(size_t) (i * channels + c)] = s[i];
    }
    return out;
}

int normalizedFormatFor (const juce::File& target, int inputFormat)
{
    const int named = soundFormatFor (target);
    if (named == 0)
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    // Container from the name, sample format from the input. Other encodings than the plain ones
    // listed are not carried over.
    const int major = named & SF_FORMAT_TYPEMASK, sub = inputFormat & SF_FORMAT_SUBMASK;
    const bool plain = sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT
                       || sub == SF_FORMAT_DOUBLE;
    // The check wants a channel count and a rate as well; with these fixed, the answer turns on
    // the pairing. FLAC with float samples is refused, so the name's own format is used.
    SF_INFO check {};
    check.format = major | sub;
    check.channels = 1;
    check.samplerate = 48000;
    return plain && sf_format_check (&check) == SF_TRUE ? (major | sub) : named;
}

namespace
{
    constexpr int chunkFrames = 8192;

    std::optional<double> dbtp (double level)
    {
        // Silence has no value, as the logarithm of 0 is minus infinity; a level of 1.0 gives 0
        // dBTP.
        return level > 0.0 ? std::optional<double> (20.0 * std::log10 (level)) : std::nullopt;
    }

    // One pass: the input through the gain and the limiter into a new output file, and what
    // comes out measured.
    struct Pass
    {
        std::unique_ptr<NormalizeStage> stage;
        std::unique_ptr<LoudnessMeter> meter;
        std::unique_ptr<OversDetector> overs;
        std::unique_ptr<SoundWriter> writer;
        int channels = 0;
        double rate = 0.0;
    };

    juce::String onePass (const NormalizeJob& job, double gainDb, std::optional<double> limit, Pass& pass)
    {
        juce::String error;
        auto input = job.input == juce::File() ? openDemo (job.demoSeconds) : openSoundFile (job.input, error);
        if (input == nullptr)
            return error;
        if (auto problem = input->useLayout (job.layout); problem.isNotEmpty())
            return problem;

        pass.channels = input->channels;
        pass.rate = input->sampleRate;
        pass.writer = std::make_unique<SoundWriter> (job.out, input->channels, input->sampleRate, job.outputFormat);
        pass.stage = std::make_unique<NormalizeStage> (input->channels, input->sampleRate, gainDb, limit, chunkFrames);
        pass.overs = std::make_unique<OversDetector> (input->channels);
        auto& stage = pass.stage;
        auto& meter = pass.meter;
        meter = LoudnessMeter::create (input->channels, input->sampleRate, input->speakers);
        if (meter == nullptr)
            return "cannot measure loudness at " + juce::String (input->sampleRate) + " Hz";

        std::vector<float> interleaved ((size_t) std::max (chunkFrames, stage->latency()) * (size_t) input->channels);
        for (;;)
        {
            int n = input->read (interleaved.data(), chunkFrames, error);
            if (n < 0)
                return error;
            // The input's end is not the output's: process() is still called with 0 frames until
            // the stage has let out what the delay holds. Stopping at the first 0 would cut the
            // file's tail.
            if (n == 0 && stage->ended())
                break;
            n = stage->process (interleaved.data(), n);
            if (n == 0)
                continue;
            pass.writer->write (interleaved.data(), n);
            if (! meter->add (interleaved.data(), n))
                return "cannot measure the normalised audio's loudness";
            pass.overs->add (interleaved.data(), n);
        }
        return {};
    }
}

juce::String normalizeFile (const NormalizeJob& job, const NormalizeTarget& target, double maxLimitingDb, bool album,
                            Normalization& r, bool& writing, std::unique_ptr<SoundWriter>* held)
{
    writing = false;
    r.target = target;
    r.album = album;
    r.gainDb = target.lufs - job.sourceLufs;

    // The true-peak stage runs only where the gain alone would go over the limit.
    const double over = job.sourceTruePeakDbtp + r.gainDb - target.limitDbtp;
    // A source at -18 LUFS and -1 dBTP, with a target of -14 LUFS under -1 dBTP, gets 4 dB of gain
    // and would peak 4 dB over, so it is limited.
    const bool limiting = over > 0.0;
    auto needs = [&] (double db)
    {
        return "needs " + juce::String (db, 2) + " dB of limiting to reach " + juce::String (target.lufs, 1) + " LUFS under "
               + juce::String (target.limitDbtp, 1) + " dBTP, more than --max-limiting " + juce::String (maxLimitingDb, 1)
               + " dB; not written";
    };
    // Refused before any pass, so the input is not even opened. The return is empty because this
    // is a verdict on the file, kept in r.failure, and not an error.
    if (over > maxLimitingDb)
    {
        r.maxLimitingDb = over;
        r.failure = needs (over);
        return {};
    }

    // The limiter holds what it puts out under its ceiling, but a file cut off loud (at its first
    // or last sample) loses the ringing of the limiter's band split beyond its ends, and with it
    // a little of what held its true peak down there. What is left over is measured on the
    // written file, and the file made again with the ceiling that much lower.
    double ceilingDbtp = target.limitDbtp;
    constexpr int mostPasses = 4;
    for (;;)
    {
        ++r.passes;
        Pass pass;
        if (auto error = onePass (job, r.gainDb, limiting ? std::optional<double> (ceilingDbtp) : std::nullopt, pass); error.isNotEmpty())
            return error;
        const auto& stage = pass.stage;
        const auto& meter = pass.meter;

        r.maxLimitingDb = stage->maxReductionDb;
        r.meanLimitingDb = stage->limitedFrames > 0 ? stage->reductionSum / (double) stage->limitedFrames : 0.0;
        r.limitingSeconds = (double) stage->limitedFrames / pass.rate;
        r.resultLufs = meter->integratedLufs();
        double peak = 0.0;
        for (int c = 0; c < pass.channels; ++c)
            peak = std::max (peak, meter->finishTruePeak (c));
        r.resultTruePeakDbtp = dbtp (peak);
        pass.overs->finish();
        r.overs = OversFound::from (*pass.overs, pass.rate);

        // What limiting took from the loudness is given back (limiting a little more), and a
        // true peak left over the limit taken off the ceiling; each settles in a pass or two.
        const double missed = r.resultLufs.has_value() ? target.lufs - *r.resultLufs : 0.0;
        const double left = r.resultTruePeakDbtp.value_or (-200.0) - target.limitDbtp;
        // For a target of -14 LUFS under -1 dBTP, a result of -14.3 LUFS raises the gain by 0.3
        // dB, and one of -0.9 dBTP lowers the ceiling by 0.12 dB. Both add to the values of the
        // pass before. After the last pass allowed, the result goes to the checks below as it is.
        if (limiting && r.passes < mostPasses && ((job.correct && std::abs (missed) > 0.05) || left > 0.0))
        {
            if (job.correct && std::abs (missed) > 0.05)
                r.gainDb += missed;
            if (left > 0.0)
                ceilingDbtp -= left + 0.02;
            continue; // the unfinished file goes with its writer
        }

        // The first check that fails gives the reason. The limiting is judged again because the
        // measured figure can differ from the estimate made before the first pass. An album's file
        // is not held to the target loudness, since the gain was reckoned for the whole album.
        if (r.maxLimitingDb > maxLimitingDb + 0.05)
            r.failure = needs (r.maxLimitingDb);
        else if (! album && (! r.resultLufs.has_value() || std::abs (*r.resultLufs - target.lufs) > target.toleranceLu + 1.0e-9))
            r.failure = "came out at " + (r.resultLufs ? juce::String (*r.resultLufs, 2) + " LUFS" : juce::String ("no loudness"))
                        + ", outside " + juce::String (target.lufs, 1) + " LUFS within " + juce::String (target.toleranceLu, 1)
                        + " LU; not written";
        else if (r.resultTruePeakDbtp.has_value() && *r.resultTruePeakDbtp > target.limitDbtp + 0.05)
            r.failure = "came out at " + juce::String (*r.resultTruePeakDbtp, 2) + " dBTP, over the limit of "
                        + juce::String (target.limitDbtp, 1) + " dBTP; not written";

        if (r.failure.isNotEmpty())
            return {};
        writing = true;
        if (held == nullptr)
            return pass.writer->finish();
        auto error = pass.writer->close();
        // Handed over only once closed without error; otherwise the writer stays in `pass` and
        // goes with it.
        if (error.isEmpty())
            *held = std::move (pass.writer);
        return error;
    }
}
