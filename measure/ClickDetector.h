#pragma once

#include "measure/ClipRunDetector.h"
#include "measure/Detector.h"

#include <deque>
#include <iterator>
#include <memory>
#include <vector>

/** Clicks: up to `maxGap` samples (a damaged sample, a bad edit or crossfade) that the music
    either side of them does not explain. Each channel is modelled every `hop` samples as an
    autoregressive process (order `order`, from the Hann-windowed autocorrelation of the
    `window` samples before, by Levinson-Durbin). A sample whose prediction error stands far
    over the error's mean level in the 5 ms before it and after the 1 ms it lies in is looked at
    closely: the samples it spoils are taken out and drawn again from the music either side by
    the least-squares interpolation of the model (Janssen, Veldhuis and Vries, IEEE Trans. ASSP
    34 (2), 1986), and it is a click where that takes away `gain` times the error's variance and
    leaves the music's own error (detection after S. V. Vaseghi and P. J. W. Rayner, IEE
    Proceedings I 137 (1), 1990; S. J. Godsill and P. J. W. Rayner, "Digital Audio Restoration",
    Springer 1998, ch. 5 and 6). A drum, a note's onset or a tone's edge brings energy the music
    before it does not explain and raises the error after it: not a click. Neither is the corner
    of a flat top, a peak cut at a ceiling the channel keeps reaching, an over, a held value or
    the edge of a gap to silence: other findings name those. */
class ClickDetector final : public Detector
{
public:
    static constexpr int order = 10, window = 2048, hop = 3072;
    static constexpr double gain = 10000.0;     // the error's energy a click's samples drawn again take away, in its variances (40 dB)
    static constexpr double steady = 1.5;       // the error's level after against before, at most: more is a sound starting
    static constexpr double extent = 4.0;       // an error this many times the level around is part of the event
    static constexpr double twoSidedEdge = 6.0; // so is a two-sided error this many times the level around
    static constexpr double accept = 5.0;       // what may be left of the error, once the samples are drawn again
    static constexpr int maxGap = 24;           // the most samples a click spoils
    static constexpr double edges[] { 0.0, 0.05, 0.15, 0.4 }; // of the event's highest error: where it may start and end
    static constexpr double perSample = 4.0;    // what each sample of a gap must take away, in the error's variances
    static constexpr double contextSeconds = 0.005, clickSeconds = 0.001;
    static constexpr float fullScale = ClipRunDetector::level; // what reaches it is an over

    /** sensitivityDb: how much fainter a click may be than by default (positive: fainter ones
        found, and more of the music's own sounds taken for clicks). */
    ClickDetector (int channels, double sampleRate, double sensitivityDb = 0.0);

    void addPlanar (const float* const* channels, int frames) override;
    void finish() override;

    /** level: the click's error against the level around it, as a ratio. */
    const FaultEvents& events (int = 0) const noexcept override { return found; }

private:
    // Samples from a point of the stream on, grown without zeroing what is about to be written.
    class Samples
    {
    public:
        float* start() noexcept { return store.get(); }
        const float* start() const noexcept { return store.get(); }
        size_t size() const noexcept { return used; }
        float& operator[] (size_t i) noexcept { return store[i]; }
        float operator[] (size_t i) const noexcept { return store[i]; }
        void grow (size_t n);
        void dropFront (size_t n) noexcept;

    private:
        std::unique_ptr<float[]> store;
        size_t used = 0, room = 0;
    };

    struct Channel
    {
        Samples x;                   // samples from `first` on
        Samples error;               // the prediction error of x, where computed
        long long first = -order;    // the stream index of x[0]: `order` samples of silence before the signal
        long long predicted = 0;     // the stream index up to which `error` is computed
        long long judged = 0;        // the stream index up to which samples are judged
        float a[order] {};           // the predictor in use
        long long modelled = -1;     // where the predictor was last estimated
        // The predictors of the hops not yet judged, with where each took over: a candidate's
        // surroundings are judged with the predictor that judged it.
        struct Model { long long from = 0; float a[order] {}; };
        std::deque<Model> models;
        double recent = 0.0;         // the mean |error| of the last 64 samples judged, for a first look
        std::vector<float> windowed = std::vector<float> ((size_t) (window + order)); // `order` zeros, then the window
        std::vector<double> closely = std::vector<double> ((size_t) (window + order)); // the same, for the sums in double precision
        long long quietUntil = 0;    // the end of the last event looked at closely
        // The highest and lowest sample so far, and how many samples were exactly that: a
        // value the wave keeps being cut at is a ceiling.
        float top = 0.0f, bottom = 0.0f;
        long long topRepeats = 0, bottomRepeats = 0;
    };

    // A candidate looked at closely: whether it is a click, where it lies, how far it stood out,
    // and up to where its own traces reach (nothing there is looked at again).
    struct Verdict
    {
        bool click = false;
        long long start = 0, length = 0, end = 0;
        double level = 0.0;
    };

    // An event's errors around it, forward and backward, and where it may start and end.
    static constexpr size_t edgeOptions = std::size (edges) + 1;
    struct Extents
    {
        long long from = 0, to = 0, first = 0, last = 0;
        double forward[3 * order + 2 * maxGap], backward[3 * order + 2 * maxGap];
        long long starts[edgeOptions], ends[edgeOptions];
    };
    // The best gap to draw again: its cost, the error it leaves and that error's peak.
    struct Gap
    {
        double cost = 0.0, left = 0.0, peak = 0.0;
        long long start = -1, length = 0;
    };
    Extents extentsOf (const float* x, long long n, const float* a, double around) const;
    Gap bestGap (const float* x, const Extents& e, const double* c, double sigma, double before, double peak) const;

    void predict (Channel& ch, long long upTo);
    void judge (Channel& ch, int channel, long long upTo, bool last);
    void look (Channel& ch, int channel, long long n, double v);
    static double levelBy (const Channel& ch, const float* a, long long from, long long to);
    static double storedLevel (const Channel& ch, long long from, long long to);
    static const float* modelAt (const Channel& ch, long long n);
    void estimate (Channel& ch, long long at);
    void trim (Channel& ch);
    bool belongsToARun (const Channel& ch, const float* x, long long g0, long long g1) const;
    Verdict confirm (const Channel& ch, long long n, const float* a, double around, double before, double after) const;

    static constexpr int chunk = 64; // judged in whole chunks from the stream's start

    std::vector<Channel> channels;
    std::vector<float> looks; // the first look at each whole chunk: highest and total |error|
    int context, clickLength;
    double least;     // the energy a click must take away, in the error's variances
    double candidate; // how far an error must stand over its level around to be looked at closely
    long long position = 0;
    FaultEvents found;
};
