// NEC disk BASIC's "FAT8" (N88-BASIC, N88-BASIC(86), the PC-8001's disk
// BASIC, N60/N66): one system track holds the directory, an ID sector and
// three copies of a one-byte allocation table; clusters are runs of sectors
// on a track.
#include <algorithm>
#include <array>

#include "entry_text.h"
#include "file_system.h"

namespace vantrex::files {
namespace {

// Where each medium keeps the system track and how it cuts tracks into
// clusters. Clusters number the tracks in C * heads + H order.
struct Format {
    const char* key;
    const char* name;
    Charset charset;
    int heads;
    int cylinders;       // that the clusters cover; 1D may hold 35 or 40
    int shortCylinders;  // a 1D disk of fewer tracks; 0 when there is no such size
    int sectorsPerTrack;
    int systemC;
    int systemH;
    int directorySectors;  // R1 .. this; the ID sector follows, then the three tables
    int sectorsPerCluster;
    int firstSizeCode;  // N of C0H0 R1: 0 on the PC-98's 2HD, whose track 0 is FM
    bool pc6001;        // the PC-6001's and PC-6601's, whose boot sectors carry a mark
};

// The PC-6001's 1D layout comes first: on a 1D disk without the PC-6001's
// boot mark nothing on the disk tells it from the PC-8001's and PC-8801's,
// and the first layout wins a tie. Only the characters of names differ, and
// a caller who knows the machine forces "n88-1d".
constexpr Format kFormats[] = {
    {"n60-1d", "N60/N66-BASIC 1D", Charset::kPc6001, 1, 40, 35, 16, 18, 0, 12, 8, 1, true},
    {"n88-1d", "N88-BASIC 1D", Charset::kNec, 1, 40, 35, 16, 18, 0, 12, 8, 1, false},
    {"n66-1dd", "N66SR-BASIC 1DD", Charset::kPc6001, 1, 80, 0, 16, 37, 0, 12, 8, 1, true},
    {"n88-2d", "N88-BASIC 2D", Charset::kNec, 2, 40, 0, 16, 18, 1, 12, 8, 1, false},
    {"n88-2dd", "N88-BASIC(86) 2DD", Charset::kNec, 2, 80, 0, 16, 40, 0, 12, 16, 1, false},
    {"n88-2hd", "N88-BASIC 2HD", Charset::kNec, 2, 77, 0, 26, 35, 0, 22, 26, 1, false},
    {"n88-2hd-98", "N88-BASIC(86) 2HD", Charset::kNec, 2, 77, 0, 26, 35, 0, 22, 26, 0, false},
};
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

constexpr int kEntrySize = 16;
constexpr int kNameOffset = 0;
constexpr int kNameLength = 6;
constexpr int kExtensionOffset = 6;
constexpr int kExtensionLength = 3;
constexpr int kAttributeOffset = 9;
constexpr int kClusterOffset = 10;

constexpr int kEndOfDirectory = 0xFF;
constexpr int kDeleted = 0x00;

constexpr int kMachineCode = 0x01;
constexpr int kUnknownBits = 0x0E;
constexpr int kWriteProtected = 0x10;
constexpr int kProtectedSave = 0x20;
constexpr int kVerify = 0x40;
constexpr int kTokenized = 0x80;

constexpr int kFree = 0xFF;
constexpr int kReserved = 0xFE;
constexpr int kLastBase = 0xC0;  // 0xC0 + sectors used ends a chain

constexpr int kTableCopies = 3;
constexpr int kSectorBytes = 256;
constexpr int kSectorSizeCode = 1;

// A machine-code file (BSAVE) starts with the first and the end address of
// the memory it was saved from, then those bytes.
constexpr int kStartAddressOffset = 0;
constexpr int kEndAddressOffset = 2;
constexpr int kMachineHeaderBytes = 4;

// The boot sectors of the PC-6001 family start with one of these.
constexpr const char* kPc6001BootMarks[] = {"SYS", "RXR", "IPL"};
constexpr int kBootMarkLength = 3;

// The ID sector holds an autostart command after two bytes; a formatted
// disk's is all zeros.
constexpr int kIdCommandOffset = 2;

int clustersPerTrack(const Format& f) { return f.sectorsPerTrack / f.sectorsPerCluster; }

// A 1D disk is of 35 cylinders when no track lies past the 36th: images of
// such disks often carry one track more, and a disk of 40 that lost its
// last track still has tracks past it.
int cylindersOf(const SectorMap& disk, const Format& f) {
    if (f.shortCylinders > 0 && disk.cylinders(0) <= f.shortCylinders + 1) {
        return f.shortCylinders;
    }
    return f.cylinders;
}

int clusterCountOf(const SectorMap& disk, const Format& f) {
    return cylindersOf(disk, f) * f.heads * clustersPerTrack(f);
}

SectorKey systemSector(const Format& f, int r) { return {f.systemC, f.systemH, r}; }
int idSector(const Format& f) { return f.directorySectors + 1; }
int tableSector(const Format& f, int copy) { return f.directorySectors + 2 + copy; }

ClusterSectors clusterSectors(const Format& f, int count) {
    ClusterSectors sectors;
    sectors.reserve(
        static_cast<std::size_t>(count),
        static_cast<std::size_t>(count) * static_cast<std::size_t>(f.sectorsPerCluster));
    const int perTrack = clustersPerTrack(f);
    for (int cluster = 0; cluster < count; ++cluster) {
        const int track = cluster / perTrack;
        const int firstR = (cluster % perTrack) * f.sectorsPerCluster + 1;
        sectors.addCluster();
        for (int k = 0; k < f.sectorsPerCluster; ++k) {
            sectors.addSector({track / f.heads, track % f.heads, firstR + k});
        }
    }
    return sectors;
}

// The clusters of the system track, which the table marks reserved.
std::vector<int> reservedClusters(const Format& f) {
    std::vector<int> reserved;
    const int track = f.systemC * f.heads + f.systemH;
    for (int k = 0; k < clustersPerTrack(f); ++k) {
        reserved.push_back(track * clustersPerTrack(f) + k);
    }
    return reserved;
}

bool isLast(const Format& f, int value) {
    return value > kLastBase && value <= kLastBase + f.sectorsPerCluster;
}

bool validTableValue(const Format& f, int value, int count) {
    return value < count || isLast(f, value) || value == kReserved || value == kFree;
}

// The medium's shape where it matters: the heads, the cylinders, and a
// system track of 256-byte sectors with no sector past the medium's last.
// Sectors lost from the system track are left to the checks of the table
// and the directory.
bool geometryFits(const SectorMap& disk, const Format& f) {
    const bool twoSided = disk.recordsOn(0, 1) > 0 || disk.recordsOn(1, 1) > 0;
    if ((f.heads == 2) != twoSided || disk.cylinders(0) < cylindersOf(disk, f) - 1) {
        return false;
    }
    for (int r = 1; r <= f.sectorsPerTrack; ++r) {
        const int n = disk.sizeCodeOf(systemSector(f, r));
        if (n >= 0 && n != kSectorSizeCode) {
            return false;
        }
    }
    return disk.sizeCodeOf(systemSector(f, f.sectorsPerTrack + 1)) < 0;
}

// The three copies of the table and which one to read: one that marks the
// system track reserved, with the fewest values that mean nothing, a copy
// read without fault first, and the earliest among equals.
struct Tables {
    std::array<std::vector<std::uint8_t>, kTableCopies> bytes;
    int chosen = -1;  // -1 when no copy marks the system track reserved
    int invalid = 0;  // the chosen copy's values that mean nothing
};

Tables readTables(const SectorMap& disk, const Format& f, int count) {
    Tables tables;
    int best = 0;
    for (int copy = 0; copy < kTableCopies; ++copy) {
        std::vector<std::uint8_t>& table = tables.bytes[static_cast<std::size_t>(copy)];
        const SectorRead read =
            disk.read(systemSector(f, tableSector(f, copy)), table, kSectorBytes);
        bool reserved = true;
        for (const int cluster : reservedClusters(f)) {
            reserved = reserved && table[static_cast<std::size_t>(cluster)] == kReserved;
        }
        if (!reserved) {
            continue;
        }
        int invalid = 0;
        for (int n = 0; n < count; ++n) {
            invalid += validTableValue(f, table[static_cast<std::size_t>(n)], count) ? 0 : 1;
        }
        // Fewer invalid values first, then a copy read whole.
        const int rank = invalid * 2 + (read == SectorRead::kGood ? 0 : 1);
        if (tables.chosen < 0 || rank < best) {
            tables.chosen = copy;
            tables.invalid = invalid;
            best = rank;
        }
    }
    return tables;
}

Link linkOf(const Format& f, int value) {
    Link link;
    link.raw = value;
    if (value == kFree) {
        link.kind = Link::Kind::kFree;
    } else if (value == kReserved) {
        link.kind = Link::Kind::kReserved;
    } else if (isLast(f, value)) {
        link.kind = Link::Kind::kLast;
        link.value = value - kLastBase;
    } else {
        link.kind = Link::Kind::kNext;
        link.value = value;
    }
    return link;
}

// Could the BASIC have written this entry's name and attribute?
bool plausibleEntry(const std::uint8_t* entry) {
    for (int i = 0; i < kNameLength + kExtensionLength; ++i) {
        if (entry[i] < 0x20) {
            return false;
        }
    }
    return (entry[kAttributeOffset] & kUnknownBits) == 0;
}

bool hasBootMark(const std::vector<std::uint8_t>& boot) {
    for (const char* mark : kPc6001BootMarks) {
        if (std::equal(mark, mark + kBootMarkLength, boot.begin())) {
            return true;
        }
    }
    return false;
}

const char* formatKey(int format) { return kFormats[format].key; }
const char* formatName(int format) { return kFormats[format].name; }

Probe probe(const SectorMap& disk, int format) {
    const Format& f = kFormats[format];
    Probe probe;
    probe.fits = true;
    const int count = clusterCountOf(disk, f);

    addClue(probe, "fat8.geometry", geometryFits(disk, f));
    std::vector<std::uint8_t> boot;
    disk.read({0, 0, 1}, boot, kSectorBytes);
    // Only on 2HD does track 0's size tell two layouts apart.
    addClue(probe, "fat8.track0-size", disk.sizeCodeOf({0, 0, 1}) == f.firstSizeCode, {0, 0, 1},
            boot, 0, 0, f.sectorsPerTrack == 26);
    if (!probe.fits) {
        return probe;
    }

    const Tables tables = readTables(disk, f, count);
    const int shown = std::max(tables.chosen, 0);
    const SectorKey tableKey = systemSector(f, tableSector(f, shown));
    const std::vector<std::uint8_t>& table = tables.bytes[static_cast<std::size_t>(shown)];
    const int reservedAt = reservedClusters(f).front();
    addClue(probe, "fat8.table-reserved", tables.chosen >= 0, tableKey, table, reservedAt,
            clustersPerTrack(f));
    const bool sound = tables.chosen >= 0 && tables.invalid == 0;
    addClue(probe, "fat8.table-sound", sound, tableKey, table, 0, count, false);
    // Copies of no table (sectors missing, or blank) agree as well: they
    // say nothing.
    addClue(probe, "fat8.table-copies-agree",
            tables.chosen >= 0 && tables.bytes[0] == tables.bytes[1] &&
                tables.bytes[1] == tables.bytes[2],
            systemSector(f, tableSector(f, 0)), tables.bytes[0], 0, 0, false);
    if (f.pc6001) {
        addClue(probe, "fat8.pc6001-boot", hasBootMark(boot), {0, 0, 1}, boot, 0, kBootMarkLength,
                false);
    }
    std::vector<std::uint8_t> id;
    const SectorRead idRead = disk.read(systemSector(f, idSector(f)), id, kSectorBytes);
    const auto idEnd = std::find(id.begin() + kIdCommandOffset, id.end(), 0x00);
    addClue(probe, "fat8.id-sector", idRead != SectorRead::kMissing && id[0] == 0x00,
            systemSector(f, idSector(f)), id, 0, static_cast<int>(idEnd - id.begin()), false);

    // The directory: its entries in use must look like entries. A sound
    // table says enough on its own for a directory that is damaged.
    int good = 0;
    int bad = 0;
    std::vector<std::uint8_t> sector;
    bool ended = false;
    for (int r = 1; r <= f.directorySectors && !ended; ++r) {
        disk.read(systemSector(f, r), sector, kSectorBytes);
        for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize) {
            const std::uint8_t* entry = sector.data() + at;
            if (entry[0] == kEndOfDirectory) {
                ended = true;
                break;
            }
            if (entry[0] == kDeleted) {
                continue;
            }
            if (plausibleEntry(entry) && entry[kClusterOffset] < count) {
                ++good;
            } else {
                ++bad;
            }
        }
    }
    std::vector<std::uint8_t> directory;
    disk.read(systemSector(f, 1), directory, kSectorBytes);
    addClue(probe, "fat8.directory-entries", bad <= good, systemSector(f, 1), directory, 0,
            kEntrySize, !sound);
    return probe;
}

// The addresses in a machine-code file's first bytes. The end address is
// taken as the first byte past the memory saved (BSAVE "X",&HD000,&H400
// would store D000 and D400), so the stated size is the header and end -
// start bytes; whether the BASIC meant it inclusive is not known, so a chain
// that fits either reading is no mismatch.
void readMachineHeader(const SectorMap& disk, const Format& f, const Layout& layout, Item& item) {
    Entry& entry = item.entry;
    const int start = entry.startCluster;
    if (start >= layout.clusterCount) {
        return;
    }
    // A deleted file's header is worth reading only while its cluster is free.
    const Link& first = layout.table[static_cast<std::size_t>(start)];
    if (entry.deleted && first.kind != Link::Kind::kFree) {
        return;
    }
    std::vector<std::uint8_t> head;
    const SectorRead read =
        disk.read(layout.sectors[static_cast<std::size_t>(start)].front(), head, kSectorBytes);
    if (read == SectorRead::kMissing || read == SectorRead::kFailed) {
        return;
    }
    const int from = readLe16(head.data() + kStartAddressOffset);
    const int to = readLe16(head.data() + kEndAddressOffset);
    entry.loadAddress = from;
    if (to < from) {
        return;
    }
    entry.statedSize = kMachineHeaderBytes + (to - from);
    if (entry.deleted) {
        return;
    }
    const Walk walk = walkChain(layout.table, start);
    if (!walk.ended) {
        return;  // the walk's own findings tell what is wrong
    }
    const int lastSectors = walk.lastUsed > 0 ? walk.lastUsed : f.sectorsPerCluster;
    const std::int64_t chainBytes =
        (static_cast<std::int64_t>(walk.clusters.size() - 1) * f.sectorsPerCluster + lastSectors) *
        kSectorBytes;
    // The last sector must hold the last byte under one reading or the other.
    const std::int64_t needed = entry.statedSize;
    if (needed > chainBytes || needed + 1 <= chainBytes - kSectorBytes) {
        Finding mismatch;
        mismatch.kind = Finding::Kind::kSizeMismatch;
        mismatch.value = needed;
        mismatch.length = chainBytes;
        entry.findings.push_back(mismatch);
    }
}

void load(const SectorMap& disk, int format, Layout& out) {
    const Format& f = kFormats[format];
    const int count = clusterCountOf(disk, f);
    out.charset = f.charset;
    out.clusterCount = count;
    out.sectorBytes = kSectorBytes;
    out.clusterBytes = f.sectorsPerCluster * kSectorBytes;
    out.sectors = clusterSectors(f, count);

    // One copy of the table is read; each copy that differs from it is told.
    const Tables tables = readTables(disk, f, count);
    const std::size_t chosen = static_cast<std::size_t>(std::max(tables.chosen, 0));
    for (int copy = 0; copy < kTableCopies; ++copy) {
        const std::vector<std::uint8_t>& bytes = tables.bytes[static_cast<std::size_t>(copy)];
        const auto differ = std::mismatch(bytes.begin(), bytes.end(), tables.bytes[chosen].begin());
        if (differ.first != bytes.end()) {
            const SectorKey key = systemSector(f, tableSector(f, copy));
            Finding finding;
            finding.kind = Finding::Kind::kTablesDiffer;
            finding.sector = SectorId{key.c, key.h, key.r, disk.sizeCodeOf(key)};
            finding.value = differ.first - bytes.begin();
            out.findings.push_back(finding);
        }
    }
    for (int n = 0; n < count; ++n) {
        out.table.push_back(linkOf(f, tables.bytes[chosen][static_cast<std::size_t>(n)]));
    }

    std::vector<std::uint8_t> sector;
    int index = 0;
    for (int r = 1; r <= f.directorySectors; ++r) {
        const SectorKey key = systemSector(f, r);
        disk.read(key, sector, kSectorBytes);
        const SectorId where{key.c, key.h, key.r, disk.sizeCodeOf(key)};
        for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize, ++index) {
            const std::uint8_t* raw = sector.data() + at;
            if (raw[0] == kEndOfDirectory) {
                return;
            }
            const bool deleted = raw[0] == kDeleted;
            if (!deleted && !plausibleEntry(raw)) {
                Finding finding;
                finding.kind = Finding::Kind::kBadEntry;
                finding.sector = where;
                finding.value = index;
                out.findings.push_back(finding);
                continue;
            }
            Item item;
            Entry& entry = item.entry;
            entry.rawName.assign(raw + kNameOffset, raw + kExtensionOffset + kExtensionLength);
            setName(entry, f.charset, raw + kNameOffset, kNameLength, raw + kExtensionOffset,
                    kExtensionLength, deleted);
            const int attributes = raw[kAttributeOffset];
            entry.attributes = attributes;
            entry.deleted = deleted;
            entry.flags = ((attributes & kWriteProtected) ? Entry::kReadOnly : 0) |
                          ((attributes & kProtectedSave) ? Entry::kProtectedSave : 0) |
                          ((attributes & kVerify) ? Entry::kVerify : 0);
            // A start past the last cluster is listed: the walk tells it.
            entry.startCluster = raw[kClusterOffset];
            entry.entrySector = where;
            entry.entryOffset = at;
            if (attributes & kMachineCode) {
                entry.kind = Entry::Kind::kMachineCode;
                item.rule = SizeRule::kSectors;
                readMachineHeader(disk, f, out, item);
            } else if (attributes & kTokenized) {
                entry.kind = Entry::Kind::kBasic;
                item.rule = SizeRule::kSectors;
            } else {
                entry.kind = Entry::Kind::kAscii;
                item.rule = SizeRule::kTextEnd;
            }
            out.items.push_back(std::move(item));
        }
    }
}

constexpr RuleText kRules[] = {
    {"fat8.geometry",
     "the medium's heads and cylinders are there, and the system track has sectors of 256 "
     "bytes and none past the medium's last"},
    {"fat8.track0-size", "cylinder 0 head 0 has sectors of the medium's size"},
    {"fat8.table-reserved",
     "a copy of the allocation table marks the system track reserved (0xFE)"},
    {"fat8.table-sound", "every value of that allocation table is a cluster, an end, 0xFE or 0xFF"},
    {"fat8.table-copies-agree", "the three copies of the allocation table are the same"},
    {"fat8.pc6001-boot",
     "the boot sector starts with \"SYS\", \"RXR\" or \"IPL\", as the PC-6001's and PC-6601's do"},
    {"fat8.id-sector",
     "the ID sector before the tables starts with 0x00: blank, or an autostart command"},
    {"fat8.directory-entries", "the directory's entries in use look like entries"},
};

}  // namespace

FileSystem fat8System() {
    return {
        System::kFat8, kFormatCount, formatKey, formatName,
        probe,         load,         kRules,    static_cast<int>(sizeof kRules / sizeof kRules[0])};
}

}  // namespace vantrex::files
