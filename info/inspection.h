// The inspection behind vantrex-info's reports: disk headers, what each
// track's walk lists and what is odd about it, and how much of vantrex's
// windows an image fills; summaries that the writers turn into words.
#ifndef VANTREX_INFO_INSPECTION_H
#define VANTREX_INFO_INSPECTION_H

#include <vantrex/disk_image.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plan.h"
#include "seen_records.h"

namespace vantrex::info {

// Every disk is its own scope: its tracks are walked with a fresh memory of
// records, so that what is said of a disk never depends on which disks were
// inspected before it, and `--disk N` says of disk N what the whole report
// says. Disks that start at the same offset are one disk, described once.
//
// A report stays small whatever the image holds:
// - each record is listed once on its disk: a walk that reaches a record an
//   earlier walk of the disk passed stops there and names the track it joins;
// - a track's listing holds at most kMaxListedEntries entries (an entry is
//   one record, or a run of identical ones): no real track holds that many
//   sectors (a 2HD track has room for about 60 of the smallest, 128 bytes);
// - once a disk's walks have gone through kWalkBudget records in all, a walk
//   stops after kMaxListedEntries records and its count says "more than".
//   The budget holds a walk of the longest chain a sector count can state.
// The worst case follows: 64 disks at distinct offsets × 164 tracks × 100
// entries. An entry costs at most 58 bytes of JSON ("[255, 255, 255, 255,
// 65535], " in ids, 7 bytes each in sizes and held, 5 in each of the three
// index lists) and a track at most 250 bytes more: 10,496 × 6,050 bytes, or
// 60.6 MiB, under 64 MiB. The text lists one disk's 164 tracks: a few MiB.
// At most 64 × (kWalkBudget + 164 × 100) records are walked (about 5.2
// million), which at the 1.6 µs of a far positioned read each is 8.4 s; with
// vantrex's own plan check (at most 1.77 million record headers) about 11 s
// on the slowest image a disk can hold.
constexpr int kMaxListedEntries = 100;
constexpr int kWalkBudget = 1 << 16;

// One entry of a track's listing: a record, or `times` records one after
// another with the same ID, data size and bytes held.
struct RecordEntry {
    SectorRecord record;  // the first of them
    int times = 1;
    bool duplicate = false;  // the ID is listed more than once on the track
    bool oddSize = false;    // the data size is not 128 << N, or N is above kMaxSizeCode
    bool cut = false;        // the image ends inside the data
};

// An ID listed more than once on a track, and how often.
struct Duplicate {
    SectorId id;
    int times = 0;
};

// All records share C, H and N, and R counts up by one from firstR to lastR.
struct RegularRun {
    int c = 0;
    int h = 0;
    int n = 0;
    int firstR = 0;
    int lastR = 0;
};

struct TrackSummary {
    int track = 0;
    // The records this track's own walk went through: up to its end, or up
    // to a record another track lists.
    int records = 0;
    // The walk stopped counting once the report's budget was spent: there
    // are more records than `records`.
    bool countStopped = false;
    std::vector<RecordEntry> entries;  // in stored order, at most kMaxListedEntries
    int listedRecords = 0;             // the records the entries stand for
    bool zeroFilled = false;           // every record's ID, sector count and data size are 0
    bool regular = false;              // the whole listing is one RegularRun
    RegularRun run;
    std::vector<Duplicate> duplicates;  // in the order they first occur
    bool joins = false;                 // the walk reached a record listed before
    SeenRecords::Place joined;          // where that record was listed

    bool listingCut() const { return countStopped || listedRecords < records; }
};

struct DiskSummary {
    int index = 0;
    std::int64_t offset = 0;
    // False when the header cannot be read any more (the file shrank since
    // it was opened): size 0, media type -1 and an empty name then.
    bool readable = false;
    std::uint32_t size = 0;
    int mediaType = -1;
    std::string name;  // the name's bytes up to the first NUL
    int sameAs = -1;   // an earlier disk that starts at the same offset, or -1
};

// One of vantrex's windows run over disk 0 as vantrex runs it.
struct WindowSummary {
    plan::Window window;
    RunEnd end;  // delivered, held, and where and why a short run stopped
    bool isShort() const { return end.stop != RunEnd::Stop::kComplete; }
};

// The word the reports use for why a run stopped ("complete", "not_found",
// "short_sector", "cut_by_end", "read_error", "bad_size_code").
const char* stopName(RunEnd::Stop stop);

// The image must stay open while an inspector is used. An inspector changes
// the image's selected disk and its sector range: every call selects the
// disk it looks at, and window() sets the plan's range; they are left so.
class Inspector {
public:
    explicit Inspector(DiskImage& image);

    DiskSummary disk(int index);

    // Walks the tracks of disk `index` in index order and hands visit each
    // one that lists a record or joins another track, until visit returns
    // false. Each call starts afresh: a track joins only tracks of the same
    // disk. False, with nothing visited, when the disk cannot be selected.
    bool tracks(int index, const std::function<bool(const TrackSummary&)>& visit);

    // Output number `output`: 0 the driver, 1..15 MDAT1..MDAT15.
    WindowSummary window(int output);

private:
    // One walk of a disk's tracks: the records listed so far and how many
    // records the walks went through.
    struct DiskWalk {
        int disk = 0;
        SeenRecords seen;
        std::int64_t walked = 0;
    };
    TrackSummary walk(DiskWalk& walk, int track);

    DiskImage& image_;
    std::vector<std::uint8_t> windowBuffer_;
};

}  // namespace vantrex::info

#endif
