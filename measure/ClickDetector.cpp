#include "measure/ClickDetector.h"

#include "measure/SimdLanes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// The loops that run over every sample are built for AVX2 as well and picked at load time where
// the CPU has it (no fused multiply-add is enabled, and every sum keeps its order: the same
// results either way). Not under ThreadSanitizer, whose instrumented picker would run before it
// can be reached.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define ORVEL_CLICK_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define ORVEL_CLICK_TARGET_CLONES
#endif

namespace
{
    using Eight = simd::Lanes;
#if defined (__GNUC__)
    typedef int EightBits __attribute__ ((vector_size (32)));
#endif
    inline Eight load8 (const float* p) noexcept { return simd::load (p); }

    constexpr int maxOrder = 10;

    // r[0..order] of the Hann-windowed `window` samples at s (`w`: room for the windowed ones,
    // `maxOrder` zeros before them). Every lag in one pass, eight sums side by side for each, so
    // that the products run in SIMD lanes and no sum waits on another; each stretch of 256
    // samples' sums then added up in double precision (a single-precision sum of the whole
    // window rounds away the last 60 dB of a closely predicted programme's error).
    ORVEL_CLICK_TARGET_CLONES
    void autocorrelate (const float* s, const float* hann, float* w, double* r, int window, int order)
    {
        constexpr int stretch = 256;
        for (int i = 0; i < window; ++i)
            w[i] = s[i] * hann[i];
        double total[maxOrder + 1] {};
        int i = 0;
        while (i + 8 <= window)
        {
            Eight lanes[maxOrder + 1] {};
            for (const int end = std::min (window - 7, i + stretch); i < end; i += 8)
            {
                const Eight now = load8 (w + i);
                for (int k = 0; k <= maxOrder; ++k)
                    lanes[k] += now * load8 (w + i - k); // the zeros before the window where i < k
            }
            for (int k = 0; k <= maxOrder; ++k)
                for (int j = 0; j < 8; ++j)
                    total[k] += lanes[k][j];
        }
        for (int k = 0; k <= order; ++k)
        {
            double sum = total[k];
            for (int j = i; j < window; ++j)
                sum += (double) w[j] * (j - k >= 0 ? w[j - k] : 0.0f);
            r[k] = sum;
        }
    }

    // The same sums in double precision throughout, for a programme predicted so closely that
    // the sums above round away its error (a pure or steady tone). Two passes over the lags, so
    // that each pass's sums stay in registers.
#if defined (__GNUC__)
    typedef double Doubles __attribute__ ((vector_size (32)));
#endif
    ORVEL_CLICK_TARGET_CLONES
    void autocorrelateClosely (const float* s, const float* hann, double* w, double* r, int window, int order)
    {
        for (int i = 0; i < window; ++i)
            w[i] = (double) s[i] * hann[i];
        int i = 0;
        double lanes[maxOrder + 1][4] {};
#if defined (__GNUC__)
        const auto load4 = [] (const double* p) { Doubles v; std::memcpy (&v, p, sizeof (v)); return v; };
        constexpr int half = (maxOrder + 1) / 2;
        for (int from = 0; from <= maxOrder; from += half)
        {
            Doubles sums[half] {};
            for (i = 0; i + 4 <= window; i += 4)
            {
                const Doubles now = load4 (w + i);
                for (int k = 0; k < half; ++k)
                    if (from + k <= maxOrder)
                        sums[k] += now * load4 (w + i - from - k); // the zeros before the window where i < k
            }
            for (int k = 0; k < half && from + k <= maxOrder; ++k)
                std::memcpy (lanes[from + k], &sums[k], sizeof (sums[k]));
        }
#endif
        for (int k = 0; k <= order; ++k)
        {
            double sum = (lanes[k][0] + lanes[k][1]) + (lanes[k][2] + lanes[k][3]);
            for (int j = i; j < window; ++j)
                sum += w[j] * (j - k >= 0 ? w[j - k] : 0.0);
            r[k] = sum;
        }
    }

    // The predictor of `order` taps from r by Levinson-Durbin, into a (a[0] unused). Returns
    // false where rounding caught up with the error before the last tap: the predictor so far
    // is then the best these sums can tell (a step past it would make it unstable).
    bool levinson (double* r, double* a, int order)
    {
        r[0] *= 1.0 + 1.0e-9; // a hair of white noise keeps the recursion stable on pure tones
        double next[maxOrder + 1] {};
        std::fill (a, a + order + 1, 0.0);
        double e = r[0];
        for (int m = 1; m <= order; ++m)
        {
            double acc = r[m];
            for (int k = 1; k < m; ++k)
                acc -= a[k] * r[m - k];
            const double reflection = acc / e;
            if (! (std::abs (reflection) < 1.0))
                return false;
            next[m] = reflection;
            for (int k = 1; k < m; ++k)
                next[k] = a[k] - reflection * a[m - k];
            std::copy (next + 1, next + m + 1, a + 1);
            e *= 1.0 - reflection * reflection;
        }
        return true;
    }

    // The prediction error of `count` samples at x (with `maxOrder` before them) by the
    // predictor a: 32 samples at a time in four sets of SIMD lanes, each sample taking every tap
    // in turn (so that the four chains of subtractions overlap rather than wait on each other).
    ORVEL_CLICK_TARGET_CLONES
    void predictionError (const float* x, float* e, int count, const float* a)
    {
        int i = 0;
        for (; i + 32 <= count; i += 32)
        {
            Eight v[4];
            for (int j = 0; j < 4; ++j)
                v[j] = load8 (x + i + 8 * j);
            for (int k = 0; k < maxOrder; ++k)
                for (int j = 0; j < 4; ++j)
                    v[j] -= a[k] * load8 (x + i + 8 * j - 1 - k);
            std::memcpy (e + i, v, sizeof (v));
        }
        for (; i < count; ++i)
        {
            float v = x[i];
            for (int k = 0; k < maxOrder; ++k)
                v -= a[k] * x[i - 1 - k];
            e[i] = v;
        }
    }

    // The samples kept, what is not a number as silence, with their highest and lowest, in
    // SIMD lanes.
    ORVEL_CLICK_TARGET_CLONES
    void keep (const float* in, float* x, int count, float& highest, float& lowest)
    {
        Eight highs = highest - Eight {}, lows = lowest - Eight {};
        const Eight largest = FLT_MAX - Eight {}, none {};
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            Eight v = load8 (in + i);
            v = ((v <= largest) & (v >= -largest)) ? v : none;
            std::memcpy (x + i, &v, sizeof (v));
            highs = v > highs ? v : highs;
            lows = v < lows ? v : lows;
        }
        for (int j = 0; j < 8; ++j)
        {
            highest = std::max (highest, highs[j]);
            lowest = std::min (lowest, lows[j]);
        }
        for (; i < count; ++i)
        {
            x[i] = std::abs (in[i]) <= FLT_MAX ? in[i] : 0.0f;
            highest = std::max (highest, x[i]);
            lowest = std::min (lowest, x[i]);
        }
    }

    // The highest |e| and the sum of |e| over `count` samples, in SIMD lanes (inlined into
    // each caller's build).
    inline void highestAndTotal (const float* e, int count, float& highest, float& total)
    {
        highest = 0.0f;
        total = 0.0f;
        int k = 0;
#if defined (__GNUC__)
        Eight highs {}, totals {};
        for (; k + 8 <= count; k += 8)
        {
            const Eight v = (Eight) ((EightBits) load8 (e + k) & 0x7fffffff);
            highs = v > highs ? v : highs;
            totals += v;
        }
        for (int j = 0; j < 8; ++j)
        {
            highest = std::max (highest, highs[j]);
            total += totals[j];
        }
#endif
        for (; k < count; ++k)
        {
            highest = std::max (highest, std::abs (e[k]));
            total += std::abs (e[k]);
        }
    }

    // The highest |e| and the sum of |e| of each of `chunks` chunks of 64 at e, in pairs.
    ORVEL_CLICK_TARGET_CLONES
    void firstLooks (const float* e, int chunks, float* out)
    {
        for (int c = 0; c < chunks; ++c)
            highestAndTotal (e + 64 * c, 64, out[2 * c], out[2 * c + 1]);
    }
}

ClickDetector::ClickDetector (int count, double sampleRate, double sensitivityDb)
    : Detector (count), channels ((size_t) count),
      context (std::max (8, (int) std::lround (contextSeconds * sampleRate))),
      clickLength (std::max (2, (int) std::lround (clickSeconds * sampleRate))),
      least (gain * std::pow (10.0, -sensitivityDb / 10.0)),
      // A click must take away `least` times the error's variance from at most the samples a
      // close look counts, so one of them stands at least this far over the error's level.
      candidate (std::max (4.0, 0.8 * 1.25 * std::sqrt (least / (2.0 * order + 2.0 * maxGap))))
{
    for (auto& ch : channels)
    {
        ch.x.grow ((size_t) order);
        ch.error.grow ((size_t) order);
        std::fill (ch.x.start(), ch.x.start() + order, 0.0f);
        std::fill (ch.error.start(), ch.error.start() + order, 0.0f);
    }
}

// The predictor for what follows `at`, from the `window` samples before it (Hann-windowed
// autocorrelation, Levinson-Durbin). Too little signal (silence, the start) keeps it at zero:
// the error is then the signal itself.
void ClickDetector::estimate (Channel& ch, long long at)
{
    ch.modelled = at;
    struct Keep
    {
        Channel& ch;
        long long at;
        ~Keep() // whatever the estimate came to, it is the one from `at` on
        {
            Channel::Model m;
            m.from = at;
            std::copy (std::begin (ch.a), std::end (ch.a), std::begin (m.a));
            ch.models.push_back (m);
        }
    } keep { ch, at };
    const long long from = at - window;
    if (from < ch.first)
        return;
    const float* s = ch.x.start() + (from - ch.first);

    double r[order + 1] {};
    static const auto hann = []
    {
        std::vector<float> w ((size_t) window);
        for (int i = 0; i < window; ++i)
            w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * (i + 0.5) / window));
        return w;
    }();
    static_assert (order == maxOrder, "the autocorrelation runs every lag up to maxOrder");
    autocorrelate (s, hann.data(), ch.windowed.data() + order, r, window, order);
    if (! (r[0] > 1.0e-12))
    {
        std::fill (std::begin (ch.a), std::end (ch.a), 0.0f);
        return;
    }
    double a[order + 1] {};
    if (! levinson (r, a, order))
    {
        // Predicted so closely that the sums' rounding caught up with its error (a held tone):
        // the sums again in double precision.
        autocorrelateClosely (s, hann.data(), ch.closely.data() + order, r, window, order);
        levinson (r, a, order);
    }
    for (int k = 0; k < order; ++k)
        ch.a[k] = (float) a[k + 1];
}

// The prediction error of every sample up to `upTo`, the predictor renewed every `hop`.
void ClickDetector::predict (Channel& ch, long long upTo)
{
    for (long long n = ch.predicted; n < upTo;)
    {
        if (n - ch.modelled >= hop || ch.modelled < 0)
            estimate (ch, n);
        const long long end = std::min (upTo, ch.modelled + hop);
        // x holds at least `order` samples before the stretch (the silence before the signal).
        const auto at = (size_t) (n - ch.first);
        predictionError (ch.x.start() + at, ch.error.start() + at, (int) (end - n), ch.a);
        n = end;
    }
    ch.predicted = upTo;
}

// Mean |error| over [from, to) by the predictor `a` (the one that judged the candidate).
double ClickDetector::levelBy (const Channel& ch, const float* a, long long from, long long to)
{
    double sum = 0.0;
    const long long lo = std::max (from, ch.first + order);
    to = std::min (to, ch.predicted);
    const float* x = ch.x.start();
    for (long long n = lo; n < to; ++n)
    {
        const long long i = n - ch.first;
        float guess = 0.0f;
        for (int k = 0; k < order; ++k)
            guess += a[k] * x[i - 1 - k];
        sum += std::abs (x[i] - guess);
    }
    return to > lo ? sum / (double) (to - lo) : 0.0;
}

// Mean |error| as computed, over [from, to).
double ClickDetector::storedLevel (const Channel& ch, long long from, long long to)
{
    const long long lo = std::max (from, ch.first);
    to = std::min (to, ch.predicted);
    float lanes[8] {};
    const float* e = ch.error.start() + (lo - ch.first);
    const int count = (int) std::max (0LL, to - lo);
    int k = 0;
    for (; k + 8 <= count; k += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += std::abs (e[k + j]);
    double sum = 0.0;
    for (; k < count; ++k)
        sum += std::abs (e[k]);
    for (const float l : lanes)
        sum += l;
    return count > 0 ? sum / count : 0.0;
}

// The predictor in use at n.
const float* ClickDetector::modelAt (const Channel& ch, long long n)
{
    for (auto m = ch.models.rbegin(); m != ch.models.rend(); ++m)
        if (m->from <= n)
            return m->a;
    return ch.a;
}

// A sample whose error `v` stands out of its chunk's: against the error as it was predicted
// around it (cheap), then with the predictor that judged it throughout (where a new one took
// over nearby), then looked at closely.
void ClickDetector::look (Channel& ch, int channel, long long n, double v)
{
    if (v < candidate * std::max (storedLevel (ch, n - context, n - 1), storedLevel (ch, n + clickLength, n + clickLength + context)))
        return;
    // Until a model of the music exists there is nothing to tell a click from; at the very end,
    // nothing after it to tell by.
    if (n < window || n + clickLength + 2 * maxGap + 3 * order >= ch.first + (long long) ch.x.size())
        return;
    const float* a = modelAt (ch, n);
    const double before = levelBy (ch, a, n - context, n - 1);
    const double after = levelBy (ch, a, n + clickLength, n + clickLength + context);
    if (v < candidate * std::max ({ before, after, 1.0e-7 }))
        return;
    // Under 80 dB below the programme, its own rounding: nothing there is told apart.
    double programme = 0.0;
    const long long from = std::max (ch.first, n - context), to = std::min (ch.first + (long long) ch.x.size(), n + clickLength + context);
    for (long long t = from; t < to; ++t)
        programme += std::abs (ch.x[(size_t) (t - ch.first)]);
    programme /= (double) std::max (1LL, to - from);
    const double around = std::max ({ before, after, 1.0e-7, 1.0e-4 * programme });
    if (v < candidate * around)
        return;
    const auto verdict = confirm (ch, n, a, around, before, after);
    ch.quietUntil = verdict.end;
    if (verdict.click)
        found.add ({ verdict.start, channel, verdict.length, verdict.level });
}

// Every sample up to `upTo` (whose 1 + 5 ms after are predicted) against the error's level
// before and after it.
void ClickDetector::judge (Channel& ch, int channel, long long upTo, bool last)
{
    // Whole chunks of 64 from the start of the stream (but at the end), so that what is found
    // does not hang on how the audio arrives.
    if (! last)
        upTo = std::max (ch.judged, upTo / chunk * chunk);

    // A first look at every whole chunk at once (in SIMD lanes): where nothing in a chunk stands
    // out from the chunk before, nothing in it is looked at closer.
    const int whole = (int) std::max (0LL, (upTo - ch.judged) / chunk);
    looks.resize ((size_t) whole * 2);
    firstLooks (ch.error.start() + (ch.judged - ch.first), whole, looks.data());

    for (long long n = ch.judged; n < upTo;)
    {
        const long long chunkEnd = std::min (upTo, n + chunk);
        const float* e = ch.error.start() + (n - ch.first);
        const int count = (int) (chunkEnd - n);

        float highest = 0.0f, total = 0.0f;
        if (const auto index = (size_t) ((n - ch.judged) / chunk); count == chunk && index < (size_t) whole)
        {
            highest = looks[2 * index];
            total = looks[2 * index + 1];
        }
        else
        {
            highestAndTotal (e, count, highest, total);
        }
        const double reference = ch.recent;
        ch.recent = total / (float) count;

        if (highest < 1.0e-6f || highest < candidate * reference)
        {
            n = chunkEnd;
            continue;
        }

        for (; n < chunkEnd; ++n)
        {
            if (n < ch.quietUntil)
                continue;
            if (const double v = std::abs (ch.error[(size_t) (n - ch.first)]); v >= 1.0e-6 && v >= candidate * reference)
                look (ch, channel, n, v);
        }
    }
    ch.judged = upTo;
}

namespace
{
    // The samples [g0, g0 + gap) of x drawn again from those either side by the least-squares
    // interpolation of an autoregressive process (c: its error filter, 1 then -a): the gap's
    // values that make the error over [g0, g0 + gap + order) least, by Householder reflections
    // (the normal equations are too badly conditioned where the music's spectrum falls
    // steeply). Returns the error left there: its energy and its highest magnitude.
    struct Left
    {
        double energy = 0.0, peak = 0.0;
    };

    Left drawAgain (const float* x, long long g0, int gap, const double* c, int order)
    {
        constexpr int rows = ClickDetector::maxGap + maxOrder;
        const int span = gap + order;
        double m[rows * ClickDetector::maxGap], r[rows], known[rows];
        for (int j = 0; j < span; ++j)
        {
            const long long t = g0 + j;
            double e = 0.0;
            for (int k = 0; k <= order; ++k)
                if (const long long s = t - k; s < g0 || s >= g0 + gap)
                    e += c[k] * x[s];
            known[j] = e;
            r[j] = -e;
            for (int i = 0; i < gap; ++i)
                m[j * gap + i] = j - i >= 0 && j - i <= order ? c[j - i] : 0.0;
        }
        for (int i = 0; i < gap; ++i)
        {
            double norm = 0.0;
            for (int j = i; j < span; ++j)
                norm += m[j * gap + i] * m[j * gap + i];
            norm = std::sqrt (norm);
            double v[rows];
            for (int j = i; j < span; ++j)
                v[j] = m[j * gap + i];
            v[i] -= m[i * gap + i] > 0.0 ? -norm : norm;
            double length = 0.0;
            for (int j = i; j < span; ++j)
                length += v[j] * v[j];
            if (! (length > 0.0))
                continue;
            for (int col = i; col < gap; ++col)
            {
                double dot = 0.0;
                for (int j = i; j < span; ++j)
                    dot += v[j] * m[j * gap + col];
                const double f = 2.0 * dot / length;
                for (int j = i; j < span; ++j)
                    m[j * gap + col] -= f * v[j];
            }
            double dot = 0.0;
            for (int j = i; j < span; ++j)
                dot += v[j] * r[j];
            const double f = 2.0 * dot / length;
            for (int j = i; j < span; ++j)
                r[j] -= f * v[j];
        }
        double u[ClickDetector::maxGap];
        for (int i = gap - 1; i >= 0; --i)
        {
            double sum = r[i];
            for (int k = i + 1; k < gap; ++k)
                sum -= m[i * gap + k] * u[k];
            u[i] = std::abs (m[i * gap + i]) > 0.0 ? sum / m[i * gap + i] : 0.0;
        }
        Left left;
        for (int j = 0; j < span; ++j)
        {
            double e = known[j];
            for (int i = std::max (0, j - order); i <= std::min (gap - 1, j); ++i)
                e += c[j - i] * u[i];
            left.energy += e * e;
            left.peak = std::max (left.peak, std::abs (e));
        }
        return left;
    }
}

// Whether the samples [g0, g1] are the edge of a run of one value that another finding names:
// a flat top (a value held at the peak of the sound around it, or full scale: the corners into
// a clipped peak), a peak cut at a ceiling the channel keeps reaching exactly, a value held for
// three samples or more, or the edge of a gap to digital silence (a spike inside silence, with
// silence either side, is still a click).
bool ClickDetector::belongsToARun (const Channel& ch, const float* x, long long g0, long long g1) const
{
    float peak = 0.0f;
    const long long from = std::max (g0 - context, ch.first), to = std::min (g1 + context, ch.first + (long long) ch.x.size() - 1);
    for (long long t = from; t <= to; ++t)
        peak = std::max (peak, std::abs (x[t]));
    for (long long t = g0 - 3; t <= g1 + 2; ++t)
    {
        if (std::abs (x[t]) >= fullScale)
            return true;
        if ((x[t] >= ch.top && ch.topRepeats > 1) || (x[t] <= ch.bottom && ch.bottomRepeats > 1))
            return true;
        const bool held = std::abs (x[t]) > 0.0f && ! (x[t] < x[t + 1] || x[t] > x[t + 1]);
        if (held && (std::abs (x[t]) >= peak || ! (x[t + 1] < x[t + 2] || x[t + 1] > x[t + 2])))
            return true;
    }
    const auto silent = [x] (long long from) { return x[from] == 0.0f && x[from + 1] == 0.0f && x[from + 2] == 0.0f; };
    return silent (g0 - 3) != silent (g1 + 1);
}

// A candidate at n, its error `candidate` times the error's level `around` it: the
// samples it spoils are taken out and drawn again from the model of the music either side of
// them. A click is a disturbance laid over music that goes on through it: once its samples are
// drawn again, what is left of the error is the music's own, and much of the error's energy
// has gone. A drum, a note's onset or a tone's edge brings energy that the music before it does
// not explain, wherever the gap is put, and raises the error's level after it.
// The samples spoilt run from the first the past does not predict to the last the future does
// not: a disturbance laid over the music spoils the forward error from its first sample on and
// the backward error up to its last. At its edges a step's error is the step itself, inside it
// can stand several times higher (the taps add up), and the music's own error lies under it
// all: so the edges are looked for at a few levels (and the gap that leaves the least error for
// the samples it takes is kept later).
ClickDetector::Extents ClickDetector::extentsOf (const float* x, long long n, const float* a, double around) const
{
    Extents e;
    e.from = n - order;
    e.to = n + order + 2 * maxGap;
    double peakForward = 0.0, peakBackward = 0.0;
    for (long long t = e.from; t < e.to; ++t)
    {
        // A stationary process is predicted backwards by the same coefficients.
        double ahead = 0.0, behind = 0.0;
        for (int k = 0; k < order; ++k)
            ahead += (double) a[k] * x[t - 1 - k];
        for (int k = 0; k < order; ++k)
            behind += (double) a[k] * x[t + 1 + k];
        e.forward[t - e.from] = (double) x[t] - ahead;
        e.backward[t - e.from] = (double) x[t] - behind;
        peakForward = std::max (peakForward, std::abs (e.forward[t - e.from]));
        peakBackward = std::max (peakBackward, std::abs (e.backward[t - e.from]));
    }
    const double floor = extent * around;
    for (size_t k = 0; k < std::size (edges); ++k)
    {
        e.starts[k] = n;
        for (long long t = e.from; t <= n + order; ++t)
            if (std::abs (e.forward[t - e.from]) >= std::max (floor, edges[k] * peakForward))
            {
                e.starts[k] = t;
                break;
            }
        e.ends[k] = e.starts[k];
        for (long long t = e.starts[k]; t < e.to - order; ++t)
            if (std::abs (e.backward[t - e.from]) >= std::max (floor, edges[k] * peakBackward))
                e.ends[k] = t;
    }
    // And where the music's own error hides the edges: from the candidate to the last sample
    // whose two-sided error stands as high.
    double scale = 1.0;
    for (int k = 0; k < order; ++k)
        scale += (double) a[k] * a[k];
    scale = 1.0 / std::sqrt (scale);
    e.starts[edgeOptions - 1] = e.ends[edgeOptions - 1] = n;
    for (long long t = n; t < e.to - order; ++t)
    {
        double z = e.forward[t - e.from];
        for (int k = 0; k < order; ++k)
            z -= (double) a[k] * e.forward[t + 1 + k - e.from];
        if (std::abs (z * scale) >= twoSidedEdge * around)
            e.ends[edgeOptions - 1] = t;
    }
    e.first = e.last = n;
    for (size_t k = 0; k < edgeOptions; ++k)
    {
        e.first = std::min (e.first, e.starts[k]);
        e.last = std::max (e.last, e.ends[k]);
    }
    return e;
}

// Of the gaps the edges allow (at most `maxGap`), the one that, drawn again, leaves the least
// error over the event's stretch, each sample it takes costing `perSample`; none where no gap
// does better than leaving the samples as they are.
ClickDetector::Gap ClickDetector::bestGap (const float* x, const Extents& e, const double* c, double sigma, double before, double peak) const
{
    Gap best { before / (sigma * sigma), 0.0, peak, -1, 0 };
    const long long end = std::min (e.to, e.last + order + 1);
    for (size_t i = 0; i < edgeOptions; ++i)
        for (size_t j = 0; j < edgeOptions; ++j)
        {
            const long long g0 = e.starts[i], g1 = std::max (g0, e.ends[j]);
            const int gap = (int) (g1 - g0 + 1);
            bool tried = gap > maxGap;
            for (size_t k = 0; k < i * edgeOptions + j && ! tried; ++k)
                tried = e.starts[k / edgeOptions] == g0 && std::max (g0, e.ends[k % edgeOptions]) == g1;
            if (tried)
                continue;
            const auto left = drawAgain (x, g0, gap, c, order);
            double energy = left.energy, highest = left.peak;
            for (long long t = e.first; t < end; ++t)
                if (t < g0 || t > g1 + order)
                {
                    energy += e.forward[t - e.from] * e.forward[t - e.from];
                    highest = std::max (highest, std::abs (e.forward[t - e.from]));
                }
            const double cost = energy / (sigma * sigma) + perSample * gap;
            if (cost < best.cost)
                best = { cost, energy, highest, g0, gap };
        }
    return best;
}

ClickDetector::Verdict ClickDetector::confirm (const Channel& ch, long long n, const float* a, double around, double levelBefore, double levelAfter) const
{
    const float* x = ch.x.start() - ch.first; // indexed by the stream's sample number
    const auto e = extentsOf (x, n, a, around);

    Verdict v;
    v.end = e.last + order + 1;
    double c[maxOrder + 1];
    c[0] = 1.0;
    for (int k = 0; k < order; ++k)
        c[k + 1] = -(double) a[k];

    // Every gap is judged over the same stretch: the error outside its own reach stays as it was.
    const double sigma = 1.25 * around; // the error's spread, from its mean level (as for a normal distribution)
    double before = 0.0, peak = 0.0;
    for (long long t = e.first; t < std::min (e.to, e.last + order + 1); ++t)
    {
        before += e.forward[t - e.from] * e.forward[t - e.from];
        peak = std::max (peak, std::abs (e.forward[t - e.from]));
    }
    // Nothing to draw again can take away more than there is, and a sound starting is no click
    // whatever the gap: then the interpolations are not worth solving.
    if (before < least * sigma * sigma || levelAfter > steady * levelBefore)
        return v;
    const auto best = bestGap (x, e, c, sigma, before, peak);
    if (best.start < 0)
        return v; // no gap short enough for a click explains it: part of the music
    if (belongsToARun (ch, x, best.start, best.start + best.length - 1))
        return v;

    v.start = best.start;
    v.length = best.length;
    v.level = peak / around;
    const double taken = (before - best.left) / (sigma * sigma);
    v.click = best.peak < accept * around && taken >= least;
    return v;
}

void ClickDetector::Samples::grow (size_t n)
{
    if (used + n > room)
    {
        room = std::max (2 * room, used + n);
        std::unique_ptr<float[]> bigger (new float[room]); // not zeroed: written before it is read
        if (used > 0)
            std::memcpy (bigger.get(), store.get(), used * sizeof (float));
        store = std::move (bigger);
    }
    used += n;
}

void ClickDetector::Samples::dropFront (size_t n) noexcept
{
    n = std::min (n, used);
    std::memmove (store.get(), store.get() + n, (used - n) * sizeof (float));
    used -= n;
}

void ClickDetector::trim (Channel& ch)
{
    // Keep what the next model and the next judgements reach back to.
    const long long keepFrom = std::min ({ ch.judged - context - order - 2, ch.predicted - order, ch.modelled + hop - window });
    // The predictors: all from the one in force at what is still to be judged.
    while (ch.models.size() > 1 && ch.models[1].from <= ch.judged - context)
        ch.models.pop_front();
    const long long drop = std::max (0LL, keepFrom - ch.first);
    if (drop < 4 * window)
        return;
    ch.x.dropFront ((size_t) drop);
    ch.error.dropFront ((size_t) drop);
    ch.first += drop;
}

void ClickDetector::addPlanar (const float* const* planar, int frames)
{
    const int n = (int) channels.size();
    for (int c = 0; c < n; ++c)
    {
        auto& ch = channels[(size_t) c];
        const size_t had = ch.x.size();
        ch.x.grow ((size_t) frames);
        float* x = ch.x.start() + had;
        float highest = ch.top, lowest = ch.bottom;
        keep (planar[c], x, frames, highest, lowest);
        // Whether the extremes were met exactly more than once, counted only in a block that
        // reaches one and only until it is known (a new extreme starts its count afresh).
        if (highest > ch.top || (! (highest < ch.top) && ch.topRepeats < 2))
        {
            ch.topRepeats = highest > ch.top ? 0 : ch.topRepeats;
            ch.top = highest;
            int met = 0;
            for (int i = 0; i < frames; ++i)
                met += ! (x[i] < highest) ? 1 : 0;
            ch.topRepeats += met;
        }
        if (lowest < ch.bottom || (! (lowest > ch.bottom) && ch.bottomRepeats < 2))
        {
            ch.bottomRepeats = lowest < ch.bottom ? 0 : ch.bottomRepeats;
            ch.bottom = lowest;
            int met = 0;
            for (int i = 0; i < frames; ++i)
                met += ! (x[i] > lowest) ? 1 : 0;
            ch.bottomRepeats += met;
        }
        ch.error.grow (ch.x.size() - ch.error.size());
        const long long end = position + frames;
        predict (ch, end);
        judge (ch, c, end - clickLength - context, false);
        trim (ch);
    }
    position += frames;
}

void ClickDetector::finish()
{
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        judge (ch, (int) c, position, true);
    }
}
