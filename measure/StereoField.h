#pragma once

#include <cstdint>

/** The stereo field of a stretch of audio: the correlation of the two channels, from -1 (one the
    other turned over) through 0 (unrelated, or one silent) to +1 (the same, at any levels), and
    the balance, the share of the energy to the right less the share to the left, from -1 (all
    left) to +1 (all right). Sums of the stretch's samples in double precision, so that neither
    drifts however long it runs. For the display's field view and orvel-render's. */
class StereoField final
{
public:
    void add (const float* left, const float* right, int frames) noexcept;
    void reset() noexcept { *this = {}; }

    /** 0 where either channel is silent (nothing to relate). */
    double correlation() const noexcept;
    /** 0 where both are silent. */
    double balance() const noexcept;

    /** How many frames were taken in (those with a sample that is not a finite number left out). */
    std::int64_t frames() const noexcept { return count; }

private:
    double leftEnergy = 0.0, rightEnergy = 0.0, product = 0.0;
    std::int64_t count = 0;
};
