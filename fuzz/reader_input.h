// How the reader fuzzer splits its input: an image, then up to eight queries,
// then one byte giving their number. Queries are fixed-size records whose
// fields are decoded byte by byte like the image's own, so seeds can aim them.
#ifndef VANTREX_FUZZ_READER_INPUT_H
#define VANTREX_FUZZ_READER_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "d88_layout.h"

namespace vantrex::fuzz {

enum class Op : std::uint8_t {
    kReadSector,
    kReadSectors,
    kListSectorIds,
    kSetSectorRange,  // first sector from c, last from r
    kSelectDisk,      // disk index from track
    kReopen,
    kClose,
    kNextSector,  // the step from (track, c, h, r, n), then a run from there
    kCount
};

// One query: an operation byte, then six signed 32-bit little-endian values.
constexpr int kOpOffset = 0;
constexpr int kTrackOffset = 1;
constexpr int kCOffset = 5;
constexpr int kHOffset = 9;
constexpr int kROffset = 13;
constexpr int kNOffset = 17;
constexpr int kAmountOffset = 21;  // capacity or length
constexpr int kQuerySize = 25;

constexpr int kMaxQueries = 8;

struct Query {
    Op op;
    std::int32_t track, c, h, r, n, amount;
};

struct Input {
    const std::uint8_t* image;
    std::size_t imageSize;
    Query queries[kMaxQueries];
    int queryCount;
};

inline Query decodeQuery(const std::uint8_t* p) {
    Query q{};
    q.op = static_cast<Op>(p[kOpOffset] % static_cast<int>(Op::kCount));
    q.track = vantrex::d88::readS32(p + kTrackOffset);
    q.c = vantrex::d88::readS32(p + kCOffset);
    q.h = vantrex::d88::readS32(p + kHOffset);
    q.r = vantrex::d88::readS32(p + kROffset);
    q.n = vantrex::d88::readS32(p + kNOffset);
    q.amount = vantrex::d88::readS32(p + kAmountOffset);
    return q;
}

// Takes as many queries as the count byte asks for and the input holds.
inline Input splitInput(const std::uint8_t* data, std::size_t size) {
    Input input{};
    input.image = data;
    if (size == 0) {
        return input;
    }
    const std::size_t wanted = data[size - 1] % (kMaxQueries + 1);
    const std::size_t count = std::min(wanted, (size - 1) / kQuerySize);
    input.imageSize = size - 1 - count * kQuerySize;
    for (std::size_t i = 0; i < count; ++i) {
        input.queries[i] = decodeQuery(data + input.imageSize + i * kQuerySize);
    }
    input.queryCount = static_cast<int>(count);
    return input;
}

}  // namespace vantrex::fuzz

#endif
