// The inspection behind vantrex-info's reports: disk headers, what each
// track's walk lists and what is odd about it, and how much of vantrex's
// windows an image fills; summaries that the writers turn into words.
#ifndef VANTREX_INFO_INSPECTION_H
#define VANTREX_INFO_INSPECTION_H

#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "image_bytes.h"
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
// A report stays small whatever the image holds, with budgets of each disk's
// own, so that they too never depend on the other disks:
// - each record is listed once on its disk;
// - a track's listing holds at most kMaxListedEntries entries (an entry is
//   one record, or a run of alike ones): no real track holds that many
//   sectors (a 2HD track has room for about 60 of the smallest, 128 bytes);
//   once a disk's listings hold kDiskEntryBudget entries, a listing holds at
//   most kEntriesPastBudget (a real disk lists about 4,000 at most: 154
//   tracks of 26 sectors);
// - a track has a map cell per sector number its walk reaches, at most 256;
//   once a disk's tracks have kDiskCellBudget cells, a track keeps the
//   lowest kCellsPastBudget;
// - once a disk's walks have gone through kWalkBudget records in all, a walk
//   stops after kMaxListedEntries records and its count says "more than".
//   A real disk walks a few thousand records; the budget holds four times
//   that, and keeps the walks of 64 disks to what one budget of 2^20 for
//   the whole report allowed before.
// The worst case follows, in JSON: 64 disks at distinct offsets, each with
// at most 4,095 + 100 + 163 × 8 = 5,499 entries of at most 101 bytes each
// ("[255, 255, 255, 255, 65535], " in ids, 7 bytes each in sizes, held and
// counts, 12 in offsets, 5 in each of the three flag bytes and 3 in each of
// the six position lists an entry can be in), at most 4,095 + 256 + 163 × 16
// = 6,959 cells of at most 29 bytes ("[255, \"duplicate\", 99, 163], "), and
// 164 tracks of at most 1,053 bytes besides: 64 × 932 KB, or 56.9 MiB,
// under 64 MiB. Each disk's file system adds at most kDiskListingBudget of
// entries, as much of their clusters' sectors and its checks and findings
// (disk_listing.h): 64 × 0.8 MiB more, so 109 MiB in all, under 112 MiB.
// The text lists one disk's 164 tracks: a few MiB, and each disk's checks.
// At most 64 × (kWalkBudget + 164 × 100) records are walked (about 2.1
// million), besides a header per track to find where each starts; at the
// 1.6 µs of a far positioned read each that is 3.4 s, and vantrex's own plan
// check reads at most 1.77 million record headers more. The bytes after the
// disks are read once, up to the first that is not zero.
constexpr int kMaxListedEntries = 100;
constexpr int kDiskEntryBudget = 4096;
constexpr int kEntriesPastBudget = 8;
constexpr int kDiskCellBudget = 4096;
constexpr int kCellsPastBudget = 16;
static_assert(kMaxListedEntries < 255, "an entry's number fits a byte of SeenRecords");
constexpr int kWalkBudget = 1 << 14;

// One entry of a track's listing: a record, or `times` records one after
// another with the same ID, data size, bytes held, sector count and flag
// bytes.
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

// Why a track that the table names is not read.
enum class NotRead {
    kNo,
    kPastDiskSize,      // its offset lies past the disk's size
    kOffsetBeyond2GiB,  // its offset is 2^31 or more
    kSizeBeyond2GiB,    // the disk's size is 2^31 or more, which no offset passes
    kPastImageEnd,      // no whole record header stands at its offset
};

// The first of a track's own records that runs past its disk's end: into
// the next disk, into the bytes after the disks, or past the image's end.
struct PastDiskEnd {
    int entry = -1;  // its entry, or -1 when the listing is cut before it
    SectorId id;
    int intoDisk = -1;  // the disk it runs into, or -1
    bool pastImageEnd = false;
};

// A walk that ends before the sector count its first record states.
struct EarlyEnd {
    int records = 0;         // the records the walk went through
    int count = 0;           // the count the first record states
    bool imageEnds = false;  // the image holds no whole record header after them
    int endingCount = 0;     // else: the count of the last record, which ended it
};

// What a lookup on a track shows at one sector number R, as a map colours
// it: the first record with that R that the track's walk reaches.
enum class CellKind {
    kPresent,    // a lookup finds it
    kDuplicate,  // a lookup finds it, and its ID stands again later: only it is read
    kSize,       // a lookup finds it, and its data size is not 128 << N
    kCut,        // a lookup finds it, and the image ends inside its data
    kMissing,    // listed, but a lookup stops before it, at a record of count 0
};
const char* cellKindName(CellKind kind);

struct Cell {
    int r = 0;
    CellKind kind = CellKind::kPresent;
    std::int64_t offset = 0;  // where the record stands in the image
    int track = -1;           // the track whose listing holds it, or -1 when none does
    int entry = -1;           // its entry there, or -1 when the listing is cut before it
};

struct TrackSummary {
    int track = 0;
    std::int64_t start = -1;  // where its first record stands in the image, or -1
    // The records this track lists as its own: its walk up to another
    // track's first record, leaving out those that an earlier track lists.
    int records = 0;
    // The walk stopped counting once the disk's budget was spent: there are
    // more records than the walk went through (more of its own, or more that
    // it runs on through).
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

    // What does not add up (record findings are left out of a zero-filled
    // track, whose every record would show them).
    NotRead notRead = NotRead::kNo;
    std::uint32_t entry = 0;          // the table entry: the start's offset in the disk
    bool startsInHeader = false;      // its first record stands inside the disk header
    std::vector<int> distinctCounts;  // the sector counts its records state, each once
    bool hasEarlyEnd = false;
    EarlyEnd earlyEnd;
    bool lookupStops = false;  // a record of count 0 stops a lookup: at entry stopEntry
    int stopEntry = -1;        // -1 when the listing is cut before it
    SectorId stopId;
    bool hasPastDiskEnd = false;
    PastDiskEnd pastDiskEnd;

    // By sector number, where the walk reaches a record with it; every
    // other R has none. Once the disk's budget of cells is spent, only the
    // lowest kCellsPastBudget R are given, and `cellsCut` says the others
    // are not known.
    std::vector<Cell> cells;
    bool cellsCut = false;

    // The walk stopped counting while it went through the track's own
    // records (so that `records` is a lower bound), not while it ran on.
    bool recordsStopped() const { return countStopped && runsOn.track < 0; }
    bool listingCut() const { return recordsStopped() || listedRecords < records; }
    bool countsDiffer() const { return distinctCounts.size() > 1; }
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
    // Bytes by which the size runs past the image's end: 0 when it does not.
    std::int64_t sizePastImageEnd = 0;
    // A track of it starts at a record: what tells a disk from an
    // unformatted one, or bytes that are no D88 image at all.
    bool holdsRecords = false;
    bool zeroSize() const { return readable && size == 0; }
};

// The image as a whole: its size, and the bytes after its disks that make
// no disk (after the largest offset plus size of any disk).
struct ImageSummary {
    std::int64_t size = 0;
    // Whether the image's own bytes could be read: the track tables as
    // stored and the bytes after the disks. False for a stream, which cannot
    // be read again; the findings that need them are then left out.
    bool bytesChecked = false;
    std::int64_t disksEnd = 0;
    std::int64_t trailing = 0;  // bytes after disksEnd
    enum class Zeros { kUnknown, kAll, kNotAll };
    Zeros trailingZeros = Zeros::kUnknown;
};

// The sectors R `from`..`to` of one track that a window covers.
struct Segment {
    int track = 0;
    int from = 0;
    int to = 0;
};

// One of vantrex's windows run over disk 0 as vantrex runs it.
struct WindowSummary {
    plan::Window window;
    RunEnd end;  // delivered, held, and where and why a short run stopped
    // The sectors the whole window covers, a piece per track, stepping as a
    // run does, however far the run got.
    std::vector<Segment> segments;
    bool isShort() const { return end.stop != RunEnd::Stop::kComplete; }
};

// What does not add up, as both reports name it: each is told on the line of
// its place (the image, a disk or a track) and listed by name in JSON.
enum class Finding {
    kTrailingBytes,     // bytes after the disks that make no disk
    kZeroSize,          // a disk whose size field is 0: a header only
    kSizePastImageEnd,  // a disk whose size runs past the image's end
    kNotRead,           // a track the table names that is not read
    kStartsInHeader,    // a track that starts inside its disk's header
    kDuplicates,        // an ID listed more than once on a track
    kOddSizes,          // a data size other than 128 << N
    kCutByEnd,          // a record the image's end cuts
    kZeroFilled,        // a track of all-zero record headers
    kCountsDiffer,      // records of a track that state different sector counts
    kLookupStops,       // a record of sector count 0, where a lookup stops
    kEndsEarly,         // a walk that ends before its first record's count
    kPastDiskEnd,       // records that run past their disk's end
    kJoins,             // a walk that meets records an earlier track lists
    kRunsOn,            // a walk that runs on into another track's records
};
const char* findingName(Finding finding);
// The findings of each place, in the order above. A zero-filled track's
// records would all show the record findings, which are left out.
std::vector<Finding> findingsOf(const ImageSummary& image);
std::vector<Finding> findingsOf(const DiskSummary& disk);
std::vector<Finding> findingsOf(const TrackSummary& track);
inline bool has(const std::vector<Finding>& findings, Finding finding) {
    return std::find(findings.begin(), findings.end(), finding) != findings.end();
}

// The word the reports use for why a run stopped ("complete", "not_found",
// "short_sector", "cut_by_end", "read_error", "bad_size_code").
const char* stopName(RunEnd::Stop stop);

// The image must stay open while an inspector is used. An inspector changes
// the image's selected disk and its sector range: every call selects the
// disk it looks at, and window() sets the plan's range; they are left so.
class Inspector {
public:
    // bytes: the image's own bytes, or empty when they cannot be read again.
    explicit Inspector(DiskImage& image, ImageBytes bytes = {});

    ImageSummary image();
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
        std::int64_t end = 0;  // the disk's offset plus its size
        std::int64_t headerLength = 0;
        bool tableKnown = false;
        std::uint32_t table[DiskImage::kTrackCount] = {};  // the entries as stored
        std::unordered_map<std::int64_t, int> starts;      // first record's offset -> lowest track
        SeenRecords seen;
        std::int64_t walked = 0;
        std::vector<int> walkedOf;
        std::vector<std::vector<Cell>> cellsOf;  // each track's, for one that starts there too
        int listedEntries = 0;
        int givenCells = 0;
    };
    // Keeps the cells the disk's budget leaves room for.
    static void keepCells(DiskWalk& walk, TrackSummary& summary);
    TrackSummary walk(DiskWalk& walk, int track);
    void readTable(DiskWalk& walk, std::int64_t offset);
    TrackSummary unread(const DiskWalk& walk, int track) const;

    DiskImage& image_;
    ImageBytes bytes_;
    std::vector<std::uint8_t> windowBuffer_;
};

}  // namespace vantrex::info

#endif
