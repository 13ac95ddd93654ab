// NEC disk BASIC's "FAT8" (N88-BASIC, N88-BASIC(86), N60/N66): one system
// track holds the directory, an ID sector and three copies of a one-byte
// allocation table; clusters are runs of sectors on a track.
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
    bool sysBoot;       // the PC-6001's boot sector starts "SYS"
};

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

// A machine-code file starts with its start and end addresses.
constexpr int kLoadAddressOffset = 0;

int clustersPerTrack(const Format& f) { return f.sectorsPerTrack / f.sectorsPerCluster; }

int cylindersOf(const SectorMap& disk, const Format& f) {
    if (f.shortCylinders > 0 && disk.cylinders(0) < f.cylinders) {
        return f.shortCylinders;
    }
    return f.cylinders;
}

int clusterCountOf(const SectorMap& disk, const Format& f) {
    return cylindersOf(disk, f) * f.heads * clustersPerTrack(f);
}

SectorKey systemSector(const Format& f, int r) { return {f.systemC, f.systemH, r}; }
int tableSector(const Format& f, int copy) { return f.directorySectors + 2 + copy; }

std::vector<std::vector<SectorKey>> clusterSectors(const Format& f, int count) {
    std::vector<std::vector<SectorKey>> sectors(static_cast<std::size_t>(count));
    const int perTrack = clustersPerTrack(f);
    for (int cluster = 0; cluster < count; ++cluster) {
        const int track = cluster / perTrack;
        const int firstR = (cluster % perTrack) * f.sectorsPerCluster + 1;
        for (int k = 0; k < f.sectorsPerCluster; ++k) {
            sectors[static_cast<std::size_t>(cluster)].push_back(
                {track / f.heads, track % f.heads, firstR + k});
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

bool validTableValue(const Format& f, int value, int count) {
    return value < count || (value > kLastBase && value <= kLastBase + f.sectorsPerCluster) ||
           value == kReserved || value == kFree;
}

// A copy is sound when the system track is reserved in it and every value
// for a cluster means something.
bool soundTable(const Format& f, const std::vector<std::uint8_t>& table, int count) {
    if (static_cast<int>(table.size()) < count) {
        return false;
    }
    for (const int cluster : reservedClusters(f)) {
        if (table[static_cast<std::size_t>(cluster)] != kReserved) {
            return false;
        }
    }
    for (int n = 0; n < count; ++n) {
        if (!validTableValue(f, table[static_cast<std::size_t>(n)], count)) {
            return false;
        }
    }
    return true;
}

Link linkOf(const Format& f, int value) {
    Link link;
    link.raw = value;
    if (value == kFree) {
        link.kind = Link::Kind::kFree;
    } else if (value == kReserved) {
        link.kind = Link::Kind::kReserved;
    } else if (value > kLastBase && value <= kLastBase + f.sectorsPerCluster) {
        link.kind = Link::Kind::kLast;
        link.value = value - kLastBase;
    } else {
        link.kind = Link::Kind::kNext;
        link.value = value;
    }
    return link;
}

// Does the entry look like one the BASIC wrote?
bool plausibleEntry(const std::uint8_t* entry, int count) {
    for (int i = 0; i < kNameLength + kExtensionLength; ++i) {
        if (entry[i] < 0x20) {
            return false;
        }
    }
    return (entry[kAttributeOffset] & kUnknownBits) == 0 && entry[kClusterOffset] < count;
}

const char* formatKey(int format) { return kFormats[format].key; }
const char* formatName(int format) { return kFormats[format].name; }

Probe probe(const SectorMap& disk, int format) {
    const Format& f = kFormats[format];
    Probe probe;
    probe.fits = true;
    const int count = clusterCountOf(disk, f);

    bool geometry = disk.recordsOn(f.systemC, f.systemH) == f.sectorsPerTrack &&
                    disk.cylinders(0) >= cylindersOf(disk, f) - 1;
    geometry = geometry && (f.heads == 2) == (disk.recordsOn(0, 1) > 0 || disk.recordsOn(1, 1) > 0);
    for (int r = 1; r <= tableSector(f, kTableCopies - 1); ++r) {
        geometry = geometry && disk.sizeCodeOf(systemSector(f, r)) == 1;
    }
    addClue(probe, "fat8.geometry", geometry);
    std::vector<std::uint8_t> first;
    disk.read({0, 0, 1}, first);
    // Only on 2HD does track 0's size tell two layouts apart.
    addClue(probe, "fat8.track0-size", disk.sizeCodeOf({0, 0, 1}) == f.firstSizeCode, {0, 0, 1},
            first, 0, 0, f.sectorsPerTrack == 26);
    if (!probe.fits) {
        return probe;
    }

    std::array<std::vector<std::uint8_t>, kTableCopies> tables;
    int soundCopy = -1;
    for (int copy = 0; copy < kTableCopies; ++copy) {
        disk.read(systemSector(f, tableSector(f, copy)), tables[copy], kSectorBytes);
        if (soundCopy < 0 && soundTable(f, tables[copy], count)) {
            soundCopy = copy;
        }
    }
    const SectorKey tableKey = systemSector(f, tableSector(f, std::max(soundCopy, 0)));
    const int reservedAt = reservedClusters(f).front();
    addClue(probe, "fat8.table-sound", soundCopy >= 0, tableKey, tables[std::max(soundCopy, 0)],
            reservedAt, static_cast<int>(reservedClusters(f).size()));
    addClue(probe, "fat8.table-copies-agree", tables[0] == tables[1] && tables[1] == tables[2],
            systemSector(f, tableSector(f, 0)), tables[0], 0, 0, false);
    if (f.sysBoot) {
        const bool sys = first.size() >= 3 && first[0] == 'S' && first[1] == 'Y' && first[2] == 'S';
        addClue(probe, "fat8.boot-sys", sys, {0, 0, 1}, first, 0, 3, false);
    }

    // The directory: its entries in use must look like entries.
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
            if (plausibleEntry(entry, count)) {
                ++good;
            } else {
                ++bad;
            }
        }
    }
    std::vector<std::uint8_t> directory;
    disk.read(systemSector(f, 1), directory, kSectorBytes);
    addClue(probe, "fat8.directory-entries", bad <= good, systemSector(f, 1), directory, 0,
            kEntrySize);
    return probe;
}

void load(const SectorMap& disk, int format, Layout& out) {
    const Format& f = kFormats[format];
    const int count = clusterCountOf(disk, f);
    out.charset = f.charset;
    out.clusterCount = count;
    out.sectorBytes = kSectorBytes;
    out.clusterBytes = f.sectorsPerCluster * kSectorBytes;
    out.sectors = clusterSectors(f, count);

    // The first sound copy of the table is read; a copy that differs from
    // it is told.
    std::array<std::vector<std::uint8_t>, kTableCopies> tables;
    int chosen = -1;
    for (int copy = 0; copy < kTableCopies; ++copy) {
        disk.read(systemSector(f, tableSector(f, copy)), tables[copy], kSectorBytes);
        if (chosen < 0 && soundTable(f, tables[copy], count)) {
            chosen = copy;
        }
    }
    chosen = std::max(chosen, 0);
    for (int copy = 0; copy < kTableCopies; ++copy) {
        const auto differ =
            std::mismatch(tables[copy].begin(), tables[copy].end(), tables[chosen].begin());
        if (differ.first != tables[copy].end()) {
            Finding finding;
            finding.kind = Finding::Kind::kTablesDiffer;
            const SectorKey key = systemSector(f, tableSector(f, copy));
            finding.sector = SectorId{key.c, key.h, key.r, 1};
            finding.value = differ.first - tables[copy].begin();
            out.findings.push_back(finding);
        }
    }
    for (int n = 0; n < count; ++n) {
        out.table.push_back(linkOf(f, tables[chosen][static_cast<std::size_t>(n)]));
    }

    std::vector<std::uint8_t> sector;
    std::vector<std::uint8_t> head;
    int index = 0;
    for (int r = 1; r <= f.directorySectors; ++r) {
        const SectorKey key = systemSector(f, r);
        disk.read(key, sector, kSectorBytes);
        for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize, ++index) {
            const std::uint8_t* raw = sector.data() + at;
            if (raw[0] == kEndOfDirectory) {
                return;
            }
            const bool deleted = raw[0] == kDeleted;
            if (!deleted && !plausibleEntry(raw, count)) {
                Finding finding;
                finding.kind = Finding::Kind::kBadEntry;
                finding.sector = SectorId{key.c, key.h, key.r, 1};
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
            entry.startCluster = raw[kClusterOffset];
            entry.entrySector = SectorId{key.c, key.h, key.r, 1};
            entry.entryOffset = at;
            if (attributes & kMachineCode) {
                entry.kind = Entry::Kind::kMachineCode;
                item.rule = SizeRule::kSectors;
                if (!deleted && entry.startCluster < count) {
                    disk.read(out.sectors[static_cast<std::size_t>(entry.startCluster)].front(),
                              head, kSectorBytes);
                    entry.loadAddress = readLe16(head.data() + kLoadAddressOffset);
                }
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
     "the system track and the tracks around it have the medium's sectors of 256 bytes"},
    {"fat8.track0-size", "cylinder 0 head 0 has sectors of the medium's size"},
    {"fat8.table-sound",
     "an allocation table copy marks the system track reserved (0xFE) and holds only valid "
     "values"},
    {"fat8.table-copies-agree", "the three copies of the allocation table are the same"},
    {"fat8.boot-sys", "the boot sector starts with \"SYS\", as the PC-6001's do"},
    {"fat8.directory-entries", "the directory's entries in use look like entries"},
};

}  // namespace

FileSystem fat8System() {
    return {
        System::kFat8, kFormatCount, formatKey, formatName,
        probe,         load,         kRules,    static_cast<int>(sizeof kRules / sizeof kRules[0])};
}

}  // namespace vantrex::files
