#include "display/FieldPainter.h"

#include "display/IcelandTypeface.h"
#include "display/Palette.h"

#include <array>
#include <cmath>
#include <cstring>

namespace FieldPainter
{
    namespace
    {
        const juce::Colour traceColour { 0xff00ffb2 };
        constexpr unsigned faintest = 32; // of 255
        constexpr float textHeight = 11.0f;

        juce::Rectangle<int> physical (juce::Rectangle<float> r, float scale)
        {
            return (r * scale).getSmallestIntegerContainer();
        }

        void copyArea (juce::Image& target, const juce::Image& backdrop, juce::Rectangle<int> area)
        {
            area = area.getIntersection (target.getBounds());
            if (area.isEmpty())
                return;
            juce::Image source (backdrop); // the same pixels: the framework reads through a handle
            const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < area.getHeight(); ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (area.getWidth() * to.pixelStride));
        }

    }

    Layout layoutFor (float width, float height)
    {
        // The meters along the bottom, the square above them in the middle.
        const float margin = 8.0f, meterHeight = 14.0f, gap = 6.0f;
        const float metersTop = height - margin - 2.0f * meterHeight - gap;
        const float side = juce::jmax (1.0f, juce::jmin (width - 2.0f * margin, metersTop - gap - margin));
        Layout l;
        l.scope = { (width - side) * 0.5f, margin, side, side };
        const float barWidth = juce::jmax (1.0f, juce::jmin (width - 2.0f * margin - 120.0f, 2.0f * side));
        const float barX = (width - barWidth) * 0.5f - 6.0f; // a little left: the values stand at the right
        l.correlation = { barX, metersTop, barWidth, meterHeight - 4.0f };
        l.balance = { barX, metersTop + meterHeight + gap, barWidth, meterHeight - 4.0f };
        return l;
    }

    juce::Rectangle<int> traceArea (const Layout& layout, float scale)
    {
        return physical (layout.scope, scale);
    }

    juce::Rectangle<int> metersArea (const Layout& layout, float scale)
    {
        const auto both = layout.correlation.getUnion (layout.balance);
        return physical (both.withX (both.getX() - 48.0f).withWidth (both.getWidth() + 108.0f).expanded (0.0f, 3.0f), scale);
    }

    juce::Rectangle<int> fade (juce::Image& trace, juce::Rectangle<int> area, int keep)
    {
        area = area.getIntersection (trace.getBounds());
        if (area.isEmpty())
            return {};

        const juce::Image::BitmapData d (trace, juce::Image::BitmapData::readWrite);
        int left = area.getRight(), right = area.getX(), top = area.getBottom(), bottom = area.getY();

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* p = d.getPixelPointer (area.getX(), y);
            unsigned any = 0;
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Faint enough to be lost against the background: out (so the trace ends, and
                // what is left lit, and drawn again each tick, stays small).
                unsigned v = ((unsigned) p[x] * (unsigned) keep) >> 8;
                v = v < faintest ? 0 : v;
                p[x] = (juce::uint8) v;
                any |= v;
            }
            if (any == 0)
                continue;
            top = juce::jmin (top, y);
            bottom = y + 1;
            int first = 0, last = area.getWidth() - 1;
            while (p[first] == 0)
                ++first;
            while (p[last] == 0)
                --last;
            left = juce::jmin (left, area.getX() + first);
            right = juce::jmax (right, area.getX() + last + 1);
        }

        return top < bottom ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>();
    }

    void plot (juce::Image& trace, const float* left, const float* right, int count, std::vector<juce::Rectangle<int>>& lit)
    {
        const int bands = numBands (trace);
        lit.resize ((size_t) bands);
        const juce::Image::BitmapData d (trace, juce::Image::BitmapData::readWrite);
        const float half = (float) juce::jmin (d.width, d.height) * 0.5f;
        const float cx = (float) d.width * 0.5f, cy = (float) d.height * 0.5f;
        // Full scale in phase reaches the square's top; each sample lights its pixel well,
        // so that a sparse trace still shows and a dense one saturates.
        const float gain = 0.96f * half;

        // Each band's lit columns and rows, kept as numbers while the samples go in.
        constexpr int maxBands = 512;
        std::array<int, maxBands> x0, x1, y0, y1;
        const int kept = juce::jmin (bands, maxBands);
        x0.fill (d.width);
        x1.fill (0);
        y0.fill (d.height);
        y1.fill (0);

        for (int i = 0; i < count; ++i)
        {
            const float l = left[i], r = right[i];
            if (! std::isfinite (l) || ! std::isfinite (r))
                continue;
            const float x = cx + (r - l) * 0.5f * gain, y = cy - (l + r) * 0.5f * gain;
            if (! (x >= 0.0f && y >= 0.0f && x < (float) d.width && y < (float) d.height))
                continue;
            const int px = (int) x, py = (int) y;
            auto* p = d.getPixelPointer (px, py);
            *p = (juce::uint8) juce::jmin (255, *p + 128);
            const int b = juce::jmin (kept - 1, py / bandRows);
            x0[(size_t) b] = juce::jmin (x0[(size_t) b], px);
            x1[(size_t) b] = juce::jmax (x1[(size_t) b], px + 1);
            y0[(size_t) b] = juce::jmin (y0[(size_t) b], py);
            y1[(size_t) b] = juce::jmax (y1[(size_t) b], py + 1);
        }

        for (int b = 0; b < kept; ++b)
            if (x0[(size_t) b] < x1[(size_t) b])
                lit[(size_t) b] = lit[(size_t) b].getUnion (juce::Rectangle<int>::leftTopRightBottom (x0[(size_t) b], y0[(size_t) b],
                                                                                                       x1[(size_t) b], y1[(size_t) b]));
    }

    void paintBackdrop (juce::Image& target, float scale, const Layout& layout)
    {
        juce::Graphics g (target);
        g.fillAll (Palette::background);
        g.addTransform (juce::AffineTransform::scale (scale));

        const auto s = layout.scope;
        g.setColour (Palette::border);
        g.drawRect (s, 1.0f);
        // The axes: mid upright, side across, the channels on the diagonals.
        g.drawLine (s.getCentreX(), s.getY(), s.getCentreX(), s.getBottom(), 1.0f);
        g.drawLine (s.getX(), s.getCentreY(), s.getRight(), s.getCentreY(), 1.0f);
        const float dash[] { 3.0f, 3.0f };
        g.drawDashedLine ({ s.getTopLeft(), s.getBottomRight() }, dash, 2, 1.0f);
        g.drawDashedLine ({ s.getTopRight(), s.getBottomLeft() }, dash, 2, 1.0f);

        g.setFont (makeIcelandFont (textHeight));
        g.setColour (Palette::textDim);
        const float t = textHeight + 2.0f;
        g.drawText ("M", juce::Rectangle<float> (s.getCentreX() + 3.0f, s.getY() + 1.0f, t, t), juce::Justification::centredLeft, false);
        g.drawText ("L", juce::Rectangle<float> (s.getX() + 3.0f, s.getY() + 1.0f, t, t), juce::Justification::centredLeft, false);
        g.drawText ("R", juce::Rectangle<float> (s.getRight() - t - 3.0f, s.getY() + 1.0f, t, t), juce::Justification::centredRight, false);
        g.drawText ("S", juce::Rectangle<float> (s.getRight() - t - 3.0f, s.getCentreY() - t, t, t), juce::Justification::centredRight, false);

        // The meters' scales: a tick at each end and at the middle, their names at the left.
        for (auto [bar, name, low, high] : { std::tuple { layout.correlation, "CORR", "-1", "+1" }, { layout.balance, "BAL", "L", "R" } })
        {
            g.setColour (Palette::border);
            g.drawRect (bar, 1.0f);
            g.drawLine (bar.getCentreX(), bar.getY() - 2.0f, bar.getCentreX(), bar.getBottom() + 2.0f, 1.0f);
            g.setColour (Palette::textDim);
            g.drawText (name, juce::Rectangle<float> (bar.getX() - 44.0f, bar.getY() - 3.0f, 30.0f, bar.getHeight() + 6.0f),
                        juce::Justification::centredRight, false);
            g.drawText (low, juce::Rectangle<float> (bar.getX() - 14.0f, bar.getY() - 3.0f, 12.0f, bar.getHeight() + 6.0f),
                        juce::Justification::centredRight, false);
            g.drawText (high, juce::Rectangle<float> (bar.getRight() + 2.0f, bar.getY() - 3.0f, 12.0f, bar.getHeight() + 6.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    void paintTrace (juce::Image& target, const juce::Image& backdrop, const juce::Image& trace, juce::Point<int> origin,
                     juce::Rectangle<int> within)
    {
        within = within.getIntersection (trace.getBounds()).getIntersection (target.getBounds() - origin);
        if (within.isEmpty())
            return;
        juce::Image traceSource (trace), backdropSource (backdrop);
        const juce::Image::BitmapData t (traceSource, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (backdropSource, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData d (target, juce::Image::BitmapData::readWrite);

        // The trace's colour at each brightness, premultiplied, and blended over the plain
        // background (most of the square): a lookup there, a blend over the axes.
        static const auto colours = []
        {
            std::array<juce::PixelARGB, 256> c;
            for (int v = 0; v < 256; ++v)
            {
                c[(size_t) v] = traceColour.getPixelARGB();
                c[(size_t) v].multiplyAlpha (v);
                c[(size_t) v].premultiply();
            }
            return c;
        }();
        static const auto overBackground = []
        {
            std::array<juce::PixelARGB, 256> c;
            for (int v = 0; v < 256; ++v)
            {
                c[(size_t) v] = Palette::background.getPixelARGB();
                c[(size_t) v].blend (colours[(size_t) v]);
            }
            return c;
        }();
        const auto plain = Palette::background.getPixelARGB();

        for (int y = within.getY(); y < within.getBottom(); ++y)
        {
            const auto* row = t.getPixelPointer (within.getX(), y);
            const auto* under = b.getPixelPointer (origin.x + within.getX(), origin.y + y);
            auto* out = d.getPixelPointer (origin.x + within.getX(), origin.y + y);
            std::memcpy (out, under, (size_t) (within.getWidth() * d.pixelStride));

            for (int x = 0; x < within.getWidth(); ++x, out += d.pixelStride, under += b.pixelStride)
            {
                const auto v = row[x];
                if (v == 0)
                    continue;

                if (d.pixelFormat == juce::Image::RGB)
                {
                    auto* px = reinterpret_cast<juce::PixelRGB*> (out);
                    if (px->getRed() == plain.getRed() && px->getGreen() == plain.getGreen() && px->getBlue() == plain.getBlue())
                        px->set (overBackground[v]);
                    else
                        px->blend (colours[v]);
                }
                else
                {
                    reinterpret_cast<juce::PixelARGB*> (out)->blend (colours[v]);
                }
            }
        }
    }

    juce::Rectangle<float> valueArea (juce::Rectangle<float> bar)
    {
        return { bar.getRight() + 16.0f, bar.getY() - 3.0f, 40.0f, bar.getHeight() + 6.0f };
    }

    int markerX (juce::Rectangle<float> bar, double value, float scale)
    {
        return juce::roundToInt ((bar.getX() + (float) ((juce::jlimit (-1.0, 1.0, value) + 1.0) * 0.5) * bar.getWidth()) * scale);
    }

    juce::String correlationText (double correlation)
    {
        const auto text = juce::String (std::abs (correlation), 2);
        return text == "0.00" ? text : (correlation < 0.0 ? "-" : "+") + text;
    }

    juce::String balanceText (double balance)
    {
        // The shares' ratio as a level: the louder side and by how much.
        const double b = juce::jlimit (-1.0, 1.0, balance);
        if (std::abs (b) >= 1.0)
            return b < 0.0 ? "L only" : "R only";
        return levelText (10.0 * std::log10 ((1.0 - b) / (1.0 + b)), "dB");
    }

    juce::String levelText (double leftOverRight, const char* unit)
    {
        const auto text = juce::String (std::abs (leftOverRight), 1);
        return text == "0.0" ? juce::String ("C") : (leftOverRight > 0.0 ? "L " : "R ") + text + " " + unit;
    }

    void paintMeters (juce::Image& target, const juce::Image& backdrop, float scale, const Layout& layout,
                      double correlation, double balance, const juce::String& balanceLabel)
    {
        const auto area = metersArea (layout, scale);
        copyArea (target, backdrop, area);

        juce::Graphics g (target);
        g.reduceClipRegion (area);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setFont (makeIcelandFont (textHeight));

        for (auto [bar, value, text, warn] : { std::tuple { layout.correlation, correlation, correlationText (correlation), correlation < 0.0 },
                                               { layout.balance, balance, balanceLabel.isNotEmpty() ? balanceLabel : balanceText (balance), false } })
        {
            // A bar from the middle to the value, and a marker at it.
            // On whole physical pixels, so that a value that moves the marker by less than one
            // draws the same pixels.
            const float x = (float) markerX (bar, value, scale) / scale, mid = bar.getCentreX();
            const auto colour = warn ? Palette::Marks::dropout : Palette::accent;
            g.setColour (colour.withAlpha (0.35f));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x, mid), bar.getY() + 1.0f, juce::jmax (x, mid), bar.getBottom() - 1.0f));
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (x - 1.0f, bar.getY() - 2.0f, 2.0f, bar.getHeight() + 4.0f));
            g.setColour (Palette::textBright);
            g.drawText (text, valueArea (bar), juce::Justification::centredLeft, false);
        }
    }
}
