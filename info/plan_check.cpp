/*
 * Reads one output's window from disk 0 into a buffer of the window's length and turns how the run
 * ended into a WindowCheck: bytes delivered and held, and where a short run stopped.
 */
#include "plan_check.h"

#include <cstddef>
#include <cstdint>
#include <vector>

WindowCheck checkWindow(vantrex::DiskImage& image, int output) {
    WindowCheck check;
    check.window = vantrex::plan::planWindow(output);
    const vantrex::plan::Window& window = check.window;
    // Disk 0 and the plan's sector numbering must be in place before the window is read.
    vantrex::plan::prepareForExtraction(image);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window.length));
    vantrex::RunEnd end;
    check.delivered = vantrex::plan::readWindow(image, window, buffer.data(), end);
    check.held = end.held;
    check.isShort = end.stop != vantrex::RunEnd::Stop::kComplete;
    // Copied even for a complete run, where only isShort tells that it means nothing.
    check.missingTrack = end.at.track;
    check.missing = end.at.id;
    return check;
}
