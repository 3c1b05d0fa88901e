#pragma once

#include "render/Analysis.h"
#include "render/RenderOptions.h"

/** The delivery checks asked for on the command line, turned into verdicts: each check's
    limit, the value found and whether it passed, for the JSON and the table. */
class Checks
{
public:
    explicit Checks (const CheckOptions& options) : o (options) {}

    struct Verdicts
    {
        bool any = false, passed = true;
        juce::var json;     // a list of {check, limit, value, pass}
        juce::String table; // one line a check
        juce::StringArray failures; // each failed check with its figure and limit: "true_peak 4.40 dBTP, limit at most -1.00 dBTP"
        juce::StringArray failedNames; // the same checks' names ("true_peak"), in the same order
        // A profile's requirements that the file alone cannot show: each with what would check it.
        std::vector<std::pair<juce::String, juce::String>> notChecked;

        /** "PASS", "FAIL: ..." with every failed check, or "not checked" where none was asked for. */
        juce::String line() const;
        /** "pass", "fail" or "not checked", for the reports. */
        juce::String word() const;
        /** The failure of the named check, with its figure and limit; empty where it passed. */
        juce::String failureOf (const juce::String& name) const;
        /** Into a report: the checks (where any was asked for), the verdict, the failures. */
        void writeTo (juce::DynamicObject& report) const;
    };

    Verdicts forFile (const Analysis& analysis) const;
    Verdicts forAlbum (const std::optional<double>& integratedLufs) const;

private:
    const CheckOptions& o;
};
