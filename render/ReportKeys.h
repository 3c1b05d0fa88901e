#pragma once

/** The report's field names, each written once: the JSON report, the CSV, the album, the
    merge and the checks all name a field through these. */
namespace ReportKey
{
    // The document and a file's report.
    inline constexpr const char* files = "files";
    inline constexpr const char* album = "album";
    inline constexpr const char* file = "file";
    inline constexpr const char* error = "error";
    inline constexpr const char* note = "note";
    inline constexpr const char* lengthNote = "length_note"; // a compressed file's decoded length against its header's estimate
    inline constexpr const char* sampleRate = "sample_rate";
    inline constexpr const char* channels = "channels";
    inline constexpr const char* layout = "layout";
    inline constexpr const char* processedChannels = "processed_channels";
    inline constexpr const char* durationS = "duration_s";
    inline constexpr const char* samplePeakDbfs = "sample_peak_dbfs";
    inline constexpr const char* truePeakDbtp = "true_peak_dbtp";
    inline constexpr const char* integratedLufs = "integrated_lufs";
    inline constexpr const char* loudnessRangeLu = "loudness_range_lu";
    inline constexpr const char* maxMomentaryLufs = "max_momentary_lufs";
    inline constexpr const char* maxShortTermLufs = "max_short_term_lufs";
    inline constexpr const char* plrLu = "plr_lu";
    inline constexpr const char* dynamicRange = "dr";                   // the crest-factor DR, a whole number
    inline constexpr const char* dynamicRangeDb = "dr_channels_db";     // each channel's, in dB
    inline constexpr const char* psrLowestLu = "psr_lowest_lu";         // the peak-to-short-term ratio's lowest
    inline constexpr const char* psrMedianLu = "psr_median_lu";         // and its median
    inline constexpr const char* sampleFormat = "sample_format";        // "pcm_24", "float", "compressed", ...
    inline constexpr const char* headSilenceS = "head_silence_s";       // silence before the first sound
    inline constexpr const char* tailSilenceS = "tail_silence_s";       // and after the last
    inline constexpr const char* downmixLufs = "downmix_lufs";          // a surround file's stereo downmix
    inline constexpr const char* notChecked = "not_checked";            // a profile's requirements the file cannot show
    inline constexpr const char* needs = "needs";                       // what would check one
    inline constexpr const char* target = "target";
    inline constexpr const char* clippedSamples = "clipped_samples";
    inline constexpr const char* nonFiniteSamples = "non_finite_samples";
    inline constexpr const char* clipEventCount = "clip_event_count";
    inline constexpr const char* clipEvents = "clip_events";
    inline constexpr const char* silence = "silence";
    inline constexpr const char* dcOffsetDbfs = "dc_offset_dbfs";
    inline constexpr const char* correlation = "correlation";
    inline constexpr const char* monoLossLu = "mono_loss_lu";
    inline constexpr const char* silentChannels = "silent_channels";
    inline constexpr const char* identicalChannels = "identical_channels";
    inline constexpr const char* clipper = "clipper";
    inline constexpr const char* albumBlocks = "album_blocks";
    inline constexpr const char* checks = "checks";
    inline constexpr const char* verdict = "verdict";            // "pass", "fail" or "not checked"
    inline constexpr const char* failedChecks = "failed_checks"; // each failed check with its figure and limit
    inline constexpr const char* tagsWritten = "tags_written";
    inline constexpr const char* normalization = "normalization";

    // The clipper's settings and what it did.
    inline constexpr const char* mode = "mode";
    inline constexpr const char* threshDb = "thresh_db";
    inline constexpr const char* color = "color";
    inline constexpr const char* oversample = "oversample";
    inline constexpr const char* latencySamples = "latency_samples";
    inline constexpr const char* truePeakCeiling = "true_peak_ceiling";
    inline constexpr const char* delta = "delta";
    inline constexpr const char* ceilingDbfs = "ceiling_dbfs";
    inline constexpr const char* maxReductionDb = "max_reduction_db";
    inline constexpr const char* meanReductionDb = "mean_reduction_db";
    inline constexpr const char* inputPeakDbfs = "input_peak_dbfs";
    inline constexpr const char* outputPeakDbfs = "output_peak_dbfs";

    // Faults of the audio: dropouts, flat tops, balance.
    inline constexpr const char* faultsJudgedOn = "faults_judged_on"; // "input": the file as read, before the clipper
    // Faults of the audio: dropouts, flat tops, balance.
    inline constexpr const char* clicks = "clicks";
    inline constexpr const char* dropouts = "dropouts";
    inline constexpr const char* levelDb = "level_db";
    inline constexpr const char* flatTops = "flat_tops";
    inline constexpr const char* balance = "balance";
    inline constexpr const char* kind = "kind";
    // Differs from levelDb in its unit alone; mixing up the two compiles and puts the figure under
    // the wrong key.
    inline constexpr const char* levelDbfs = "level_dbfs";
    inline constexpr const char* programmeLu = "programme_lu";
    inline constexpr const char* worstLu = "worst_lu";
    inline constexpr const char* worstAtS = "worst_at_s";

    // What normalising did.
    inline constexpr const char* gainDb = "gain_db";
    inline constexpr const char* albumGain = "album_gain";
    inline constexpr const char* limiting = "limiting";
    inline constexpr const char* maxDb = "max_db";
    inline constexpr const char* meanDb = "mean_db";
    inline constexpr const char* seconds = "seconds";
    inline constexpr const char* result = "result";
    inline constexpr const char* written = "written";
    inline constexpr const char* failure = "failure";
    inline constexpr const char* overs = "overs";
    inline constexpr const char* onSample = "on_sample";
    inline constexpr const char* interSample = "inter_sample";
    inline constexpr const char* events = "events";
    inline constexpr const char* intervals = "intervals";
    // Not the same key as sample_peak_dbfs, just as peak_dbtp is not true_peak_dbtp: the short
    // forms belong to a nested object.
    inline constexpr const char* peakDbfs = "peak_dbfs";
    inline constexpr const char* peakDbtp = "peak_dbtp";

    // What a codec made of the delivery.
    inline constexpr const char* codec = "codec";
    inline constexpr const char* kbps = "kbps";

    // Inside them: a target, a clip event, the silence and its gaps, the correlation, the album's
    // blocks, a check.
    inline constexpr const char* name = "name";
    inline constexpr const char* lufs = "lufs";
    inline constexpr const char* toleranceLu = "tolerance_lu";
    inline constexpr const char* maxTruePeakDbtp = "max_true_peak_dbtp";
    inline constexpr const char* timeS = "time_s";
    inline constexpr const char* channel = "channel";
    inline constexpr const char* samples = "samples";
    inline constexpr const char* count = "count";
    inline constexpr const char* gaps = "gaps";
    inline constexpr const char* where = "where";
    inline constexpr const char* startS = "start_s";
    inline constexpr const char* lengthS = "length_s";
    inline constexpr const char* mean = "mean";
    inline constexpr const char* lowest = "lowest";
    inline constexpr const char* format = "format";
    inline constexpr const char* madeBy = "made_by";
    // A separate key from integrated_lufs, without the unit in its text.
    inline constexpr const char* integrated = "integrated";
    inline constexpr const char* range = "range";
    inline constexpr const char* check = "check";
    inline constexpr const char* limit = "limit";
    inline constexpr const char* value = "value";
    inline constexpr const char* pass = "pass";
}
