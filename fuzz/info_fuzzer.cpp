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
namespace plan = vantrex::plan;
using plan::planWindow;
using plan::prepareForExtraction;
using plan::readWindow;
using plan::Window;

namespace {

// A crafted image of a megabyte can make reports of hundreds of megabytes,
// which take minutes to check here. Past this much, the sink refuses more,
// the report stops as it does when standard output fails, and what came is
// checked: every input runs in seconds.
constexpr std::size_t kReportBudget = std::size_t{4} << 20;

ReportSink checkedSink(ReportCheck& check) {
    return ReportSink([&check](const char* data, std::size_t size) {
        check.feed(data, size);
        return check.bytes() <= kReportBudget;
    });
}

bool cutOff(const ReportCheck& check) { return check.bytes() > kReportBudget; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiskImage image;
    check(image.open(data, size), "an image in memory opens");
    const int lastDisk = image.diskCount() > 0 ? image.diskCount() - 1 : 0;
    for (const int disk : {0, lastDisk}) {
        ReportCheck text;
        ReportSink sink(checkedSink(text));
        writeTextReport(image, disk, sink);
        const bool whole = sink.flush();
        check(whole || cutOff(text), "the text report is written whole");
        check(text.bytes() > 0, "the text report says something");
        check(whole ? text.utf8Valid() : text.utf8ValidSoFar(), "the text report is valid UTF-8");
        if (lastDisk == 0) {
            break;
        }
    }
    // A stop is named exactly when the run is short, and what the output
    // holds is at least what was delivered and at most the window.
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const WindowCheck window = checkWindow(image, output);
        check(window.isShort == (window.delivered < window.window.length),
              "a stop is named exactly when the run is short");
        check(window.held >= window.delivered && window.held <= window.window.length,
              "the bytes held lie between the delivered ones and the window");
    }
    ReportCheck json;
    ReportSink sink(checkedSink(json));
    writeJsonReport(image, sink);
    if (sink.flush()) {
        check(json.utf8Valid(), "the JSON report is valid UTF-8");
        check(json.jsonBalanced(), "the JSON report is balanced");
    } else {
        check(cutOff(json), "the JSON report is written whole");
        check(json.utf8ValidSoFar() && json.jsonValidSoFar(), "the JSON report is valid so far");
    }
    return 0;
}
