#pragma once

#include "measure/ProgrammeChecks.h"
#include "render/Findings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The loudness and true-peak limit a file is normalised to: a delivery target's, or given. */
struct NormalizeTarget
{
    juce::String name;        // the preset's key, or LUFS:DBTP as given
    double lufs = -23.0;
    double toleranceLu = 0.5; // how far the result may land from lufs and still pass
    double limitDbtp = -1.0;
};

/** A lossy codec to check a delivery through, and its bit rate. */
struct CodecChoice
{
    juce::String name; // mp3, opus, vorbis or aac
    int kbps = 0;      // 0: the usual rate for the channels

    static juce::StringArray names() { return { "mp3", "opus", "vorbis", "aac" }; }

    /** The highest rate its encoder takes, kb/s: LAME stops at MPEG-1's 320, libopus at 510,
        libvorbis near 500 (its highest quality in stereo). */
    static int mostKbps (const juce::String& name) { return name == "mp3" ? 320 : name == "opus" ? 510 : name == "vorbis" ? 500 : 512; }

    /** As given, else 64 kb/s a channel (128 in stereo; MP3 at most 320). */
    int effectiveKbps (int channels) const
    {
        if (kbps > 0)
            return kbps;
        const int usual = 64 * juce::jmax (1, channels);
        return name == "mp3" ? juce::jmin (usual, 320) : usual;
    }
};

/** What is read: the inputs, and where their channels play. */
struct ReadingOptions
{
    juce::StringArray inputs; // the audio files; empty with --demo
    bool demo = false;        // the built-in demo signal instead of a file
    double demoSeconds = 20.0;
    // Where the channels play, for the loudness's weights: a named layout, or empty for the
    // file's own channel map (else its count's usual layout).
    juce::String layout;
};

/** What the engine does to the audio: the clipper, its oversampling, the ceiling, the delta,
    or a saved state's settings. */
struct EngineOptions
{
    int clipMode = -1;        // -1: the clipper stays off
    float threshDb = -3.0f;
    float colour = 0.0f;
    bool threshGiven = false, colourGiven = false;
    int oversampleIndex = -1; // 0 to 4 for 1x to 16x; -1: as the state says (1x without one)
    bool truePeakCeiling = false; // on; off: as the state says (off without one)
    bool delta = false;           // on; off: as the state says (off without one)
    juce::String stateFile;
    juce::MemoryBlock state;  // the state file's bytes, read and checked once for the batch
};

/** How the pictures are drawn. */
struct PictureOptions
{
    juce::String png;         // the page picture
    juce::String field;       // the stereo field's picture
    juce::String spectrum;    // the whole file's spectrum's picture
    juce::String spectrogram; // the whole file's spectrogram
    juce::String spectrumCsv; // the whole file's spectrum, a row a bin
    int spectrumBands = 0;    // its rows the octave (1) or third-octave (3) bands instead
    double windowMs = 0.0;    // 0: the whole file is one page
    int width = 1200, height = 300;
    int lanes = 0;            // a ScopeScale::Lanes index: overlay, lr, ms
    float zoom = 1.0f;        // the picture's vertical zoom, 1 to 16
    bool headroom = false;    // room for +6 dB above full scale
    bool inputBehind = false; // the clipper's input drawn behind its output
    int colours = 0;          // the picture's colours: 0 by level, 1 by the spectrum's bands
};

/** What is measured beyond the fixed figures, and the checks that gate a file; a limit is unset
    when not asked for. */
struct CheckOptions
{
    std::optional<double> maxTruePeakDbtp;
    // At most this many of each finding (by Findings::Id); no pair more unbalanced than this.
    std::array<std::optional<juce::int64>, Findings::count> mostFound;
    double clickSensitivityDb = 0.0; // how much fainter than by default a click may be
    std::optional<double> maxImbalanceLu;
    std::optional<double> loudnessLufs;
    double loudnessTolerance = 1.0;
    // Programme checks: no silence this long (and gaps listed from it), no channel's DC offset
    // above this, the lowest correlation at least this, at most this much loudness lost in mono.
    std::optional<double> maxSilenceSeconds, maxDcDbfs, minCorrelation, maxMonoLossLu;
    // Every channel under this is silence, a channel always under it silent; unset: -60 dBFS.
    std::optional<double> silenceLevelDbfs;
    int target = -1; // an index into loudnessTargets; -1: none
    double maxLimitingDb = 6.0; // --normalize: no more true-peak limiting than this
    std::optional<double> maxCodecTruePeakDbtp; // --codec: the decoded stream's true peak at most this
    // The loudest short-term (3 s) loudness at most this; the loudness range within these bounds.
    std::optional<double> maxShortTermLufs, minLoudnessRangeLu, maxLoudnessRangeLu;
    // The file's format: its rate, its samples' format (sampleFormatOf's), its channel count one of these.
    std::optional<double> sampleRate;
    juce::String sampleFormat;
    std::vector<int> channelCounts;
    // At most this much silence (every channel under the silence level) at the head, at the tail.
    std::optional<double> maxHeadSilenceSeconds, maxTailSilenceSeconds;
    // --profile: an index into deliveryProfiles(), or -1; and what it asks that cannot be checked
    // from the file alone (the requirement, what would check it).
    int profile = -1;
    bool checkDownmix = false; // a surround file's stereo downmix within the loudness target too
    struct Unchecked
    {
        juce::String requirement, needs;
        int fromChannels = 1;
    };
    std::vector<Unchecked> notChecked;
    /** The programme checks' settings these options ask for. */
    ProgrammeCheckSettings programmeChecks() const;
};

/** What is written, and how the run goes about it. */
struct OutputOptions
{
    juce::String out;         // the processed (or normalised) audio
    juce::String json, csv;   // the report; "-" is standard output
    // The 100 ms steps as CSV: a file, a folder (NAME.loudness.csv in it, one per input) or "-".
    juce::String loudnessLog;
    bool writeTags = false;   // each file's loudness written into its own tags
    bool force = false, quiet = false, timing = false;
    bool summary = false;     // one line a file and one for the batch, instead of the table
    int jobs = 0;             // 0: as many as the machine has cores

    // --normalize: each file (or, with normalizeAlbum, the run as one album) set to the target
    // and written to --out.
    std::optional<NormalizeTarget> normalize;
    bool maxLimitingGiven = false;
    bool normalizeAlbum = false;

    // --codec: what would be delivered (the normalised file, else the input) through a lossy
    // codec and back, measured.
    std::optional<CodecChoice> codec;
};

/** What a run of orvel-render was asked to do, in the groups each stage takes. */
struct RenderOptions : ReadingOptions, EngineOptions, PictureOptions, CheckOptions, OutputOptions
{
    bool merge = false;         // the inputs are JSON reports of separate runs, merged into an album
    juce::StringArray warnings; // options given that have no effect as given
};

class OptionReader;

/** One option of the command line, declared once: the parser, --help, the manual page and the
    shell's completion all come from the table of these. */
struct RenderOption
{
    const char* name;     // "--png"
    const char* value;    // the value's placeholder ("FILE|FOLDER"); empty for a switch
    const char* help;     // --help's text
    const char* manual;   // the manual's paragraph: plain text, *--name* set in bold
    // What the shell completes for the value: "words:a b c", "files:EXT" (EXT a glob such as
    // "png" or "@(wav|flac)") with "+dirs" and "+-" for folders and standard output, "files"
    // for any file, empty for nothing.
    const char* completes;
    bool hidden;          // none of them shows it (a switch for tests and benchmarks)
    juce::String (*read) (OptionReader& reader, RenderOptions& options);
    const Finding* finding = nullptr; // a finding's gate: read into its limit, `read` unused
};

/** Every option, in the order --help and the manual list them. */
const std::vector<RenderOption>& renderOptionTable();

/** Reads the command line (without the program's name). Returns an error message, or an
    empty string when the options are complete and within their ranges. */
juce::String parseRenderOptions (const juce::StringArray& args, RenderOptions& options);

/** The usage text. */
juce::String renderUsage();

/** The manual page's OPTIONS entries, in roff. */
juce::String renderManualOptions();

/** The bash completion's case arms for option values, and its list of options. */
juce::String renderCompletionCases();
juce::String renderCompletionWords();
