// Any bytes as an audio file, through what orvel-render does with one: open it, run it through
// the processor and measure it, draw its picture, write the processed audio and the report.
// Outputs go to a temporary folder. A crash, a sanitizer report or a hang is a finding; a file
// refused with a message is not.

#include "render/Analysis.h"
#include "render/Picture.h"
#include "render/Report.h"
#include "render/SoundFile.h"
#include "display/IcelandTypeface.h"

#include <juce_events/juce_events.h>

#include <cstdint>

namespace
{
    juce::File workFolder()
    {
        static const juce::File folder = []
        {
            auto f = juce::File::createTempFile ("orvel-fuzz-render");
            f.createDirectory();
            return f;
        }();
        return folder;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never torn down: the framework's own statics go first at exit.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI(); // fonts and images, as orvel-render has them
    juce::ignoreUnused (juce);
    static juce::SharedResourcePointer<IcelandTypeface> typeface; // loaded once, not per picture
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = workFolder().getChildFile ("input");
    if (! input.replaceWithData (data, size))
        return 0;

    juce::String error;
    auto audio = openSoundFile (input, error);
    if (audio == nullptr)
        return 0;

    // The settings follow the input's length, so that every curve, factor and page layout is met.
    RenderOptions options;
    options.clipMode = (int) (size % 6) - 1; // -1: the clipper off
    options.oversampleIndex = (int) (size / 6 % 5);
    options.colour = 0.5f;
    options.colourGiven = true;
    options.windowMs = size % 2 == 0 ? 0.0 : 20.0;

    PagePicture picture (audio->sampleRate, audio->frames, options.windowMs, 256, 48);
    SoundWriter writer (workFolder().getChildFile ("out.wav"), juce::jmin (2, audio->channels), audio->sampleRate);

    AnalysisOutputs outputs;
    if (picture.problem().isEmpty())
        outputs.picture = [&] (const float* l, const float* r, const float* inL, const float* inR, int n) { picture.add (l, r, inL, inR, n); };
    outputs.audio = [&] (const float* interleaved, int n) { writer.write (interleaved, n); };

    Analysis analysis;
    if (analyse (*audio, options, options, analysis, outputs, nullptr).isNotEmpty())
        return 0;

    if (picture.problem().isEmpty())
        picture.write (workFolder().getChildFile ("picture.png"), analysis.clipperOn, analysis.threshDb);
    writer.finish();
    const auto text = jsonText (reportObject ("input", analysis)) + reportTable ("input", analysis);
    return text.isEmpty() ? 1 : 0;
}
