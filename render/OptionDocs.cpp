// Writes orvel-render's manual page and bash completion from its table of options, at build
// time, so that neither can drift from what the program takes.
//
// usage: orvel-render-docs man|completion TEMPLATE OUTPUT

#include "render/RenderOptions.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 4 || (juce::String (argv[1]) != "man" && juce::String (argv[1]) != "completion"))
    {
        std::fprintf (stderr, "usage: orvel-render-docs man|completion TEMPLATE OUTPUT\n");
        return 2;
    }

    const juce::File templateFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    auto text = templateFile.loadFileAsString();
    const bool man = juce::String (argv[1]) == "man";

    // The template marks where the options go; one without the marks is refused rather than
    // written without them.
    const juce::StringArray marks = man ? juce::StringArray { ".\\\" OPTIONS\n" } : juce::StringArray { "@VALUE_CASES@\n", "@OPTION_NAMES@" };
    for (const auto& mark : marks)
        if (! text.contains (mark))
        {
            std::fprintf (stderr, "orvel-render-docs: %s has no mark '%s'\n", argv[2], mark.trim().toRawUTF8());
            return 1;
        }

    if (man)
        text = text.replace (marks[0], renderManualOptions());
    else
        text = text.replace (marks[0], renderCompletionCases()).replace (marks[1], renderCompletionWords());

    if (! output.replaceWithText (text, false, false, "\n"))
    {
        std::fprintf (stderr, "orvel-render-docs: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
