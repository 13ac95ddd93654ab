/*
 * Writes a person-readable report of a disk image to a ReportSink in a fixed order: one line per
 * disk, the image's own findings, each disk's file system, the tracks of the chosen disk, then the
 * plan's output windows. An Inspector built over the image and its bytes supplies the summaries,
 * and the helpers here only turn them into text. Findings follow " -- " with "; " between them.
 * The separator is passed by reference or captured, so each helper continues the same list.
 * Several loops stop early once sink.ok() turns false.
 */
#include "text_report.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk_listing.h"
#include "id_text.h"
#include "inspection.h"
#include "join_text.h"
#include "name_text.h"
#include "plan_table.h"
#include "record_flags.h"
#include "text_listing.h"

namespace vantrex::info {

namespace {

// The usual names of the media type byte's values.
struct MediaName {
    int type;
    const char* name;
};
constexpr MediaName kMediaNames[] = {
    {0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"}, {0x30, "1D"}, {0x40, "1DD"},
};

// Wide enough for the longest output name, DRIVER.BIN.
constexpr std::size_t kFileColumn = 11;

// Track indexes go up to 163: three columns keep the lines aligned.
constexpr std::size_t kTrackColumn = 3;

// Right-aligns the decimal value in `width` columns without cutting longer numbers: padded(7, 3)
// gives "  7", while padded(1234, 3) gives "1234".
std::string padded(int value, std::size_t width) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < width ? width - digits.size() : 0, ' ') + digits;
}

// Keeps only the low eight bits, so hexByte(0x1A5) gives "0xA5". Digits are uppercase and there
// are always two of them.
std::string hexByte(int value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(value >> 4) & 0x0F] + kDigits[value & 0x0F];
}

void writeMediaType(ReportSink& sink, int type) {
    sink << "media " << hexByte(type);
    // A type byte missing from the table gets only its hex value and no name.
    for (const MediaName& media : kMediaNames) {
        if (media.type == type) {
            sink << " (" << media.name << ')';
        }
    }
}

void writeTuple(ReportSink& sink, const SectorId& id) { sink << IdText(id, '(', ",", ')').view(); }

// "×N" after an ID that stands for N records in a row.
void writeTimes(ReportSink& sink, int times) {
    // Prints nothing for 1 or less, so a single record shows just its ID. Three records show "
    // ×3".
    if (times > 1) {
        sink << u8" \u00D7" << times;
    }
}

void writeDiskLine(const DiskSummary& disk, ReportSink& sink) {
    sink << "disk " << disk.index << ": offset " << disk.offset;
    // An unreadable header gives only index and offset, with no size, name or findings.
    if (!disk.readable) {
        sink << ", header cannot be read\n";
        return;
    }
    sink << ", size " << disk.size << ", name " << quotedNameText(disk.name) << ", ";
    writeMediaType(sink, disk.mediaType);
    // The protect byte is named when it equals kWriteProtected and shown raw when it is some other
    // positive value. Zero or negative adds nothing.
    if (disk.writeProtect == DiskImage::kWriteProtected) {
        sink << ", write-protected";
    } else if (disk.writeProtect > 0) {
        sink << ", write-protect byte " << hexByte(disk.writeProtect);
    }
    const std::vector<Finding> findings = findingsOf(disk);
    // The first finding follows " -- ". When both findings occur, "; " joins them.
    std::string_view separator = " -- ";
    if (has(findings, Finding::kZeroSize)) {
        sink << separator << "a header only: its size field is 0";
        separator = "; ";
    }
    if (has(findings, Finding::kSizePastImageEnd)) {
        sink << separator << "its size runs " << disk.sizePastImageEnd
             << " bytes past the end of the image";
    }
    sink << '\n';
}

// One line per disk; a run of disks that start where an earlier one does
// reads as one line ("disks 2-63: offset 87728, the same disk as disk 1").
void writeDiskLines(Inspector& inspector, int count, ReportSink& sink) {
    // Every summary is gathered first so the folding below can look ahead at later disks.
    std::vector<DiskSummary> disks;
    for (int i = 0; i < count; ++i) {
        disks.push_back(inspector.disk(i));
    }
    for (std::size_t i = 0; i < disks.size() && sink.ok();) {
        const DiskSummary& disk = disks[i];
        // A negative sameAs means the disk starts at its own offset and gets a full line.
        if (disk.sameAs < 0) {
            writeDiskLine(disk, sink);
            ++i;
            continue;
        }
        std::size_t last = i;
        // The run grows while the following disks name the same earlier disk. For example, disks 2
        // to 63 with sameAs 1 become one line "disks 2-63", which shows the first one's offset.
        while (last + 1 < disks.size() && disks[last + 1].sameAs == disk.sameAs) {
            ++last;
        }
        // A run of one disk reads "disk N" with no range.
        sink << (last > i ? "disks " : "disk ") << disk.index;
        if (last > i) {
            sink << '-' << disks[last].index;
        }
        sink << ": offset " << disk.offset << ", the same disk as disk " << disk.sameAs << '\n';
        i = last + 1;
    }
}

// What the image holds beside its disks, and what could not be checked.
void writeImageLines(const ImageSummary& image, ReportSink& sink) {
    if (has(findingsOf(image), Finding::kTrailingBytes)) {
        sink << "after the disks: " << image.trailing << " bytes at offset " << image.disksEnd
             << " that make no disk";
        // A zeros state other than these two adds nothing about the bytes' content.
        if (image.trailingZeros == ImageSummary::Zeros::kAll) {
            sink << ", all zero (padding)";
        } else if (image.trailingZeros == ImageSummary::Zeros::kNotAll) {
            sink << ", not all zero";
        }
        sink << '\n';
    }
    if (!image.bytesChecked) {
        sink << "not checked: the track tables as stored and the bytes after the disks (the "
                "image came through a stream, which cannot be read again)\n";
    }
}

// What a reader makes of an entry's data, when that is odd.
void writeDataFinding(ReportSink& sink, const RecordEntry& entry) {
    const SectorRecord& record = entry.record;
    // A length of 0 means N has no sector size, which the first branch reports.
    const int expected = DiskImage::sectorLength(record.id.n);
    writeTuple(sink, record.id);
    if (expected == 0) {
        sink << " has no sector size (N above " << DiskImage::kMaxSizeCode << ')';
    } else if (record.dataHeld < expected) {
        sink << " reads " << record.dataHeld << " of " << expected << " B";
    } else {
        sink << " holds more than " << expected << " B";
    }
    // "cut" can follow any of the three wordings above.
    if (entry.cut) {
        sink << ", cut by the end of the image";
    }
    writeTimes(sink, entry.times);
}

// The flags of a record that are not the normal ones, as the text names
// them.
std::vector<std::string> flagNames(const SectorRecord& record) {
    // Each of the three kinds (density, deleted mark, status) yields at most one name, in that
    // order.
    std::vector<std::string> names;
    if (isSingleDensity(record.density)) {
        names.emplace_back("single density");
    } else if (isUndefinedDensity(record.density)) {
        names.push_back("density byte " + hexByte(record.density));
    }
    if (isDeleted(record.deleted)) {
        names.emplace_back("deleted");
    } else if (isUndefinedDeletedMark(record.deleted)) {
        names.push_back("deleted-mark byte " + hexByte(record.deleted));
    }
    if (isAbnormalStatus(record.status)) {
        const char* name = statusName(record.status);
        // A status without a name is shown as its raw byte.
        names.push_back(name != nullptr ? name : "status " + hexByte(record.status));
    }
    return names;
}

// Each flag once, with the entries that carry it, folded like the repeats:
// "data CRC error (1,0,5,1) (1,0,6,1)", or "single density: all 16
// records" when every record of the track carries it.
void writeFlags(ReportSink& sink, const TrackSummary& track, std::string_view& separator) {
    // Flags are looked up linearly and kept in first-seen order, so the output order follows the
    // track.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> flags;  // in order of first use
    for (std::size_t i = 0; i < track.entries.size(); ++i) {
        // Each name is moved in only when it is new. Otherwise it is just compared.
        for (std::string& name : flagNames(track.entries[i].record)) {
            auto flag = std::find_if(flags.begin(), flags.end(),
                                     [&name](const auto& known) { return known.first == name; });
            if (flag == flags.end()) {
                flag = flags.insert(flags.end(), {std::move(name), {}});
            }
            // Entry indexes are stored, not IDs, so the output can show each entry's repeat count.
            flag->second.push_back(i);
        }
    }
    for (const auto& [name, entries] : flags) {
        sink << separator << name;
        separator = "; ";
        // The summary form counts track.records, not entries, because one entry can stand for
        // several records. If the listing was cut, every listed entry carrying the flag says
        // nothing about the unlisted ones, so the entries are listed instead.
        if (entries.size() == track.entries.size() && !track.listingCut()) {
            sink << ": all " << track.records << (track.records == 1 ? " record" : " records");
            continue;
        }
        for (const std::size_t i : entries) {
            sink << ' ';
            writeTuple(sink, track.entries[i].record.id);
            writeTimes(sink, track.entries[i].times);
        }
    }
}

void writeStartInHeader(ReportSink& sink, const TrackSummary& track) {
    sink << "starts inside the disk header, at its byte " << track.entry;
}

void writePastDiskEnd(ReportSink& sink, const PastDiskEnd& past) {
    writeTuple(sink, past.id);
    sink << " runs past the disk's end";
    // Running past the image's end takes precedence. Otherwise the bytes reached are either a
    // later disk or the trailing bytes.
    if (past.pastImageEnd) {
        sink << " and the end of the image";
    } else if (past.intoDisk >= 0) {
        sink << " into disk " << past.intoDisk;
    } else {
        sink << " into the bytes after the disks";
    }
}

void writeCounts(ReportSink& sink, const std::vector<int>& counts) {
    sink << "sector counts differ:";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Builds an English list: {8} gives " 8", {8,9} gives " 8 and 9", and {8,9,10} gives " 8,
        // 9 and 10".
        sink << (i == 0 ? " " : i + 1 == counts.size() ? " and " : ", ") << counts[i];
    }
}

void writeEarlyEnd(ReportSink& sink, const EarlyEnd& early) {
    sink << "its walk ends after " << early.records << " of " << early.count << " records";
    if (early.imageEnds) {
        sink << ": the image ends there";
    } else {
        sink << ", at a record stating " << early.endingCount;
    }
}

// The track's findings after " -- ", each once, in one order; its flags
// among them.
void writeFindings(ReportSink& sink, const TrackSummary& track) {
    const std::vector<Finding> findings = findingsOf(track);
    std::string_view separator = " -- ";
    // Writes the pending separator and switches it to "; ". It returns the sink so a helper can
    // write the finding itself.
    const auto next = [&]() -> ReportSink& {
        sink << separator;
        separator = "; ";
        return sink;
    };
    if (has(findings, Finding::kZeroFilled)) {
        next() << "zero-filled record headers";
    }
    if (has(findings, Finding::kStartsInHeader)) {
        writeStartInHeader(next(), track);
    }
    // Each duplicated ID is its own finding.
    if (has(findings, Finding::kDuplicates)) {
        for (const Duplicate& duplicate : track.duplicates) {
            next() << "duplicate ";
            writeTuple(sink, duplicate.id);
            sink << " x" << duplicate.times << " (only the first is read)";
        }
    }
    // Each odd-sized or cut entry is its own finding, with its repeat count.
    if (has(findings, Finding::kOddSizes) || has(findings, Finding::kCutByEnd)) {
        for (const RecordEntry& entry : track.entries) {
            if (entry.oddSize || entry.cut) {
                writeDataFinding(next(), entry);
            }
        }
    }
    // Flags are left out for zero-filled headers. writeFlags takes the separator by reference, so
    // later findings still follow with "; ". The order of these checks is the order of the output.
    if (!track.zeroFilled) {
        writeFlags(sink, track, separator);
    }
    if (has(findings, Finding::kCountsDiffer)) {
        writeCounts(next(), track.distinctCounts);
    }
    if (has(findings, Finding::kLookupStops)) {
        next() << "a lookup stops at ";
        writeTuple(sink, track.stopId);
        sink << ", whose sector count is 0";
    }
    if (has(findings, Finding::kEndsEarly)) {
        writeEarlyEnd(next(), track.earlyEnd);
    }
    if (has(findings, Finding::kPastDiskEnd)) {
        writePastDiskEnd(next(), track.pastDiskEnd);
    }
}

// Writes the entries in the half-open range [from, to), each with its repeat count.
void writeTuples(ReportSink& sink, const TrackSummary& track, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        sink << ' ';
        writeTuple(sink, track.entries[i].record.id);
        writeTimes(sink, track.entries[i].times);
    }
}

// What the listing leaves out, after its last entry.
void writeCutTail(ReportSink& sink, const TrackSummary& track) {
    // When the record count itself stopped, no number can be given. Otherwise, for example, 300
    // records with 256 listed gives "... 44 more not listed".
    if (track.recordsStopped()) {
        sink << " ... more not listed";
    } else if (track.listingCut()) {
        sink << " ... " << (track.records - track.listedRecords) << " more not listed";
    }
}

// The first `count` entries: as a run when the whole listing is one.
void writeIds(ReportSink& sink, const TrackSummary& track, std::size_t count) {
    // A regular run prints as a range and ignores `count`. An example is "C 0 H 1 R 1-16 N 1" plus
    // the byte length when N has one.
    if (track.regular) {
        const RegularRun& run = track.run;
        sink << "C " << run.c << " H " << run.h << " R " << run.firstR;
        // A run of one record prints a single R.
        if (run.lastR != run.firstR) {
            sink << '-' << run.lastR;
        }
        sink << " N " << run.n;
        if (DiskImage::sectorLength(run.n) > 0) {
            sink << " (" << DiskImage::sectorLength(run.n) << " B)";
        }
        return;
    }
    sink << "IDs (C,H,R,N)";
    writeTuples(sink, track, 0, count);
}

void writeRunOn(ReportSink& sink, const TrackSummary& track) {
    const RunOn& runsOn = track.runsOn;
    sink << ", runs on into track " << runsOn.track << " for "
         << (track.countStopped ? "more than " : "") << runsOn.records
         << (runsOn.records == 1 ? " record" : " records") << " (its count says " << runsOn.count
         << ')';
}

// The track's line follows its walk: the records it lists, where it joins
// another track and what it lists after that, where it runs on into another.
// Tracks `first`..`last` that the table names and the reader does not read,
// all for one reason: one line.
void writeUnreadLine(const TrackSummary& first, int last, ReportSink& sink) {
    // A single track keeps the padded column of ordinary track lines. A range is printed unpadded.
    const bool one = first.track == last;
    if (one) {
        sink << "  track " << padded(first.track, kTrackColumn);
    } else {
        sink << "  tracks " << first.track << '-' << last;
    }
    sink << ": not read, ";
    switch (first.notRead) {
        case NotRead::kPastDiskSize:
            if (one) {
                sink << "its offset " << first.entry << " lies past the disk's size";
            } else {
                sink << "their offsets lie past the disk's size";
            }
            break;
        case NotRead::kOffsetBeyond2GiB:
            if (one) {
                sink << "its offset " << first.entry << " is 2 GiB or more";
            } else {
                sink << "their offsets are 2 GiB or more";
            }
            break;
        // The disk's size is the same for every track in the run, so one wording serves both.
        case NotRead::kSizeBeyond2GiB:
            sink << "the disk's size is 2 GiB or more";
            break;
        case NotRead::kPastImageEnd:
        // writeTracks passes only unread tracks here, so kNo only shares the last wording.
        case NotRead::kNo:
            if (one) {
                sink << "no whole record header stands at its offset " << first.entry;
            } else {
                sink << "the image ends before their offsets";
            }
            break;
    }
    sink << '\n';
}

void writeTrackLine(int disk, const TrackSummary& track, ReportSink& sink) {
    // "more than" appears when the count stopped. The singular is used only for exactly one known
    // record.
    sink << "  track " << padded(track.track, kTrackColumn) << ": "
         << (track.recordsStopped() ? "more than " : "") << track.records
         << (track.records == 1 && !track.recordsStopped() ? " record" : " records");
    const std::size_t entries = track.entries.size();
    // For a joining track, the first joinedEntries entries come before "joins" and the rest after
    // ", then". With 3 of 5, three IDs are printed, then the joined place, then two more.
    const std::size_t split = track.joins ? static_cast<std::size_t>(track.joinedEntries) : entries;
    // A split of 0 means the track joins at once, so no IDs precede "joins".
    if (split > 0) {
        sink << ", ";
        writeIds(sink, track, split);
        // The "more not listed" tail belongs after the last listed entry, so it is written here
        // only when nothing follows the join.
        if (split == entries) {
            writeCutTail(sink, track);
        }
    }
    if (track.joins) {
        sink << ", joins ";
        writeJoinedPlace(sink, disk, track.joined);
        if (split < entries) {
            sink << ", then";
            writeTuples(sink, track, split, entries);
            writeCutTail(sink, track);
        }
    }
    // A negative track means the walk does not run on into another track.
    if (track.runsOn.track >= 0) {
        writeRunOn(sink, track);
    }
    writeFindings(sink, track);
    sink << '\n';
}

// The lines of the disk's tracks; tracks next to one another that are not
// read for one reason share a line.
void writeTracks(Inspector& inspector, int disk, ReportSink& sink) {
    sink << "\ntracks of disk " << disk << " (track index: records, sector IDs):\n";
    bool any = false;
    // `unread` holds the first track of the pending run, and lastUnread is its latest index. A
    // value of -1 means no run is open.
    TrackSummary unread;  // the first of a run of tracks not read
    int lastUnread = -1;
    // Flushes the pending run as one line before anything else is written, keeping tracks in
    // order.
    const auto endRun = [&]() {
        if (lastUnread >= 0) {
            writeUnreadLine(unread, lastUnread, sink);
            lastUnread = -1;
        }
    };
    inspector.tracks(disk, [&](const TrackSummary& track) {
        any = true;
        if (track.notRead != NotRead::kNo) {
            // The run grows only for the next track index with the same reason. For example,
            // tracks 10, 11 and 12 past the disk's size make "tracks 10-12". A gap or a new reason
            // starts a new run.
            if (lastUnread >= 0 && lastUnread + 1 == track.track &&
                unread.notRead == track.notRead) {
                lastUnread = track.track;
                // Returning true lets the walk go on.
                return true;
            }
            endRun();
            unread = track;
            lastUnread = track.track;
            return true;
        }
        endRun();
        writeTrackLine(disk, track, sink);
        // A failed sink stops the walk.
        return sink.ok();
    });
    // The walk can end inside a run, so the run is flushed here.
    endRun();
    // `any` is set for unread tracks too, so this line appears only when the walk gave no track at
    // all.
    if (!any) {
        sink << "  no track lists a record\n";
    }
}

void writePlanCheck(Inspector& inspector, ReportSink& sink) {
    sink << "\nvantrex's files from disk 0 (bytes delivered of bytes wanted):\n";
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const WindowSummary check = inspector.window(output);
        const plan::Window& window = check.window;
        const std::string_view name = window.name;
        // Names are padded to kFileColumn. A name as wide or wider gets a single space.
        sink << "  " << name
             << std::string(name.size() < kFileColumn ? kFileColumn - name.size() : 1, ' ')
             << "track " << padded(window.track, kTrackColumn) << " C " << window.c << " H "
             << window.h << " R " << window.r << ": " << check.end.delivered << " of "
             << window.length;
        // Bytes held beyond those delivered are shown only when there are more.
        if (check.end.held > check.end.delivered) {
            sink << " (" << check.end.held << " held)";
        }
        // Only a short window says where its run stopped.
        if (check.isShort()) {
            const SectorPlace& at = check.end.at;
            sink << ", stopped at track " << at.track << " C " << at.id.c << " H " << at.id.h
                 << " R " << at.id.r << " N " << at.id.n;
        }
        sink << '\n';
    }
}

// Each disk's file system and why, with what its files add up to, in
// vantrex-files' words; a disk at an earlier one's offset has that one's.
void writeFileSystems(DiskImage& image, Inspector& inspector, ReportSink& sink) {
    bool first = true;
    // Stops once the sink fails.
    for (int index = 0; index < image.diskCount() && sink.ok(); ++index) {
        const DiskSummary disk = inspector.disk(index);
        // A disk sharing an earlier offset is skipped because its file system is that disk's, and
        // an unreadable header has none to show.
        if (disk.sameAs >= 0 || !disk.readable) {
            continue;
        }
        // The heading appears only before the first disk that is listed.
        if (first) {
            sink << "\nfile systems (vantrex-files lists their files):\n";
            first = false;
        }
        const DiskListing files(image, index);
        // The tool writes into a string, which then goes to the sink in one write.
        std::string lines;
        files_tool::writeTextDetection(files.listing(), index, lines);
        // Counts are added only when the listing could be opened.
        if (files.listing().opened()) {
            files_tool::writeTextCounts(files.listing(), lines);
        }
        sink << lines;
    }
}

}  // namespace

void writeTextReport(DiskImage& image, int disk, ReportSink& sink, const ImageBytes& bytes) {
    Inspector inspector(image, bytes);
    // The note stands alone. writeDiskLines then writes nothing, and the later sections still
    // print their headings.
    if (image.diskCount() == 0) {
        sink << "no disks: the image holds no complete disk header\n";
    }
    writeDiskLines(inspector, image.diskCount(), sink);
    writeImageLines(inspector.image(), sink);
    writeFileSystems(image, inspector, sink);
    writeTracks(inspector, disk, sink);
    writePlanCheck(inspector, sink);
}

}  // namespace vantrex::info
