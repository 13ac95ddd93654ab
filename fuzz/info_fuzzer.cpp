// Fuzzes vantrex-info's reports in-process: the input is the image, opened
// from memory; the text report (of disk 0 and of the last disk) must be
// valid UTF-8, the JSON report valid UTF-8 with balanced strings and
// brackets, and the plan check's walk must stop where the run does.
#include <vantrex/disk_image.h>

#include <cstddef>
#include <cstdint>

#include "extraction_plan.h"
#include "fuzz_check.h"
#include "json_report.h"
#include "plan_check.h"
#include "report_check.h"
#include "report_sink.h"
#include "text_report.h"

using vantrex::DiskImage;

namespace {

ReportSink checkedSink(ReportCheck& check) {
    return ReportSink([&check](const char* data, std::size_t size) {
        check.feed(data, size);
        return true;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiskImage image;
    check(image.open(data, size), "an image in memory opens");
    const int lastDisk = image.diskCount() > 0 ? image.diskCount() - 1 : 0;
    for (const int disk : {0, lastDisk}) {
        ReportCheck text;
        ReportSink sink(checkedSink(text));
        writeTextReport(image, disk, sink);
        check(sink.flush(), "the text report is written whole");
        check(text.bytes() > 0, "the text report says something");
        check(text.utf8Valid(), "the text report is valid UTF-8");
        if (lastDisk == 0) {
            break;
        }
    }
    // The plan check's sector-by-sector walk stops where the run does.
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const WindowCheck window = checkWindow(image, output);
        check(window.walked == window.delivered, "the walk and the run deliver the same");
        check(window.isShort == (window.delivered < window.window.length),
              "a stop is named exactly when the run is short");
    }
    ReportCheck json;
    ReportSink sink(checkedSink(json));
    writeJsonReport(image, sink);
    check(sink.flush(), "the JSON report is written whole");
    check(json.utf8Valid(), "the JSON report is valid UTF-8");
    check(json.jsonBalanced(), "the JSON report is balanced");
    return 0;
}
