#include "display/PagePainter.h"

#include "display/IcelandTypeface.h"
#include "display/LevelColours.h"
#include "display/Palette.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
    constexpr float bandScale = 0.46f; // full scale spans 92 % of the plot height

    const juce::Colour gridColour { 0xff0b3030 };
    const juce::Colour centreColour { 0xff0f4040 };
    const juce::Colour barLineColour { 0xff1d6262 };
    const juce::Colour thresholdRed { 0xffff4040 };

    //==============================================================================
    // The bands are drawn column by column of physical pixels rather than as paths: each
    // layer (fill, glow, line) covers, at a few points across each pixel column, one vertical
    // span, found exactly from the columns' positions; a pixel takes the share of those spans
    // that it holds. The cost follows the number of pixels drawn, not the path rasteriser.
    constexpr int subsamples = 4;

    struct Span
    {
        float top = 0.0f, bottom = 0.0f; // empty unless top < bottom
        juce::PixelARGB colour;          // straight (not premultiplied), opaque
    };

    using Spans = std::array<Span, subsamples>;
    using HalfSpans = std::array<Span, subsamples / 2>;

    // The faint, wide layers (fill, glow) need fewer points across a pixel than the line: each
    // pair of neighbouring spans becomes the one between them (exact for straight edges).
    HalfSpans halved (const Spans& s) noexcept
    {
        HalfSpans h;
        for (size_t k = 0; k < h.size(); ++k)
        {
            const auto& a = s[2 * k];
            const auto& b = s[2 * k + 1];
            const bool hasA = a.top < a.bottom, hasB = b.top < b.bottom;
            if (hasA && hasB)
                h[k] = { 0.5f * (a.top + b.top), 0.5f * (a.bottom + b.bottom), a.colour };
            else
                h[k] = hasA ? a : b;
        }
        return h;
    }

    // One channel's outline in physical pixels: vertex j at (x0 + j * step, y[j]), with each
    // segment's slope m and k = sqrt (1 + m^2) worked out once per paint.
    struct Outline
    {
        const float* y = nullptr;
        const float* slope = nullptr;
        const float* stretch = nullptr;
        int n = 0;
        float x0 = 0.0f, step = 0.0f;

        float xAt (int j) const noexcept { return x0 + (float) j * step; }

        // The segment holding x, limited to the outline's ends.
        int segmentAt (float x) const noexcept
        {
            return juce::jlimit (0, n - 2, (int) std::floor ((x - x0) / step));
        }

        float yAt (float x) const noexcept
        {
            const int j = segmentAt (x);
            return y[j] + slope[j] * (x - xAt (j));
        }

        // Where the vertical lines at each of the points xs (left to right) cross the outline
        // stroked with round joints and ends, at two half-widths (r1 > r2) at once: the union
        // of a disc of radius r at every point of the outline. The points are worked out side
        // by side (each the same arithmetic as alone), over the vertices near any of them.
        template <size_t points>
        void strokesAt (const std::array<float, points>& xs, float r1, float r2,
                        std::array<Span, points>& wide, std::array<Span, points>& narrow) const noexcept
        {
            constexpr float none = std::numeric_limits<float>::max();
            float top1[points], bottom1[points], top2[points], bottom2[points];

            for (size_t k = 0; k < points; ++k)
            {
                top1[k] = top2[k] = none;
                bottom1[k] = bottom2[k] = -none;
            }

            const float r1sq = r1 * r1, r2sq = r2 * r2;
            const int first = juce::jlimit (0, n - 1, (int) std::floor ((xs[0] - r1 - x0) / step));
            const int last = juce::jlimit (0, n - 1, (int) std::ceil ((xs[points - 1] + r1 - x0) / step));

            for (int j = first; j <= last; ++j)
            {
                const float a = xAt (j);
                const float yj = y[j];

                // The disc at the vertex: within r of a point, it reaches h = sqrt (r^2 - dx^2)
                // above and below.
                for (size_t k = 0; k < points; ++k)
                {
                    const float dx = a - xs[k];
                    const float dx2 = dx * dx;
                    const float h1 = std::sqrt (juce::jmax (r1sq - dx2, 0.0f));
                    const float h2 = std::sqrt (juce::jmax (r2sq - dx2, 0.0f));
                    const bool in1 = dx2 <= r1sq, in2 = dx2 <= r2sq;
                    top1[k] = in1 ? juce::jmin (top1[k], yj - h1) : top1[k];
                    bottom1[k] = in1 ? juce::jmax (bottom1[k], yj + h1) : bottom1[k];
                    top2[k] = in2 ? juce::jmin (top2[k], yj - h2) : top2[k];
                    bottom2[k] = in2 ? juce::jmax (bottom2[k], yj + h2) : bottom2[k];
                }

                if (j < last)
                {
                    // A segment's edges: its discs touch the vertical line highest and lowest
                    // at x -/+ m r / k, where the line lies r k away.
                    const float m = slope[j], kk = stretch[j];
                    const float b = a + step;
                    const float u1 = m * r1 / kk, u2 = m * r2 / kk;

                    for (size_t k = 0; k < points; ++k)
                    {
                        const float x = xs[k];
                        const float yl = yj + m * (x - a);
                        top1[k] = (x - u1 >= a && x - u1 <= b) ? juce::jmin (top1[k], yl - r1 * kk) : top1[k];
                        bottom1[k] = (x + u1 >= a && x + u1 <= b) ? juce::jmax (bottom1[k], yl + r1 * kk) : bottom1[k];
                        top2[k] = (x - u2 >= a && x - u2 <= b) ? juce::jmin (top2[k], yl - r2 * kk) : top2[k];
                        bottom2[k] = (x + u2 >= a && x + u2 <= b) ? juce::jmax (bottom2[k], yl + r2 * kk) : bottom2[k];
                    }
                }
            }

            for (size_t k = 0; k < points; ++k)
            {
                wide[k].top = top1[k];
                wide[k].bottom = bottom1[k];
                narrow[k].top = top2[k];
                narrow[k].bottom = bottom2[k];
            }
        }
    };

    template <typename PixelType>
    forcedinline void blendPixel (PixelType& p, int red, int green, int blue, int alpha256) noexcept
    {
        // Premultiplied: the colour times its alpha over what lies below.
        const int keep = 256 - alpha256;
        p.setARGB ((juce::uint8) ((255 * alpha256 + p.getAlpha() * keep) >> 8),
                   (juce::uint8) ((red * alpha256 + p.getRed() * keep) >> 8),
                   (juce::uint8) ((green * alpha256 + p.getGreen() * keep) >> 8),
                   (juce::uint8) ((blue * alpha256 + p.getBlue() * keep) >> 8));
    }

    // Blends one pixel column's spans: each pixel takes the colour with the alpha times the share
    // of the subsample spans that cover it (their colours mixed in those shares).
    template <typename PixelType, size_t points>
    void blendColumn (const juce::Image::BitmapData& pixels, juce::Rectangle<int> area, int px,
                      const std::array<Span, points>& spans, float alpha)
    {
        constexpr int count = (int) points;
        float lowestTop = std::numeric_limits<float>::max(), highestTop = -lowestTop;
        float lowestBottom = lowestTop, highestBottom = -lowestTop;
        int present = 0;
        bool oneColour = true;

        for (const auto& s : spans)
        {
            if (! (s.top < s.bottom))
                continue;

            ++present;
            lowestTop = juce::jmin (lowestTop, s.top);
            highestTop = juce::jmax (highestTop, s.top);
            lowestBottom = juce::jmin (lowestBottom, s.bottom);
            highestBottom = juce::jmax (highestBottom, s.bottom);
            oneColour = oneColour && s.colour.getNativeARGB() == spans[0].colour.getNativeARGB();
        }

        if (present == 0)
            return;

        const int firstRow = juce::jmax (area.getY(), (int) std::floor (lowestTop));
        const int endRow = juce::jmin (area.getBottom(), (int) std::ceil (highestBottom));
        // Rows inside every span: covered whole.
        const int coreFirst = present == count ? juce::jmax (firstRow, (int) std::ceil (highestTop)) : endRow;
        const int coreEnd = present == count ? juce::jmin (endRow, (int) std::floor (lowestBottom)) : endRow;

        int coreRed = 0, coreGreen = 0, coreBlue = 0;
        for (const auto& s : spans)
        {
            coreRed += s.colour.getRed();
            coreGreen += s.colour.getGreen();
            coreBlue += s.colour.getBlue();
        }
        coreRed /= count;
        coreGreen /= count;
        coreBlue /= count;

        const int coreAlpha = (int) (alpha * 256.0f + 0.5f);
        constexpr float share = 1.0f / (float) count;
        auto pixelAt = [&] (int row) -> PixelType&
        {
            return *reinterpret_cast<PixelType*> (pixels.getPixelPointer (px - area.getX(), row - area.getY()));
        };

        for (int row = firstRow; row < endRow; ++row)
        {
            if (row >= coreFirst && row < coreEnd)
            {
                // Rows covered whole: one colour and alpha, one pixel after another down the column.
                auto* p = reinterpret_cast<juce::uint8*> (&pixelAt (row));

                for (; row < coreEnd; ++row, p += pixels.lineStride)
                    blendPixel (*reinterpret_cast<PixelType*> (p), coreRed, coreGreen, coreBlue, coreAlpha);

                --row;
                continue;
            }

            float sum = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;

            for (const auto& s : spans)
            {
                const float c = juce::jmin (s.bottom, (float) row + 1.0f) - juce::jmax (s.top, (float) row);

                if (c > 0.0f)
                {
                    sum += c;
                    if (! oneColour)
                    {
                        red += c * s.colour.getRed();
                        green += c * s.colour.getGreen();
                        blue += c * s.colour.getBlue();
                    }
                }
            }

            if (sum <= 0.0f)
                continue;

            const int a = (int) (alpha * sum * share * 256.0f + 0.5f);

            if (oneColour)
                blendPixel (pixelAt (row), spans[0].colour.getRed(), spans[0].colour.getGreen(), spans[0].colour.getBlue(), a);
            else
                blendPixel (pixelAt (row), (int) (red / sum + 0.5f), (int) (green / sum + 0.5f), (int) (blue / sum + 0.5f), a);
        }
    }

    // One channel's band: the fill between its outlines, a wide faint glow along each outline,
    // then the line along each; on a hot page the line takes each segment's own level colour.
    struct Band
    {
        Outline upper, lower;
        juce::PixelARGB pageColour;
        const juce::PixelARGB* segmentColours = nullptr; // per segment, on a hot page; else null
        bool segmentFill = false; // the fill and glow take each segment's colour too (the spectrum's)
        float opacity = 1.0f;
        bool glow = true; // the input behind the output has none: a fill and a line are enough there
    };

    template <typename PixelType>
    void drawBands (const juce::Image::BitmapData& pixels, juce::Rectangle<int> area, const Band* bands, int numBands,
                    float scale)
    {
        const float glowRadius = 0.5f * 3.5f * scale;
        const float lineRadius = 0.5f * 1.2f * scale;
        const auto& first = bands[0].upper;
        const float left = first.x0 - glowRadius - 1.0f;
        const float right = first.xAt (first.n - 1) + glowRadius + 1.0f;
        const int begin = juce::jmax (area.getX(), (int) std::floor (left));
        const int end = juce::jmin (area.getRight(), (int) std::ceil (right));

        for (int px = begin; px < end; ++px)
        {
            std::array<float, subsamples> xs; // the points across this pixel column, for every band
            for (int k = 0; k < subsamples; ++k)
                xs[(size_t) k] = (float) px + ((float) k + 0.5f) / (float) subsamples;

            for (int b = 0; b < numBands; ++b)
            {
                const auto& band = bands[b];
                Spans fill, glowUpper, glowLower, lineUpper, lineLower;

                band.upper.strokesAt (xs, glowRadius, lineRadius, glowUpper, lineUpper);
                band.lower.strokesAt (xs, glowRadius, lineRadius, glowLower, lineLower);

                for (int k = 0; k < subsamples; ++k)
                {
                    const float x = xs[(size_t) k];

                    if (x >= band.upper.x0 && x <= band.upper.xAt (band.upper.n - 1))
                    {
                        const float a = band.upper.yAt (x), c = band.lower.yAt (x);
                        fill[(size_t) k] = { juce::jmin (a, c), juce::jmax (a, c), band.pageColour };
                    }

                    const auto lineColour = band.segmentColours != nullptr ? band.segmentColours[band.upper.segmentAt (x)]
                                                                           : band.pageColour;
                    if (band.segmentFill)
                        fill[(size_t) k].colour = lineColour;
                    glowUpper[(size_t) k].colour = glowLower[(size_t) k].colour = band.segmentFill ? lineColour : band.pageColour;
                    lineUpper[(size_t) k].colour = lineLower[(size_t) k].colour = lineColour;
                }

                blendColumn<PixelType> (pixels, area, px, halved (fill), band.opacity * 0.18f);
                if (band.glow)
                {
                    blendColumn<PixelType> (pixels, area, px, halved (glowUpper), band.opacity * 0.22f);
                    blendColumn<PixelType> (pixels, area, px, halved (glowLower), band.opacity * 0.22f);
                }
                blendColumn<PixelType> (pixels, area, px, lineUpper, band.opacity * 0.85f);
                blendColumn<PixelType> (pixels, area, px, lineLower, band.opacity * 0.85f);
            }
        }
    }

    // A channel's outlines in physical pixels, and its colours.
    struct ChannelGeometry
    {
        std::vector<float> upper, lower, upperSlope, lowerSlope, upperStretch, lowerStretch;
        std::vector<juce::PixelARGB> segmentColours;

        // A band in its lane `a` at the scope's scale; an unlevelled one keeps its base colour
        // whatever its peaks (the input behind the output).
        Band make (juce::Rectangle<float> a, float scale, const std::vector<float>& mins, const std::vector<float>& maxs,
                   const std::vector<float>& peaks, juce::Colour base, float opacity, const PagePainter::Scope& scope,
                   bool levelled = true, const std::vector<float>* energies = nullptr)
        {
            const int n = (int) mins.size();
            upper.resize ((size_t) n);
            lower.resize ((size_t) n);

            float pagePeak = 0.0f;

            for (size_t j = 0; j < (size_t) n; ++j)
            {
                upper[j] = PagePainter::yOf (a, scope, maxs[j]) * scale;
                lower[j] = PagePainter::yOf (a, scope, mins[j]) * scale;
                pagePeak = juce::jmax (pagePeak, peaks[j]);
            }

            if (! levelled)
                pagePeak = 0.0f;

            Band band;
            const float x0 = a.getX() * scale;
            const float step = a.getWidth() * scale / (float) (n - 1);

            auto segments = [&] (const std::vector<float>& y, std::vector<float>& slope, std::vector<float>& stretch)
            {
                slope.resize ((size_t) n);
                stretch.resize ((size_t) n);
                for (size_t j = 0; j + 1 < (size_t) n; ++j)
                {
                    slope[j] = (y[j + 1] - y[j]) / step;
                    stretch[j] = std::sqrt (1.0f + slope[j] * slope[j]);
                }
                slope[(size_t) n - 1] = 0.0f;
                stretch[(size_t) n - 1] = 1.0f;
            };
            segments (upper, upperSlope, upperStretch);
            segments (lower, lowerSlope, lowerStretch);
            band.upper = { upper.data(), upperSlope.data(), upperStretch.data(), n, x0, step };
            band.lower = { lower.data(), lowerSlope.data(), lowerStretch.data(), n, x0, step };
            band.pageColour = LevelColours::levelColour (base, pagePeak).getPixelARGB();
            band.opacity = opacity;
            band.glow = levelled;

            if (energies != nullptr && energies->size() == 3 * (size_t) n)
            {
                // Coloured by the spectrum: each segment by the energies of its two columns.
                segmentColours.resize ((size_t) n - 1);
                for (size_t l = 0; l + 1 < (size_t) n; ++l)
                {
                    const float* e = energies->data() + 3 * l;
                    const float both[3] { e[0] + e[3], e[1] + e[4], e[2] + e[5] };
                    segmentColours[l] = LevelColours::spectrumColour (both).getPixelARGB();
                }
                band.segmentColours = segmentColours.data();
                band.segmentFill = true;
            }
            else if (pagePeak > LevelColours::warmFrom)
            {
                // A hot page: each segment of the line takes the colour of its own peak, so
                // quiet stretches stay cool.
                segmentColours.resize ((size_t) n - 1);
                for (size_t l = 0; l + 1 < (size_t) n; ++l)
                    segmentColours[l] = LevelColours::levelColour (base, juce::jmax (peaks[l], peaks[l + 1])).getPixelARGB();
                band.segmentColours = segmentColours.data();
            }

            return band;
        }
    };

    const juce::Colour scaleLabelColour { 0xff2e7272 };
    constexpr float scaleLabelHeight = 9.0f;

    // A scope other than the plain one: in each lane its centre, its levels (full scale the
    // strongest) and, between two lanes, a line in the outline's colour.
    void drawLevelLines (juce::Graphics& g, juce::Rectangle<float> a, float scale, const PagePainter::Scope& scope)
    {
        const float left = a.getX() * scale, right = a.getRight() * scale;
        auto row = [&] (float y) { return (int) (y * scale); };

        if (a.getWidth() <= 0.0f)
            return;

        for (int i = 0; i < scope.numLanes(); ++i)
        {
            const auto lane = PagePainter::laneArea (a, scope, i);

            for (int db : PagePainter::gridLevels (lane, scope))
            {
                const float y = PagePainter::yOfLevel (lane, scope, db);
                g.setColour (db == 0 ? barLineColour : gridColour);
                g.drawHorizontalLine (row (y), left, right);
                g.drawHorizontalLine (row (2.0f * lane.getCentreY() - y), left, right);
            }

            g.setColour (centreColour);
            g.drawHorizontalLine (row (lane.getCentreY()), left, right);

            if (i > 0)
            {
                g.setColour (Palette::border);
                g.drawHorizontalLine (row (lane.getY()), left, right);
            }
        }
    }

    // Each lane's levels written at the plot's left edge, just under their upper lines.
    void drawLevelLabels (juce::Graphics& g, juce::Rectangle<float> a, const PagePainter::Scope& scope)
    {
        g.setFont (makeIcelandFont (scaleLabelHeight));
        g.setColour (scaleLabelColour);

        for (int i = 0; i < scope.numLanes(); ++i)
        {
            const auto lane = PagePainter::laneArea (a, scope, i);
            bool first = true;

            for (int db : PagePainter::gridLevels (lane, scope))
            {
                const float y = PagePainter::yOfLevel (lane, scope, db);
                auto text = (db > 0 ? "+" : "") + juce::String (db);
                if (first && i == 0)
                    text << " dBFS";
                first = false;
                g.drawText (text, juce::Rectangle<float> (a.getX() + 3.0f, y + 1.0f, 60.0f, scaleLabelHeight + 1.0f),
                            juce::Justification::centredLeft, false);
            }
        }
    }

    // Which signal each lane draws, at its bottom left (where no level is labelled, and clear of
    // the corner switches and the marks' legend): L and R, or M and S.
    void drawLaneNames (juce::Graphics& g, juce::Rectangle<float> a, const PagePainter::Scope& scope)
    {
        if (scope.numLanes() < 2)
            return;
        const bool midSide = scope.lanes == ScopeScale::Lanes::midSide;
        g.setFont (makeIcelandFont (scaleLabelHeight + 2.0f));
        g.setColour (scaleLabelColour.brighter (0.4f));
        for (int i = 0; i < 2; ++i)
        {
            const auto lane = PagePainter::laneArea (a, scope, i);
            g.drawText (i == 0 ? (midSide ? "M" : "L") : (midSide ? "S" : "R"),
                        juce::Rectangle<float> (lane.getX() + 3.0f, lane.getBottom() - scaleLabelHeight - 5.0f, 20.0f, scaleLabelHeight + 3.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    void drawGrid (juce::Graphics& g, juce::Rectangle<float> a, float scale, const BeatGrid& beats,
                   const PagePainter::Scope& scope)
    {
        // One physical pixel wide at every scale: drawn in the target's own pixels.
        const float top = a.getY() * scale, bottom = a.getBottom() * scale;
        const float left = a.getX() * scale, right = a.getRight() * scale;
        auto column = [&] (float x) { return (int) (x * scale); };

        g.setColour (gridColour);

        if (a.getHeight() > 0.0f && ! beats.synced)
            for (int i = 1; i <= 9; ++i)
                g.drawVerticalLine (column (a.getX() + (float) i * a.getWidth() / 10.0f), top, bottom);

        if (a.getWidth() > 0.0f && scope.isPlain())
            for (int i = 1; i <= 7; ++i)
                g.drawHorizontalLine (column (a.getY() + (float) i * a.getHeight() * 0.125f), left, right);

        // A synced page's verticals are its bars and beats instead: bar lines the strongest.
        if (a.getHeight() > 0.0f && beats.synced)
            for (const auto& line : beats.lines)
            {
                g.setColour (line.strength == BeatGrid::Strength::bar    ? barLineColour
                             : line.strength == BeatGrid::Strength::beat ? centreColour
                                                                         : gridColour);
                g.drawVerticalLine (column (a.getX() + line.fraction * a.getWidth()), top, bottom);
            }

        g.setColour (centreColour);

        if (a.getHeight() > 0.0f && ! beats.synced)
            g.drawVerticalLine (column (a.getCentreX()), top, bottom);

        if (! scope.isPlain())
            drawLevelLines (g, a, scale, scope);
        else if (a.getWidth() > 0.0f)
            g.drawHorizontalLine (column (a.getCentreY()), left, right);
    }

    // The plot's top and bottom edges darkened: black from 0x55 at the edge to nothing 12 % of
    // the plot's height inside, as a vertical gradient. One factor per row, applied along the
    // row (the general gradient filler looks each pixel up on its own); the same steps of the
    // same table as that filler, so the same pixels to within a level.
    template <typename PixelType>
    void shadeEdges (const juce::Image::BitmapData& pixels, juce::Rectangle<int> area, float scale,
                     juce::Rectangle<float> a)
    {
        const float shade = 0.12f * a.getHeight() * scale;
        const float left = a.getX() * scale, right = a.getRight() * scale;
        const int firstColumn = juce::jmax (area.getX(), (int) std::floor (left));
        const int endColumn = juce::jmin (area.getRight(), (int) std::ceil (right));

        if (shade <= 0.0f || firstColumn >= endColumn)
            return;

        // How much of a pixel column or row a span holds, as the renderer's coverage levels
        // (0 to 255), and an alpha taken down by one.
        auto share = [] (float from, float to, int i)
        {
            const int part = (int) (256.0f * juce::jlimit (0.0f, 1.0f, juce::jmin (to, (float) i + 1.0f) - juce::jmax (from, (float) i)));
            return (part * 255) >> 8;
        };
        auto partOf = [] (int alpha, int level) { return (alpha * (level + 1)) >> 8; };
        const int leftShare = share (left, right, firstColumn);
        const int rightShare = share (left, right, endColumn - 1);
        const int entries = juce::jlimit (1, 256, 3 * (int) shade);

        auto zone = [&] (float edge, float inner)
        {
            const float from = juce::jmin (edge, inner), to = juce::jmax (edge, inner);
            const int firstRow = juce::jmax (area.getY(), (int) std::floor (from));
            const int endRow = juce::jmin (area.getBottom(), (int) std::ceil (to));

            for (int row = firstRow; row < endRow; ++row)
            {
                // The table's last step is transparent; rows sample it at their centres.
                const int last = entries - 1;
                const int step = juce::jlimit (0, last, (int) std::floor (((float) row + 0.5f - edge) * (float) last / (inner - edge)));
                const int strength = last > 0 ? 0x55 - ((0x55 * ((step << 8) / last) + 255) >> 8) : 0x55;
                const int rowAlpha = partOf (strength, share (from, to, row));

                if (rowAlpha <= 0)
                    continue;

                auto* line = pixels.getLinePointer (row - area.getY());
                auto darken = [&] (int column, int alpha)
                {
                    auto& p = *reinterpret_cast<PixelType*> (line + (column - area.getX()) * pixels.pixelStride);
                    const int keep = 256 - alpha;
                    p.setARGB ((juce::uint8) ((p.getAlpha() * keep + 255 * alpha) >> 8), (juce::uint8) ((p.getRed() * keep) >> 8),
                               (juce::uint8) ((p.getGreen() * keep) >> 8), (juce::uint8) ((p.getBlue() * keep) >> 8));
                };

                darken (firstColumn, partOf (rowAlpha, leftShare));

                // Every byte of the row's inner pixels scaled alike (premultiplied alpha too,
                // which moves towards opaque).
                if constexpr (std::is_same_v<PixelType, juce::PixelRGB>)
                {
                    const int keep = 256 - rowAlpha;
                    auto* bytes = line + (firstColumn + 1 - area.getX()) * pixels.pixelStride;
                    const int count = (endColumn - firstColumn - 2) * pixels.pixelStride;
                    for (int i = 0; i < count; ++i)
                        bytes[i] = (juce::uint8) ((bytes[i] * keep) >> 8);
                }
                else
                {
                    for (int column = firstColumn + 1; column < endColumn - 1; ++column)
                        darken (column, rowAlpha);
                }

                if (endColumn - 1 > firstColumn)
                    darken (endColumn - 1, partOf (rowAlpha, rightShare));
            }
        };

        const float top = a.getY() * scale, bottom = a.getBottom() * scale;
        zone (top, top + shade);
        zone (bottom, bottom - shade);
    }

    // The renderer sizes its work for a line to the whole clip region, so a short line is drawn
    // inside a clip of its own box: the same pixels for far less work.
    void drawShortLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness)
    {
        const auto box = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x1, x2), juce::jmin (y1, y2),
                                                                     juce::jmax (x1, x2), juce::jmax (y1, y2));
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (box.expanded (thickness + 1.0f).getSmallestIntegerContainer());
        g.drawLine (x1, y1, x2, y2, thickness);
    }

    // In lane `a`; only the first lane's marks are labelled. A threshold beyond the lane (zoomed
    // in past it) is not drawn.
    void drawThresholdMarks (juce::Graphics& g, juce::Rectangle<float> a, float thresholdDb, float outer, bool labelled)
    {
        const float gain = powf (10.0f, thresholdDb / 20.0f) / outer;
        if (gain > 1.0f)
            return;

        const float d = bandScale * a.getHeight() * juce::jlimit (0.0f, 1.0f, gain);
        const float cy = a.getCentreY();
        const float yTop = cy - d;
        const float yBottom = cy + d;
        const float right = a.getRight();

        g.setColour (thresholdRed.withAlpha (0.7f));
        const auto clip = g.getClipBounds().toFloat();

        for (float x = a.getX(); x < right; x += 10.0f)
        {
            const float dashEnd = juce::jmin (right, x + 6.0f);

            if (dashEnd + 2.0f < clip.getX() || x - 2.0f > clip.getRight())
                continue; // wholly outside the area being painted

            drawShortLine (g, x, yTop, dashEnd, yTop, 1.0f);
            drawShortLine (g, x, yBottom, dashEnd, yBottom, 1.0f);
        }

        if (! labelled)
            return;

        const float fontHeight = juce::jlimit (7.0f, 10.0f, 0.035f * a.getHeight());
        const juce::Rectangle<int> labelBox ((int) (right - 44.0f), (int) (yTop - fontHeight - 1.0f), 42, (int) (fontHeight + 2.0f));

        if (! g.clipRegionIntersects (labelBox.expanded (2)))
            return;

        g.setFont (makeIcelandFont (fontHeight));
        g.setColour (thresholdRed.withAlpha (0.85f));
        g.drawText (juce::String ((double) thresholdDb, 1) + " dB", labelBox, juce::Justification::centredRight, true);
    }
}

//==============================================================================
juce::Rectangle<float> PagePainter::plotArea (float width, float height)
{
    return { 10.0f, 6.0f, juce::jmax (width - 20.0f, 0.0f), juce::jmax (height - 12.0f, 0.0f) };
}

juce::Rectangle<float> PagePainter::laneArea (juce::Rectangle<float> plot, const Scope& scope, int index)
{
    if (scope.numLanes() == 1)
        return plot;

    const float half = 0.5f * plot.getHeight();
    return plot.withHeight (half).translated (0.0f, index > 0 ? half : 0.0f);
}

float PagePainter::yOf (juce::Rectangle<float> lane, const Scope& scope, float value)
{
    const float outer = scope.outer();
    return lane.getCentreY() - juce::jlimit (-outer, outer, value) * (bandScale * lane.getHeight() / outer);
}

float PagePainter::valueAt (juce::Rectangle<float> lane, const Scope& scope, float y)
{
    const float s = bandScale * lane.getHeight();
    return s > 0.0f ? (lane.getCentreY() - y) / s * scope.outer() : 0.0f;
}

float PagePainter::yOfLevel (juce::Rectangle<float> lane, const Scope& scope, int db)
{
    return lane.getCentreY() - std::pow (10.0f, (float) db / 20.0f) / scope.outer() * (bandScale * lane.getHeight());
}

std::vector<int> PagePainter::gridLevels (juce::Rectangle<float> lane, const Scope& scope)
{
    static constexpr int candidates[] { 6, 3, 0, -3, -6, -9, -12, -15, -18, -24, -30, -36, -42, -48, -54, -60, -72, -84, -96 };
    constexpr float gap = scaleLabelHeight + 3.0f; // room for a label between two lines
    std::vector<int> levels;
    const float half = 0.5f * lane.getHeight();
    float previous = half + gap;

    for (int db : candidates)
    {
        const float offset = lane.getCentreY() - yOfLevel (lane, scope, db);

        if (offset <= half - 1.0f && previous - offset >= gap && offset >= gap)
        {
            levels.push_back (db);
            previous = offset;
        }
    }

    return levels;
}

void PagePainter::paint (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                         const ColumnBands& bands, Marks marks, const BeatGrid& beats, const Scope& scope,
                         const ColumnBands* input)
{
    paintBackdrop (target, area, scale, width, height, beats, scope);
    paintOverBackdrop (target, area, scale, width, height, bands, marks, scope, input);
}

void PagePainter::paintBackdrop (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                                 const BeatGrid& beats, const Scope& scope)
{
    area = area.getIntersection (target.getBounds());

    if (area.isEmpty())
        return;

    const float w = (float) width;
    const float h = (float) height;

    juce::Graphics g (target);
    g.reduceClipRegion (area);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (Palette::windowFill);
        g.setColour (Palette::background);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    }

    drawGrid (g, plotArea (w, h), scale, beats, scope);

    // The outline lies outside the plot, where nothing else is drawn: it is part of what stays;
    // so do the levels' labels, under everything drawn over them.
    g.addTransform (juce::AffineTransform::scale (scale));

    if (! scope.isPlain())
        drawLevelLabels (g, plotArea (w, h), scope);
    drawLaneNames (g, plotArea (w, h), scope);

    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

void PagePainter::paintOverBackdrop (juce::Image& target, juce::Rectangle<int> area, float scale, int width, int height,
                                     const ColumnBands& bands, Marks marks, const Scope& scope, const ColumnBands* input)
{
    area = area.getIntersection (target.getBounds());

    if (area.isEmpty())
        return;

    const float w = (float) width;
    const float h = (float) height;
    const auto plot = plotArea (w, h);

    paintBands (target, area, scale, plot, bands, scope, input);

    {
        const juce::Image::BitmapData pixels (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                              juce::Image::BitmapData::readWrite);
        if (target.getFormat() == juce::Image::RGB)
            shadeEdges<juce::PixelRGB> (pixels, area, scale, plot);
        else
            shadeEdges<juce::PixelARGB> (pixels, area, scale, plot);
    }

    juce::Graphics g (target);
    g.reduceClipRegion (area);
    g.addTransform (juce::AffineTransform::scale (scale));

    if (marks.shown)
        for (int i = 0; i < scope.numLanes(); ++i)
            drawThresholdMarks (g, laneArea (plot, scope, i), marks.thresholdDb, scope.outer(), i == 0);
}

void PagePainter::paintBands (juce::Image& target, juce::Rectangle<int> area, float scale, juce::Rectangle<float> plot,
                              const ColumnBands& bands, const Scope& scope, const ColumnBands* input)
{
    area = area.getIntersection (target.getBounds());

    if (bands.size() < 2 || plot.getWidth() <= 0.0f || area.isEmpty())
        return;

    if (input != nullptr && input->size() != bands.size())
        input = nullptr;

    // The input first, behind; overlaid, the first channel last, on top. In lanes of their
    // own both channels are drawn as strongly.
    const bool overlaid = scope.numLanes() == 1;
    const auto first = laneArea (plot, scope, 0), second = laneArea (plot, scope, overlaid ? 0 : 1);
    ChannelGeometry geometry[4];
    Band drawn[4];
    int count = 0;

    if (input != nullptr)
    {
        drawn[count] = geometry[count].make (second, scale, input->minRight, input->maxRight, input->peakRight, inputColour, 1.0f, scope, false);
        ++count;
        drawn[count] = geometry[count].make (first, scale, input->minLeft, input->maxLeft, input->peakLeft, inputColour, 1.0f, scope, false);
        ++count;
    }

    const bool coloured = bands.coloured() && bands.energyRight.size() == bands.energyLeft.size();
    drawn[count] = geometry[count].make (second, scale, bands.minRight, bands.maxRight, bands.peakRight, LevelColours::rightBase,
                                         overlaid ? 0.45f : 0.75f, scope, true, coloured ? &bands.energyRight : nullptr);
    ++count;
    drawn[count] = geometry[count].make (first, scale, bands.minLeft, bands.maxLeft, bands.peakLeft, LevelColours::leftBase, 0.75f, scope,
                                         true, coloured ? &bands.energyLeft : nullptr);
    ++count;

    const juce::Image::BitmapData pixels (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                          juce::Image::BitmapData::readWrite);

    if (target.getFormat() == juce::Image::RGB)
        drawBands<juce::PixelRGB> (pixels, area, drawn, count, scale);
    else
        drawBands<juce::PixelARGB> (pixels, area, drawn, count, scale);
}
