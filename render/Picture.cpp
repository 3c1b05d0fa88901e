#include "render/Picture.h"

#include "editor/EnvelopeDisplay.h"
#include "editor/QrlLookAndFeel.h"
#include "processor/HistoryReader.h"

#include <vector>

namespace
{
    // The exact extremes of every column of one page; a one-channel file shows its channel
    // in both bands, as the capture records it.
    struct Columns
    {
        std::vector<float> minL, maxL, peakL, minR, maxR, peakR;

        Columns (const juce::AudioBuffer<float>& audio, int start, int length, int numColumns)
        {
            for (auto* v : { &minL, &maxL, &peakL, &minR, &maxR, &peakR })
                v->assign ((size_t) numColumns, 0.0f);

            const int available = audio.getNumSamples() - start;
            const float* left = audio.getReadPointer (0);
            const float* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
            const float perColumn = (float) length / (float) numColumns;

            for (int j = 0; j < numColumns; ++j)
            {
                // The display's own column boundaries.
                const int b = EnvelopeDisplay::columnBegin (j, numColumns, length, perColumn);
                const int e = juce::jmin (EnvelopeDisplay::columnBegin (j + 1, numColumns, length, perColumn), available);
                HistoryReader::Extremes l, r;
                for (int k = b; k < e; ++k)
                {
                    l.add (left[start + k]);
                    r.add (right[start + k]);
                }
                const auto i = (size_t) j;
                if (l.hasSamples()) { minL[i] = l.min; maxL[i] = l.max; peakL[i] = l.peak; }
                if (r.hasSamples()) { minR[i] = r.min; maxR[i] = r.max; peakR[i] = r.peak; }
            }
        }
    };

    juce::String timeText (double seconds)
    {
        const int minutes = (int) (seconds / 60.0);
        return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * minutes, 3).paddedLeft ('0', 6);
    }
}

juce::Image drawPages (const Analysis& a, double windowMs, int width, int height)
{
    const QrlLookAndFeel lookAndFeel; // registers the Iceland face for the labels

    const int frames = a.processed.getNumSamples();
    const int pageLength = windowMs > 0.0 ? juce::jmax (1, (int) (windowMs * 0.001 * a.sampleRate)) : juce::jmax (1, frames);
    const int pages = juce::jmax (1, (frames + pageLength - 1) / pageLength);
    const int numColumns = juce::jlimit (1, juce::jmax (1, pageLength), width - 24);

    juce::Image image (juce::Image::RGB, width, height * pages, true);
    juce::Graphics g (image);

    for (int page = 0; page < pages; ++page)
    {
        const Columns c (a.processed, page * pageLength, pageLength, numColumns);
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (0, page * height);
        g.reduceClipRegion (0, 0, width, height);
        EnvelopeDisplay::drawPage (g, width, height, { c.minL, c.maxL, c.peakL, c.minR, c.maxR, c.peakR },
                                   a.clipperOn, a.threshDb);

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
