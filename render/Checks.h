#pragma once

#include "render/Analysis.h"
#include "render/RenderOptions.h"

/** The delivery checks asked for on the command line, turned into verdicts: each check's
    limit, the value found and whether it passed, for the JSON and the table. */
class Checks
{
public:
    explicit Checks (const RenderOptions& options) : o (options) {}

    struct Verdicts
    {
        bool any = false, passed = true;
        juce::var json;     // a list of {check, limit, value, pass}
        juce::String table; // one line a check
    };

    Verdicts forFile (const Analysis& analysis) const;
    Verdicts forAlbum (const std::optional<double>& integratedLufs) const;

private:
    const RenderOptions& o;
};
