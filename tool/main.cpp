// vantrex: copies the driver and the fifteen data files from their fixed
// places on disk 0 of a D88 image into the current directory.
#include <vantrex/disk_image.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "failure_text.h"
#include "file_identity.h"
#include "output_file.h"
#include "plan.h"
#include "plan_table.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "windows_text.h"
#endif

namespace vantrex::tool {
namespace {

using platform::FileIdentity;
using platform::replaceOutput;

// Holds all the windows at once, end to end, and the run that reads them
// (the plan checks they fit).
std::uint8_t workBuffer[plan::kWorkBufferSize];

// "ファイルをオープンできません.\n" in Shift_JIS, whatever the console uses.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

// Replacing an output that is the image itself would lose the image: it is
// judged by file identity, through the same path the image was opened by,
// so another spelling or a hard link is caught as well. Each name is judged
// by the file it holds itself, and a symbolic link also by where it leads.
// A link that leads nowhere the system can find (a loop, a folder that
// cannot be searched) cannot be the image just opened and read, and is
// replaced like any other link, its target untouched. When the system
// cannot say which file the image is, or what a name itself holds, nothing
// is written: a wrong guess could destroy the image. Says why and returns
// false when the outputs must not be written.
bool outputsSpareTheImage(const char* imagePath) {
    const FileIdentity image = FileIdentity::of(imagePath);
    if (image.state != FileIdentity::State::kFound) {
        std::fprintf(stderr,
                     "vantrex: cannot tell which file the image is (%s); refusing to write the "
                     "outputs\n",
                     image.reason.c_str());
        return false;
    }
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const plan::Window window = plan::planWindow(output);
        const char* name = window.name;
        const FileIdentity held = FileIdentity::ofName(name);
        if (held.state == FileIdentity::State::kUnknown) {
            std::fprintf(stderr,
                         "vantrex: cannot tell whether %s is the image (%s); refusing to "
                         "overwrite it\n",
                         name, held.reason.c_str());
            return false;
        }
        if (held.sameFileAs(image) || (held.link && FileIdentity::of(name).sameFileAs(image))) {
            std::fprintf(stderr, "vantrex: %s is the image itself; refusing to overwrite it\n",
                         name);
            return false;
        }
    }
    return true;
}

// Replaces one output with its window; on failure says why and returns false.
bool writeOne(const plan::Window& window, const std::uint8_t* data) {
    std::string reason;
    if (!replaceOutput(window.name, data, static_cast<std::size_t>(window.length), reason)) {
        std::fprintf(stderr, "vantrex: cannot write %s: %s\n", window.name, reason.c_str());
        return false;
    }
    return true;
}

void reportReadError(const char* imagePath, const DiskImage& image) {
    std::fprintf(stderr, "vantrex: %s: cannot read: %s\n", imagePath,
                 platform::failureText(image.failure()).c_str());
}

// Keeps the first reason a write to standard output failed, so that it is
// reported once, after the outputs.
void noteStdoutResult(bool ok, int& stdoutError) {
    if (!ok && stdoutError == 0) {
        stdoutError = errno != 0 ? errno : EIO;
    }
}

// The command once its arguments are in the form the reader takes; a null
// image path stands for a name that cannot be put in that form.
int run(int argc, const char* imagePath) {
    if (argc != 2) {
        std::fputs("Usage: vantrex [d88file]\n", stderr);
        return 1;
    }
    DiskImage image;
    if (imagePath == nullptr || !image.open(imagePath)) {
        // An image that opened but failed to read while its disks were
        // indexed is a read error, not one that cannot be opened.
        if (image.failure().kind == Failure::Kind::kReadError) {
            reportReadError(imagePath, image);
        } else {
            std::fwrite(kOpenFailure, 1, sizeof kOpenFailure - 1, stderr);
        }
        return 1;
    }
    if (!outputsSpareTheImage(imagePath)) {
        return 1;
    }
    // Every window is read before any output is written, so that a read
    // error leaves all the earlier outputs as they were.
    plan::readWindows(image, workBuffer);
    plan::Window windows[plan::kOutputCount];
    std::uint8_t* data[plan::kOutputCount];
    for (int output = 0; output < plan::kOutputCount; ++output) {
        windows[output] = plan::planWindow(output);
        data[output] = workBuffer + plan::windowOffset(output);
    }
    if (image.failed()) {
        reportReadError(imagePath, image);
        return 1;
    }
    bool allWritten = true;
    int stdoutError = 0;
    for (int output = 0; output < plan::kOutputCount; ++output) {
        if (!writeOne(windows[output], data[output])) {
            allWritten = false;
            continue;
        }
        errno = 0;
        const bool printed = std::printf("%s is created.\n", windows[output].name) >= 0;
        noteStdoutResult(printed && !std::ferror(stdout), stdoutError);
    }
    errno = 0;
    // The Windows C library may report a failed write as a success and only
    // mark the stream, so its error flag is asked as well.
    noteStdoutResult(std::fflush(stdout) == 0 && !std::ferror(stdout), stdoutError);
    if (stdoutError != 0) {
        std::fprintf(stderr, "vantrex: standard output: %s\n", std::strerror(stdoutError));
        return 1;
    }
    return allWritten ? 0 : 1;
}

}  // namespace
}  // namespace vantrex::tool

#ifdef _WIN32

// The command line arrives as UTF-16, so a name outside the system's code
// page reaches the reader intact, as UTF-8.
int wmain(int argc, wchar_t** argv) {
    // Text mode would turn each "\n" into "\r\n": the Shift_JIS message
    // must stay its 30 bytes and the output lines the same as elsewhere.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::string imagePath;
    const bool usable = argc == 2 && vantrex::platform::wideToUtf8(argv[1], imagePath);
    return vantrex::tool::run(argc, usable ? imagePath.c_str() : nullptr);
}

#else

int main(int argc, char** argv) {
    // Past a file-size limit a write should fail with a reason to report,
    // not end the program silently. Likewise a standard stream whose reader
    // has gone: a dead standard output is reported like any failure to write
    // it, a dead standard error loses only the messages, and every output is
    // still written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return vantrex::tool::run(argc, argc == 2 ? argv[1] : nullptr);
}

#endif
