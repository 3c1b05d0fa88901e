#include "editor/SpectrumView.h"

#include "display/IcelandTypeface.h"
#include "display/PagePainter.h"
#include "display/Palette.h"
#include "editor/CornerSwitch.h"
#include "processor/HistoryReader.h"
#include "processor/SpectrumChoices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    const juce::Colour secondCurve { 0xffb48cff }; // right, or side: apart from the first's accent
    const juce::Colour takenColour { 0xffff8020 };  // what the clipper took: the waveform's warm

    // Each setting's parameter, its title and what its switch reads.
    juce::AudioParameterChoice* settingOf (RiriduvazAudioProcessor& p, size_t i)
    {
        const std::array<juce::AudioParameterChoice*, 8> all { p.spectrumResolution, p.spectrumWindow, p.spectrumAveraging, p.spectrumHold,
                                                               p.spectrumSlope, p.spectrumSmoothing, p.spectrumChannels, p.spectrumDisplay };
        return all[i];
    }

    juce::String switchText (juce::AudioParameterChoice& c, size_t i)
    {
        const auto name = c.getCurrentChoiceName();
        switch (i)
        {
            case 0: return name;                                              // "8192"
            case 1: return name == "Blackman-Harris" ? juce::String ("BH") : name.toUpperCase();
            case 2: return "AVG " + name.toUpperCase();
            case 3: return "PEAK " + name.toUpperCase();
            case 4: return name.toUpperCase();
            case 5: return name == "None" ? juce::String ("SMOOTH OFF") : name.toUpperCase();
            case 7: return name == "Curve" || name == "Spectrogram" ? name.toUpperCase() : name.upToFirstOccurrenceOf (" ", false, false) + " OCT";
            default: return name.toUpperCase();
        }
    }
}

SpectrumView::SpectrumView (RiriduvazAudioProcessor& processor) : LiveView (curveIntervalMs), audioProcessor (processor)
{
    setOpaque (true);
    for (size_t i = 0; i < settingSwitches.size(); ++i)
    {
        auto* parameter = settingOf (processor, i);
        settingSwitches[i] = std::make_unique<StepControl> (
            *parameter, parameter->getName (64), [parameter] (float v) { return (float) (((int) v + 1) % parameter->choices.size()); },
            [parameter, i] { return switchText (*parameter, i); }, [parameter]
            {
                const auto& base = static_cast<const juce::AudioProcessorParameter&> (*parameter);
                return ! juce::exactlyEqual (base.getValue(), base.getDefaultValue());
            });
        addAndMakeVisible (*settingSwitches[i]);
        // Kept as a picture: the spectrogram's strips pass under the switches at every tick, and
        // a sliver of a picture is the same pixels as the picture whole (a sliver of a switch
        // drawn again rounds its edges' blend apart), at the cost of a copy.
        settingSwitches[i]->setBufferedToImage (true);
    }
}

SpectrumView::~SpectrumView() = default;

SpectrumView::Chosen SpectrumView::chosen() const
{
    Chosen c;
    for (size_t i = 0; i < c.indices.size(); ++i)
        c.indices[i] = settingOf (audioProcessor, i)->getIndex();
    c.withInput = audioProcessor.scopeInput->get() && c.indices[7] == 0;
    c.pageMs = c.indices[7] == 3 ? audioProcessor.window->get() : 0.0f;
    return c;
}

void SpectrumView::rebuild (const Chosen& c)
{
    const auto& i = c.indices;
    if (! everBuilt || (built.indices[7] == 3) != (i[7] == 3))
    {
        // The spectrogram's backdrop is not the curves': the layer made afresh at the next paint.
        layerScale = 0.0f;
        repaint();
    }
    built = c;
    curvesDrawn = {};
    curvesPending = {};
    wholePlot = true;
    pace.setNormal (i[7] == 3 ? tickIntervalMs : curveIntervalMs);
    const auto settings = SpectrumChoices::settingsFor (i[0], i[1], i[2], i[3], i[4], i[5]);
    builtRate = HistoryReader (audioProcessor.history).sampleRate();
    analysers.clear();
    bands.clear();
    sweepSpectrum.reset();
    if (i[7] == 3)
    {
        // The spectrogram's frames at most 16,384 points: it takes one a column, up to 30 a second.
        sweepSpectrum = std::make_unique<Spectrum> (juce::jmin (settings.order, 14), settings.window);
        sweepPower.assign ((size_t) sweepSpectrum->bins(), 0.0f);
        resetSweep();
    }
    for (int n = 0; n < (i[6] == 0 && i[7] != 3 ? 1 : i[7] == 3 ? 0 : 2); ++n)
    {
        if (i[7] == 0)
            analysers.push_back (std::make_unique<SpectrumAnalyser> (builtRate, settings));
        else
            bands.push_back (std::make_unique<OctaveBands> (builtRate, i[7] == 1 ? OctaveBands::Width::octave : OctaveBands::Width::third,
                                                            PowerAverage::Settings { settings.averageSeconds, settings.sinceReset,
                                                                                     settings.holdFallDbPerSecond }));
    }
    everBuilt = true;
    inputs.clear();
    takens.clear();
    if (c.withInput)
    {
        for (size_t n = 0; n < analysers.size(); ++n)
        {
            inputs.push_back (std::make_unique<SpectrumAnalyser> (builtRate, settings));
            takens.push_back (std::make_unique<SpectrumAnalyser> (builtRate, settings));
        }
    }
    frameA.assign (! analysers.empty() ? (size_t) analysers.front()->frameSize()
                   : sweepSpectrum != nullptr ? (size_t) sweepSpectrum->size() : (size_t) 4096, 0.0f);
    frameB.assign (frameA.size(), 0.0f);
    for (auto* f : { &frameInA, &frameInB, &frameTakenA, &frameTakenB })
        f->assign (c.withInput ? frameA.size() : 0, 0.0f);
    tops.clear();
    lastRecorded = -1;
    changed = true;
}

SpectrumPainter::Scale SpectrumView::scale() const
{
    SpectrumPainter::Scale s;
    s.highHz = 0.5 * (builtRate > 0.0 ? builtRate : 48000.0);
    return s;
}

bool SpectrumView::tick()
{
    const auto now = chosen();
    const HistoryReader history (audioProcessor.history);
    if (! everBuilt || ! (now == built) || ! juce::exactlyEqual (history.sampleRate(), builtRate))
        rebuild (now);
    if (isHeld())
        return std::exchange (changed, false) ? (repaintCurves(), true) : false;

    const auto recorded = history.recordedCount();
    if (spectrogramDisplay())
    {
        const bool drew = tickSpectrogram (history, recorded);
        if (! drew && ! changed)
            return false;
        changed = false;
        updateReadout();
        repaintSweep();
        return true;
    }
    if (bandDisplay())
    {
        if (recorded == lastRecorded && ! changed)
            return false;
        tickBands (history, recorded);
        changed = false;
        updateReadout();
        repaintCurves();
        return true;
    }
    const int n = analysers.front()->frameSize();
    if (recorded == lastRecorded || recorded < n)
    {
        if (! changed)
            return false;
        changed = false;
        repaintCurves();
        return true;
    }

    // The newest frame; the averages weigh it by the time since the one before.
    const double seconds = lastRecorded < 0 ? 0.0 : (double) (recorded - lastRecorded) / builtRate;
    lastRecorded = recorded;
    const int channels = built.indices[6];
    int k = 0;
    history.forEachPair (HistoryReader::slotAt (history.writePosition(), -n), n, [&] (float l, float r)
    {
        if (channels == 0)
            frameA[(size_t) k] = 0.5f * (l + r);
        else if (channels == 1)
        {
            frameA[(size_t) k] = l;
            frameB[(size_t) k] = r;
        }
        else
        {
            frameA[(size_t) k] = 0.5f * (l + r);
            frameB[(size_t) k] = 0.5f * (l - r);
        }
        ++k;
    });
    analysers[0]->addFrame (frameA.data(), seconds);
    if (analysers.size() > 1)
        analysers[1]->addFrame (frameB.data(), seconds);
    if (! inputs.empty())
    {
        // The input's channels as the output's, slot for slot: what the clipper took is their difference.
        k = 0;
        history.forEachPair (HistoryReader::slotAt (history.writePosition(), -n), n, [&] (float l, float r)
        {
            const auto i = (size_t) k++;
            frameInA[i] = channels == 1 ? l : 0.5f * (l + r);
            frameInB[i] = channels == 1 ? r : 0.5f * (l - r);
            frameTakenA[i] = frameInA[i] - frameA[i];
            frameTakenB[i] = frameInB[i] - frameB[i];
        }, HistoryReader::Signal::input);
        inputs[0]->addFrame (frameInA.data(), seconds);
        takens[0]->addFrame (frameTakenA.data(), seconds);
        if (inputs.size() > 1)
        {
            inputs[1]->addFrame (frameInB.data(), seconds);
            takens[1]->addFrame (frameTakenB.data(), seconds);
        }
    }
    tops = analysers[0]->lines(); // found once a frame, not at every paint
    changed = false;
    updateReadout();
    markCurvesChanged();
    return true;
}

void SpectrumView::tickBands (const HistoryReader& history, juce::int64 recorded)
{
    // Every sample since the last tick through the filters, up to a second's worth (after a gap,
    // the newest second: the filters settle within it).
    const auto since = lastRecorded < 0 ? recorded : recorded - lastRecorded;
    const int count = (int) juce::jlimit<juce::int64> (0, juce::jmin<juce::int64> ((juce::int64) builtRate, HistoryReader::size / 2), since);
    lastRecorded = recorded;
    if (count == 0)
        return;
    const int channels = built.indices[6];
    int start = HistoryReader::slotAt (history.writePosition(), -count);
    for (int done = 0; done < count;)
    {
        const int chunk = juce::jmin (count - done, (int) frameA.size());
        int k = 0;
        history.forEachPair (start, chunk, [&] (float l, float r)
        {
            frameA[(size_t) k] = channels == 1 ? l : 0.5f * (l + r);
            frameB[(size_t) k] = channels == 1 ? r : 0.5f * (l - r);
            ++k;
        });
        bands[0]->process (frameA.data(), chunk);
        if (bands.size() > 1)
            bands[1]->process (frameB.data(), chunk);
        start = HistoryReader::slotAt (start, chunk);
        done += chunk;
    }
    for (auto& b : bands)
        b->endFrame ((double) count / builtRate);
}

double SpectrumView::pageSeconds() const
{
    return juce::jmax (0.1, (double) built.pageMs / 1000.0);
}

void SpectrumView::resetSweep()
{
    sweepNewest = -1;
    sweepDrawn.clear();
    sweepCursor = -1;
    sweepWhole = true;
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    const int w = juce::roundToInt (plot.getWidth() * layerScale), h = juce::roundToInt (plot.getHeight() * layerScale);
    if (layerScale <= 0.0f || sweepSpectrum == nullptr || w <= 0 || h <= 0)
    {
        sweep = {};
        sweepLevels.clear();
        return;
    }
    sweep = juce::Image (juce::Image::RGB, w, h, false);
    sweep.clear (sweep.getBounds(), SpectrumPainter::heatFor (SpectrumPainter::floorDbOfHeat));
    sweepLevels.assign ((size_t) w * (size_t) h, Spectrum::floorDb);
}

bool SpectrumView::tickSpectrogram (const HistoryReader& history, juce::int64 recorded)
{
    if (! sweep.isValid() || builtRate <= 0.0)
        return false;
    const int w = sweep.getWidth(), rows = sweep.getHeight();
    const double perColumn = pageSeconds() * builtRate / w; // samples a physical column
    const auto newest = (juce::int64) std::floor ((double) recorded / perColumn) - 1;
    if (newest < 0 || newest == sweepNewest)
        return false;

    // From the column after the last drawn (a whole page after a gap), a frame for each group of
    // columns a thirtieth of a second or more long, ending where the group ends.
    const int n = sweepSpectrum->size();
    const auto oldestEnd = recorded - (juce::int64) (HistoryReader::size - 16384) + n; // what the ring still holds
    const auto from = juce::jmax ((juce::int64) 0, sweepNewest < 0 ? newest - w + 1 : sweepNewest + 1, newest - w + 1);
    const double hop = juce::jmax (perColumn, builtRate / 30.0);
    const auto s = scale();
    const double binHz = builtRate / n;
    std::vector<juce::Colour> colours ((size_t) rows);
    std::vector<float> db ((size_t) rows);
    juce::Image::BitmapData pixels (sweep, juce::Image::BitmapData::writeOnly);
    auto groupStart = from;
    for (auto a = from; a <= newest; ++a)
    {
        const auto end = (juce::int64) ((double) (a + 1) * perColumn);
        if (a < newest && (double) end - (double) groupStart * perColumn < hop)
            continue;
        if (end - n >= 0 && end >= oldestEnd)
        {
            int k = 0;
            history.forEachPair (HistoryReader::slotAt (history.writePosition(), (int) (end - recorded) - n), n, [&] (float l, float r)
            {
                frameA[(size_t) k++] = 0.5f * (l + r);
            });
            sweepSpectrum->analysePower (frameA.data(), sweepPower.data());
            const auto power = SpectrumPainter::rowsOf (sweepPower, binHz, rows, s);
            for (int r = 0; r < rows; ++r)
            {
                db[(size_t) r] = power[(size_t) r] > 1.0e-20f ? 10.0f * std::log10 (power[(size_t) r]) : Spectrum::floorDb;
                colours[(size_t) r] = SpectrumPainter::heatFor (db[(size_t) r]);
            }
        }
        else
        {
            std::fill (db.begin(), db.end(), Spectrum::floorDb);
            std::fill (colours.begin(), colours.end(), SpectrumPainter::heatFor (Spectrum::floorDb));
        }
        for (auto c = groupStart; c <= a; ++c)
        {
            const int x = (int) (c % w);
            for (int r = 0; r < rows; ++r)
            {
                pixels.setPixelColour (x, r, colours[(size_t) r]);
                sweepLevels[(size_t) x * (size_t) rows + (size_t) r] = db[(size_t) r];
            }
            sweepDrawn.push_back (x);
        }
        groupStart = a + 1;
    }
    sweepNewest = newest;
    return true;
}

float SpectrumView::spectrogramLevelAt (int column, int row) const
{
    if (! sweep.isValid() || column < 0 || row < 0 || column >= sweep.getWidth() || row >= sweep.getHeight())
        return Spectrum::floorDb;
    return sweepLevels[(size_t) column * (size_t) sweep.getHeight() + (size_t) row];
}

int SpectrumView::spectrogramNewestColumn() const noexcept
{
    return sweepNewest < 0 || ! sweep.isValid() ? -1 : (int) (sweepNewest % sweep.getWidth());
}

juce::Rectangle<int> SpectrumView::updateSpectrogram()
{
    if (! sweep.isValid())
        return {};
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    const int x0 = juce::roundToInt (plot.getX() * layerScale), y0 = juce::roundToInt (plot.getY() * layerScale);
    const int w = sweep.getWidth(), h = sweep.getHeight();
    juce::Graphics g (layer);
    int lo = w, hi = -1;
    if (sweepWhole)
    {
        g.drawImageAt (sweep, x0, y0);
        lo = 0;
        hi = w - 1;
        sweepWhole = false;
    }
    else
    {
        // The columns drawn and where the edge was, copied a run of neighbours at a time.
        std::vector<int> xs (sweepDrawn);
        xs.push_back (sweepCursor);
        xs.erase (std::remove_if (xs.begin(), xs.end(), [w] (int x) { return x < 0 || x >= w; }), xs.end());
        std::sort (xs.begin(), xs.end());
        xs.erase (std::unique (xs.begin(), xs.end()), xs.end());
        for (size_t i = 0; i < xs.size();)
        {
            size_t j = i;
            while (j + 1 < xs.size() && xs[j + 1] == xs[j] + 1)
                ++j;
            const int from = xs[i], count = xs[j] - xs[i] + 1;
            g.drawImage (sweep, x0 + from, y0, count, h, from, 0, count, h);
            lo = juce::jmin (lo, from);
            hi = juce::jmax (hi, xs[j]);
            i = j + 1;
        }
    }
    sweepDrawn.clear();
    // The sweep's edge: the column after the newest.
    const int cursor = sweepNewest < 0 ? -1 : (int) ((sweepNewest + 1) % w);
    if (cursor >= 0)
    {
        g.setColour (Palette::textBright.withAlpha (0.6f));
        g.fillRect (x0 + cursor, y0, 1, h);
        lo = juce::jmin (lo, cursor);
        hi = juce::jmax (hi, cursor);
    }
    sweepCursor = cursor;
    if (hi < lo)
        return {};
    return juce::Rectangle<float> ((float) (x0 + lo) / layerScale, plot.getY(), (float) (hi - lo + 1) / layerScale, plot.getHeight())
        .getSmallestIntegerContainer();
}

void SpectrumView::repaintSweep()
{
    // Only the columns drawn since the last paint and the sweep's edge, old and new.
    stale = true;
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    if (sweepWhole || ! sweep.isValid() || layerScale <= 0.0f)
    {
        repaint (plot.getSmallestIntegerContainer());
        return;
    }
    // One strip from the old edge to the new (two where the sweep wrapped): a window copies each
    // rectangle asked for on its own, so a strip costs one copy, not one a column.
    const int x0 = juce::roundToInt (plot.getX() * layerScale), w = sweep.getWidth();
    std::vector<int> xs (sweepDrawn);
    xs.push_back (sweepCursor);
    xs.push_back (sweepNewest < 0 ? -1 : (int) ((sweepNewest + 1) % w));
    xs.erase (std::remove (xs.begin(), xs.end(), -1), xs.end());
    std::sort (xs.begin(), xs.end());
    const auto strip = [&] (int from, int to)
    {
        const auto area = juce::Rectangle<float> ((float) (x0 + from) / layerScale, plot.getY(), (float) (to - from + 1) / layerScale,
                                                  plot.getHeight()).getSmallestIntegerContainer();
        repaint (area);
        // A view switch over the strip whole: its edges blend with what is under them, and a
        // sliver of it drawn alone can round a level apart from the switch drawn whole. The
        // settings' switches are kept as pictures, which a sliver copies exactly.
        for (const auto& s : viewSwitches())
            if (s->isVisible() && s->getBounds().intersects (area))
                repaint (s->getBounds());
    };
    // Runs of columns with no gap wider than a tenth of the plot between them.
    for (size_t i = 0; i < xs.size();)
    {
        size_t j = i;
        while (j + 1 < xs.size() && xs[j + 1] - xs[j] <= w / 10)
            ++j;
        strip (xs[i], xs[j]);
        i = j + 1;
    }
}

void SpectrumView::repaintCurves()
{
    wholePlot = true;
    // The curves lie in the plot, the settings' and views' switches whole inside it.
    stale = true;
    repaint (SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight()).getSmallestIntegerContainer());
}

juce::String SpectrumView::noteFor (double hz)
{
    if (! (hz > 0.0))
        return {};
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const double semitones = 12.0 * std::log2 (hz / 440.0) + 69.0; // MIDI numbering, A4 = 69
    const int nearest = (int) std::lround (semitones);
    const int cents = (int) std::lround (100.0 * (semitones - nearest));
    juce::String text = juce::String (names[((nearest % 12) + 12) % 12]) + juce::String (nearest / 12 - 1);
    if (cents != 0)
        text << (cents > 0 ? " +" : " ") << cents;
    return text;
}

void SpectrumView::updateReadout()
{
    juce::String text;
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    if (pointer.has_value() && plot.contains (*pointer) && spectrogramDisplay() && sweep.isValid())
    {
        // The level drawn under the pointer, at the frequency of its height.
        const double hz = SpectrumPainter::spectrogramHzAt (pointer->y, plot, scale());
        const float db = spectrogramLevelAt ((int) ((pointer->x - plot.getX()) * layerScale), (int) ((pointer->y - plot.getY()) * layerScale));
        text = (hz >= 1000.0 ? juce::String (hz / 1000.0, 3) + " kHz" : juce::String (hz, 1) + " Hz") + "  " + noteFor (hz) + "  "
             + (db <= Spectrum::floorDb ? juce::String ("-inf") : juce::String (db, 1)) + " dBFS";
    }
    else if (pointer.has_value() && plot.contains (*pointer) && ! bands.empty() && bands.front()->frames() > 0)
    {
        // The band under the pointer, named, and its level.
        const double hz = SpectrumPainter::hzAt (pointer->x, plot, scale());
        const auto& b = *bands.front();
        b.average (levels);
        for (int band = 0; band < b.bands(); ++band)
            if (hz >= b.lowerEdgeHz (band) && hz < b.upperEdgeHz (band))
                text = juce::String (b.nominalName (band)) + " band  " + juce::String (juce::roundToInt (b.lowerEdgeHz (band))) + "-"
                     + juce::String (juce::roundToInt (b.upperEdgeHz (band))) + " Hz  "
                     + (levels[(size_t) band] <= Spectrum::floorDb ? juce::String ("-inf") : juce::String (levels[(size_t) band], 1)) + " dBFS";
    }
    else if (pointer.has_value() && plot.contains (*pointer) && ! analysers.empty() && analysers.front()->frames() > 0)
    {
        const double hz = SpectrumPainter::hzAt (pointer->x, plot, scale());
        const auto& a = *analysers.front();
        a.average (levels);
        const int bin = juce::jlimit (0, a.bins() - 1, (int) std::lround (hz / a.binHz()));
        text = (hz >= 1000.0 ? juce::String (hz / 1000.0, 3) + " kHz" : juce::String (hz, 1) + " Hz") + "  " + noteFor (hz) + "  "
             + (levels[(size_t) bin] <= Spectrum::floorDb ? juce::String ("-inf") : juce::String (levels[(size_t) bin], 1)) + " dBFS";
    }
    if (text != readout)
    {
        readout = text;
        repaint (SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight()).getSmallestIntegerContainer());
    }
}

void SpectrumView::mouseMove (const juce::MouseEvent& e)
{
    pointer = e.getEventRelativeTo (this).position;
    updateReadout();
}

void SpectrumView::mouseExit (const juce::MouseEvent&)
{
    pointer.reset();
    updateReadout();
}

void SpectrumView::mouseDown (const juce::MouseEvent& e)
{
    if (! holdOnPress (e))
        return;
    changed = true;
    repaintCurves();
}

void SpectrumView::visibilityChanged()
{
    pace.followVisibility (isVisible(), [this] { tick(); });
}

void SpectrumView::resized()
{
    // Along the plot's top, from the right: the other views, then the settings leftwards.
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    const int top = (int) plot.getY() + 2, h = CornerSwitch::height;
    int right = (int) plot.getRight() - 2;
    std::vector<juce::Rectangle<int>> boxes;
    for (const auto& s : viewSwitches())
    {
        const int w = CornerSwitch::widthFor (s->text());
        boxes.push_back ({ right - w, top, w, h });
        right -= w + 3;
    }
    placeViewSwitches (boxes);
    // The settings in a row under them, each as wide as its widest text.
    static const std::array<const char*, 8> widest { "65536", "FLAT TOP", "AVG INFINITE", "PEAK 12 DB/S", "4.5 DB/OCT", "SMOOTH OFF", "M/S",
                                                     "SPECTROGRAM" };
    right = (int) plot.getRight() - 2;
    for (size_t i = settingSwitches.size(); i-- > 0;)
    {
        const int w = CornerSwitch::widthFor (widest[i]);
        settingSwitches[i]->setBox ({ right - w, top + h + 3, w, h });
        right -= w + 3;
    }
    layerScale = 0.0f; // drawn afresh at the next paint
    repaint();
}


void SpectrumView::layerMade()
{
    backdrop = juce::Image (juce::Image::RGB, layer.getWidth(), layer.getHeight(), false);
    {
        juce::Graphics g (backdrop);
        g.addTransform (juce::AffineTransform::scale (layerScale));
        if (spectrogramDisplay())
            SpectrumPainter::paintSpectrogramBackdrop (g, (float) getWidth(), (float) getHeight(), scale(), pageSeconds());
        else
            SpectrumPainter::paintBackdrop (g, (float) getWidth(), (float) getHeight(), scale());
    }
    if (spectrogramDisplay())
    {
        // A new scale or size: its page's columns drawn again from what the ring holds.
        resetSweep();
        const HistoryReader history (audioProcessor.history);
        tickSpectrogram (history, history.recordedCount());
    }
    juce::Graphics g (layer);
    g.drawImageAt (backdrop, 0, 0);
    stale = true;
    wholePlot = true;
}

juce::Rectangle<int> SpectrumView::updateLayer()
{
    if (! stale)
        return {};
    stale = false;
    if (spectrogramDisplay())
        return updateSpectrogram();
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    const auto area = plot.getSmallestIntegerContainer();
    if (! wholePlot && dirtyLayer.isEmpty() && ! bandDisplay())
        return {}; // the curves as they were
    juce::Graphics g (layer);
    // Only the plot's pixels again (or what changed of the curves): the backdrop under it, then the curves.
    if (! wholePlot && ! dirtyLayer.isEmpty() && ! bandDisplay())
        g.reduceClipRegion (dirtyLayer);
    else
        g.reduceClipRegion ((area.toFloat() * layerScale).getSmallestIntegerContainer());
    g.drawImageAt (backdrop, 0, 0);
    g.addTransform (juce::AffineTransform::scale (layerScale));
    const auto s = scale();
    const bool hold = SpectrumChoices::holds[(size_t) juce::jlimit (0, 3, built.indices[3])].shown;
    // The input behind, as the waveform draws it behind its output.
    for (size_t c = 0; c < bands.size(); ++c)
    {
        const auto& b = *bands[c];
        if (b.frames() == 0)
            continue;
        std::vector<float> highs;
        b.average (levels);
        b.highest (highs);
        bars.clear();
        for (int band = 0; band < b.bands(); ++band)
            bars.push_back ({ b.lowerEdgeHz (band), b.upperEdgeHz (band), levels[(size_t) band], highs[(size_t) band] });
        SpectrumPainter::paintBands (g, bars, plot, s, c == 0 ? Palette::accent : secondCurve, hold, c > 0);
    }
    if (! curvesPending.valid || ! juce::exactlyEqual (curvesPending.scale, layerScale))
        curvesPending = collectCurves();
    for (const auto& curve : curvesPending.curves)
        SpectrumPainter::paintCurve (g, curve.columns, plot, s, curve.colour, curve.filled, layerScale);
    if (curvesPending.top.has_value())
        SpectrumPainter::paintLineTop (g, curvesPending.top->first, curvesPending.top->second, plot, s);
    curvesDrawn = curvesPending;
    const auto drawnArea = dirtyLayer.isEmpty() || wholePlot ? area : dirtyArea (area);
    dirtyLayer.clear();
    wholePlot = false;
    return drawnArea;
}

SpectrumView::Curves SpectrumView::collectCurves()
{
    // In the order they are drawn: the input behind (as the waveform draws it behind its
    // output), each channel's highest and average, what the clipper took; the loudest tone's top.
    Curves out;
    out.valid = true;
    out.scale = layerScale;
    if (layerScale <= 0.0f || bandDisplay() || spectrogramDisplay())
        return out;
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    const auto s = scale();
    const bool hold = SpectrumChoices::holds[(size_t) juce::jlimit (0, 3, built.indices[3])].shown;
    const auto add = [&] (const SpectrumAnalyser& a, bool highest, juce::Colour colour, bool filled)
    {
        if (highest)
            a.highest (levels);
        else
            a.average (levels);
        out.curves.push_back ({ SpectrumPainter::columnsOf (levels, a.binHz(), plot, s, layerScale), colour, filled });
    };
    for (size_t c = 0; c < inputs.size(); ++c)
        if (inputs[c]->frames() > 0)
            add (*inputs[c], false, PagePainter::inputColour.withAlpha (c == 0 ? 0.8f : 0.5f), false);
    for (size_t c = 0; c < analysers.size(); ++c)
    {
        const auto& a = *analysers[c];
        if (a.frames() == 0)
            continue;
        const auto colour = c == 0 ? Palette::accent : secondCurve;
        if (hold)
            add (a, true, colour.withAlpha (0.45f), false);
        add (a, false, colour, analysers.size() == 1);
    }
    for (size_t c = 0; c < takens.size(); ++c)
        if (takens[c]->frames() > 0)
            add (*takens[c], false, c == 0 ? takenColour : takenColour.withAlpha (0.6f), false);
    if (! tops.empty())
        out.top = tops.front();
    return out;
}

void SpectrumView::markCurvesChanged()
{
    // Where the new curves differ from those on the layer: in strips of 32 physical columns,
    // from the highest to the lowest point of either there (with the columns a stroke's width
    // either side, whose segments reach into it), and a stroke's width and its smoothing more.
    // Outside them the old and the new drawings are the same pixels. Anything else: the whole plot.
    curvesPending = collectCurves();
    stale = true;
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    const auto area = plot.getSmallestIntegerContainer();
    const auto physicalPlot = (area.toFloat() * layerScale).getSmallestIntegerContainer();
    bool same = curvesDrawn.valid && juce::exactlyEqual (curvesDrawn.scale, layerScale) && layerScale > 0.0f
             && curvesDrawn.curves.size() == curvesPending.curves.size() && curvesDrawn.top.has_value() == curvesPending.top.has_value();
    for (size_t c = 0; same && c < curvesPending.curves.size(); ++c)
        same = curvesDrawn.curves[c].columns.size() == curvesPending.curves[c].columns.size()
            && curvesDrawn.curves[c].colour == curvesPending.curves[c].colour && curvesDrawn.curves[c].filled == curvesPending.curves[c].filled;
    if (! same)
    {
        wholePlot = true;
        repaint (area);
        return;
    }
    const auto s = scale();
    const int columns = curvesPending.curves.empty() ? 0 : (int) curvesPending.curves.front().columns.size();
    const int x0 = juce::roundToInt (plot.getX() * layerScale), margin = (int) std::ceil (3.0f * layerScale) + 2;
    constexpr int strip = 32;
    const int reach = (int) std::ceil (0.6f * layerScale) + 2; // columns a segment's stroke reaches sideways
    juce::RectangleList<int> changedHere;
    for (int from = 0; from < columns; from += strip)
    {
        const int lo = juce::jmax (0, from - reach), hi = juce::jmin (columns - 1, from + strip - 1 + reach);
        float top = std::numeric_limits<float>::max(), bottom = -top;
        bool differs = false, gap = false;
        for (size_t c = 0; c < curvesPending.curves.size(); ++c)
        {
            const auto& now = curvesPending.curves[c].columns;
            const auto& was = curvesDrawn.curves[c].columns;
            bool curveDiffers = false;
            for (int k = lo; k <= hi; ++k)
                if (! (juce::exactlyEqual (now[(size_t) k], was[(size_t) k]) || (std::isnan (now[(size_t) k]) && std::isnan (was[(size_t) k]))))
                    curveDiffers = true;
            if (! curveDiffers)
                continue;
            differs = true;
            for (int k = lo; k <= hi; ++k)
                for (const float v : { now[(size_t) k], was[(size_t) k] })
                {
                    if (std::isnan (v))
                        gap = true;
                    else
                    {
                        const float y = SpectrumPainter::yFor (v, plot, s) * layerScale;
                        top = juce::jmin (top, y);
                        bottom = juce::jmax (bottom, y);
                    }
                }
        }
        if (! differs)
            continue;
        const int left = x0 + from, right = x0 + juce::jmin (columns, from + strip);
        const auto band = gap ? juce::Rectangle<int> (left, physicalPlot.getY(), right - left, physicalPlot.getHeight())
                              : juce::Rectangle<int>::leftTopRightBottom (left, (int) std::floor (top) - margin, right, (int) std::ceil (bottom) + margin);
        changedHere.add (band.getIntersection (physicalPlot));
    }
    // The tone's named top, where it was and where it is.
    for (const auto& top : { curvesDrawn.top, curvesPending.top })
        if (top.has_value())
            changedHere.add ((SpectrumPainter::lineTopBounds (top->first, top->second, plot, s) * layerScale).getSmallestIntegerContainer().expanded (2));
    // One rectangle around them all: a clip of many costs more to draw through than it saves
    // (music moves the curves everywhere), and a window copies each rectangle on its own.
    changedHere.clipTo (physicalPlot);
    if (changedHere.isEmpty())
        return;
    dirtyLayer.add (changedHere.getBounds());
    dirtyLayer = juce::RectangleList<int> (dirtyLayer.getBounds());
    const auto logical = (dirtyLayer.getBounds().toFloat() / layerScale).getSmallestIntegerContainer();
    repaint (logical);
    // A view switch over it whole: its edges blend with what is under them (the settings'
    // switches are pictures, exact in any part).
    for (const auto& sw : viewSwitches())
        if (sw->isVisible() && sw->getBounds().intersects (logical))
            repaint (sw->getBounds());
}

juce::Rectangle<int> SpectrumView::dirtyArea (juce::Rectangle<int> plotArea) const
{
    return (dirtyLayer.getBounds().toFloat() / layerScale).getSmallestIntegerContainer().getIntersection (plotArea);
}

void SpectrumView::paintOverLayer (juce::Graphics& g)
{
    g.setFont (makeIcelandFont (11.0f));
    const auto plot = SpectrumPainter::plotArea ((float) getWidth(), (float) getHeight());
    if (isHeld())
    {
        g.setColour (Palette::textDim.withAlpha (0.7f));
        g.drawText ("HOLD", juce::Rectangle<float> (plot.getX() + 4.0f, plot.getY() + 2.0f, 60.0f, 14.0f), juce::Justification::centredLeft, false);
    }
    if (readout.isNotEmpty() && pointer.has_value())
    {
        const auto box = juce::Rectangle<float> (juce::jmin (pointer->x + 12.0f, plot.getRight() - 190.0f), juce::jmax (plot.getY() + 40.0f, pointer->y - 24.0f), 186.0f, 16.0f);
        g.setColour (Palette::background.withAlpha (0.9f));
        g.fillRect (box);
        g.setColour (Palette::border);
        g.drawRect (box);
        g.setColour (Palette::textBright);
        g.drawText (readout, box.reduced (4.0f, 0.0f), juce::Justification::centredLeft, false);
        g.setColour (Palette::textDim.withAlpha (0.5f));
        g.fillRect (pointer->x, plot.getY(), 1.0f, plot.getHeight());
    }
}
