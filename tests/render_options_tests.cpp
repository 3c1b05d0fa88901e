// orvel-render's options agree everywhere they appear: the parser takes each option of the
// table (with a value where the table says so), and --help, the manual page and the bash
// completion name exactly the table's options.

#include "render/RenderOptions.h"
#include "support/RenderFixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace RenderFixture;

namespace
{
    std::set<juce::String> visibleNames()
    {
        std::set<juce::String> names;
        for (const auto& o : renderOptionTable())
            if (! o.hidden)
                names.insert (o.name);
        return names;
    }

    // Every "--word" at the start of a line of a text (after the given lead).
    std::set<juce::String> optionsLeading (const juce::String& text, const juce::String& lead)
    {
        std::set<juce::String> names;
        juce::StringArray lines;
        lines.addLines (text);
        for (auto line : lines)
            if (line.startsWith (lead + "--"))
                names.insert (line.substring (lead.length()).upToFirstOccurrenceOf (" ", false, false));
        return names;
    }

    const juce::File generated { ORVEL_GENERATED_PACKAGING };
}

TEST (RenderOptions, TheParserTakesEveryOptionOfTheTableAsItSays)
{
    for (const auto& option : renderOptionTable())
    {
        const juce::String name (option.name);
        RenderOptions parsed;
        const auto error = parseRenderOptions ({ name }, parsed);
        if (*option.value != 0)
            EXPECT_EQ (error, "option " + name + " needs a value") << name;
        else
            EXPECT_FALSE (error.contains ("unknown option")) << name << ": " << error;
    }

    RenderOptions parsed;
    EXPECT_EQ (parseRenderOptions ({ "in.wav", "--no-such-option" }, parsed), "unknown option --no-such-option");
}

TEST_F (RenderTests, HelpManualAndCompletionNameTheTablesOptions)
{
    const auto expected = visibleNames();
    ASSERT_GT (expected.size(), 30u);

    // --help, as the program prints it.
    const auto help = run ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_EQ (optionsLeading (help.output, "  "), expected);

    // The manual page: each entry's first line after .TP.
    const auto manual = generated.getChildFile ("orvel-render.1").loadFileAsString().replace ("\\-", "-");
    juce::StringArray lines;
    lines.addLines (manual);
    std::set<juce::String> inManual;
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP")
            inManual.insert (lines[i + 1].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (inManual, expected);

    // The completion: the options it offers, and a case for each option that takes a value.
    const auto completion = generated.getChildFile ("orvel-render.bash-completion").loadFileAsString();
    const auto offered = completion.fromFirstOccurrenceOf ("compgen -W \"--", true, false).fromFirstOccurrenceOf ("\"", false, false)
                             .upToFirstOccurrenceOf ("\"", false, false);
    juce::StringArray words;
    words.addTokens (offered, " ", {});
    EXPECT_EQ (std::set<juce::String> (words.begin(), words.end()), expected);

    const auto cases = completion.fromFirstOccurrenceOf ("case $prev in", false, false).upToFirstOccurrenceOf ("esac", false, false);
    for (const auto& option : renderOptionTable())
    {
        if (option.hidden || *option.value == 0)
            continue;
        const juce::String name (option.name);
        const bool hasCase = cases.contains (" " + name + ")") || cases.contains (" " + name + "|") || cases.contains ("|" + name + ")")
                             || cases.contains ("|" + name + "|");
        EXPECT_TRUE (hasCase) << name << " takes a value the completion has no case for";
    }
}
