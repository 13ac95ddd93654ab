// Fuzzes DiskImage: the input is an image plus queries (reader_input.h). The
// image is opened, every disk selected in turn, and the queries run on each,
// with out-of-range values as the input gives them. Besides what the
// sanitizers catch, it checks the reader's promises that are cheap to check.
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "d88_layout.h"
#include "fuzz_check.h"
#include "reader_input.h"

using vantrex::DiskImage;
namespace d88 = vantrex::d88;
using vantrex::fuzz::allBytesAre;
using vantrex::fuzz::check;

namespace {

// Capacities and lengths are cut to this, the largest buffer handed over:
// more than two tracks of 256-byte sectors, a whole sector up to N = 7.
constexpr std::int32_t kMaxAmount = 1 << 14;
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kPattern = 0xA5;

// One buffer for every read, larger than any amount asked for. Each read's
// destination is placed so that only a guard lies between the amount asked
// for and the buffer's end: a write beyond the guard leaves the allocation,
// which AddressSanitizer reports, and the guard itself is checked. So each
// check costs in proportion to the read, not to the buffer.
class PatternBuffer {
public:
    PatternBuffer() : bytes_(static_cast<std::size_t>(kMaxAmount) + kGuard, kPattern) {}

    // Where a read of `amount` bytes (0 if negative) writes to.
    std::uint8_t* destination(std::int32_t amount) {
        offset_ = static_cast<std::size_t>(kMaxAmount - std::clamp(amount, 0, kMaxAmount));
        return bytes_.data() + offset_;
    }

    // Checks that nothing at or after `from` bytes past the destination was
    // written, then restores the pattern in front of it for the next read.
    bool untouchedFrom(std::int64_t from) {
        const std::int64_t room = static_cast<std::int64_t>(bytes_.size() - offset_);
        const auto start =
            offset_ + static_cast<std::size_t>(std::clamp<std::int64_t>(from, 0, room));
        const bool untouched = allBytesAre(bytes_.data() + start, bytes_.size() - start, kPattern);
        std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(start), kPattern);
        return untouched;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// What the harness knows the reader's state to be.
struct State {
    const std::uint8_t* image;
    std::size_t imageSize;
    int diskCount;  // as the open of these bytes found
    bool open;
    bool selected;
    int firstSector = 1;  // the sector range last set
    int lastSector = 16;
};

void checkIdentity(const DiskImage& image) {
    check(std::memchr(image.diskName(), 0, d88::kNameLength + 1) != nullptr,
          "the disk name ends within 17 bytes");
    check(image.mediaType() >= -1 && image.mediaType() <= 255, "media type in -1..255");
}

void checkNoSelection(const DiskImage& image) {
    check(image.mediaType() == -1, "no media type without a selection");
    check(image.diskName()[0] == '\0', "no disk name without a selection");
}

void checkDelivery(const State& state, int result, std::int32_t amount, PatternBuffer& buffer,
                   std::int64_t writtenUpTo) {
    check(result >= 0 && result <= std::max(amount, 0),
          "a read delivers 0 up to the amount asked for");
    check(buffer.untouchedFrom(writtenUpTo), "nothing is written past what was delivered");
    check(state.selected || result == 0, "nothing is delivered without a selection");
}

// A value one up, held at the largest int as the header promises.
std::int32_t stepUp(std::int32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{value} + 1, std::numeric_limits<std::int32_t>::max()));
}

// The step from any place, the largest values included, follows the stated
// rule; a run from the place it gives stops there when it finds nothing.
void checkStep(DiskImage& image, const State& state, PatternBuffer& buffer,
               const vantrex::fuzz::Query& q, std::int32_t amount) {
    const vantrex::SectorPlace at{q.track, {q.c, q.h, q.r, q.n}};
    const vantrex::SectorPlace next = image.nextSector(at);
    vantrex::SectorPlace expected = at;
    if (q.r != state.lastSector) {
        expected.id.r = stepUp(q.r);
    } else {
        expected.track = stepUp(q.track);
        expected.id.r = state.firstSector;
        expected.id.h = q.h == 0 ? 1 : 0;
        expected.id.c = q.h == 0 ? q.c : stepUp(q.c);
    }
    check(next.track == expected.track && next.id == expected.id, "the step follows its rule");
    vantrex::RunEnd end;
    const int got = image.readSectors(next.track, next.id.c, next.id.h, next.id.r, next.id.n,
                                      buffer.destination(amount), amount, end);
    check(end.delivered == got, "the run's end counts what it returns");
    check(got > 0 || end.stop != vantrex::RunEnd::Stop::kNotFound ||
              (end.at.track == next.track && end.at.id == next.id),
          "a run that finds nothing stops where it started");
    const std::int64_t chunk = std::int64_t{d88::kBaseSectorLength}
                               << std::clamp(q.n, 0, d88::kMaxSizeCode);
    checkDelivery(state, got, amount, buffer, got + chunk);
}

void reopen(DiskImage& image, State& state) {
    check(image.open(state.image, state.imageSize), "the image opens again");
    check(image.diskCount() == state.diskCount, "the same bytes give the same disks");
    checkNoSelection(image);
    state.open = true;
    state.selected = false;
}

void runQuery(DiskImage& image, State& state, PatternBuffer& buffer,
              const vantrex::fuzz::Query& q) {
    const std::int32_t amount = std::min(q.amount, kMaxAmount);
    switch (q.op) {
        case vantrex::fuzz::Op::kReadSector: {
            const int got =
                image.readSector(q.track, q.c, q.h, q.r, q.n, buffer.destination(amount), amount);
            // Only the bytes that arrived are written, and they are all counted.
            checkDelivery(state, got, amount, buffer, got);
            break;
        }
        case vantrex::fuzz::Op::kReadSectors: {
            vantrex::RunEnd end;
            const int got = image.readSectors(q.track, q.c, q.h, q.r, q.n,
                                              buffer.destination(amount), amount, end);
            check(end.delivered == got, "the run's end counts what it returns");
            if (q.n < 0 || q.n > d88::kMaxSizeCode) {
                check(got == 0 && buffer.untouchedFrom(0) &&
                          end.stop == vantrex::RunEnd::Stop::kBadSizeCode,
                      "a size code outside 0..23 reads nothing");
                break;
            }
            check((end.stop == vantrex::RunEnd::Stop::kComplete) == (got == std::max(amount, 0)),
                  "a run is complete exactly when it delivers all it was asked for");
            check(end.stop != vantrex::RunEnd::Stop::kReadError, "memory never fails to read");
            // The sector at which a run stops may have left part of its
            // bytes, all of them counted as held.
            const std::int64_t chunk = static_cast<std::int64_t>(d88::kBaseSectorLength) << q.n;
            check(end.held >= got &&
                      end.held <= std::min<std::int64_t>(got + chunk, std::max(amount, 0)) &&
                      buffer.untouchedFrom(std::max(end.held, 0)),
                  "the bytes held are those written");
            checkDelivery(state, got, amount, buffer, got + chunk);
            break;
        }
        case vantrex::fuzz::Op::kListSectorIds: {
            const int got = image.listSectorIds(q.track, buffer.destination(amount), amount);
            check(got % d88::kSectorIdSize == 0, "a listing holds whole IDs");
            checkDelivery(state, got, amount, buffer, got);
            // The typed listing names the same records.
            static std::vector<vantrex::SectorRecord> records(DiskImage::kMaxRecordsPerWalk);
            const int listed = image.listSectors(q.track, records.data(),
                                                 std::max(amount, 0) / d88::kSectorIdSize);
            check(listed == got / d88::kSectorIdSize, "both listings hold the same records");
            for (int i = 0; i < listed; ++i) {
                const vantrex::SectorRecord& record = records[static_cast<std::size_t>(i)];
                check(record.dataHeld >= 0 && record.dataHeld <= record.dataSize &&
                          record.offset >= 0 &&
                          record.offset + d88::kRecordHeaderSize <= image.imageSize(),
                      "a listed record lies inside the image");
            }
            break;
        }
        case vantrex::fuzz::Op::kSetSectorRange:
            image.setSectorRange(q.c, q.r);
            state.firstSector = q.c;
            state.lastSector = q.r;
            break;
        case vantrex::fuzz::Op::kSelectDisk: {
            const bool expected = state.open && q.track >= 0 && q.track < state.diskCount;
            state.selected = image.selectDisk(q.track);
            check(state.selected == expected, "exactly the indexed disks can be selected");
            if (state.open && !state.selected) {
                checkNoSelection(image);
            }
            break;
        }
        case vantrex::fuzz::Op::kReopen:
            reopen(image, state);
            break;
        case vantrex::fuzz::Op::kClose:
            check(image.open(nullptr), "closing succeeds");
            check(image.diskCount() == 0 && image.mediaType() == -1, "a closed image has no disks");
            state.open = false;
            state.selected = false;
            break;
        case vantrex::fuzz::Op::kNextSector:
            checkStep(image, state, buffer, q, amount);
            break;
        case vantrex::fuzz::Op::kCount:
            break;
    }
    checkIdentity(image);
}

void runQueries(DiskImage& image, State& state, PatternBuffer& buffer,
                const vantrex::fuzz::Input& input) {
    for (int i = 0; i < input.queryCount; ++i) {
        runQuery(image, state, buffer, input.queries[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vantrex::fuzz::Input input = vantrex::fuzz::splitInput(data, size);
    DiskImage image;
    // Kept from input to input: every check restores what a read wrote.
    static PatternBuffer buffer;
    State state{input.image, input.imageSize, 0, false, false};
    check(image.open(state.image, state.imageSize), "an image in memory opens");
    state.diskCount = image.diskCount();
    state.open = true;
    check(state.diskCount >= 0 && state.diskCount <= d88::kMaxDisks, "0..64 disks");
    checkNoSelection(image);
    runQueries(image, state, buffer, input);
    for (int disk = 0; disk < state.diskCount; ++disk) {
        if (!state.open) {
            reopen(image, state);
        }
        check(image.selectDisk(disk), "every indexed disk can be selected");
        state.selected = true;
        checkIdentity(image);
        // Disks that start where an earlier one does are that disk again
        // (a size of 0 gives 64 of them): the queries would repeat its results.
        bool seen = false;
        for (int earlier = 0; earlier < disk && !seen; ++earlier) {
            seen = image.diskOffset(earlier) == image.diskOffset(disk);
        }
        if (!seen) {
            runQueries(image, state, buffer, input);
        }
    }
    return 0;
}
