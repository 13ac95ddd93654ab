/*
 * Turns a Comparison into words: a one-line summary, a text report and a JSON report, each written
 * to a ReportSink. comparisonSummary works from the totals, except for its disk-files part, which
 * walks the disks to count files and the disks they lie on; the text report ends with it and the
 * JSON places it before the totals. The text writer goes image lines, disks with their track
 * lists, the disks' file listings, vantrex's sixteen files, then the summary; the JSON writer
 * emits the same data under fixed keys. Both skip the remaining disks and tracks once sink.ok()
 * turns false. The name tables are indexed by the enums' values, so their rows must follow the
 * enums' order.
 */
#include "comparison_report.h"

#include <cstddef>
#include <string>
#include <vector>

#include "id_text.h"
#include "inspection.h"
#include "join_text.h"
#include "json_report.h"
#include "name_text.h"
#include "utf8_text.h"

// How large a JSON comparison gets: an entry of a list costs at most 215
// bytes (a record whose five fields differ, every number at its widest), and
// a track's line 581 bytes with its lists empty. So at most kListingBudget ×
// 215 bytes (27 MiB) of entries and 64 × 164 × 581 bytes (5.8 MiB) of
// tracks, with the disks' lines and the sixteen files about 0.1 MiB more:
// under 33 MiB. The files of the disks add at most kFileListingBudget paths:
// a path holds at most 33 names (a volume reads 32 directories deep) of at
// most 16 bytes and a dot each, and a byte costs at most 6 bytes of JSON
// (\u00XX), so a path's entry takes under 3.4 KiB, and the disks' "files"
// objects besides them about 0.3 KiB each: under 3.5 MiB in all, under
// 37 MiB with the rest. The text takes at most 140 bytes an entry and 1 KiB
// a track, under 28 MiB, and a path under 2.3 KiB (\xNN for a byte), under
// 31 MiB in all. A test builds a near worst case of the tracks: 23 MB of
// JSON, 12 MB of text.

namespace vantrex::info {

namespace {

// The words for each field: in text, and as a JSON key.
struct FieldName {
    // Used in text lines and in the summary, such as "write-protect".
    const char* text;
    // The key used in "header_differs", "record_fields" and each pair's "fields" object.
    const char* json;
};
// Row i names HeaderField i: fieldTexts and writeFieldNames test bit i against row i, so the rows
// must stay in the enum's order.
constexpr FieldName kHeaderFieldNames[kHeaderFieldCount] = {
    {"name", "name"}, {"write-protect", "write_protect"}, {"media type", "media_type"},
    {"size", "size"}, {"header length", "header_length"},
};
// In RecordField's order; kDataSize reads "size" in text but "data_size" in JSON.
constexpr FieldName kRecordFieldNames[kRecordFieldCount] = {
    {"sector count", "sector_count"}, {"size", "data_size"}, {"density", "density"},
    {"deleted", "deleted"},           {"status", "status"},
};

// After the ID: a later copy is named as such by its copy number.
constexpr const char* kNotComparedText[] = {
    "",
    " after a record of sector count 0",
    " past the data budget",
};
// Indexed by NotCompared's value, as kNotComparedText is, so kLaterCopy gives "later_copy".
constexpr const char* kNotComparedJson[] = {"later_copy", "past_lookup_end", "budget_spent"};

// Wide enough for the longest output name, DRIVER.BIN.
constexpr std::size_t kFileColumn = 11;
// Track indexes go up to 163.
constexpr std::size_t kTrackColumn = 3;

// Right-aligns a number in `width` columns with spaces; a wider number is returned whole, e.g.
// padded(7, 3) gives "  7" and padded(1234, 3) gives "1234".
std::string padded(int value, std::size_t width) {
    const std::string digits = std::to_string(value);
    // The test keeps width - digits.size() from wrapping round as a size_t when the number is
    // wider than the column.
    return std::string(digits.size() < width ? width - digits.size() : 0, ' ') + digits;
}

// 0x followed by at least `digits` upper-case hex digits.
std::string hex(std::int64_t value, int digits) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Prepends one digit for each 4 bits until the value is used up and at least `digits` are
    // written: hex(0x2B0, 3) gives "0x2B0", hex(5, 2) gives "0x05", and hex(0, 2) gives "0x00",
    // the width alone keeping the loop going.
    for (std::int64_t rest = value; rest > 0 || static_cast<int>(text.size()) < digits;
         rest >>= 4) {
        text.insert(text.begin(), kDigits[rest & 0x0F]);
    }
    return "0x" + text;
}

// plural(1, "disk", "disks") gives "1 disk"; plural(0, ...) gives "0 disks", since only exactly 1
// takes the singular.
std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item is joined with " and ", every earlier one with ", ": three items give "a,
        // b and c", one item stands alone, and none give "".
        text += i == 0 ? "" : i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

template <std::size_t kCount>
std::vector<std::string> fieldTexts(FieldSet fields, const FieldName (&names)[kCount]) {
    std::vector<std::string> texts;
    // Collects the text names of the set bits in field order, e.g. a RecordField set with bits 0
    // and 3 gives "sector count" and "deleted".
    for (std::size_t i = 0; i < kCount; ++i) {
        if ((fields & (1u << i)) != 0) {
            texts.emplace_back(names[i].text);
        }
    }
    return texts;
}

// ---- The summary ----------------------------------------------------------

std::string sectorDataPart(const ComparisonTotals& t) {
    // Only the differences sameSectorData weighs are listed here; record fields, headers and the
    // rest become parts of their own in comparisonSummary.
    if (t.sameSectorData()) {
        return "same sector data";
    }
    std::vector<std::string> items;
    // Keeps an item only when its count is positive; the text is built for zero counts too but
    // never shown.
    const auto add = [&items](int count, const std::string& text) {
        if (count > 0) {
            items.push_back(text);
        }
    };
    add(t.disksOnlyIn.a, plural(t.disksOnlyIn.a, "disk", "disks") + " only in A");
    add(t.disksOnlyIn.b, plural(t.disksOnlyIn.b, "disk", "disks") + " only in B");
    add(t.tracksOnlyIn.a, plural(t.tracksOnlyIn.a, "track", "tracks") + " only in A");
    add(t.tracksOnlyIn.b, plural(t.tracksOnlyIn.b, "track", "tracks") + " only in B");
    add(t.recordsOnlyIn.a, plural(t.recordsOnlyIn.a, "record", "records") + " only in A");
    add(t.recordsOnlyIn.b, plural(t.recordsOnlyIn.b, "record", "records") + " only in B");
    add(t.dataDiffer, "the data of " + plural(t.dataDiffer, "record", "records"));
    add(t.orderDiffers, "the order on " + plural(t.orderDiffers, "track", "tracks"));
    add(t.joinsDiffer, "shared records on " + plural(t.joinsDiffer, "track", "tracks"));
    // One disk only in B and two records with differing data give "sector data differ: 1 disk only
    // in B and the data of 2 records".
    return "sector data differ: " + listed(items);
}

// "1 file differs on disk 0"; over several disks "5 files differ on 2
// disks", as the summary stays one short line.
std::string diskFilesPart(const std::vector<DiskComparison>& disks) {
    int differing = 0;
    int onDisks = 0;
    int lastDisk = 0;
    // Sums differing() over disks whose files were compared, remembering the last such disk's
    // index for the one-disk wording.
    for (const DiskComparison& disk : disks) {
        const int count = disk.files ? disk.files->differing() : 0;
        if (count > 0) {
            differing += count;
            ++onDisks;
            lastDisk = disk.index;
        }
    }
    // With one disk its index names it, otherwise a count of disks: 3 and 2 differing files on
    // disks 1 and 4 give "5 files differ on 2 disks".
    return plural(differing, "file differs", "files differ") + " on " +
           (onDisks == 1 ? "disk " + std::to_string(lastDisk) : plural(onDisks, "disk", "disks"));
}

}  // namespace

// Returns "no differences" only when same() holds; otherwise joins its parts, the sector-data part
// always first and the part on vantrex's files always present. A comparison whose only difference
// is one record's status reads "same sector data; record fields differ in 1 record (status);
// vantrex's sixteen files the same".
std::string comparisonSummary(const Comparison& comparison) {
    if (comparison.same()) {
        return "no differences";
    }
    const ComparisonTotals& t = comparison.totals;
    // sectorDataPart can answer "same sector data" here, when only fields, counts or unread parts
    // keep the images from being the same.
    std::vector<std::string> parts{sectorDataPart(t)};
    if (t.fieldsDiffer > 0) {
        parts.push_back("record fields differ in " + plural(t.fieldsDiffer, "record", "records") +
                        " (" + listed(fieldTexts(t.recordFields, kRecordFieldNames)) + ")");
    }
    if (t.headerFields != 0) {
        parts.push_back("headers differ in " +
                        listed(fieldTexts(t.headerFields, kHeaderFieldNames)));
    }
    // Only the counts of these bytes are compared, so the part shows both, e.g. "(0/512)".
    if (t.bytesAfterDisksDiffer != 0) {
        parts.push_back("bytes after the disks differ in number (" +
                        std::to_string(comparison.bytesAfterDisks.a) + '/' +
                        std::to_string(comparison.bytesAfterDisks.b) + ")");
    }
    if (t.unreadableDisks > 0) {
        parts.push_back(plural(t.unreadableDisks, "disk header", "disk headers") +
                        " cannot be read");
    }
    if (t.notCompared > 0) {
        parts.push_back("the data of " + plural(t.notCompared, "record", "records") +
                        " not compared");
    }
    if (t.countStopped > 0) {
        parts.push_back(plural(t.countStopped, "track", "tracks") + " compared in part");
    }
    // Written whether or not the files differ, so a summary of differing images always says how
    // vantrex's sixteen files compare.
    if (t.filesDiffer == 0) {
        parts.emplace_back("vantrex's sixteen files the same");
    } else {
        parts.push_back(std::to_string(t.filesDiffer) + " of vantrex's sixteen files " +
                        (t.filesDiffer == 1 ? "differs" : "differ"));
    }
    if (t.diskFilesDiffer > 0) {
        parts.push_back(diskFilesPart(comparison.disks));
    }
    if (t.diskFilesUnlisted > 0) {
        parts.push_back("the files of " + plural(t.diskFilesUnlisted, "disk", "disks") +
                        " not compared");
    }
    if (t.diskFilesNotCompared > 0) {
        parts.push_back("the bytes of " + plural(t.diskFilesNotCompared, "file", "files") +
                        " not compared");
    }
    std::string text;
    for (const std::string& part : parts) {
        // "; " goes only between parts, never before the first.
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

namespace {

// ---- Text -----------------------------------------------------------------

void writeId(ReportSink& sink, const SectorId& id) { sink << IdText(id, '(', ",", ')').view(); }

// The ID of a matched pair, and which copy of it when not the first.
void writePairId(ReportSink& sink, const RecordPair& pair) {
    // A's ID names the pair: records are matched by ID, so both carry the same one.
    writeId(sink, pair.records.a.id);
    // pair.copy counts from 0 and the text from 1: copy 1, the second record with the ID, is
    // written "copy 2", and the first gets no suffix.
    if (pair.copy > 0) {
        sink << " copy " << pair.copy + 1;
    }
}

// Writes one side of a differing header field for the "A/B" line: the name quoted, the two flag
// bytes as two hex digits, the size in decimal, and the header length in three hex digits, or
// "none" for -1, where no track lists a record.
void writeHeaderValue(ReportSink& sink, HeaderField field, const DiskHeader& header) {
    switch (field) {
        case HeaderField::kName:
            sink << quotedNameText(header.name);
            break;
        case HeaderField::kWriteProtect:
            sink << hex(header.writeProtect, 2);
            break;
        case HeaderField::kMediaType:
            sink << hex(header.mediaType, 2);
            break;
        case HeaderField::kSize:
            sink << header.size;
            break;
        case HeaderField::kHeaderLength:
            if (header.headerLength < 0) {
                sink << "none";
            } else {
                sink << hex(header.headerLength, 3);
            }
            break;
    }
}

// Reads the field a RecordField names as an int, for both the text and the JSON writers; the
// return after the switch is reached only for a value outside the five enumerators.
int recordValue(RecordField field, const SectorRecord& record) {
    switch (field) {
        case RecordField::kSectorCount:
            return record.sectorCount;
        case RecordField::kDataSize:
            return record.dataSize;
        case RecordField::kDensity:
            return record.density;
        case RecordField::kDeleted:
            return record.deleted;
        case RecordField::kStatus:
            return record.status;
    }
    return 0;
}

// Counts and sizes in decimal, the flag bytes in hex.
void writeRecordValue(ReportSink& sink, RecordField field, const SectorRecord& record) {
    const int value = recordValue(field, record);
    // Sector count and data size are quantities and stay decimal; density, deleted and status are
    // flag bytes, shown as two hex digits.
    if (field == RecordField::kSectorCount || field == RecordField::kDataSize) {
        sink << value;
    } else {
        sink << hex(value, 2);
    }
}

// One list of a track: "  track   7: what: entry; entry; ... 3 more".
template <typename Entry, typename WriteEntry>
void writeListLine(ReportSink& sink, int track, const std::string& what,
                   const Listing<Entry>& listing, WriteEntry writeEntry) {
    // An empty list writes no line at all.
    if (listing.count == 0) {
        return;
    }
    // The track number is padded to three columns, so lines for tracks 7 and 163 line up: "  track
    // 7:".
    sink << "  track " << padded(track, kTrackColumn) << ": " << what << ": ";
    for (std::size_t i = 0; i < listing.listed.size(); ++i) {
        sink << (i > 0 ? "; " : "");
        writeEntry(listing.listed[i]);
    }
    // listedRecords, not listed.size(), is subtracted, since an entry of onlyIn can stand for
    // several records: a list of 10 records whose entries cover 7 ends in "... 3 more not listed".
    const int more = listing.count - listing.listedRecords;
    if (more > 0) {
        // With nothing listed the count follows the colon directly, without a leading "; ".
        sink << (listing.listed.empty() ? "" : "; ") << "... " << more << " more not listed";
    }
    sink << '\n';
}

// Says where one walk met records an earlier walk went through, the place written by
// writeJoinedPlace, or that it met none.
void writeJoin(ReportSink& sink, int disk, const TrackWalk& walk) {
    if (walk.joins) {
        sink << "joins ";
        writeJoinedPlace(sink, disk, walk.joined);
    } else {
        sink << "joins no other track";
    }
}

// Writes a track's lines in a fixed order: records only in A, only in B, another order, shared
// records, differing data, differing fields, data not compared, then one line for each walk the
// budget stopped. Each kind takes its own line, opening with the padded track number, and a kind
// with nothing to report writes nothing.
void writeTrackLines(ReportSink& sink, int disk, const TrackComparison& track) {
    const int t = track.track;
    const char* sides[] = {"A", "B"};
    // Pointers into the track let both sides share one loop body.
    const Listing<RecordPlace>* onlyIn[] = {&track.onlyIn.a, &track.onlyIn.b};
    for (int side = 0; side < 2; ++side) {
        const Listing<RecordPlace>& listing = *onlyIn[side];
        writeListLine(sink, t,
                      plural(listing.count, "record", "records") + " only in " + sides[side],
                      listing, [&](const RecordPlace& place) {
                          writeId(sink, place.id);
                          // A run of equal IDs is one entry: three in a row from position 5 end in
                          // "×3 at 5".
                          if (place.times > 1) {
                              sink << u8" \u00D7" << place.times;
                          }
                          sink << " at " << place.position;
                      });
    }
    if (track.orderDiffers) {
        sink << "  track " << padded(t, kTrackColumn) << ": the same records in another order\n";
    }
    if (track.joinsDiffer) {
        sink << "  track " << padded(t, kTrackColumn) << ": shares records differently: A's walk ";
        writeJoin(sink, disk, track.walks.a);
        sink << ", B's ";
        writeJoin(sink, disk, track.walks.b);
        sink << '\n';
    }
    writeListLine(sink, t, "data differ in " + plural(track.dataDiffer.count, "record", "records"),
                  track.dataDiffer, [&](const RecordPair& pair) {
                      writePairId(sink, pair);
                      const Both<int> held = {pair.records.a.dataHeld, pair.records.b.dataHeld};
                      // With equal lengths the count is out of that length, e.g. "4 of 256 bytes";
                      // otherwise both lengths are shown, and the count only when the data could
                      // be read, differingBytes not being -1.
                      if (held.a == held.b) {
                          sink << ": " << pair.differingBytes << " of " << held.a << " bytes";
                          return;
                      }
                      sink << ": " << held.a << '/' << held.b << " bytes held";
                      if (pair.differingBytes >= 0) {
                          sink << ", " << pair.differingBytes << " differ";
                      }
                  });
    writeListLine(
        sink, t,
        "fields differ in " + plural(track.fieldsDiffer.count, "record", "records") + " (A/B)",
        track.fieldsDiffer, [&](const RecordPair& pair) {
            writePairId(sink, pair);
            sink << ':';
            // The first field follows the colon after a space and later ones after ", ", in field
            // order, e.g. ": sector count 16/26, status 0x00/0x10".
            std::string_view separator = " ";
            for (int f = 0; f < kRecordFieldCount; ++f) {
                const auto field = static_cast<RecordField>(f);
                if ((pair.fields & fieldBit(field)) == 0) {
                    continue;
                }
                sink << separator << kRecordFieldNames[f].text << ' ';
                writeRecordValue(sink, field, pair.records.a);
                sink << '/';
                writeRecordValue(sink, field, pair.records.b);
                separator = ", ";
            }
        });
    writeListLine(sink, t,
                  "data not compared in " + plural(track.notCompared.count, "record", "records"),
                  track.notCompared, [&](const RecordPair& pair) {
                      writePairId(sink, pair);
                      // Indexed by the reason's enum value; the later-copy reason adds nothing,
                      // the copy number having been written already.
                      sink << kNotComparedText[static_cast<int>(pair.reason)];
                  });
    for (int side = 0; side < 2; ++side) {
        const TrackWalk& walk = side == 0 ? track.walks.a : track.walks.b;
        // walk.records is where the budget stopped the walk, so the line says "more than" that
        // many.
        if (walk.countStopped) {
            sink << "  track " << padded(t, kTrackColumn) << ": compared in part: " << sides[side]
                 << "'s walk holds more than " << walk.records
                 << " records, where the comparison's walk budget stopped it\n";
        }
    }
}

// "158-159, 162": runs of track indexes.
void writeTrackRuns(ReportSink& sink, const std::vector<int>& tracks) {
    // Indexes merge into a run only while each is one more than the one before it in the list, so
    // {158, 159, 162} gives "158-159, 162" and a lone track gets no dash.
    for (std::size_t i = 0; i < tracks.size();) {
        std::size_t end = i;
        while (end + 1 < tracks.size() && tracks[end + 1] == tracks[end] + 1) {
            ++end;
        }
        sink << (i > 0 ? ", " : "") << tracks[i];
        if (end > i) {
            sink << '-' << tracks[end];
        }
        // i jumps past the run just written, so each index appears once.
        i = end + 1;
    }
}

void writeDiskOfOne(ReportSink& sink, const DiskComparison& disk) {
    // A's present flag picks the side: the disks hold only indexes some image holds, so B holds
    // this one when A does not.
    const bool inA = disk.headers.a.present;
    const DiskHeader& header = inA ? disk.headers.a : disk.headers.b;
    sink << "disk " << disk.index << ": only in " << (inA ? 'A' : 'B') << ", offset "
         << header.offset;
    // Only the offset is known for a header that cannot be read; the other fields are not written.
    if (!header.readable) {
        sink << ", header cannot be read\n";
        return;
    }
    sink << ", size " << header.size << ", name " << quotedNameText(header.name) << ", media "
         << hex(header.mediaType, 2) << ", write-protect " << hex(header.writeProtect, 2) << '\n';
}

// One disk's block. A disk in one image, one standing for an earlier disk, or one whose header
// either image cannot read gets a single line and no track lines; otherwise a header line, the
// tracks only in one image, then each listed track's lines.
void writeDisk(ReportSink& sink, const DiskComparison& disk) {
    const Both<DiskHeader>& headers = disk.headers;
    if (!headers.a.present || !headers.b.present) {
        writeDiskOfOne(sink, disk);
        return;
    }
    sink << "disk " << disk.index << ": ";
    if (disk.sameAs >= 0) {
        sink << "starts where disk " << disk.sameAs << " does in both images\n";
        return;
    }
    if (!headers.a.readable || !headers.b.readable) {
        sink << "header cannot be read in "
             << (headers.a.readable   ? "B"
                 : headers.b.readable ? "A"
                                      : "A and B")
             << '\n';
        return;
    }
    // disk.tracks holds tracks compared in part as well as those that differ, so any entry counts
    // here.
    const bool tracksDiffer =
        !disk.tracksOnlyIn.a.empty() || !disk.tracksOnlyIn.b.empty() || !disk.tracks.empty();
    if (disk.headerFields == 0) {
        // When the header matches but tracks follow, the line says only "same header", leaving the
        // differences to the lines below; "the same" is kept for a disk with nothing more to show.
        sink << (tracksDiffer ? "same header\n" : "the same\n");
    } else {
        sink << "header differs (A/B):";
        std::string_view separator = " ";
        for (int f = 0; f < kHeaderFieldCount; ++f) {
            const auto field = static_cast<HeaderField>(f);
            if ((disk.headerFields & fieldBit(field)) == 0) {
                continue;
            }
            sink << separator << kHeaderFieldNames[f].text << ' ';
            writeHeaderValue(sink, field, headers.a);
            sink << '/';
            writeHeaderValue(sink, field, headers.b);
            separator = ", ";
        }
        sink << '\n';
    }
    const char* sides[] = {"A", "B"};
    const std::vector<int>* onlyIn[] = {&disk.tracksOnlyIn.a, &disk.tracksOnlyIn.b};
    for (int side = 0; side < 2; ++side) {
        if (!onlyIn[side]->empty()) {
            sink << "  tracks only in " << sides[side] << ": ";
            writeTrackRuns(sink, *onlyIn[side]);
            sink << '\n';
        }
    }
    // Each track is followed by a sink check, so a failing sink ends the disk early, and the
    // caller then stops too.
    for (const TrackComparison& track : disk.tracks) {
        writeTrackLines(sink, disk.index, track);
        if (!sink.ok()) {
            return;
        }
    }
}

// A path from a disk between double quotes, shown as vantrex-files shows it,
// with a quote inside escaped so that no path can end its quotes early.
std::string quotedPath(const std::string& path) {
    // Each '"' in the shown text becomes \", every other character is kept, so A"B.TXT comes out
    // as "A\"B.TXT".
    std::string text = "\"";
    for (const char c : files_tool::shownText(path)) {
        text += c == '"' ? "\\\"" : std::string(1, c);
    }
    return text + '"';
}

// "N88-BASIC 2D (n88-2d)".
std::string layoutName(const std::string& format, const std::string& formatName) {
    // Without a display name the layout key stands alone.
    return formatName.empty() ? format : formatName + " (" + format + ")";
}

// "fat8, N88-BASIC 2D (n88-2d)", as vantrex-files names a disk's layout.
std::string layoutText(const std::string& system, const std::string& format,
                       const std::string& formatName) {
    // A disk with no file system has no format to show.
    if (system == kNoFileSystem) {
        return "no file system";
    }
    return system + ", " + layoutName(format, formatName);
}

void writeFileDifference(ReportSink& sink, const FileDifference& file) {
    sink << "  " << quotedPath(file.path) << ' ';
    // Equal sizes give "512 bytes"; different ones give "size 512/300".
    if (file.sizes.a == file.sizes.b) {
        sink << file.sizes.a << " bytes";
    } else {
        sink << "size " << file.sizes.a << '/' << file.sizes.b;
    }
    if (file.firstDifference >= 0) {
        sink << ", the first difference at byte " << file.firstDifference;
    }
    if (!file.whole.a || !file.whole.b) {
        // Names the side whose read came short: A when only B's was whole, B when only A's was,
        // otherwise both.
        sink << ", read in part in " << (file.whole.b ? "A" : file.whole.a ? "B" : "A and B");
    }
    sink << '\n';
}

// The files on one disk: those that differ, those only one image holds, and
// how many are the same; or why they were not compared.
void writeDiskFiles(ReportSink& sink, int index, const DiskFiles& listing) {
    // A disk skipped by the listing budget, or whose two disks hold different systems, gets one
    // line saying why. Otherwise it gets a heading with the layout, the files that differ, the
    // paths in one image only, the count left unlisted, the count left unread, and a closing count
    // of files that are the same.
    if (listing.budgetSpent) {
        sink << "\nfiles on disk " << index
             << " not compared: the comparison's budget of listed entries is spent\n";
        return;
    }
    const std::string layoutA =
        layoutText(listing.systems.a, listing.formats.a, listing.formatNames.a);
    // compared is false when the two disks hold different systems, so both layouts are named.
    if (!listing.compared) {
        sink << "\nfiles on disk " << index << " not compared: A holds " << layoutA << ", B "
             << layoutText(listing.systems.b, listing.formats.b, listing.formatNames.b) << '\n';
        return;
    }
    sink << "\nfiles on disk " << index << " (A/B): " << layoutA;
    // Same system but another layout: B's layout follows A's after a slash, without repeating the
    // system.
    if (listing.formats.a != listing.formats.b) {
        sink << '/' << layoutName(listing.formats.b, listing.formatNames.b);
    }
    sink << '\n';
    for (const FileDifference& file : listing.differ) {
        writeFileDifference(sink, file);
    }
    const char* sides[] = {"A", "B"};
    const std::vector<std::string>* onlyIn[] = {&listing.onlyIn.a, &listing.onlyIn.b};
    for (int side = 0; side < 2; ++side) {
        if (onlyIn[side]->empty()) {
            continue;
        }
        sink << "  only in " << sides[side] << ": ";
        for (std::size_t i = 0; i < onlyIn[side]->size(); ++i) {
            sink << (i > 0 ? "; " : "") << quotedPath((*onlyIn[side])[i]);
        }
        sink << '\n';
    }
    if (listing.leftOff > 0) {
        sink << "  ... " << listing.leftOff << " more not listed\n";
    }
    if (listing.notCompared > 0) {
        sink << "  " << plural(listing.notCompared, "file", "files")
             << " in both not compared, past the comparison's file budget\n";
    }
    // all counts every file either disk holds: 40 the same, 2 differing, 1 only in B and none
    // unread make 43, giving "the other 40 the same"; with none the same no closing line is
    // written.
    const int all = listing.same + listing.differing() + listing.notCompared;
    if (all == 0) {
        sink << "  no files in either\n";
    } else if (listing.same == all) {
        sink << "  all " << listing.same << " the same\n";
    } else if (listing.same > 0) {
        sink << "  the other " << listing.same << " the same\n";
    }
}

// A file that differs: how many of its bytes, and from where.
void writeFileLine(ReportSink& sink, const FileComparison& file) {
    // The name is padded to kFileColumn, or followed by one space when it is as long or longer, so
    // "differs" lines up across the sixteen.
    const std::string_view name = file.window.name;
    sink << "  " << name
         << std::string(name.size() < kFileColumn ? kFileColumn - name.size() : 1, ' ')
         << "differs in " << file.differingBytes << " of " << file.window.length
         << " bytes, the first at byte " << file.firstDifference;
    // The delivered lengths are shown only when they differ between the images.
    if (file.ends.a.delivered != file.ends.b.delivered) {
        sink << "; delivered " << file.ends.a.delivered << '/' << file.ends.b.delivered;
    }
    sink << '\n';
}

void writeFiles(ReportSink& sink, const std::vector<FileComparison>& files) {
    sink << "\nvantrex's files from disk 0 (A/B):\n";
    int same = 0;
    // Only files with differing bytes get lines; 2 of 16 differing end with "the other 14 the
    // same", none with "all 16 the same".
    for (const FileComparison& file : files) {
        if (file.differingBytes > 0) {
            writeFileLine(sink, file);
        } else {
            ++same;
        }
    }
    if (same == static_cast<int>(files.size())) {
        sink << "  all " << same << " the same\n";
    } else if (same > 0) {
        sink << "  the other " << same << " the same\n";
    }
}

// ---- JSON -----------------------------------------------------------------

void writeBool(ReportSink& sink, bool value) { sink << (value ? "true" : "false"); }

// A count or an offset, or null where -1 stands for none.
void writeNumberOrNull(ReportSink& sink, std::int64_t value) {
    // Any negative value becomes null, not only -1.
    if (value >= 0) {
        sink << value;
    } else {
        sink << "null";
    }
}

template <typename T, typename Write>
void writeBoth(ReportSink& sink, const Both<T>& both, Write write) {
    // An A/B pair is a two-element JSON array, A first, each written by the given writer.
    sink << '[';
    write(both.a);
    sink << ", ";
    write(both.b);
    sink << ']';
}

void writeIntPair(ReportSink& sink, const Both<int>& both) {
    writeBoth(sink, both, [&sink](int value) { sink << value; });
}

void writeJsonId(ReportSink& sink, const SectorId& id) {
    // The same IdText as in text, with JSON array brackets and ", " between the values.
    sink << IdText(id, '[', ", ", ']').view();
}

template <std::size_t kCount>
void writeFieldNames(ReportSink& sink, FieldSet fields, const FieldName (&names)[kCount]) {
    sink << '[';
    std::string_view separator;
    for (std::size_t i = 0; i < kCount; ++i) {
        // The JSON keys of the set bits as a string array: bits 2 and 3 of a header set give
        // ["media_type", "size"], an empty set [].
        if ((fields & (1u << i)) != 0) {
            sink << separator << '"' << names[i].json << '"';
            separator = ", ";
        }
    }
    sink << ']';
}

void writeJsonHeader(ReportSink& sink, const DiskHeader& header) {
    // A disk the image lacks is null; a header that cannot be read still writes every field, at
    // the values it was left with.
    if (!header.present) {
        sink << "null";
        return;
    }
    sink << "{\"offset\": " << header.offset << ", \"readable\": ";
    writeBool(sink, header.readable);
    // The name goes out as text from nameText and as its bytes from hexBytes, so its bytes can be
    // recovered whatever nameText makes of them.
    sink << ", \"size\": " << header.size << ", \"media_type\": " << header.mediaType
         << ", \"write_protect\": " << header.writeProtect
         << ", \"name\": " << jsonString(nameText(header.name))
         << ", \"name_hex\": " << jsonString(hexBytes(header.name)) << ", \"header_length\": ";
    writeNumberOrNull(sink, header.headerLength);
    sink << '}';
}

template <typename Entry, typename WriteEntry>
void writeJsonListing(ReportSink& sink, const Listing<Entry>& listing, WriteEntry writeEntry) {
    // count and listed_records both go out, so a reader can work out the records left off as count
    // minus listed_records, as the text's "more not listed" does.
    sink << "{\"count\": " << listing.count << ", \"listed_records\": " << listing.listedRecords
         << ", \"listed\": [";
    for (std::size_t i = 0; i < listing.listed.size(); ++i) {
        sink << (i > 0 ? ", " : "") << '{';
        writeEntry(listing.listed[i]);
        sink << '}';
    }
    sink << "]}";
}

void writeJsonPairStart(ReportSink& sink, const RecordPair& pair) {
    // The fields each RecordPair entry opens with; callers add their own after a comma.
    sink << "\"id\": ";
    writeJsonId(sink, pair.records.a.id);
    sink << ", \"copy\": " << pair.copy << ", \"positions\": ";
    writeIntPair(sink, pair.positions);
}

void writeJsonJoin(ReportSink& sink, const TrackWalk& walk) {
    // A walk that met no earlier records has null here.
    if (!walk.joins) {
        sink << "null";
        return;
    }
    sink << "{\"disk\": " << walk.joined.disk << ", \"track\": " << walk.joined.track
         << ", \"record\": " << walk.joined.record << '}';
}

void writeJsonTrack(ReportSink& sink, const TrackComparison& track) {
    // Keys follow TrackComparison; A/B pairs are arrays and each list an object from
    // writeJsonListing.
    sink << "        {\"track\": " << track.track << ", \"records\": ";
    writeIntPair(sink, {track.walks.a.records, track.walks.b.records});
    sink << ", \"counting_stopped\": ";
    writeBoth(sink, track.walks,
              [&sink](const TrackWalk& walk) { writeBool(sink, walk.countStopped); });
    sink << ", \"joins\": ";
    writeBoth(sink, track.walks, [&sink](const TrackWalk& walk) { writeJsonJoin(sink, walk); });
    sink << ", \"joins_differ\": ";
    writeBool(sink, track.joinsDiffer);
    sink << ", \"order_differs\": ";
    writeBool(sink, track.orderDiffers);
    sink << ", \"only_in\": ";
    writeBoth(sink, track.onlyIn, [&sink](const Listing<RecordPlace>& listing) {
        writeJsonListing(sink, listing, [&sink](const RecordPlace& place) {
            sink << "\"id\": ";
            writeJsonId(sink, place.id);
            sink << ", \"position\": " << place.position << ", \"times\": " << place.times;
        });
    });
    sink << ", \"data_differ\": ";
    writeJsonListing(sink, track.dataDiffer, [&sink](const RecordPair& pair) {
        writeJsonPairStart(sink, pair);
        sink << ", \"held\": ";
        writeIntPair(sink, {pair.records.a.dataHeld, pair.records.b.dataHeld});
        sink << ", \"differing_bytes\": ";
        // -1, data that could not be read, becomes null.
        writeNumberOrNull(sink, pair.differingBytes);
    });
    sink << ", \"fields_differ\": ";
    writeJsonListing(sink, track.fieldsDiffer, [&sink](const RecordPair& pair) {
        writeJsonPairStart(sink, pair);
        sink << ", \"fields\": {";
        std::string_view separator;
        for (int f = 0; f < kRecordFieldCount; ++f) {
            const auto field = static_cast<RecordField>(f);
            if ((pair.fields & fieldBit(field)) != 0) {
                sink << separator << '"' << kRecordFieldNames[f].json << "\": ";
                writeIntPair(
                    sink, {recordValue(field, pair.records.a), recordValue(field, pair.records.b)});
                separator = ", ";
            }
        }
        sink << '}';
    });
    sink << ", \"not_compared\": ";
    writeJsonListing(sink, track.notCompared, [&sink](const RecordPair& pair) {
        writeJsonPairStart(sink, pair);
        sink << ", \"reason\": \"" << kNotComparedJson[static_cast<int>(pair.reason)] << '"';
    });
    sink << '}';
}

// An empty format key, as a disk without a file system has, becomes null.
std::string jsonKeyOrNull(const std::string& key) { return key.empty() ? "null" : jsonString(key); }

void writeJsonPaths(ReportSink& sink, const std::vector<std::string>& paths) {
    sink << '[';
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Paths go through files_tool::jsonString, as vantrex-files writes them, while keys and
        // names use jsonString.
        sink << (i > 0 ? ", " : "") << files_tool::jsonString(paths[i]);
    }
    sink << ']';
}

void writeJsonDiskFiles(ReportSink& sink, const DiskFiles& listing) {
    sink << "{\"systems\": ";
    writeBoth(sink, listing.systems, [&sink](const std::string& system) {
        // An empty system string becomes null, while "none" stays a string.
        sink << (system.empty() ? "null" : jsonString(system));
    });
    sink << ", \"formats\": ";
    writeBoth(sink, listing.formats,
              [&sink](const std::string& format) { sink << jsonKeyOrNull(format); });
    sink << ", \"compared\": ";
    writeBool(sink, listing.compared);
    sink << ", \"same\": " << listing.same << ", \"differ_count\": " << listing.differCount
         << ", \"differ\": [";
    for (std::size_t i = 0; i < listing.differ.size(); ++i) {
        const FileDifference& file = listing.differ[i];
        sink << (i > 0 ? ", " : "") << "{\"path\": " << files_tool::jsonString(file.path)
             << ", \"sizes\": ";
        writeBoth(sink, file.sizes, [&sink](std::int64_t size) { sink << size; });
        sink << ", \"first_difference\": ";
        writeNumberOrNull(sink, file.firstDifference);
        sink << ", \"whole\": ";
        writeBoth(sink, file.whole, [&sink](bool whole) { writeBool(sink, whole); });
        sink << '}';
    }
    sink << "], \"only_in_count\": ";
    writeIntPair(sink, listing.onlyInCount);
    sink << ", \"only_in\": ";
    writeBoth(sink, listing.onlyIn,
              [&sink](const std::vector<std::string>& paths) { writeJsonPaths(sink, paths); });
    sink << ", \"not_compared\": " << listing.notCompared << ", \"left_off\": " << listing.leftOff
         << ", \"budget_spent\": ";
    writeBool(sink, listing.budgetSpent);
    sink << '}';
}

void writeJsonDisk(ReportSink& sink, const DiskComparison& disk) {
    const Both<DiskHeader>& headers = disk.headers;
    // "in" is "a" when B lacks the disk, "b" when A lacks it, otherwise "both".
    sink << "    {\"index\": " << disk.index << ", \"in\": \""
         << (!headers.b.present   ? "a"
             : !headers.a.present ? "b"
                                  : "both")
         << "\", \"headers\": ";
    writeBoth(sink, headers, [&sink](const DiskHeader& header) { writeJsonHeader(sink, header); });
    sink << ", \"header_differs\": ";
    writeFieldNames(sink, disk.headerFields, kHeaderFieldNames);
    sink << ", \"same_as\": ";
    writeNumberOrNull(sink, disk.sameAs);
    sink << ", \"tracks_only_in\": ";
    writeBoth(sink, disk.tracksOnlyIn, [&sink](const std::vector<int>& tracks) {
        sink << '[';
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            sink << (i > 0 ? ", " : "") << tracks[i];
        }
        sink << ']';
    });
    sink << ", \"files\": ";
    if (disk.files) {
        writeJsonDiskFiles(sink, *disk.files);
    } else {
        sink << "null";
    }
    sink << ", \"tracks\": [";
    // The track loop stops once the sink fails; the closing brackets are still written.
    for (std::size_t i = 0; i < disk.tracks.size() && sink.ok(); ++i) {
        sink << (i > 0 ? ",\n" : "\n");
        writeJsonTrack(sink, disk.tracks[i]);
    }
    // An empty track list closes as [] on the same line; otherwise the bracket goes on its own
    // indented line.
    sink << (disk.tracks.empty() ? "]}" : "\n    ]}");
}

void writeJsonFile(ReportSink& sink, const FileComparison& file) {
    // "same" is derived from differingBytes alone; delivered, held and stop come from each image's
    // RunEnd.
    sink << "    {\"file\": " << jsonString(file.window.name) << ", \"same\": ";
    writeBool(sink, file.differingBytes == 0);
    sink << ", \"differing_bytes\": " << file.differingBytes << ", \"first_difference\": ";
    writeNumberOrNull(sink, file.firstDifference);
    sink << ", \"delivered\": ";
    writeBoth(sink, file.ends, [&sink](const RunEnd& end) { sink << end.delivered; });
    sink << ", \"held\": ";
    writeBoth(sink, file.ends, [&sink](const RunEnd& end) { sink << end.held; });
    sink << ", \"stop\": ";
    writeBoth(sink, file.ends,
              [&sink](const RunEnd& end) { sink << '"' << stopName(end.stop) << '"'; });
    sink << '}';
}

void writeJsonTotals(ReportSink& sink, const ComparisonTotals& t) {
    sink << "{\"header_fields\": ";
    writeFieldNames(sink, t.headerFields, kHeaderFieldNames);
    sink << ", \"record_fields\": ";
    writeFieldNames(sink, t.recordFields, kRecordFieldNames);
    sink << ", \"disks_only_in\": ";
    writeIntPair(sink, t.disksOnlyIn);
    sink << ", \"unreadable_disks\": " << t.unreadableDisks << ", \"tracks_only_in\": ";
    writeIntPair(sink, t.tracksOnlyIn);
    sink << ", \"records_only_in\": ";
    writeIntPair(sink, t.recordsOnlyIn);
    sink << ", \"data_differ\": " << t.dataDiffer << ", \"fields_differ\": " << t.fieldsDiffer
         << ", \"order_differs\": " << t.orderDiffers << ", \"joins_differ\": " << t.joinsDiffer
         << ", \"not_compared\": " << t.notCompared << ", \"counting_stopped\": " << t.countStopped
         << ", \"bytes_after_disks_differ\": ";
    // The int is written as a boolean, true for any value other than zero.
    writeBool(sink, t.bytesAfterDisksDiffer != 0);
    sink << ", \"files_differ\": " << t.filesDiffer
         << ", \"disk_files_differ\": " << t.diskFilesDiffer
         << ", \"disk_files_not_compared\": " << t.diskFilesNotCompared
         << ", \"disk_files_unlisted\": " << t.diskFilesUnlisted << '}';
}

}  // namespace

// Writes the text report: a line for each image, then every disk, the disks' file listings,
// vantrex's sixteen files and the summary.
void writeTextComparison(const Comparison& comparison, std::string_view nameA,
                         std::string_view nameB, ReportSink& sink) {
    const std::string_view names[] = {nameA, nameB};
    const int counts[] = {comparison.diskCounts.a, comparison.diskCounts.b};
    const std::int64_t sizes[] = {comparison.imageSizes.a, comparison.imageSizes.b};
    const std::int64_t after[] = {comparison.bytesAfterDisks.a, comparison.bytesAfterDisks.b};
    for (int side = 0; side < 2; ++side) {
        sink << (side == 0 ? "A: " : "B: ") << names[side] << ", "
             << plural(counts[side], "disk", "disks") << ", " << sizes[side] << " bytes";
        // Bytes after the last disk are named only when the image holds a disk; without disks they
        // are the whole image, given as its size already.
        if (after[side] > 0 && counts[side] > 0) {
            sink << ", " << after[side] << " of them after the last disk";
        }
        sink << '\n';
    }
    sink << '\n';
    for (const DiskComparison& disk : comparison.disks) {
        writeDisk(sink, disk);
        // A failed sink ends the report here, without files or summary.
        if (!sink.ok()) {
            return;
        }
    }
    if (comparison.disks.empty()) {
        sink << "no disks in either image\n";
    }
    // Disks on which neither image holds a file system have nothing to say.
    for (const DiskComparison& disk : comparison.disks) {
        const std::optional<DiskFiles>& listing = disk.files;
        if (listing &&
            (listing->compared || listing->budgetSpent || listing->systems.a != kNoFileSystem ||
             listing->systems.b != kNoFileSystem)) {
            writeDiskFiles(sink, disk.index, *listing);
        }
    }
    writeFiles(sink, comparison.files);
    sink << "\nsummary: " << comparisonSummary(comparison) << '\n';
}

void writeJsonComparison(const Comparison& comparison, ReportSink& sink) {
    // One JSON object: the two images, same, the summary, the totals, the disks and the sixteen
    // files, in that order.
    sink << "{\n  \"images\": [{\"disks\": " << comparison.diskCounts.a
         << ", \"size\": " << comparison.imageSizes.a
         << ", \"bytes_after_disks\": " << comparison.bytesAfterDisks.a
         << "}, {\"disks\": " << comparison.diskCounts.b
         << ", \"size\": " << comparison.imageSizes.b
         << ", \"bytes_after_disks\": " << comparison.bytesAfterDisks.b << "}],\n  \"same\": ";
    writeBool(sink, comparison.same());
    sink << ",\n  \"summary\": " << jsonString(comparisonSummary(comparison))
         << ",\n  \"totals\": ";
    writeJsonTotals(sink, comparison.totals);
    sink << ",\n  \"disks\": [";
    // A failing sink skips the remaining disks, but the brackets and the files still go out.
    for (std::size_t i = 0; i < comparison.disks.size() && sink.ok(); ++i) {
        sink << (i > 0 ? ",\n" : "\n");
        writeJsonDisk(sink, comparison.disks[i]);
    }
    sink << (comparison.disks.empty() ? "]" : "\n  ]") << ",\n  \"files\": [\n";
    for (std::size_t i = 0; i < comparison.files.size(); ++i) {
        writeJsonFile(sink, comparison.files[i]);
        // A comma after every file but the last.
        sink << (i + 1 < comparison.files.size() ? ",\n" : "\n");
    }
    sink << "  ]\n}\n";
}

}  // namespace vantrex::info
