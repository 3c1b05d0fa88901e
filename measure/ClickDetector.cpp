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
    inline Eight load8 (const float* p) noexcept { return simd::load (p); }

    constexpr int maxOrder = 10;

    // r[0..order] of the Hann-windowed `window` samples at s (`w`: room for the windowed ones,
    // `maxOrder` zeros before them). Every lag in one pass, eight sums side by side for each, so
    // that the products run in SIMD lanes and no sum waits on another.
    ORVEL_CLICK_TARGET_CLONES
    void autocorrelate (const float* s, const float* hann, float* w, double* r, int window, int order)
    {
        for (int i = 0; i < window; ++i)
            w[i] = s[i] * hann[i];
        Eight lanes[maxOrder + 1] {};
        int i = 0;
        for (; i + 8 <= window; i += 8)
        {
            const Eight now = load8 (w + i);
            for (int k = 0; k <= maxOrder; ++k)
                lanes[k] += now * load8 (w + i - k); // the zeros before the window where i < k
        }
        for (int k = 0; k <= order; ++k)
        {
            double sum = 0.0;
            for (int j = i; j < window; ++j)
                sum += (double) w[j] * (j - k >= 0 ? w[j - k] : 0.0f);
            for (int j = 0; j < 8; ++j)
                sum += lanes[k][j];
            r[k] = sum;
        }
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

    // The highest |e| and the sum of |e| over `count` samples, in SIMD lanes (inlined into
    // each caller's build).
    inline void highestAndTotal (const float* e, int count, float& highest, float& total)
    {
        float highestLanes[8] {}, totalLanes[8] {};
        int k = 0;
        for (; k + 8 <= count; k += 8)
            for (int j = 0; j < 8; ++j)
            {
                const float v = std::abs (e[k + j]);
                highestLanes[j] = std::max (highestLanes[j], v);
                totalLanes[j] += v;
            }
        for (; k < count; ++k)
        {
            highestLanes[0] = std::max (highestLanes[0], std::abs (e[k]));
            totalLanes[0] += std::abs (e[k]);
        }
        highest = 0.0f;
        total = 0.0f;
        for (int j = 0; j < 8; ++j)
        {
            highest = std::max (highest, highestLanes[j]);
            total += totalLanes[j];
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

ClickDetector::ClickDetector (int count, double sampleRate)
    : channels ((size_t) count),
      context (std::max (8, (int) std::lround (contextSeconds * sampleRate))),
      clickLength (std::max (2, (int) std::lround (clickSeconds * sampleRate)))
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
    r[0] *= 1.0 + 1.0e-9; // a hair of white noise keeps the recursion stable on pure tones

    double a[order + 1] {}, next[order + 1] {};
    double e = r[0];
    for (int m = 1; m <= order; ++m)
    {
        double acc = r[m];
        for (int k = 1; k < m; ++k)
            acc -= a[k] * r[m - k];
        const double reflection = acc / e;
        next[m] = reflection;
        for (int k = 1; k < m; ++k)
            next[k] = a[k] - reflection * a[m - k];
        std::copy (next + 1, next + m + 1, a + 1);
        e *= 1.0 - reflection * reflection;
        if (! (e > 0.0))
            break;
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

// Every sample up to `upTo` (whose 1 + 5 ms after are predicted) against the error's level
// before and after it.
void ClickDetector::judge (Channel& ch, int channel, long long upTo, bool last)
{
    const auto signalLevel = [&ch] (long long from, long long to) // mean |x| over [from, to)
    {
        double sum = 0.0;
        const long long lo = std::max (from, ch.first);
        to = std::min (to, ch.first + (long long) ch.x.size());
        for (long long n = lo; n < to; ++n)
            sum += std::abs (ch.x[(size_t) (n - ch.first)]);
        return to > lo ? sum / (double) (to - lo) : 0.0;
    };
    // Mean |error| over [from, to) by the predictor `a` (the one that judged the candidate).
    const auto level = [&ch] (const float* a, long long from, long long to)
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
    };
    const auto stored = [&ch] (long long from, long long to) // mean |error| as computed, over [from, to)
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
    };
    const auto modelAt = [&ch] (long long n) -> const float*
    {
        for (auto m = ch.models.rbegin(); m != ch.models.rend(); ++m)
            if (m->from <= n)
                return m->a;
        return ch.a;
    };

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

        if (highest < 1.0e-6f || highest < threshold * reference)
        {
            if (ch.open && chunkEnd - ch.lastOver >= clickLength)
            {
                ch.open = false;
                found.add (ch.click);
            }
            n = chunkEnd;
            continue;
        }

        for (; n < chunkEnd; ++n)
        {
            const double v = std::abs (ch.error[(size_t) (n - ch.first)]);
            if (ch.open && n - ch.lastOver >= clickLength)
            {
                ch.open = false;
                found.add (ch.click);
            }
            if (v < 1.0e-6 || v < threshold * reference)
                continue;
            // Then against the error as it was predicted around it (cheap), and only then with
            // the predictor that judged it throughout (where a new one took over nearby).
            if (v < threshold * std::max (stored (n - context, n - 1), stored (n + clickLength, n + clickLength + context)))
                continue;
            const float* a = modelAt (n);
            const double before = level (a, n - context, n - 1);
            const double after = level (a, n + clickLength, n + clickLength + context);
            const double around = std::max ({ before, after, 1.0e-7 });
            if (v < threshold * around)
                continue;
            // A click leaves the programme as it found it; an onset (a note struck, a drum) or an
            // ending changes its level.
            const double was = signalLevel (n - context, n), becomes = signalLevel (n + clickLength, n + clickLength + context);
            if (becomes > onsetRatio * was || was > onsetRatio * becomes)
                continue;
            if (! ch.open)
            {
                ch.open = true;
                ch.click = { n, channel, 0, 0.0 };
            }
            ch.lastOver = n;
            ch.click.length = n - ch.click.start + 1;
            ch.click.level = std::max (ch.click.level, v / around);
        }
    }
    ch.judged = upTo;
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

void ClickDetector::add (const float* interleaved, int frames)
{
    addPlanar (planes.split (interleaved, frames, (int) channels.size()), frames);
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
        for (int i = 0; i < frames; ++i)
        {
            const float v = planar[c][i];
            x[i] = std::abs (v) <= FLT_MAX ? v : 0.0f; // what is not a number reads as silence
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
        if (ch.open)
            found.add (ch.click);
        ch.open = false;
    }
}
