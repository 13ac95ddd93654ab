// The report for programs: one JSON object with every disk, the tracks of
// each that list a record, and the plan check on disk 0.
#ifndef VANTREX_INFO_JSON_REPORT_H
#define VANTREX_INFO_JSON_REPORT_H

#include <vantrex/disk_image.h>

#include "report_sink.h"

namespace vantrex::info {

// Writes {"disks": [...], "plan": [...]} for the open image to sink, followed
// by a newline.
void writeJsonReport(DiskImage& image, ReportSink& sink);

}  // namespace vantrex::info

#endif
