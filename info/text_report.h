// The report for a person at a terminal: one line per disk, one line per
// track of the chosen disk that lists a record, and the plan check.
#ifndef VANTREX_INFO_TEXT_REPORT_H
#define VANTREX_INFO_TEXT_REPORT_H

#include <vantrex/disk_image.h>

#include "image_bytes.h"
#include "report_sink.h"

namespace vantrex::info {

// Writes the report of the open image to sink, listing the tracks of disk
// `disk` (which need not exist: an image without it lists no tracks). bytes
// are the image's own, or empty when they cannot be read again.
void writeTextReport(DiskImage& image, int disk, ReportSink& sink, const ImageBytes& bytes = {});

}  // namespace vantrex::info

#endif
