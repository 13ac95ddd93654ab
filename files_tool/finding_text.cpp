/*
 * Turns entry kinds, flags, layout keys, sector ids, dates and findings into the fixed keys and
 * short phrases the tool prints. findingText is the main builder: it starts from describe(), or
 * the finding's key when describe() gives nothing, then adds each place the finding has filled in
 * (sector, spoiled bytes, cluster) and what its value means. valueText reads the value differently
 * for each kind. For cross links and overwritten deleted files the value is an entry index, which
 * entryNamed turns into the quoted path on the disk. The functions keep no state of their own.
 */
#include "finding_text.h"

#include <cstdio>
#include <vector>

#include "utf8_text.h"

namespace vantrex::files_tool {
namespace {

using Kind = files::Finding::Kind;

// The value is cast to unsigned long long, so a negative one prints as its 64-bit pattern;
// "%02llX" pads to at least two digits, e.g. 5 gives "0x05" and 0x1F3 gives "0x1F3". 32 bytes hold
// "0x", 16 digits and the terminator.
std::string hex(std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value));
    return text;
}

// Pads to two digits, e.g. 7 gives "07"; a value above 99 prints in full.
std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// An entry a finding's value names: its path on the disk, quoted.
std::string entryNamed(const files::Volume& volume, std::int64_t index) {
    // An index outside the volume is never looked up; e.g. value 900 on a volume of 50 entries
    // gives "entry 900".
    if (index < 0 || index >= volume.entryCount()) {
        return "entry " + std::to_string(index);
    }
    return "\"" + shownText(volume.entry(static_cast<int>(index)).path) + "\"";
}

// What the finding's value means, in words; "" when it means nothing to add.
std::string valueText(const files::Finding& f, const files::Volume& volume) {
    // The value is a cluster number, an entry index, a count, a table byte offset or a raw status,
    // depending on the kind. Kinds not listed here, such as kMissingSector or kTooLong, add
    // nothing.
    switch (f.kind) {
        case Kind::kLoop:
            return "reached again from cluster " + std::to_string(f.value);
        case Kind::kCrossLink:
            return "also in " + entryNamed(volume, f.value);
        case Kind::kOffDisk:
            return "links to " + std::to_string(f.value) + ", past the last cluster";
        case Kind::kBadLink:
            return "table value " + hex(f.value);
        case Kind::kSectorError:
            return "status " + hex(f.value);
        case Kind::kShortSector:
            return "holds " + std::to_string(f.value) + " bytes";
        case Kind::kSizeMismatch:
            // Uses value for the size the entry states and length for what the chain holds, e.g.
            // 3000 and 2048 give "the entry states 3000 bytes, the chain holds 2048".
            return "the entry states " + std::to_string(f.value) + " bytes, the chain holds " +
                   std::to_string(f.length);
        case Kind::kTablesDiffer:
            return "at table byte " + std::to_string(f.value);
        case Kind::kBadEntry:
            return "entry " + std::to_string(f.value);
        case Kind::kDeletedOverwritten:
            return "now in " + entryNamed(volume, f.value);
        case Kind::kNotFollowed:
            return "past the " + std::to_string(f.value) + " clusters a listing follows";
        case Kind::kTooDeep:
            return std::to_string(f.value) + " directories deep";
        default:
            return "";
    }
}

}  // namespace

// Lets callers loop over kFlagCount bits and print flags in one stable order.
const int kFlags[kFlagCount] = {files::Entry::kReadOnly,      files::Entry::kHidden,
                                files::Entry::kSystemFile,    files::Entry::kArchive,
                                files::Entry::kProtectedSave, files::Entry::kVerify,
                                files::Entry::kPassword};

// Any kind not named here falls to "file".
const char* kindKey(files::Entry::Kind kind) {
    switch (kind) {
        case files::Entry::Kind::kBasic:
            return "basic";
        case files::Entry::Kind::kAscii:
            return "ascii";
        case files::Entry::Kind::kMachineCode:
            return "machine_code";
        case files::Entry::Kind::kDirectory:
            return "directory";
        case files::Entry::Kind::kVolumeLabel:
            return "volume_label";
        default:
            return "file";
    }
}

// A value outside the listed kinds leaves the switch and gets "unknown".
const char* findingKey(files::Finding::Kind kind) {
    switch (kind) {
        case Kind::kLoop:
            return "loop";
        case Kind::kCrossLink:
            return "cross_link";
        case Kind::kOffDisk:
            return "off_disk";
        case Kind::kBadLink:
            return "bad_link";
        case Kind::kMissingSector:
            return "missing_sector";
        case Kind::kSectorError:
            return "sector_error";
        case Kind::kShortSector:
            return "short_sector";
        case Kind::kSizeMismatch:
            return "size_mismatch";
        case Kind::kTooLong:
            return "too_long";
        case Kind::kStartFree:
            return "start_free";
        case Kind::kTablesDiffer:
            return "tables_differ";
        case Kind::kBadEntry:
            return "bad_entry";
        case Kind::kDirectoryLoop:
            return "directory_loop";
        case Kind::kDeletedRecovered:
            return "deleted_recovered";
        case Kind::kDeletedOverwritten:
            return "deleted_overwritten";
        case Kind::kNotFollowed:
            return "not_followed";
        case Kind::kTooDeep:
            return "too_deep";
        case Kind::kTooManyEntries:
            return "too_many_entries";
    }
    return "unknown";
}

// Expects one flag bit at a time; a combined mask or an unlisted bit gives "unknown".
const char* flagKey(int flag) {
    switch (flag) {
        case files::Entry::kReadOnly:
            return "read_only";
        case files::Entry::kHidden:
            return "hidden";
        case files::Entry::kSystemFile:
            return "system";
        case files::Entry::kArchive:
            return "archive";
        case files::Entry::kProtectedSave:
            return "protected_save";
        case files::Entry::kVerify:
            return "verify";
        case files::Entry::kPassword:
            return "password";
        default:
            return "unknown";
    }
}

// Walks formatKey(i) upward from 0 until it returns null, matching by string; a key no layout has
// gives "".
std::string formatNameOf(const std::string& key) {
    for (int i = 0; files::Volume::formatKey(i) != nullptr; ++i) {
        if (key == files::Volume::formatKey(i)) {
            return files::Volume::formatName(i);
        }
    }
    return "";
}

// The N part is added only when n is non-negative, e.g. c 3, h 0, r 5, n -1 gives "C 3 H 0 R 5".
std::string sectorText(const SectorId& sector) {
    std::string text = "C " + std::to_string(sector.c) + " H " + std::to_string(sector.h) + " R " +
                       std::to_string(sector.r);
    if (sector.n >= 0) {
        text += " N " + std::to_string(sector.n);
    }
    return text;
}

// A negative field means the entry does not store it. The date needs year, month and day. The time
// needs hour and minute, and seconds are optional. The space appears only when both parts are
// there, e.g. hour 12, minute 30 alone gives "12:30".
std::string dateText(const files::Date& date) {
    std::string text;
    if (date.year >= 0 && date.month >= 0 && date.day >= 0) {
        text = std::to_string(date.year) + "-" + twoDigits(date.month) + "-" + twoDigits(date.day);
    }
    if (date.hour >= 0 && date.minute >= 0) {
        text += text.empty() ? "" : " ";
        text += twoDigits(date.hour) + ":" + twoDigits(date.minute);
        if (date.second >= 0) {
            text += ":" + twoDigits(date.second);
        }
    }
    return text;
}

// A negative offset means no place. A length of zero or less names one byte. Otherwise the range
// is inclusive, e.g. offset 2048, length 256 gives "bytes 2048-2303".
std::string spoiledBytes(const files::Finding& finding) {
    if (finding.offset < 0) {
        return "";
    }
    if (finding.length <= 0) {
        return "byte " + std::to_string(finding.offset);
    }
    return "bytes " + std::to_string(finding.offset) + "-" +
           std::to_string(finding.offset + finding.length - 1);
}

std::string findingText(const files::Finding& finding, const files::Volume& volume) {
    std::vector<std::string> places;
    // A non-negative cylinder is taken to mean the finding has a sector.
    if (finding.sector.c >= 0) {
        places.push_back(sectorText(finding.sector));
    }
    const std::string bytes = spoiledBytes(finding);
    if (!bytes.empty()) {
        places.push_back(bytes);
    }
    if (finding.cluster >= 0) {
        places.push_back("cluster " + std::to_string(finding.cluster));
    }
    const std::string value = valueText(finding, volume);
    if (!value.empty()) {
        places.push_back(value);
    }
    // Falling back to the key means the message never starts empty.
    std::string text = files::describe(finding.kind);
    if (text.empty()) {
        text = findingKey(finding.kind);
    }
    // The first place follows ": " and the rest ", ", e.g. "...: cluster 12, reached again from
    // cluster 40".
    for (std::size_t k = 0; k < places.size(); ++k) {
        text += (k == 0 ? ": " : ", ") + places[k];
    }
    return text;
}

}  // namespace vantrex::files_tool
