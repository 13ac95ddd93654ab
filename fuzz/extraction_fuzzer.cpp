// Fuzzes the command's extraction in-process, on the same path as the
// command: the input is the image, each of the sixteen windows is read into a
// work buffer of the command's size, and each read must stay within its window.
// The windows read all at once, as the command reads them, must each hold
// what the window holds read alone.
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "plan.h"
#include "plan_table.h"

using vantrex::DiskImage;
namespace plan = vantrex::plan;
using plan::planWindow;
using plan::readWindow;
using plan::readWindows;
using plan::Window;
using plan::windowOffset;
using vantrex::fuzz::allBytesAre;
using vantrex::fuzz::check;

namespace {

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kPattern = 0xA5;
constexpr int kSectorLength = 128 << plan::kSizeCode;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept from input to input; each window is placed at the end of it, so
    // a write past the window's guard leaves the allocation, which
    // AddressSanitizer reports.
    static std::vector<std::uint8_t> buffer(plan::kWorkBufferSize, kPattern);
    // Exactly the command's size, so that a write past it leaves the
    // allocation.
    static std::vector<std::uint8_t> together(plan::kWorkBufferSize);
    DiskImage image;
    check(image.open(data, size), "an image in memory opens");
    readWindows(image, together.data());
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const Window window = planWindow(output);
        const auto length = static_cast<std::size_t>(window.length);
        check(window.length > 0 && length + kGuard <= buffer.size(), "the window fits the buffer");
        std::uint8_t* start = buffer.data() + buffer.size() - kGuard - length;
        const int delivered = readWindow(image, window, start);
        check(delivered >= 0 && delivered <= window.length, "a window delivers 0..its length");
        check(allBytesAre(start + length, kGuard, kPattern), "nothing is written past the window");
        // Past the sector at which the run stopped, the window stays cleared.
        const std::size_t stopped = static_cast<std::size_t>(delivered) + kSectorLength;
        if (stopped < length) {
            check(allBytesAre(start + stopped, length - stopped, 0),
                  "the unread part of a window is zero");
        }
        check(std::memcmp(together.data() + windowOffset(output), start, length) == 0,
              "a window read with the others holds what it holds alone");
    }
    return 0;
}
