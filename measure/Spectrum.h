#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <vector>

/** One frame's spectrum: `size()` samples windowed and transformed, each bin's level in dBFS,
    scaled so that a sine at a bin's centre reads its peak level (a full-scale sine 0 dBFS).
    A tone between two bins reads lower at its nearest bin, by the window's scalloping loss;
    `lineAt` gives its level and frequency corrected for where it falls, from the window's own
    response worked out in closed form. Plain and single-threaded: the view and orvel-render each
    drive their own. */
class Spectrum
{
public:
    enum class Window
    {
        hann,           // the general choice: -31 dB sidelobes, 1.42 dB scalloping
        blackmanHarris, // four terms: -92 dB sidelobes, for a deep noise floor beside a tone
        flatTop         // five terms: 0.01 dB scalloping, wide
    };

    static constexpr int minOrder = 10; // 1,024 points
    static constexpr int maxOrder = 16; // 65,536 points
    static constexpr float floorDb = -200.0f; // what an empty bin reads

    Spectrum (int order, Window window);
    ~Spectrum();
    Spectrum (const Spectrum&) = delete; // the transform's plan holds its scratch space
    Spectrum& operator= (const Spectrum&) = delete;

    int size() const noexcept { return n; }
    int bins() const noexcept { return n / 2 + 1; }
    Window window() const noexcept { return shape; }

    /** `size()` samples in, `bins()` levels out (dBFS). */
    void analyse (const float* samples, float* levelsDb);

    /** The same as power, the square of each bin's amplitude (1 for a full-scale sine at a bin's
        centre): for averaging, with no logarithm to take and undo. */
    void analysePower (const float* samples, float* power);

    /** The window's response to a tone `offset` bins from a bin's centre, relative to its
        response at the centre (1 at 0, less towards half a bin). */
    double response (double offset) const;

    /** A tone's line whose top is at `bin` (a local maximum of `levelsDb`): its frequency in bins
        and its level, corrected for where it falls between bins. Nothing where the bins around do
        not have a tone's shape under this window (noise, two tones within the window's width). */
    struct Line
    {
        double bin;
        float levelDb;
    };
    std::optional<Line> lineAt (const float* levelsDb, int bin) const;

private:
    std::complex<double> transformOfWindow (double offset) const;

    int n;
    Window shape;
    std::vector<double> terms;          // the cosine-sum window's coefficients
    std::vector<float> windowed, frame;
    std::vector<std::complex<float>> transform;
    struct Plan;
    std::unique_ptr<Plan> plan; // KISS FFT's real transform of this size
    double scale;                       // from |X| to a sine's peak amplitude at a bin's centre
    std::vector<double> ratioOfNeighbour; // the next bin's response over the nearest's, offsets 0 to 0.5
};
