#include "render/FieldPicture.h"

#include "display/FieldPainter.h"
#include "display/IcelandTypeface.h"
#include "render/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

FieldPicture::FieldPicture (double sampleRate, int w, int h)
    : width (w), height (h), tickFrames (juce::jmax (1, (int) std::lround (sampleRate / 20.0)))
{
    const auto area = FieldPainter::traceArea (FieldPainter::layoutFor ((float) width, (float) height), 1.0f);
    trace = juce::Image (juce::Image::SingleChannel, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    left.reserve ((size_t) tickFrames);
    right.reserve ((size_t) tickFrames);
}

void FieldPicture::add (const float* l, const float* r, int frames)
{
    field.add (l, r, frames);

    for (int i = 0; i < frames;)
    {
        const int n = juce::jmin (frames - i, tickFrames - (int) left.size());
        left.insert (left.end(), l + i, l + i + n);
        right.insert (right.end(), r + i, r + i + n);
        i += n;
        if ((int) left.size() == tickFrames)
            plotTick();
    }
}

void FieldPicture::plotTick()
{
    // As the view: what was lit fades, then the new samples light their pixels.
    for (auto& box : lit)
        box = FieldPainter::fade (trace, box);
    FieldPainter::plot (trace, left.data(), right.data(), (int) left.size(), lit);
    left.clear();
    right.clear();
}

juce::String FieldPicture::write (const juce::File& target, std::optional<double> balanceLu)
{
    if (! left.empty())
        plotTick();

    const juce::SharedResourcePointer<IcelandTypeface> iceland; // registers the face for the labels
    const auto layout = FieldPainter::layoutFor ((float) width, (float) height);
    juce::Image backdrop (juce::Image::RGB, width, height, false), picture (juce::Image::RGB, width, height, false);
    FieldPainter::paintBackdrop (backdrop, 1.0f, layout);
    {
        juce::Graphics g (picture);
        g.drawImageAt (backdrop, 0, 0);
    }
    FieldPainter::paintTrace (picture, backdrop, trace, FieldPainter::traceArea (layout, 1.0f).getPosition(), trace.getBounds());
    FieldPainter::paintMeters (picture, backdrop, 1.0f, layout, field.correlation(), field.balance(),
                               balanceLu.has_value() ? FieldPainter::levelText (*balanceLu, "LU") : juce::String());

    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        return "cannot encode the picture";

    return writeOutputWith (target, "the picture",
                            [&png] (std::FILE* out) { return std::fwrite (png.getData(), 1, png.getDataSize(), out) == png.getDataSize(); });
}
