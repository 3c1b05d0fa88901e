#include "render/FieldPicture.h"

#include "display/FieldPainter.h"
#include "display/IcelandTypeface.h"
#include "render/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

FieldPicture::FieldPicture (int w, int h) : width (w), height (h)
{
    const auto area = FieldPainter::traceArea (FieldPainter::layoutFor ((float) width, (float) height), 1.0f);
    trace = juce::Image (juce::Image::SingleChannel, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    visits.assign ((size_t) trace.getWidth() * (size_t) trace.getHeight(), 0);
}

void FieldPicture::add (const float* l, const float* r, int frames)
{
    field.add (l, r, frames);

    // Where each sample falls in the goniometer, as the view plots it: full scale in phase at
    // the square's top.
    const int w = trace.getWidth(), h = trace.getHeight();
    const float gain = 0.96f * (float) juce::jmin (w, h) * 0.5f;
    const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;
    for (int i = 0; i < frames; ++i)
    {
        // Digital silence is no point of the field: it would outshine everything at the centre.
        if (! std::isfinite (l[i]) || ! std::isfinite (r[i]) || (l[i] == 0.0f && r[i] == 0.0f))
            continue;
        const float x = cx + (r[i] - l[i]) * 0.5f * gain, y = cy - (l[i] + r[i]) * 0.5f * gain;
        if (x >= 0.0f && y >= 0.0f && x < (float) w && y < (float) h)
            ++visits[(size_t) ((int) y * w + (int) x)];
    }
}

// Brightness by how often a point was visited, on a log scale (a point visited once still
// shows; the most visited is full).
void FieldPicture::drawDensity()
{
    const auto most = *std::max_element (visits.begin(), visits.end());
    if (most == 0)
        return;
    const double scale = 1.0 / std::log1p ((double) most);
    const juce::Image::BitmapData d (trace, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (const auto n = visits[(size_t) (y * d.width + x)]; n > 0)
                *d.getPixelPointer (x, y) = (juce::uint8) juce::jlimit (64, 255, (int) std::lround (64.0 + 191.0 * std::log1p ((double) n) * scale));
}

juce::String FieldPicture::write (const juce::File& target, std::optional<double> balanceLu)
{
    drawDensity();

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

    return writeOutputPicture (target, picture);
}
