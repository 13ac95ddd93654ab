// The report for programs: one JSON object with every disk, the tracks of
// each that list a record, and the plan check on disk 0.
#ifndef VANTREX_INFO_JSON_REPORT_H
#define VANTREX_INFO_JSON_REPORT_H

#include <vantrex/disk_image.h>

#include <string>
#include <string_view>

#include "image_bytes.h"
#include "report_sink.h"

namespace vantrex::info {

// Lists the tracks of every disk (a disk at the offset of an earlier one
// stands for that disk) instead of those of one disk.
constexpr int kEveryDisk = -1;

// Writes {"disks": [...], "plan": [...], ...} for the open image to sink,
// followed by a newline. Every disk is described; the tracks are listed of
// disk `tracksOf` only, or of every disk.
// bytes are the image's own, or empty when they cannot be read again.
void writeJsonReport(DiskImage& image, ReportSink& sink, int tracksOf = kEveryDisk,
                     const ImageBytes& bytes = {});

// UTF-8 text as a JSON string, quotes included: quotes and backslashes
// escaped, control characters as \u00XX.
std::string jsonString(std::string_view text);

}  // namespace vantrex::info

#endif
