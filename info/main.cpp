// vantrex-info: shows what is on a D88 image (its disks, the sector IDs of
// one disk's tracks) and how much of each of vantrex's files it can fill.
#include <vantrex/disk_image.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_line.h"
#include "comparison.h"
#include "comparison_report.h"
#include "disk_files.h"
#include "failure_text.h"
#include "image_bytes.h"
#include "json_report.h"
#include "report_sink.h"
#include "text_report.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vantrex::info {
namespace {

int reportOutputFailure(int error) {
    std::fprintf(stderr, "vantrex-info: standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

// A sink to standard output that keeps the reason a write failed.
ReportSink standardOutputSink(int& writeError) {
    return ReportSink([&writeError](const char* data, std::size_t size) {
        errno = 0;
        if (std::fwrite(data, 1, size, stdout) != size) {
            writeError = errno;
            return false;
        }
        return true;
    });
}

// Opens the image at path; says why and returns false when it cannot be
// opened. An image that opened but failed to read while its disks were
// indexed is a read error, as it is for vantrex.
bool opened(DiskImage& image, const std::string& path) {
    if (image.open(path.c_str())) {
        return true;
    }
    const bool readError = image.failure().kind == Failure::Kind::kReadError;
    std::fprintf(stderr, "vantrex-info: %s: %s: %s\n", path.c_str(),
                 readError ? "cannot read" : "cannot open",
                 platform::failureText(image.failure()).c_str());
    return false;
}

// Writes the report; returns the exit status.
int report(const Options& options) {
    DiskImage image;
    if (!opened(image, options.image)) {
        return 1;
    }
    if (options.diskGiven && options.disk >= image.diskCount()) {
        std::fprintf(stderr, "vantrex-info: %s: no disk %s; the image holds %d\n",
                     options.image.c_str(), options.diskText.c_str(), image.diskCount());
        return 1;
    }
    // The image's own bytes, beside what the reader shows, through a second
    // handle; a stream cannot be read again and goes without.
    FileBytes file;
    if (!file.open(options.image)) {
        std::fprintf(stderr, "vantrex-info: %s: cannot read: %s\n", options.image.c_str(),
                     file.reason().c_str());
        return 1;
    }
    int writeError = 0;
    ReportSink sink = standardOutputSink(writeError);
    if (options.json) {
        writeJsonReport(image, sink, options.diskGiven ? options.disk : kEveryDisk, file.bytes());
    } else {
        writeTextReport(image, options.disk, sink, file.bytes());
    }
    const bool written = sink.flush();
    // A report made while the image could not be read is not what the
    // image holds: it does not count as one.
    if (image.failed()) {
        std::fprintf(stderr, "vantrex-info: %s: cannot read: %s\n", options.image.c_str(),
                     platform::failureText(image.failure()).c_str());
        return 1;
    }
    if (file.failed()) {
        std::fprintf(stderr, "vantrex-info: %s: cannot read: %s\n", options.image.c_str(),
                     file.reason().c_str());
        return 1;
    }
    return written ? 0 : reportOutputFailure(writeError);
}

// Status 2, as cmp and diff give for trouble.
constexpr int kCompareTrouble = 2;

// Compares the two images and writes the comparison; returns 0 when they are
// the same, 1 when they differ, kCompareTrouble when either cannot be opened
// or read or the comparison cannot be written.
int compare(const Options& options) {
    // Everything is read before a word is written: a comparison made while
    // an image could not be read is not written at all.
    const auto read = [](const DiskImage& image, const std::string& path) {
        if (!image.failed()) {
            return true;
        }
        std::fprintf(stderr, "vantrex-info: %s: cannot read: %s\n", path.c_str(),
                     platform::failureText(image.failure()).c_str());
        return false;
    };
    DiskImage a;
    DiskImage b;
    if (!opened(a, options.image) || !opened(b, options.otherImage)) {
        return kCompareTrouble;
    }
    VolumeFiles files;
    const Comparison comparison = compareImages(a, b, &files);
    if (!read(a, options.image) || !read(b, options.otherImage)) {
        return kCompareTrouble;
    }
    int writeError = 0;
    ReportSink sink = standardOutputSink(writeError);
    if (options.json) {
        writeJsonComparison(comparison, sink);
    } else {
        writeTextComparison(comparison, options.image, options.otherImage, sink);
    }
    errno = 0;
    if (!sink.flush() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportOutputFailure(writeError != 0 ? writeError : errno);
        return kCompareTrouble;
    }
    return comparison.same() ? 0 : 1;
}

// The reader's own failures are results, memory included; the report and
// the comparison keep their lists and texts in ordinary containers, whose
// memory running out ends the run with a message and a failure status. The
// message, in the reader's words for it, takes no memory of its own.
const char* outOfMemoryText() { return DiskImage::describe(Failure::Kind::kOutOfMemory); }

int run(const std::vector<std::string>& args) {
    const Options options = parseCommandLine(args);
    int status = 0;
    switch (options.action) {
        case Options::Action::kUsageError:
            std::fprintf(stderr, "vantrex-info: %s\n%s", options.error.c_str(), kUsage);
            return 2;
        case Options::Action::kHelp:
            std::fputs(kHelp, stdout);
            break;
        case Options::Action::kVersion:
            std::fputs("vantrex-info " VANTREX_VERSION "\n", stdout);
            break;
        case Options::Action::kReport:
            try {
                status = report(options);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "vantrex-info: %s: cannot report: %s\n", options.image.c_str(),
                             outOfMemoryText());
                return 1;
            }
            break;
        case Options::Action::kCompare:
            // Flushed already: its status says whether the images differ.
            try {
                return compare(options);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "vantrex-info: %s and %s: cannot compare: %s\n",
                             options.image.c_str(), options.otherImage.c_str(), outOfMemoryText());
                return kCompareTrouble;
            }
    }
    if (status != 0) {
        return status;
    }
    // Buffered output may fail only now, when it finally goes out.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return reportOutputFailure(errno);
    }
    return 0;
}

}  // namespace
}  // namespace vantrex::info

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // The same bytes as elsewhere: no "\r\n" for "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return vantrex::info::run(vantrex::platform::argumentsAfterName(argc, argv));
}
#else
int main(int argc, char** argv) {
    // A report read by `head` or a pager that quits early ends quietly, as
    // `ls | head` does: SIGPIPE ends the program without a message. It is
    // set here in case the program was started with the signal ignored.
    std::signal(SIGPIPE, SIG_DFL);
    return vantrex::info::run(vantrex::platform::argumentsAfterName(argc, argv));
}
#endif
