// The words for a comparison of two images: a text for a person, one JSON
// object for programs and the web page, and the closing summary both carry.
#ifndef VANTREX_INFO_COMPARISON_REPORT_H
#define VANTREX_INFO_COMPARISON_REPORT_H

#include <string>
#include <string_view>

#include "comparison.h"
#include "report_sink.h"

namespace vantrex::info {

// One line, such as "same sector data; headers differ in name and
// write-protect; vantrex's sixteen files the same", or "no differences".
std::string comparisonSummary(const Comparison& comparison);

// The text: the two images, named as given, then per disk what differs, the
// sixteen files and the summary.
void writeTextComparison(const Comparison& comparison, std::string_view nameA,
                         std::string_view nameB, ReportSink& sink);

// {"images": [...], "same": ..., "summary": "...", "totals": {...},
//  "disks": [...], "files": [...]}, followed by a newline.
void writeJsonComparison(const Comparison& comparison, ReportSink& sink);

}  // namespace vantrex::info

#endif
