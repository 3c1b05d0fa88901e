/*
 * Builds a time and frequency picture from audio that arrives in blocks. add() averages the two
 * channels into a sliding frame, and each full frame goes to analyseFrame(), which adds its row
 * powers to the column its middle falls in. levelAt() turns those sums and counts into decibels,
 * and writePicture() paints them under the axes. Only the sums are kept, so the picture shows what
 * was added before it was written.
 */
#include "render/SpectrogramOfFile.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"
#include "display/SpectrumPainter.h"
#include "render/OutputFile.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The analysis and the axes both take their scale from here, so the labels match the rows. At
    // 48,000 Hz the top is 24,000 Hz.
    SpectrumPainter::Scale scaleFor (double rate)
    {
        SpectrumPainter::Scale s;
        s.highHz = 0.5 * rate;
        return s;
    }
}

SpectrogramOfFile::SpectrogramOfFile (double sampleRate, juce::int64 totalFrames, int w, int h)
    : rate (sampleRate > 0.0 ? sampleRate : 48000.0), total (std::max<juce::int64> (1, totalFrames)), width (w), height (h),
      spectrum (order, Spectrum::Window::hann), frame ((size_t) spectrum.size()), levels ((size_t) spectrum.bins())
{
    // Both sizes are at least 1, since plotColumns divides the total when the hop is set below.
    const auto plot = SpectrumPainter::plotArea ((float) width, (float) height);
    plotColumns = std::max (1, (int) std::round (plot.getWidth()));
    plotRows = std::max (1, (int) std::round (plot.getHeight()));
    // A quarter of a frame apart, or closer, so that every column gets a frame of its own.
    hop = (int) juce::jlimit<juce::int64> (1, spectrum.size() / 4, total / plotColumns);
    power.assign ((size_t) plotColumns * (size_t) plotRows, 0.0);
    counts.assign ((size_t) plotColumns, 0);
}

void SpectrogramOfFile::add (const float* left, const float* right, int frames)
{
    const int n = spectrum.size();
    for (int i = 0; i < frames; ++i)
    {
        frame[(size_t) filled++] = 0.5f * (left[i] + right[i]);
        ++seen;
        if (filled == n)
        {
            // seen already counts the sample just stored, so the first frame's middle is 4,096 -
            // 2,048 = 2,048.
            analyseFrame (seen - n / 2);
            // The copy runs towards the front, so the overlap does no harm. With a hop of 1,024,
            // 3,072 samples stay and 1,024 new ones fill the next frame.
            std::copy (frame.begin() + hop, frame.end(), frame.begin());
            filled = n - hop;
        }
    }
}

void SpectrogramOfFile::analyseFrame (juce::int64 centre)
{
    spectrum.analysePower (frame.data(), levels.data());
    // With 480,000 frames over 1,000 columns, a middle at 2,048 falls in column 4. The limit keeps
    // a stream longer than the stated total inside the last column.
    const int column = (int) juce::jlimit<juce::int64> (0, plotColumns - 1, centre * plotColumns / total);
    shaped = SpectrumPainter::rowsOf (levels, rate / spectrum.size(), plotRows, scaleFor (rate));
    for (int r = 0; r < plotRows; ++r)
        power[(size_t) column * (size_t) plotRows + (size_t) r] += shaped[(size_t) r];
    ++counts[(size_t) column];
}

float SpectrogramOfFile::levelAt (int column, int row) const
{
    // A column no frame's middle fell in (a file shorter than the picture is wide) shows the
    // nearest one before it that has one.
    int c = juce::jlimit (0, plotColumns - 1, column);
    while (c > 0 && counts[(size_t) c] == 0)
        --c;
    if (counts[(size_t) c] == 0)
        return Spectrum::floorDb;
    // Powers are averaged before the logarithm, not decibels after it; a sum of zero has no
    // logarithm and gives the floor.
    const double p = power[(size_t) c * (size_t) plotRows + (size_t) juce::jlimit (0, plotRows - 1, row)] / counts[(size_t) c];
    return p > 0.0 ? (float) (10.0 * std::log10 (p)) : Spectrum::floorDb;
}

juce::String SpectrogramOfFile::writePicture (const juce::File& target)
{
    const juce::SharedResourcePointer<IcelandTypeface> iceland; // registers the face for the labels
    juce::Image picture (juce::Image::RGB, width, height, true);
    const auto scale = scaleFor (rate);
    const auto plot = SpectrumPainter::plotArea ((float) width, (float) height);
    {
        juce::Graphics g (picture);
        g.fillAll (Palette::windowFill);
        g.setColour (Palette::background);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
    }
    {
        // The start and the size are rounded separately and can pass the edge: 10.5 and 89.5 in a
        // picture 100 wide become 11 and 90, whose last column would be 100. Hence the check on
        // each pixel.
        juce::Image::BitmapData d (picture, juce::Image::BitmapData::readWrite);
        const int x0 = (int) std::round (plot.getX()), y0 = (int) std::round (plot.getY());
        for (int c = 0; c < plotColumns; ++c)
            for (int r = 0; r < plotRows; ++r)
                if (x0 + c < width && y0 + r < height)
                    d.setPixelColour (x0 + c, y0 + r, SpectrumPainter::heatFor (levelAt (c, r)));
    }
    {
        // Drawn after the pixels, which would otherwise cover the grid and labels.
        juce::Graphics g (picture);
        const double seconds = (double) total / rate;
        SpectrumPainter::paintSpectrogramAxes (g, plot, scale, "0 s", juce::String (seconds, seconds < 10.0 ? 2 : 1) + " s");
        g.setColour (Palette::border);
        g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 3.0f, 1.0f);
    }
    return writeOutputPicture (target, picture);
}
