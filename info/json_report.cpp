/*
 * Writes the JSON report of a whole image: a "disks" array, then the "plan" windows, then the
 * image's own fields and findings. An Inspector does all the reading: writeDisk asks it for a
 * disk's header, then for its tracks through a visitor that writes each TrackSummary as it comes.
 * The visitor also gathers the map's columns, and a DiskListing supplies the file system.
 * writePlanEntry runs each of vantrex's windows through the same inspector, and the image summary
 * is taken last. Every writer appends straight to the sink, so the order of the calls is the order
 * of the keys in the output.
 */
#include "json_report.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "disk_listing.h"
#include "id_text.h"
#include "inspection.h"
#include "json_listing.h"
#include "name_text.h"
#include "plan_table.h"
#include "record_flags.h"

namespace vantrex::info {

namespace {

// JSON requires every byte below 0x20 to be escaped inside a string. All bytes from here up pass
// through unchanged.
constexpr int kFirstUnescaped = 0x20;

// R is one byte.
constexpr std::size_t kSectorNumbers = 256;

// A JSON string of UTF-8 text: quotes and backslashes escaped, and control
// characters as \u00XX.
void writeString(ReportSink& sink, std::string_view text) { sink << jsonString(text); }

void writeBool(ReportSink& sink, bool value) { sink << (value ? "true" : "false"); }

// [C, H, R, N], or [C, H, R, N, times] for an entry of several records.
void writeEntryId(ReportSink& sink, const RecordEntry& entry) {
    // The closing bracket is IdText's last argument, so cutting the view's last character reopens
    // the array and lets times go inside it. For example, a run of 16 alike records reads [0, 0,
    // 1, 1, 16] rather than [0, 0, 1, 1].
    const IdText text(entry.record.id, '[', ", ", ']');
    if (entry.times == 1) {
        sink << text.view();
        return;
    }
    const std::string_view view = text.view();
    sink << view.substr(0, view.size() - 1) << ", " << entry.times << ']';
}

// One number per entry, as a JSON array.
template <typename Value>
void writeEach(ReportSink& sink, const TrackSummary& track, Value value) {
    // One value per entry, so each such array lines up index by index with "ids". An empty listing
    // gives [].
    sink << '[';
    for (std::size_t i = 0; i < track.entries.size(); ++i) {
        sink << (i > 0 ? ", " : "") << value(track.entries[i]);
    }
    sink << ']';
}

// The positions of the entries that have a finding.
template <typename Has>
void writeWhere(ReportSink& sink, const TrackSummary& track, Has has) {
    // The separator starts empty so that no comma comes before the first match. The numbers are
    // indexes into "ids", and a track with no match gives [].
    sink << '[';
    std::string_view separator;
    for (std::size_t i = 0; i < track.entries.size(); ++i) {
        if (has(track.entries[i])) {
            sink << separator << static_cast<int>(i);
            separator = ", ";
        }
    }
    sink << ']';
}

// An entry's position in "ids", or null when the listing is cut before it.
void writeEntry(ReportSink& sink, int entry) {
    // Also used for into_disk, where -1 means the records run into no disk. In both cases the
    // value becomes null.
    if (entry >= 0) {
        sink << entry;
    } else {
        sink << "null";
    }
}

const char* notReadName(NotRead notRead) {
    // Callers reach this only when notRead is not kNo. kPastImageEnd falls out of the switch
    // together with kNo, so every enum value returns a name.
    switch (notRead) {
        case NotRead::kPastDiskSize:
            return "past_disk_size";
        case NotRead::kOffsetBeyond2GiB:
            return "offset_beyond_2_gib";
        case NotRead::kSizeBeyond2GiB:
            return "size_beyond_2_gib";
        case NotRead::kPastImageEnd:
        case NotRead::kNo:
            break;
    }
    return "past_image_end";
}

void writeFindingNames(ReportSink& sink, const std::vector<Finding>& findings) {
    sink << '[';
    for (std::size_t i = 0; i < findings.size(); ++i) {
        sink << (i > 0 ? ", \"" : "\"") << findingName(findings[i]) << '"';
    }
    sink << ']';
}

// The fields of what does not add up on a track, then their names.
void writeTrackFindings(const TrackSummary& track, ReportSink& sink) {
    sink << ", \"start\": ";
    if (track.start >= 0) {
        sink << track.start;
    } else {
        sink << "null";
    }
    sink << ", \"not_read\": ";
    if (track.notRead != NotRead::kNo) {
        // "offset" is the table entry as stored, an offset within the disk and not within the
        // image. A track that is not read has no start to give.
        sink << "{\"offset\": " << track.entry << ", \"reason\": \"" << notReadName(track.notRead)
             << "\"}";
    } else {
        sink << "null";
    }
    sink << ", \"starts_in_header\": ";
    writeBool(sink, track.startsInHeader);
    sink << ", \"counts\": ";
    // Each entry's stated sector count, aligned with "ids". Whether the counts differ appears only
    // as a name in "findings".
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.sectorCount; });
    sink << ", \"ends_early\": ";
    if (track.hasEarlyEnd) {
        const EarlyEnd& early = track.earlyEnd;
        sink << "{\"records\": " << early.records << ", \"count\": " << early.count
             << ", \"image_ends\": ";
        writeBool(sink, early.imageEnds);
        sink << '}';
    } else {
        sink << "null";
    }
    sink << ", \"lookup_stops\": ";
    if (track.lookupStops) {
        sink << "{\"entry\": ";
        writeEntry(sink, track.stopEntry);
        sink << '}';
    } else {
        sink << "null";
    }
    sink << ", \"past_disk_end\": ";
    if (track.hasPastDiskEnd) {
        const PastDiskEnd& past = track.pastDiskEnd;
        sink << "{\"entry\": ";
        writeEntry(sink, past.entry);
        sink << ", \"into_disk\": ";
        writeEntry(sink, past.intoDisk);
        sink << ", \"past_image_end\": ";
        writeBool(sink, past.pastImageEnd);
        sink << '}';
    } else {
        sink << "null";
    }
    sink << ", \"findings\": ";
    writeFindingNames(sink, findingsOf(track));
    sink << ", \"offsets\": ";
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.offset; });
    sink << ", \"cells\": [";
    for (std::size_t i = 0; i < track.cells.size(); ++i) {
        const Cell& cell = track.cells[i];
        // A cell is [R, kind, entry]. A fourth element, the track, is added only when another
        // track's listing holds the record, that is a track this walk runs on into or joins. An
        // example is [5, "present", 3, 8] on track 7. A cell that no listing holds (track -1)
        // stays at three elements.
        sink << (i > 0 ? ", [" : "[") << cell.r << ", \"" << cellKindName(cell.kind) << "\", ";
        writeEntry(sink, cell.entry);
        if (cell.track != track.track && cell.track >= 0) {
            sink << ", " << cell.track;
        }
        sink << ']';
    }
    sink << "], \"cells_cut\": ";
    writeBool(sink, track.cellsCut);
}

void writeTrack(const TrackSummary& track, ReportSink& sink) {
    // The six-space indent nests each track inside the disk's "tracks" array. The newline or comma
    // before it comes from writeDisk's separator.
    sink << "      {\"track\": " << track.track << ", \"ids\": [";
    for (std::size_t i = 0; i < track.entries.size(); ++i) {
        if (i > 0) {
            sink << ", ";
        }
        writeEntryId(sink, track.entries[i]);
    }
    // "listed" falls below "records" when the listing is cut by the entry or record budgets. "ids"
    // then covers only the first "listed" records.
    sink << "], \"records\": " << track.records << ", \"listed\": " << track.listedRecords
         << ", \"sizes\": ";
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.dataSize; });
    sink << ", \"held\": ";
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.dataHeld; });
    sink << ", \"duplicates\": ";
    writeWhere(sink, track, [](const RecordEntry& entry) { return entry.duplicate; });
    sink << ", \"odd_sizes\": ";
    writeWhere(sink, track, [](const RecordEntry& entry) { return entry.oddSize; });
    sink << ", \"cut_by_end\": ";
    writeWhere(sink, track, [](const RecordEntry& entry) { return entry.cut; });
    sink << ", \"zero_filled\": ";
    writeBool(sink, track.zeroFilled);
    sink << ", \"joins\": ";
    if (track.joins) {
        // "record" counts the joined track's records before the meeting point. "at" counts this
        // track's own records before it, and "through" counts the records already listed that the
        // walk went through from there.
        sink << "{\"disk\": " << track.joined.disk << ", \"track\": " << track.joined.track
             << ", \"record\": " << track.joined.record << ", \"at\": " << track.joinedAt
             << ", \"through\": " << track.joinedThrough << '}';
    } else {
        sink << "null";
    }
    sink << ", \"counting_stopped\": ";
    writeBool(sink, track.countStopped);
    sink << ", \"runs_on\": ";
    if (track.runsOn.track >= 0) {
        sink << "{\"track\": " << track.runsOn.track << ", \"records\": " << track.runsOn.records
             << ", \"count\": " << track.runsOn.count << '}';
    } else {
        sink << "null";
    }
    // The raw density, deleted-mark and status bytes, one per entry. The position lists after them
    // apply record_flags' tests to the same bytes.
    sink << ", \"densities\": ";
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.density; });
    sink << ", \"deleted_marks\": ";
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.deleted; });
    sink << ", \"statuses\": ";
    writeEach(sink, track, [](const RecordEntry& entry) { return entry.record.status; });
    sink << ", \"single_density\": ";
    writeWhere(sink, track,
               [](const RecordEntry& entry) { return isSingleDensity(entry.record.density); });
    sink << ", \"undefined_density\": ";
    writeWhere(sink, track,
               [](const RecordEntry& entry) { return isUndefinedDensity(entry.record.density); });
    sink << ", \"deleted\": ";
    writeWhere(sink, track,
               [](const RecordEntry& entry) { return isDeleted(entry.record.deleted); });
    sink << ", \"undefined_deleted_mark\": ";
    writeWhere(sink, track, [](const RecordEntry& entry) {
        return isUndefinedDeletedMark(entry.record.deleted);
    });
    sink << ", \"status_not_normal\": ";
    writeWhere(sink, track,
               [](const RecordEntry& entry) { return isAbnormalStatus(entry.record.status); });
    writeTrackFindings(track, sink);
    sink << '}';
}

void writeDisk(DiskImage& image, Inspector& inspector, int index, int tracksOf, ReportSink& sink) {
    // The header is read before the tracks are walked. This also makes disk.sameAs available to
    // decide whether the tracks are listed here.
    const DiskSummary disk = inspector.disk(index);
    sink << "    {\"index\": " << disk.index << ", \"offset\": " << disk.offset
         << ", \"size\": " << disk.size << ", \"media_type\": " << disk.mediaType << ", \"name\": ";
    writeString(sink, nameText(disk.name));
    sink << ", \"name_hex\": ";
    writeString(sink, hexBytes(disk.name));
    sink << ", \"tracks\": [";
    std::string_view separator = "\n";
    // A disk at the offset of an earlier one is that disk: its tracks are
    // listed there, unless this is the one disk the report is about.
    // The map's columns: the plan's sector numbers and those of every
    // listed record.
    std::vector<bool> column(kSectorNumbers, false);
    // The columns start as the plan's sector range, so a map always shows the sectors vantrex asks
    // for. Each listed entry then adds its own R. R is one byte, so it always indexes within the
    // 256 flags.
    std::fill(column.begin() + plan::kFirstSector, column.begin() + plan::kLastSector + 1, true);
    bool listed = false;
    // A whole-image report walks each disk that does not share an earlier one's offset. A one-disk
    // report walks only that disk, even when it shares an offset. Returning sink.ok() stops the
    // walk once the sink fails. listed stays false when the disk cannot be selected, which leaves
    // "columns" empty.
    if (tracksOf == kEveryDisk ? disk.sameAs < 0 : index == tracksOf) {
        listed = inspector.tracks(index, [&](const TrackSummary& track) {
            sink << separator;
            writeTrack(track, sink);
            separator = ",\n";
            for (const RecordEntry& entry : track.entries) {
                column[static_cast<std::size_t>(entry.record.id.r)] = true;
            }
            return sink.ok();
        });
    }
    // If the separator was never changed, no track was written and the array closes as [] on the
    // same line.
    sink << (separator == "\n" ? "]" : "\n    ]") << ", \"same_as\": ";
    if (disk.sameAs >= 0) {
        sink << disk.sameAs;
    } else {
        sink << "null";
    }
    sink << ", \"write_protect\": " << disk.writeProtect
         << ", \"size_past_image_end\": " << disk.sizePastImageEnd << ", \"findings\": ";
    writeFindingNames(sink, findingsOf(disk));
    sink << ", \"readable\": ";
    writeBool(sink, disk.readable);
    sink << ", \"holds_records\": ";
    writeBool(sink, disk.holdsRecords);
    sink << ", \"columns\": [";
    std::string_view comma;
    // The columns come out in ascending R order, and only when some tracks were walked.
    for (std::size_t r = 0; r < column.size() && listed; ++r) {
        if (column[r]) {
            sink << comma << static_cast<int>(r);
            comma = ", ";
        }
    }
    // The file system, for each disk once: a disk at an earlier one's
    // offset has that one's.
    sink << "], \"files\": ";
    // Its entries are listed where its tracks are: the report about one
    // disk names the others' systems and counts.
    if (disk.sameAs < 0 && disk.readable) {
        const DiskListing files(image, index);
        std::string listing;
        // The budget follows the same choice as the tracks above: kDiskListingBudget for the
        // every-disk report or the chosen disk, and 0 for other disks. A disk at an earlier one's
        // offset, or whose header cannot be read, gets null instead.
        files_tool::writeJsonListing(
            files.listing(), listing,
            tracksOf == kEveryDisk || index == tracksOf ? kDiskListingBudget : 0);
        sink << listing;
    } else {
        sink << "null";
    }
    sink << '}';
}

void writePlanEntry(Inspector& inspector, int output, ReportSink& sink) {
    // The window is run over disk 0, and the inspector sets the plan's sector range for it.
    // "missing" names where a short run stopped, and "n" is the plan's one size code, which is the
    // same for every window.
    const WindowSummary check = inspector.window(output);
    const plan::Window& window = check.window;
    sink << "    {\"file\": ";
    writeString(sink, window.name);
    sink << ", \"track\": " << window.track << ", \"c\": " << window.c << ", \"h\": " << window.h
         << ", \"r\": " << window.r << ", \"length\": " << window.length
         << ", \"delivered\": " << check.end.delivered << ", \"missing\": ";
    if (check.isShort()) {
        const SectorPlace& at = check.end.at;
        sink << "{\"track\": " << at.track << ", \"c\": " << at.id.c << ", \"h\": " << at.id.h
             << ", \"r\": " << at.id.r << ", \"n\": " << at.id.n << '}';
    } else {
        sink << "null";
    }
    sink << ", \"held\": " << check.end.held << ", \"stop\": \"" << stopName(check.end.stop)
         << "\", \"n\": " << plan::kSizeCode << ", \"segments\": [";
    for (std::size_t i = 0; i < check.segments.size(); ++i) {
        const Segment& segment = check.segments[i];
        sink << (i > 0 ? ", " : "") << "{\"track\": " << segment.track
             << ", \"from\": " << segment.from << ", \"to\": " << segment.to << '}';
    }
    sink << "]}";
}

}  // namespace

std::string jsonString(std::string_view text) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        // Through unsigned char, bytes of 0x80 and up read as 128..255. As a plain char they could
        // be negative and would then be taken for control bytes below 0x20.
        const int byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < kFirstUnescaped) {
            quoted += "\\u00";
            quoted += kDigits[byte >> 4];
            quoted += kDigits[byte & 0x0F];
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

void writeJsonReport(DiskImage& image, ReportSink& sink, int tracksOf, const ImageBytes& bytes) {
    // One inspector serves the whole report. Each tracks() call starts its disk's walk afresh, so
    // sharing it does not carry records from one disk into the next.
    Inspector inspector(image, bytes);
    sink << "{\n  \"disks\": [";
    // sink.ok() is checked between disks, so after a failed write no further disk is walked.
    for (int disk = 0; disk < image.diskCount() && sink.ok(); ++disk) {
        sink << (disk == 0 ? "\n" : ",\n");
        writeDisk(image, inspector, disk, tracksOf, sink);
    }
    sink << (image.diskCount() == 0 ? "]" : "\n  ]") << ",\n  \"plan\": [\n";
    // Every plan output is written, from the driver at 0 through the last MDAT. Each line but the
    // last ends in a comma.
    for (int output = 0; output < plan::kOutputCount; ++output) {
        writePlanEntry(inspector, output, sink);
        sink << (output + 1 < plan::kOutputCount ? ",\n" : "\n");
    }
    sink << "  ],\n  \"tracks_of\": ";
    if (tracksOf == kEveryDisk) {
        sink << "null";
    } else {
        sink << tracksOf;
    }
    // The image summary is taken after the disks and windows. "trailing" is null when no bytes lie
    // past disksEnd. "all_zero" is null when the bytes could not be read again, as with a stream.
    const ImageSummary summary = inspector.image();
    sink << ",\n  \"image_size\": " << summary.size << ",\n  \"trailing\": ";
    if (summary.trailing > 0) {
        sink << "{\"offset\": " << summary.disksEnd << ", \"bytes\": " << summary.trailing
             << ", \"all_zero\": ";
        if (summary.trailingZeros == ImageSummary::Zeros::kUnknown) {
            sink << "null";
        } else {
            writeBool(sink, summary.trailingZeros == ImageSummary::Zeros::kAll);
        }
        sink << '}';
    } else {
        sink << "null";
    }
    sink << ",\n  \"bytes_checked\": ";
    writeBool(sink, summary.bytesChecked);
    sink << ",\n  \"findings\": ";
    writeFindingNames(sink, findingsOf(summary));
    sink << "\n}\n";
}

}  // namespace vantrex::info
