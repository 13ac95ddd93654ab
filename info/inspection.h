// The inspection behind vantrex-info's reports: disk headers, what each
// track's walk lists and what is odd about it, and how much of vantrex's
// windows an image fills; summaries that the writers turn into words.
#ifndef VANTREX_INFO_INSPECTION_H
#define VANTREX_INFO_INSPECTION_H

#include <vantrex/disk_image.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plan.h"
#include "seen_records.h"

namespace vantrex::info {

// Every disk is its own scope: its tracks are walked with a fresh memory of
// records, so that what is said of a disk never depends on which disks were
// inspected before it, and `--disk N` says of disk N what the whole report
// says. Disks that start at the same offset are one disk, described once.
//
// Where a record is listed, so that the report and a map agree with lookups:
// - a track's first record is that track's own, always;
// - a walk lists the records it reaches from its track's start until it
//   reaches another track's first record: from there on it runs on into
//   that track, which lists those records itself, and the walk only counts
//   them ("runs on into track 8 for 1 record");
// - a walk that reaches a record an earlier track of the disk listed, which
//   is no track's first record, joins that track there: it goes on through
//   the records listed already and lists those that nothing has listed;
// - a track that starts where an earlier one does joins it at its first
//   record: their walks are the same walk.
// So every record a lookup on a track can find is listed on that track, or
// on the track its walk runs on into or joins, which its line names. Which of
// two tracks whose walks overlap is damaged the bytes cannot tell; a track's
// start is the one place its table entry names, so it is the one rule that
// does not depend on the order the tracks are walked in.
//
// A report stays small whatever the image holds:
// - each record is listed once on its disk;
// - a track's listing holds at most kMaxListedEntries entries (an entry is
//   one record, or a run of identical ones): no real track holds that many
//   sectors (a 2HD track has room for about 60 of the smallest, 128 bytes);
// - once a disk's walks have gone through kWalkBudget records in all, a walk
//   stops after kMaxListedEntries records and its count says "more than".
//   The budget holds a walk of the longest chain a sector count can state.
constexpr int kMaxListedEntries = 100;
constexpr int kWalkBudget = 1 << 16;

// One entry of a track's listing: a record, or `times` records one after
// another with the same ID, data size, bytes held and flag bytes.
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

// The walk ran on past its own records into those of the track whose first
// record it reached.
struct RunOn {
    int track = -1;   // that track, or -1 when the walk did not
    int records = 0;  // the records the walk went through from there to its end
    int count = 0;    // the sector count of the record before it, which let the walk go on
};

struct TrackSummary {
    int track = 0;
    // The records this track lists as its own: its walk up to another
    // track's first record, leaving out those that an earlier track lists.
    int records = 0;
    // The walk stopped counting once the disk's budget was spent: there are
    // more records than the walk went through.
    bool countStopped = false;
    std::vector<RecordEntry> entries;  // in stored order, at most kMaxListedEntries
    int listedRecords = 0;             // the records the entries stand for
    bool zeroFilled = false;           // every record's ID, sector count and data size are 0
    bool regular = false;              // the whole listing is one RegularRun
    RegularRun run;
    std::vector<Duplicate> duplicates;  // in the order they first occur
    // The walk reached a record an earlier track listed: `joined` is where
    // that track listed it, `joinedAt` how many of this track's records and
    // `joinedEntries` how many of its entries come before it, and
    // `joinedThrough` how many records listed elsewhere the walk went
    // through from there (before running on, if it does).
    bool joins = false;
    SeenRecords::Place joined;
    int joinedAt = 0;
    int joinedEntries = 0;
    int joinedThrough = 0;
    RunOn runsOn;
    int walked = 0;  // every record the walk went through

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
    int writeProtect = -1;  // the byte as stored (DiskImage::kWriteProtected: on)
    std::string name;       // the name's bytes up to the first NUL
    int sameAs = -1;        // an earlier disk that starts at the same offset, or -1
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
    // One walk of a disk's tracks: where each track starts, the records
    // listed so far, how many records the walks went through and how many
    // each track's walk did.
    struct DiskWalk {
        int disk = 0;
        std::unordered_map<std::int64_t, int> starts;  // first record's offset -> lowest track
        SeenRecords seen;
        std::int64_t walked = 0;
        std::vector<int> walkedOf;
    };
    TrackSummary walk(DiskWalk& walk, int track);

    DiskImage& image_;
    std::vector<std::uint8_t> windowBuffer_;
};

}  // namespace vantrex::info

#endif
