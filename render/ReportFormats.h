#pragma once

#include "render/RenderOptions.h"
#include "render/ReportDocument.h"

#include <vector>

/** One way of writing the report, declared once: where the options send it (a file, "-" for
    standard output, or empty for nowhere) and how it is written from the run's document. Of the
    formats that go to standard output, the last in the table's order is shown there (the table
    unless another is asked for). */
struct ReportFormat
{
    const char* name;
    juce::String (*where) (const OutputOptions& options);
    juce::String (*write) (const ReportDocument& document);
};

const std::vector<ReportFormat>& reportFormats();
