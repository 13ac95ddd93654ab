// Fuzzes vantrex-info's reports in-process: the input is the image, opened
// from memory; the text report (of disk 0 and of the last disk) must be
// valid UTF-8 and the JSON report (of every disk, and of the last alone)
// valid UTF-8 with balanced strings and brackets, all within the bound a
// report keeps to whatever the image; each window's summary must agree with
// itself, and each cell of a track's map must name a listed entry. The
// comparison is driven twice: the image against itself must differ in
// nothing, and the input's two halves against each other; both writers'
// outputs are checked as the reports are.
#include <vantrex/disk_image.h>

#include <cstddef>
#include <cstdint>

#include "comparison.h"
#include "comparison_report.h"
#include "disk_files.h"
#include "fuzz_check.h"
#include "image_bytes.h"
#include "inspection.h"
#include "json_report.h"
#include "plan_table.h"
#include "report_check.h"
#include "report_sink.h"
#include "text_report.h"

using vantrex::DiskImage;
using vantrex::fuzz::check;
using vantrex::fuzz::ReportCheck;
using vantrex::info::ReportSink;
namespace plan = vantrex::plan;

namespace {

// No image makes a report longer than this (see inspection.h).
constexpr std::size_t kReportBound = std::size_t{112} << 20;

ReportSink checkedSink(ReportCheck& check) {
    return ReportSink([&check](const char* data, std::size_t size) {
        check.feed(data, size);
        return true;
    });
}

// Both writers' outputs of a comparison, checked as a report's are.
void checkWriters(const vantrex::info::Comparison& comparison) {
    ReportCheck text;
    ReportSink textSink(checkedSink(text));
    vantrex::info::writeTextComparison(comparison, "a.d88", "b.d88", textSink);
    check(textSink.flush(), "the text comparison is written whole");
    check(text.bytes() <= kReportBound, "the text comparison keeps to its bound");
    check(text.utf8Valid(), "the text comparison is valid UTF-8");
    ReportCheck json;
    ReportSink jsonSink(checkedSink(json));
    vantrex::info::writeJsonComparison(comparison, jsonSink);
    check(jsonSink.flush(), "the JSON comparison is written whole");
    check(json.bytes() <= kReportBound, "the JSON comparison keeps to its bound");
    check(json.utf8Valid(), "the JSON comparison is valid UTF-8");
    check(json.jsonBalanced(), "the JSON comparison is balanced");
}

void fuzzComparisons(const std::uint8_t* data, std::size_t size) {
    {
        DiskImage a;
        DiskImage b;
        check(a.open(data, size) && b.open(data, size), "an image in memory opens");
        vantrex::info::VolumeFiles files;
        const vantrex::info::Comparison comparison = vantrex::info::compareImages(a, b, &files);
        // Only what cannot be compared may keep an image from its own likeness.
        const vantrex::info::ComparisonTotals& t = comparison.totals;
        check(t.sameSectorData() && t.headerFields == 0 && t.recordFields == 0 &&
                  t.fieldsDiffer == 0 && t.disksOnlyIn.a == 0 && t.disksOnlyIn.b == 0 &&
                  t.unreadableDisks == 0 && t.filesDiffer == 0,
              "an image is the same as itself");
        // A file is the same as itself, read whole or, alike, in part.
        for (const vantrex::info::DiskComparison& disk : comparison.disks) {
            if (disk.files) {
                check(disk.files->onlyInCount.a == 0 && disk.files->onlyInCount.b == 0,
                      "a disk holds the files it holds");
                check(disk.files->differCount == 0, "a file is the same as itself");
            }
        }
        checkWriters(comparison);
    }
    // Two images cut from the input at its middle.
    const std::size_t half = size / 2;
    DiskImage a;
    DiskImage b;
    check(a.open(data, half) && b.open(data + half, size - half), "an image in memory opens");
    vantrex::info::VolumeFiles files;
    checkWriters(vantrex::info::compareImages(a, b, &files));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiskImage image;
    check(image.open(data, size), "an image in memory opens");
    const vantrex::info::ImageBytes bytes = vantrex::info::bytesInMemory(data, size);
    const int lastDisk = image.diskCount() > 0 ? image.diskCount() - 1 : 0;
    for (const int disk : {0, lastDisk}) {
        ReportCheck text;
        ReportSink sink(checkedSink(text));
        vantrex::info::writeTextReport(image, disk, sink, bytes);
        check(sink.flush(), "the text report is written whole");
        check(text.bytes() > 0, "the text report says something");
        check(text.bytes() <= kReportBound, "the text report keeps to its bound");
        check(text.utf8Valid(), "the text report is valid UTF-8");
        if (lastDisk == 0) {
            break;
        }
    }
    // A stop is named exactly when the run is short, and what the output
    // holds is at least what was delivered and at most the window.
    vantrex::info::Inspector inspector(image);
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const vantrex::info::WindowSummary window = inspector.window(output);
        check(window.isShort() == (window.end.delivered < window.window.length),
              "a stop is named exactly when the run is short");
        check(window.end.held >= window.end.delivered && window.end.held <= window.window.length,
              "the bytes held lie between the delivered ones and the window");
    }
    // A cell names an entry of a listed track of its disk, or none.
    inspector.tracks(lastDisk, [&](const vantrex::info::TrackSummary& track) {
        for (const vantrex::info::Cell& cell : track.cells) {
            check(cell.r >= 0 && cell.r <= 255, "a cell's sector number is a byte");
            check(cell.entry < vantrex::info::kMaxListedEntries &&
                      (cell.entry < 0 || cell.track >= 0),
                  "a cell names an entry of a track");
        }
        return true;
    });
    for (const int tracksOf : {vantrex::info::kEveryDisk, lastDisk}) {
        ReportCheck json;
        ReportSink sink(checkedSink(json));
        vantrex::info::writeJsonReport(image, sink, tracksOf, bytes);
        check(sink.flush(), "the JSON report is written whole");
        check(json.bytes() <= kReportBound, "the JSON report keeps to its bound");
        check(json.utf8Valid(), "the JSON report is valid UTF-8");
        check(json.jsonBalanced(), "the JSON report is balanced");
    }
    fuzzComparisons(data, size);
    return 0;
}
