#include "render/Picture.h"

#include "display/IcelandTypeface.h"
#include "display/LoudnessGraphPainter.h"
#include "display/PagePainter.h"
#include "display/Palette.h"
#include "render/OutputFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

namespace
{
    juce::String timeText (double seconds)
    {
        const auto minutes = (juce::int64) (seconds / 60.0);
        return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * (double) minutes, 3).paddedLeft ('0', 6);
    }

    // libpng, row by row. Its errors jump back to the call that failed; nothing with a
    // destructor lives in these functions.
    class PngRows
    {
    public:
        ~PngRows()
        {
            if (png != nullptr)
                png_destroy_write_struct (&png, &info);
        }

        bool begin (std::FILE* out, int width, int height)
        {
            // Errors jump back quietly (the caller says what failed); warnings are not printed.
            png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr,
                                           [] (png_structp p, png_const_charp) { png_longjmp (p, 1); },
                                           [] (png_structp, png_const_charp) {});
            if (png == nullptr)
                return false;
            info = png_create_info_struct (png);
            if (info == nullptr || setjmp (png_jmpbuf (png)))
                return false;
            png_init_io (png, out);
            png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB,
                          PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info (png, info);
            return true;
        }

        bool row (const unsigned char* rgb)
        {
            if (setjmp (png_jmpbuf (png)))
                return false;
            png_write_row (png, rgb);
            return true;
        }

        bool end()
        {
            if (setjmp (png_jmpbuf (png)))
                return false;
            png_write_end (png, nullptr);
            return true;
        }

    private:
        png_structp png = nullptr;
        png_infop info = nullptr;
    };
}

PagePicture::PagePicture (double rate, juce::int64 totalFrames, double windowMs, int w, int h)
    : sampleRate (rate), width (w), height (h)
{
    pageLength = windowMs > 0.0 ? juce::jmax ((juce::int64) 1, (juce::int64) (windowMs * 0.001 * rate))
                                : juce::jmax ((juce::int64) 1, totalFrames);
    pages = juce::jmax ((juce::int64) 1, (totalFrames + pageLength - 1) / pageLength);
    numColumns = (int) juce::jlimit ((juce::int64) 1, juce::jmax ((juce::int64) 1, pageLength), (juce::int64) PagePainter::columnsAcross (width));

    if (problem().isEmpty())
        current.reset (numColumns, (int) juce::jmin (pageLength, (juce::int64) std::numeric_limits<int>::max()));
}

juce::String PagePicture::problem() const
{
    if (pages * height > tallest)
        return "the picture would be " + juce::String (pages) + " strips (" + juce::String (pages * height)
               + " pixels) tall; give a longer --window";
    if (pageLength > std::numeric_limits<int>::max())
        return "a page of " + juce::String (pageLength) + " samples is too long; give a --window";
    return {};
}

void PagePicture::setScope (const PagePainter::Scope& s, bool input)
{
    scope = s;
    inputBehind = input;
    currentInput.reset (input ? current.numColumns() : 0, input ? current.pageLength() : 0);
}

void PagePicture::colourBySpectrum (bool on)
{
    current.colourBySpectrum (on, sampleRate);
}

void PagePicture::add (const float* left, const float* right, const float* inLeft, const float* inRight, int frames)
{
    int k = 0;
    const bool midSide = scope.lanes == ScopeScale::Lanes::midSide;

    while (k < frames)
    {
        const int n = (int) juce::jmin ((juce::int64) (frames - k), pageLength - fill);
        const int from = (int) fill;
        auto scan = [&] (ColumnExtremes& into, const float* l, const float* r)
        {
            into.scanTo (from + n, [&] (int first, int count, auto&& visit)
            {
                const int offset = k + first - from;
                for (int i = 0; i < count; ++i)
                {
                    if (midSide)
                        ColumnExtremes::visitMidSide (l[offset + i], r[offset + i], visit);
                    else
                        visit (l[offset + i], r[offset + i]);
                }
            });
        };
        scan (current, left, right);
        if (inputBehind)
            scan (currentInput, inLeft, inRight);
        fill += n;
        k += n;

        if (fill == pageLength)
            finishPage();
    }
}

void PagePicture::finishPage()
{
    // A page cut short by the file's end shows its last, partial column too.
    int filled = current.filledColumns ((int) fill);
    if (filled < numColumns && ColumnExtremes::columnBegin (filled, numColumns, current.pageLength(), current.samplesPerColumn()) < fill)
        ++filled;

    done.emplace_back();
    current.copyTo (done.back(), filled);
    current.reset (numColumns, current.pageLength());

    // The input is kept only where it differs from the output: with the clipper off, one is drawn.
    doneInput.emplace_back();
    if (inputBehind)
    {
        ColumnBands input;
        currentInput.copyTo (input, filled);
        if (! input.sameEdges (done.back()))
            doneInput.back() = std::move (input);
        currentInput.reset (numColumns, current.pageLength());
    }
    fill = 0;
}

void PagePicture::setLoudness (std::vector<LoudnessReadings> steps, const LoudnessTarget* target)
{
    loudness = std::move (steps);
    loudnessTarget = target;
    loudnessLane = true;
}

namespace
{
    // A mark: a small triangle standing on `base`, over x.
    juce::Path markAt (float x, float base)
    {
        juce::Path triangle;
        triangle.addTriangle (x - PagePicture::markHeight * 0.6f, base, x + PagePicture::markHeight * 0.6f, base, x, base - PagePicture::markHeight);
        return triangle;
    }
}

// The page's start time, right of the levels' labels when the scale has them.
void PagePicture::drawTime (juce::Image& strip, size_t page) const
{
    juce::Graphics g (strip);
    g.setFont (makeIcelandFont (juce::jlimit (9.0f, 14.0f, 0.045f * (float) height)));
    g.setColour (Palette::textDim);
    g.drawText (timeText ((double) page * (double) pageLength / sampleRate), juce::Rectangle<int> (scope.isPlain() ? 16 : 64, 8, 120, 16),
                juce::Justification::centredLeft, true);
}

// The marks on the page, and at its top right a mark and its name for each kind on it.
void PagePicture::drawMarks (juce::Image& strip, size_t page) const
{
    juce::Graphics g (strip);
    const auto start = (juce::int64) page * pageLength;
    std::vector<bool> shown (markKinds.size());
    for (const auto& m : marks)
    {
        if (m.sample < start || m.sample >= start + pageLength)
            continue;
        const float x = (float) ((double) (m.sample - start) * width / (double) pageLength);
        g.setColour (markKinds[(size_t) m.kind].colour);
        g.fillPath (markAt (x, (float) height));
        shown[(size_t) m.kind] = true;
    }

    g.setFont (makeIcelandFont (juce::jlimit (9.0f, 14.0f, 0.045f * (float) height)));
    float right = (float) width - 8.0f;
    for (int kind = (int) markKinds.size() - 1; kind >= 0; --kind)
    {
        if (! shown[(size_t) kind])
            continue;
        const auto& name = markKinds[(size_t) kind].name;
        const float textWidth = juce::GlyphArrangement::getStringWidth (g.getCurrentFont(), name) + 2.0f;
        g.setColour (Palette::textDim);
        g.drawText (name, juce::Rectangle<float> (right - textWidth, 8.0f, textWidth, 16.0f), juce::Justification::centredLeft, false);
        right -= textWidth + 4.0f;
        g.setColour (markKinds[(size_t) kind].colour);
        g.fillPath (markAt (right - markHeight * 0.6f, 16.0f + markHeight * 0.5f));
        right -= markHeight * 1.2f + 10.0f;
    }
}

// The page's stretch of 100 ms steps across the lane's width, under the page.
void PagePicture::drawLoudness (juce::Image& strip, juce::Image& lane, size_t page) const
{
    const int laneHeight = lane.getHeight();
    const double pageSeconds = (double) pageLength / sampleRate;
    const auto first = (long long) std::floor ((double) page * pageSeconds * 10.0 + 1.0e-9);
    const auto span = juce::jmax (1LL, (long long) std::llround (pageSeconds * 10.0));
    const auto columns = LoudnessGraphPainter::columnsOf (
        first, span, (long long) loudness.size(), LoudnessGraphPainter::columnsFor ((float) width, (float) laneHeight, 1.0f),
        loudnessTarget != nullptr ? (float) loudnessTarget->maxTruePeakDbtp : std::numeric_limits<float>::infinity(),
        [this] (long long k) { return loudness[(size_t) k]; });
    LoudnessGraphPainter::paint (lane, 1.0f, width, laneHeight, columns, { {}, loudnessTarget, "LUFS", {} });
    juce::Graphics g (strip);
    g.drawImageAt (lane, 0, height);
}

// Every strip drawn and its rows encoded, one strip at a time.
bool PagePicture::writeStrips (std::FILE* out, const PagePainter::Marks& threshold) const
{
    PngRows png;
    const int laneHeight = loudnessLane ? juce::jmax (48, height / 3) : 0;
    const int stripHeight = height + laneHeight;
    bool ok = png.begin (out, width, stripHeight * (int) done.size());
    juce::Image strip (juce::Image::RGB, width, stripHeight, false);
    juce::Image lane (juce::Image::RGB, width, juce::jmax (1, laneHeight), false);
    std::vector<unsigned char> row ((size_t) width * 3);

    for (size_t page = 0; ok && page < done.size(); ++page)
    {
        const auto& input = doneInput[page];
        PagePainter::paint (strip, strip.getBounds(), 1.0f, width, height, done[page], threshold, {}, scope, input.size() > 0 ? &input : nullptr);
        drawTime (strip, page);
        if (! marks.empty())
            drawMarks (strip, page);
        if (loudnessLane)
            drawLoudness (strip, lane, page);

        const juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readOnly);
        for (int y = 0; ok && y < stripHeight; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (pixels.getPixelPointer (x, y));
                row[(size_t) (3 * x)] = p->getRed();
                row[(size_t) (3 * x + 1)] = p->getGreen();
                row[(size_t) (3 * x + 2)] = p->getBlue();
            }
            ok = png.row (row.data());
        }
    }
    return ok && png.end();
}

juce::String PagePicture::write (const juce::File& target, bool thresholdMarks, float thresholdDb)
{
    if (auto error = problem(); error.isNotEmpty())
        return error;

    if (fill > 0 || done.empty())
        finishPage();

    const juce::SharedResourcePointer<IcelandTypeface> iceland; // registers the face for the labels
    auto error = writeOutputWith (target, "the picture", [&] (std::FILE* out) { return writeStrips (out, { thresholdMarks, thresholdDb }); });
    done.clear();
    doneInput.clear();
    return error;
}
