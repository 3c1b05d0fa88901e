#include "render/RenderOptions.h"

#include "processor/Clipper.h"

namespace
{
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
            return false;
        value = t.getDoubleValue();
        return std::isfinite (value);
    }
}

juce::String renderUsage()
{
    return "usage: orvel-render INPUT [--png FILE] [--out FILE] [--json FILE|-] [--clip soft|tape|asat|limit|hard]\n"
           "                    [--thresh DB] [--color C] [--state FILE] [--window MS] [--size WxH] [--force] [--quiet]\n"
           "       orvel-render --demo [options]   (the built-in demo signal instead of INPUT)";
}

juce::String parseRenderOptions (const juce::StringArray& args, RenderOptions& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        auto value = [&] (juce::String& into) -> juce::String
        {
            if (i + 1 >= args.size())
                return "option " + a + " needs a value";
            into = args[++i];
            return {};
        };

        auto number = [&] (double lo, double hi, const char* unit, double& into) -> juce::String
        {
            juce::String text;
            if (auto error = value (text); error.isNotEmpty())
                return error;
            if (! parseNumber (text, into) || into < lo || into > hi)
                return "option " + a + " takes a number from " + juce::String (lo) + " to " + juce::String (hi) + unit
                       + ", not '" + text + "'";
            return {};
        };

        juce::String error;
        double n = 0.0;

        if (a == "--png")            error = value (o.png);
        else if (a == "--out")       error = value (o.out);
        else if (a == "--json")      error = value (o.json);
        else if (a == "--state")     error = value (o.stateFile);
        else if (a == "--force")     o.force = true;
        else if (a == "--quiet")     o.quiet = true;
        else if (a == "--timing")    o.timing = true;
        else if (a == "--demo")      o.demo = true;
        else if (a == "--demo-seconds")
        {
            error = number (1.0, 3600.0, " s", n);
            o.demoSeconds = n;
        }
        else if (a == "--thresh")
        {
            error = number (-18.0, 0.0, " dB", n);
            o.threshDb = (float) n;
            o.threshGiven = true;
        }
        else if (a == "--color")
        {
            error = number (0.0, 1.0, "", n);
            o.colour = (float) n;
            o.colourGiven = true;
        }
        else if (a == "--window")
        {
            error = number (1.0, 3600000.0, " ms", n);
            o.windowMs = n;
        }
        else if (a == "--clip")
        {
            juce::String mode;
            error = value (mode);
            const juce::StringArray names { "soft", "tape", "asat", "limit", "hard" };
            o.clipMode = names.indexOf (mode.toLowerCase());
            if (error.isEmpty() && o.clipMode < 0)
                error = "option --clip takes soft, tape, asat, limit or hard, not '" + mode + "'";
        }
        else if (a == "--size")
        {
            juce::String size;
            error = value (size);
            const int w = size.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            const int h = size.fromFirstOccurrenceOf ("x", false, true).getIntValue();
            if (error.isEmpty() && (! size.containsOnly ("0123456789xX") || w < 64 || w > 8192 || h < 32 || h > 4096))
                error = "option --size takes WIDTHxHEIGHT, width 64 to 8192 and height 32 to 4096, not '" + size + "'";
            o.width = w;
            o.height = h;
        }
        else if (a.startsWith ("-") && a != "-")
            error = "unknown option " + a;
        else if (o.input.isEmpty())
            o.input = a;
        else
            error = "more than one input: " + o.input + " and " + a;

        if (error.isNotEmpty())
            return error;
    }

    if (o.demo && o.input.isNotEmpty())
        return "--demo takes no INPUT";
    if (! o.demo && o.input.isEmpty())
        return "no INPUT given";
    return {};
}
