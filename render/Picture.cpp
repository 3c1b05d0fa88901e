#include "render/Picture.h"

#include "display/ColumnExtremes.h"
#include "display/IcelandTypeface.h"
#include "display/PagePainter.h"
#include "display/Palette.h"

#include <vector>

namespace
{
    // The exact extremes of every column of one page, with the display's own column
    // boundaries; a one-channel file shows its channel in both bands, as the capture records
    // it. A page cut short by the file's end shows its last, partial column too.
    ColumnBands pageColumns (const juce::AudioBuffer<float>& audio, int start, int length, int numColumns)
    {
        const float* left = audio.getReadPointer (0) + start;
        const float* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0) + start;
        const int available = juce::jmin (length, audio.getNumSamples() - start);

        ColumnExtremes extremes;
        extremes.reset (numColumns, length);
        extremes.scanTo (available, [&] (int first, int count, auto&& visit)
        {
            for (int k = first; k < first + count; ++k)
                visit (left[k], right[k]);
        });

        int filled = extremes.filledColumns (available);
        if (filled < numColumns
            && ColumnExtremes::columnBegin (filled, numColumns, length, extremes.samplesPerColumn()) < available)
            ++filled;

        ColumnBands bands;
        extremes.copyTo (bands, filled);
        return bands;
    }

    juce::String timeText (double seconds)
    {
        const int minutes = (int) (seconds / 60.0);
        return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * minutes, 3).paddedLeft ('0', 6);
    }
}

juce::Image drawPages (const Analysis& a, double windowMs, int width, int height)
{
    const juce::SharedResourcePointer<IcelandTypeface> iceland; // registers the face for the labels

    const int frames = a.processed.getNumSamples();
    const int pageLength = windowMs > 0.0 ? juce::jmax (1, (int) (windowMs * 0.001 * a.sampleRate)) : juce::jmax (1, frames);
    const int pages = juce::jmax (1, (frames + pageLength - 1) / pageLength);
    const int numColumns = juce::jlimit (1, juce::jmax (1, pageLength), width - 24);

    juce::Image image (juce::Image::RGB, width, height * pages, true);
    juce::Graphics g (image);

    for (int page = 0; page < pages; ++page)
    {
        auto strip = image.getClippedImage ({ 0, page * height, width, height });
        PagePainter::paint (strip, strip.getBounds(), 1.0f, width, height,
                            pageColumns (a.processed, page * pageLength, pageLength, numColumns),
                            { a.clipperOn, a.threshDb });

        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (0, page * height);
        g.reduceClipRegion (0, 0, width, height);

        g.setFont (makeIcelandFont (juce::jlimit (9.0f, 14.0f, 0.045f * (float) height)));
        g.setColour (Palette::textDim);
        g.drawText (timeText ((double) page * pageLength / a.sampleRate), juce::Rectangle<int> (16, 8, 120, 16),
                    juce::Justification::centredLeft, true);
    }

    return image;
}

juce::String writePng (const juce::File& target, const juce::Image& image)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::putNumbersInBrackets);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return "cannot write (" + out.getStatus().getErrorMessage() + ")";
        if (! juce::PNGImageFormat().writeImageToStream (image, out))
            return "cannot encode the picture";
        out.flush();
        if (out.getStatus().failed())
            return "cannot write all of the picture (" + out.getStatus().getErrorMessage() + ")";
    }
    return temp.overwriteTargetFileWithTemporary() ? juce::String() : juce::String ("cannot move the finished file into place");
}
