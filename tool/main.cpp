// vantrex: copies the driver and the fifteen data files from their fixed
// places on disk 0 of a D88 image into the current directory.
#include <vantrex/disk_image.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "extraction.h"
#include "extraction_plan.h"
#include "output_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using vantrex::DiskImage;

namespace {

std::uint8_t workBuffer[plan::kWorkBufferSize];

// "ファイルをオープンできません.\n" in Shift_JIS, whatever the console uses.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";

// Creating an output that is the image itself would truncate the image
// while it is still being read. Judged by file identity, so another
// spelling, a hard link or a symbolic link is caught as well.
// Returns the clashing output's number, or -1.
int outputThatIsImage(const char* imagePath) {
    for (int output = 0; output < plan::kOutputCount; ++output) {
        std::error_code error;
        if (std::filesystem::equivalent(imagePath, planWindow(output).name, error) && !error) {
            return output;
        }
    }
    return -1;
}

// Writes one output; on failure says why and returns false.
bool extractOne(DiskImage& image, const Window& window) {
    OutputFile file;
    bool ok = file.create(window.name);
    readWindow(image, window, workBuffer);
    if (ok) {
        ok = file.write(workBuffer, window.length);
        ok = file.close() && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "vantrex: cannot write %s: %s\n", window.name,
                     std::strerror(file.error()));
        return false;
    }
    std::printf("%s is created.\n", window.name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Text mode would turn each "\n" into "\r\n": the Shift_JIS message
    // must stay its 30 bytes and the output lines the same as elsewhere.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    DiskImage image;
    if (argc != 2) {
        std::fputs("Usage: vantrex [d88file]\n", stderr);
        return 1;
    }
    if (!image.open(argv[1])) {
        std::fwrite(kOpenFailure, 1, sizeof kOpenFailure - 1, stderr);
        return 1;
    }
    const int clash = outputThatIsImage(argv[1]);
    if (clash >= 0) {
        std::fprintf(stderr, "vantrex: %s is the image itself; refusing to overwrite it\n",
                     planWindow(clash).name);
        return 1;
    }
    prepareForExtraction(image);
    bool allWritten = true;
    for (int output = 0; output < plan::kOutputCount; ++output) {
        allWritten = extractOne(image, planWindow(output)) && allWritten;
    }
    return allWritten ? 0 : 1;
}
