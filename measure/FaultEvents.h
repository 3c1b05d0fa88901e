#pragma once

#include <algorithm>
#include <vector>

/** A fault found at a place in a programme: where it starts (a sample index), on which channel,
    how long it lasts (samples) and the level it is at (linear; what that level is depends on
    the fault). */
struct FaultEvent
{
    long long start = 0;
    int channel = 0;
    long long length = 0;
    double level = 0.0;
    int kind = 0; // a detector's own subdivision (a dropout to silence or to a held sample)
};

/** The first `listed` of a kind of fault, in time order, and how many there were in all. Kept
    `asTheyEnd`, they are the first to end, in that order (a run on one channel that starts
    later but ends sooner comes first). */
class FaultEvents final
{
public:
    static constexpr int listed = 100;

    FaultEvents() = default;
    explicit FaultEvents (bool asTheyEnd) : inOrderAdded (asTheyEnd) {}

    void add (const FaultEvent& e)
    {
        ++total;
        if (inOrderAdded)
        {
            if ((int) events.size() < listed)
                events.push_back (e);
            return;
        }
        events.push_back (e);
        // Channels report out of step with each other: the earliest hundred are kept.
        if ((int) events.size() > 2 * listed)
            trim();
    }

    void clear() { events.clear(); total = 0; }

    /** Another list's events and count added to these. */
    void merge (const FaultEvents& other)
    {
        events.insert (events.end(), other.events.begin(), other.events.end());
        total += other.total;
        if ((int) events.size() > 2 * listed)
            trim();
    }

    /** The first ones in time, at most `listed`. */
    std::vector<FaultEvent> first() const
    {
        if (inOrderAdded)
            return events;
        auto copy = events;
        std::sort (copy.begin(), copy.end(), earlier);
        if ((int) copy.size() > listed)
            copy.resize ((size_t) listed);
        return copy;
    }

    long long count() const noexcept { return total; }

private:
    static bool earlier (const FaultEvent& a, const FaultEvent& b) { return a.start != b.start ? a.start < b.start : a.channel < b.channel; }

    void trim()
    {
        std::sort (events.begin(), events.end(), earlier);
        events.resize ((size_t) listed);
    }

    std::vector<FaultEvent> events;
    long long total = 0;
    bool inOrderAdded = false;
};
