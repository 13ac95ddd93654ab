// The comparison behind `vantrex-info --compare`: two open images side by
// side, disk by disk by index, down to each record's data, and vantrex's
// sixteen files from each, with the files of each disk's file system where a
// program asks for them (disk_files.h); a summary that the text and JSON
// writers (and the web page) turn into words.
#ifndef VANTREX_INFO_COMPARISON_H
#define VANTREX_INFO_COMPARISON_H

#include <vantrex/disk_image.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan.h"
#include "seen_records.h"

namespace vantrex::info {

// How the two images are matched:
// - disks by index; a disk's header by its fields (name, write-protect,
//   media type, size, and the header's length as its tracks show it);
// - tracks by index: a track is present when its walk lists a record or
//   meets records an earlier walk went through, as in the single report;
// - records of a track by ID: the n-th record with an ID in A's walk is
//   matched with the n-th record with that ID in B's walk; a record left
//   over is in one image only, named with its position in the walk;
// - a matched pair's data is compared byte for byte where the reader's
//   lookup reaches it in both images (the first record with its ID, before
//   any record of sector count 0): a later copy of an ID, or a record past
//   where lookups end, cannot be read through the reader, and is counted as
//   not compared, so that such images are never called the same.
//
// What stays bounded, whatever the images hold. Its time is reckoned, as
// the single report's, at the 1.6 µs a positioned read of a far record
// takes:
// - each record of an image is walked once, as in the single report: a walk
//   that meets records an earlier walk of its image went through stops
//   there, when the other image's walk meets its own earlier records at the
//   same place after as many records. Otherwise the walks go on through the
//   shared records, so that the records compared are those a reader of the
//   track meets;
// - each image's walks share kComparisonWalkBudget records; once spent, a
//   walk stops after kShortWalk records and the track counts as compared in
//   part: at most 2^19 + 64 × 164 × 16, about 0.69 million records, an image;
// - each image's data reads number at most kDataReadBudget, and their
//   lookups pass at most kLookupBudget record headers and copy at most
//   kDataByteBudget bytes. A track that reads as one run of sectors costs one
//   read. Past any bound a record's data is not compared;
// - vantrex's files are read as vantrex reads them: at most 1.77 million
//   record headers an image.
// That is at most about 2.7 million far records an image, 8.7 s for two,
// and 65,536 reads of at most 16 KiB each, 0.5 s.
// - each list of a track (records in one image only, data or fields that
//   differ, data not compared) holds at most kMaxListedEntries entries, and
//   all lists together kListingBudget, with the true counts kept. Tracks
//   number at most 64 × 164. The files of the disks have bounds of their
//   own (disk_files.h). The JSON stays under 37 MiB (see
//   comparison_report.cpp), the text under 31 MiB.
constexpr std::int64_t kComparisonWalkBudget = std::int64_t{1} << 19;
constexpr int kShortWalk = 16;
constexpr int kDataReadBudget = 1 << 16;
constexpr std::int64_t kLookupBudget = std::int64_t{1} << 18;
constexpr std::int64_t kDataByteBudget = std::int64_t{1} << 28;
constexpr int kListingBudget = 1 << 17;

// A value in each image: A's and B's.
template <typename T>
struct Both {
    T a{};
    T b{};
};

// The fields compared, and sets of them as bits (bit i for field i).
enum class HeaderField { kName, kWriteProtect, kMediaType, kSize, kHeaderLength };
enum class RecordField { kSectorCount, kDataSize, kDensity, kDeleted, kStatus };
constexpr int kHeaderFieldCount = 5;
constexpr int kRecordFieldCount = 5;
using FieldSet = unsigned;
constexpr FieldSet fieldBit(HeaderField field) { return 1u << static_cast<int>(field); }
constexpr FieldSet fieldBit(RecordField field) { return 1u << static_cast<int>(field); }

struct DiskHeader {
    bool present = false;   // the image holds a disk at this index
    bool readable = false;  // its header could be read
    std::int64_t offset = -1;
    std::string name;  // the name's bytes up to the first NUL
    int writeProtect = -1;
    int mediaType = -1;
    std::uint32_t size = 0;
    // Where the lowest track's first record stands, counted from the disk's
    // start: the header's length as the tracks show it (0x2B0, or 0x2A0 for
    // a table of 160 entries); -1 when no track lists a record.
    std::int64_t headerLength = -1;
};

// A list, cut short: `count` is the true number of records it stands for.
template <typename Entry>
struct Listing {
    int count = 0;
    std::vector<Entry> listed;  // the first of them, in the track's order
    int listedRecords = 0;      // the records the entries stand for
};

// Records that one image's walk lists and the other's does not match: one,
// or `times` in a row with the same ID.
struct RecordPlace {
    SectorId id;
    int position = 0;  // of the first, in the track's walk, counted from 0
    int times = 1;
};

// Why a matched pair's data was not compared.
enum class NotCompared {
    kLaterCopy,      // a later record with its ID: lookups read the first
    kPastLookupEnd,  // after a record of sector count 0, where lookups end
    kBudgetSpent,    // the comparison's data reads were spent
};

// Two records matched by ID.
struct RecordPair {
    Both<SectorRecord> records;
    Both<int> positions;  // in each track's walk, counted from 0
    int copy = 0;         // 0 for the first record with the ID on the track, 1 the next...
    // The data bytes that differ, those only one record holds included; -1
    // when the data could not be read (its lengths differ anyway).
    int differingBytes = 0;
    FieldSet fields = 0;  // the RecordFields that differ
    NotCompared reason = NotCompared::kLaterCopy;
};

// One image's walk of a track.
struct TrackWalk {
    int records = 0;            // the records compared
    bool countStopped = false;  // the walk budget ended the walk: more records follow
    bool joins = false;         // the walk met records an earlier walk went through
    SeenRecords::Place joined;  // where they were first walked
};

// A track both images hold, with what differs on it.
struct TrackComparison {
    int track = 0;
    Both<TrackWalk> walks;
    bool joinsDiffer = false;   // the walks meet earlier records at different places
    bool orderDiffers = false;  // matched records stand in another order
    Both<Listing<RecordPlace>> onlyIn;
    Listing<RecordPair> dataDiffer;
    Listing<RecordPair> fieldsDiffer;
    Listing<RecordPair> notCompared;

    bool differs() const {
        return joinsDiffer || orderDiffers || onlyIn.a.count > 0 || onlyIn.b.count > 0 ||
               dataDiffer.count > 0 || fieldsDiffer.count > 0;
    }
    bool comparedWhole() const {
        return !walks.a.countStopped && !walks.b.countStopped && notCompared.count == 0;
    }
};

// A file both disks hold, by path, whose bytes differ or were not read
// whole.
struct FileDifference {
    std::string path;          // UTF-8, as the volume names it: data, never a host path
    Both<std::int64_t> sizes;  // the bytes each read delivered
    // The first byte that differs, or where the shorter file ends when it is
    // the start of the other; -1 when the bytes agree and only a read in
    // part keeps the files from being the same.
    std::int64_t firstDifference = -1;
    Both<bool> whole;  // the read delivered the whole file from sound sectors
};

// The key of a disk without a file system, as vantrex-files names it.
constexpr const char* kNoFileSystem = "none";

// The files on a disk both images hold.
struct DiskFiles {
    // The comparison's listing budget was spent on earlier disks: neither
    // disk's file system was read, and the fields below stay empty.
    bool budgetSpent = false;
    Both<std::string> systems;      // keys such as "fat8"; "none" for no file system
    Both<std::string> formats;      // layout keys; "" for no file system
    Both<std::string> formatNames;  // "N88-BASIC 2D" and the like
    // Both disks hold the same system (their layouts may differ), so that
    // their files were matched by path.
    bool compared = false;
    int same = 0;
    int differCount = 0;  // the true counts of the lists below
    Both<int> onlyInCount;
    int notCompared = 0;  // files in both whose bytes the byte budget left unread
    std::vector<FileDifference> differ;
    Both<std::vector<std::string>> onlyIn;  // paths
    int leftOff = 0;                        // entries of the three lists not listed

    // Files that differ or that one image holds alone.
    int differing() const { return differCount + onlyInCount.a + onlyInCount.b; }
};

struct DiskComparison {
    int index = 0;
    // An earlier disk that both images hold at this disk's offsets, which
    // stands for this one (its tracks are compared there), or -1.
    int sameAs = -1;
    Both<DiskHeader> headers;
    FieldSet headerFields = 0;            // those that differ, when both images hold the disk
    Both<std::vector<int>> tracksOnlyIn;  // present in one image only
    // The tracks both hold that differ or were compared only in part.
    std::vector<TrackComparison> tracks;
    // The files on the disk, when files are compared, both images hold the
    // disk and their headers can be read (not for a disk that stands for an
    // earlier one).
    std::optional<DiskFiles> files;
};

// Compares the files of the disk selected in both images, for a comparison
// that asks for them (disk_files.h); one without compares sectors only.
class DiskFilesComparer {
public:
    DiskFilesComparer() = default;
    DiskFilesComparer(const DiskFilesComparer&) = delete;
    DiskFilesComparer& operator=(const DiskFilesComparer&) = delete;
    virtual ~DiskFilesComparer() = default;
    virtual DiskFiles compare(DiskImage& a, DiskImage& b) = 0;
};

// One of vantrex's files as each image would give it.
struct FileComparison {
    plan::Window window;
    Both<RunEnd> ends;
    int differingBytes = 0;    // of the window's length, zeros after a short run included
    int firstDifference = -1;  // the offset of the first, or -1
};

// Every difference counted over the whole comparison; all zero when the
// images are the same as far as the comparison looks.
struct ComparisonTotals {
    FieldSet headerFields = 0;  // differing on some disk
    FieldSet recordFields = 0;  // differing on some record
    Both<int> disksOnlyIn;
    int unreadableDisks = 0;  // disks both hold whose header one image cannot read
    Both<int> tracksOnlyIn;
    Both<int> recordsOnlyIn;
    int dataDiffer = 0;             // records
    int fieldsDiffer = 0;           // records
    int orderDiffers = 0;           // tracks
    int joinsDiffer = 0;            // tracks
    int notCompared = 0;            // records whose data was not compared
    int countStopped = 0;           // tracks compared in part
    int bytesAfterDisksDiffer = 0;  // 1 when the counts differ
    int filesDiffer = 0;
    // Of the file systems' files: those that differ or that one image holds
    // alone, and those whose bytes were not compared, over all disks.
    int diskFilesDiffer = 0;
    int diskFilesNotCompared = 0;
    int diskFilesUnlisted = 0;  // disks whose files the listing budget left unread

    // A disk, a track or a record in one image only is a difference of
    // sector data, as is a record's data.
    bool sameSectorData() const {
        return disksOnlyIn.a == 0 && disksOnlyIn.b == 0 && tracksOnlyIn.a == 0 &&
               tracksOnlyIn.b == 0 && recordsOnlyIn.a == 0 && recordsOnlyIn.b == 0 &&
               dataDiffer == 0 && orderDiffers == 0 && joinsDiffer == 0;
    }
};

struct Comparison {
    Both<int> diskCounts;
    Both<std::int64_t> imageSizes;
    // The bytes after the end of the last disk (the whole image when it
    // holds none): their counts are compared, not their content, which no
    // reader reaches.
    Both<std::int64_t> bytesAfterDisks;
    std::vector<DiskComparison> disks;  // every index either image holds
    std::vector<FileComparison> files;  // vantrex's sixteen, in order
    ComparisonTotals totals;

    // No difference, and everything compared.
    bool same() const {
        const ComparisonTotals& t = totals;
        return t.sameSectorData() && t.headerFields == 0 && t.recordFields == 0 &&
               t.unreadableDisks == 0 && t.notCompared == 0 && t.countStopped == 0 &&
               t.bytesAfterDisksDiffer == 0 && t.filesDiffer == 0 && t.diskFilesDiffer == 0 &&
               t.diskFilesNotCompared == 0 && t.diskFilesUnlisted == 0;
    }
};

// Compares the open images a and b. Both must stay open while it runs; it
// selects disks and sets the sector range as it goes. A read that fails
// shows in a.failed() or b.failed() afterwards: the comparison then does not
// describe the images. Memory that runs out, in a volume too, throws
// std::bad_alloc. With `files`, the files of each disk both hold are
// compared too; without, every disk's `files` stays empty.
Comparison compareImages(DiskImage& a, DiskImage& b, DiskFilesComparer* files = nullptr);

}  // namespace vantrex::info

#endif
