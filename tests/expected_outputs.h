// What vantrex's sixteen windows must hold, written out here rather than
// taken from the tool's plan or the reader's stepping rule, so that the tests
// hold both to what they must be: where each window starts (track index, R)
// and how long it is, and the order its sectors are read in.
#ifndef VANTREX_TESTS_EXPECTED_OUTPUTS_H
#define VANTREX_TESTS_EXPECTED_OUTPUTS_H

#include <cstdint>
#include <functional>
#include <vector>

struct Output {
    const char* name;
    int track;
    int r;
    int length;
};

inline constexpr Output kOutputs[] = {
    {"DRIVER.BIN", 2, 9, 4608}, {"MDAT1", 6, 9, 4096},   {"MDAT2", 7, 9, 4096},
    {"MDAT3", 8, 1, 4096},      {"MDAT4", 8, 9, 4096},   {"MDAT5", 9, 1, 4096},
    {"MDAT6", 10, 1, 4096},     {"MDAT7", 10, 9, 4096},  {"MDAT8", 11, 9, 4096},
    {"MDAT9", 12, 9, 4096},     {"MDAT10", 13, 9, 4096}, {"MDAT11", 14, 9, 4096},
    {"MDAT12", 15, 1, 4096},    {"MDAT13", 16, 1, 4096}, {"MDAT14", 16, 9, 4096},
    {"MDAT15", 17, 9, 4096},
};

// Every window is read in 256-byte sectors R1..R16, moving to R1 of the next
// track index after R16.
inline constexpr int kWindowSectorSize = 256;
inline constexpr int kWindowLastSector = 16;

// What a run over a window must leave: the sectors in order from its start,
// up to and including the first one not held whole, then zeros; and the
// bytes it counts as delivered, those of the whole sectors.
struct ExpectedWindow {
    std::vector<std::uint8_t> content;
    int delivered = 0;
};

// held(track, r): how many bytes of the sector the image holds where a run
// looks for it (256, fewer when cut short, 0 when missing); data(track, r):
// the sector's 256 bytes.
using SectorHeld = std::function<int(int track, int r)>;
using SectorContent = std::function<std::vector<std::uint8_t>(int track, int r)>;

inline ExpectedWindow expectedWindow(int track, int r, int length, const SectorHeld& held,
                                     const SectorContent& data) {
    ExpectedWindow expected;
    while (expected.delivered < length) {
        const int present = held(track, r);
        const std::vector<std::uint8_t> sector = data(track, r);
        expected.content.insert(expected.content.end(), sector.begin(), sector.begin() + present);
        if (present < kWindowSectorSize) {
            break;
        }
        expected.delivered += present;
        if (r == kWindowLastSector) {
            ++track;
            r = 1;
        } else {
            ++r;
        }
    }
    if (expected.delivered > length) {
        expected.delivered = length;
    }
    expected.content.resize(static_cast<std::size_t>(length), 0);
    return expected;
}

#endif
