/*
 * Measures the average and highest spectrum of audio that arrives in blocks, and gives it as CSV
 * text or a picture. add() feeds the mid of the two channels to the bin spectrum and, where the
 * constructor made them, to the octave bands as well, each with its own framing. csv() writes the
 * bands if they exist and the bins otherwise, while writePicture() draws the bins in both cases.
 * Both only read what has been added so far.
 */
#include "render/SpectrumOfFile.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"
#include "display/SpectrumPainter.h"
#include "render/OutputFile.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace
{
    SpectrumAnalyser::Settings wholeFile()
    {
        SpectrumAnalyser::Settings s;
        s.order = SpectrumOfFile::order;
        s.window = Spectrum::Window::hann;
        s.sinceReset = true;
        s.holdFallDbPerSecond = 0.0; // the highest of the whole file
        return s;
    }

    // At or below the floor the field is left empty, but the caller still writes its comma, so the
    // columns stay aligned.
    juce::String level (float db) { return db <= Spectrum::floorDb ? juce::String() : juce::String (db, 2); }
}

// A bandsPerOctave other than 1 or 3 leaves octaves null, which is what add() and csv() test to
// choose their path.
SpectrumOfFile::SpectrumOfFile (double sampleRate, int bandsPerOctave)
    : spectrum (sampleRate, wholeFile()), frame ((size_t) spectrum.frameSize())
{
    if (bandsPerOctave == 1 || bandsPerOctave == 3)
    {
        // Frames of 100 ms, every one alike in the average; the highest never falls.
        octaves = std::make_unique<OctaveBands> (sampleRate, bandsPerOctave == 1 ? OctaveBands::Width::octave : OctaveBands::Width::third,
                                                 PowerAverage::Settings { 0.0, true, 0.0 });
        // 4,800 samples at 48,000 Hz. It must be at least 1: with 0, the loop in add() would take
        // no samples and not end.
        bandFrame = juce::jmax (1, juce::roundToInt (0.1 * (sampleRate > 0.0 ? sampleRate : 48000.0)));
    }
}

void SpectrumOfFile::add (const float* left, const float* right, int frames)
{
    if (octaves != nullptr)
        for (int done = 0; done < frames;)
        {
            // Blocks are cut where a band frame ends. With frames of 4,800 and blocks of 1,024,
            // four blocks fill 4,096; the fifth gives 704 to this frame and 320 to the next.
            // sinceFrame carries the position from one call to the next.
            const int n = juce::jmin (frames - done, bandFrame - sinceFrame);
            mids.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                mids[(size_t) i] = 0.5f * (left[done + i] + right[done + i]);
            octaves->process (mids.data(), n);
            done += n;
            if ((sinceFrame += n) == bandFrame)
            {
                octaves->endFrame (0.1);
                sinceFrame = 0;
            }
        }

    const int n = spectrum.frameSize(), hop = n / 2;
    for (int i = 0; i < frames; ++i)
    {
        frame[(size_t) filled++] = 0.5f * (left[i] + right[i]);
        if (filled == n)
        {
            // binHz() times n is the sample rate, so the second argument is the step in seconds:
            // 4,096 / 48,000, about 0.085.
            spectrum.addFrame (frame.data(), (double) hop / (spectrum.binHz() * n));
            // Half a frame on: the Hann windows overlap where they sum to a constant.
            std::copy (frame.begin() + hop, frame.end(), frame.begin());
            filled = n - hop;
        }
    }
}

juce::String SpectrumOfFile::csv() const
{
    if (octaves != nullptr)
    {
        // The last frame, short or not, counts by its samples: the average is the whole file's.
        auto bands = *octaves;
        // The frame is ended on a copy, so the measurement itself is unchanged and add() can go on
        // with its unfinished frame afterwards.
        bands.endFrame (0.1);
        juce::String out ("band,midband_hz,lower_hz,upper_hz,average_dbfs,highest_dbfs\n");
        if (bands.frames() == 0)
            return out;
        std::vector<float> average, highest;
        bands.average (average);
        bands.highest (highest);
        for (int b = 0; b < bands.bands(); ++b)
            out << bands.nominalName (b) << ',' << juce::String (bands.midbandHz (b), 2) << ',' << juce::String (bands.lowerEdgeHz (b), 2) << ','
                << juce::String (bands.upperEdgeHz (b), 2) << ',' << level (average[(size_t) b]) << ',' << level (highest[(size_t) b]) << '\n';
        return out;
    }
    juce::String out ("frequency_hz,average_dbfs,highest_dbfs,line_hz,line_dbfs\n");
    if (spectrum.frames() == 0)
        return out;
    std::vector<float> average, highest;
    spectrum.average (average);
    spectrum.highest (highest);
    const double hz = spectrum.binHz();
    for (int k = 0; k < spectrum.bins(); ++k)
    {
        out << juce::String (k * hz, 2) << ',' << level (average[(size_t) k]) << ',' << level (highest[(size_t) k]) << ',';
        // line->bin may lie between bins: at 48,000 Hz a top at bin 100.4 is written as 588.28 Hz
        // in the row of its bin. Without a line, the single comma still completes the five fields.
        if (const auto line = spectrum.analysis().lineAt (average.data(), k))
            out << juce::String (line->bin * hz, 2) << ',' << level (line->levelDb);
        else
            out << ',';
        out << '\n';
    }
    return out;
}

juce::String SpectrumOfFile::writePicture (const juce::File& target, int width, int height) const
{
    const juce::SharedResourcePointer<IcelandTypeface> iceland; // registers the face for the labels
    juce::Image picture (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (picture);
        SpectrumPainter::Scale scale;
        // Half the sample rate, worked back from the bin width: 5.859375 Hz x 8,192 / 2 = 24,000
        // Hz.
        scale.highHz = 0.5 * spectrum.binHz() * spectrum.frameSize();
        SpectrumPainter::paintBackdrop (g, (float) width, (float) height, scale);
        const auto plot = SpectrumPainter::plotArea ((float) width, (float) height);
        if (spectrum.frames() > 0)
        {
            std::vector<float> average, highest;
            spectrum.average (average);
            spectrum.highest (highest);
            // The highest is painted first, so that the average lies over it.
            SpectrumPainter::paintCurve (g, SpectrumPainter::columnsOf (highest, spectrum.binHz(), plot, scale), plot, scale,
                                         Palette::textDim.withAlpha (0.6f), false);
            SpectrumPainter::paintCurve (g, SpectrumPainter::columnsOf (average, spectrum.binHz(), plot, scale), plot, scale,
                                         Palette::accent, true);
            // The loudest tones' tops, up to three within 40 dB of the loudest.
            const auto found = lines();
            // lines() gives the loudest first, so front() is the reference and the loop can stop
            // at the first one too quiet. Tops at -10, -30 and -55 dB name two, as -55 is below
            // -50. The size is tested first, which keeps front() from being called on an empty
            // list.
            for (size_t i = 0; i < found.size() && i < 3 && found[i].second > found.front().second - 40.0f; ++i)
                SpectrumPainter::paintLineTop (g, found[i].first, found[i].second, plot, scale);
        }
    }

    return writeOutputPicture (target, picture);
}
