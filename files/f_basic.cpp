// Fujitsu F-BASIC (FM-8, FM-7, FM77AV, FM-11): an ID sector, a one-byte
// allocation table whose entries start at byte 5, and a directory of
// 32-byte entries on the system tracks; clusters are runs of sectors on the
// tracks after them. Every file ends with a 0x1A in its last sector, and a
// machine-code file carries its size and addresses in a header and trailer.
#include <algorithm>

#include "entry_text.h"
#include "file_system.h"

namespace vantrex::files {
namespace {

// Where each medium keeps the table, the ID sector and the directory, and
// how it cuts the tracks after them into clusters. Tracks number C * 2 + H;
// cluster 0 starts at R1 of track firstDataTrack.
struct Format {
    const char* key;
    const char* name;
    int cylinders;
    int sectorsPerTrack;
    int sectorsPerCluster;
    int firstDataTrack;
    SectorKey table;
    SectorKey id;
    SectorKey directory;  // its first sector; the rest follow in R, H, C order
    int directorySectors;
    int idByte;  // the ID sector's first byte; 0 where none is known
};

constexpr Format kFormats[] = {
    {"fbasic-2d", "F-BASIC 2D", 40, 16, 8, 4, {1, 0, 1}, {0, 0, 3}, {1, 0, 4}, 29, 'S'},
    {"fbasic-2dd", "F-BASIC 2DD", 80, 16, 16, 4, {1, 0, 1}, {0, 0, 3}, {1, 0, 4}, 29, 'E'},
    {"fbasic-2hd", "F-BASIC 2HD", 77, 26, 26, 2, {0, 1, 1}, {0, 1, 2}, {0, 1, 4}, 23, 0},
};
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

constexpr int kHeads = 2;
constexpr int kSectorBytes = 256;
constexpr int kSizeCode = 1;

// The table sector: five bytes of its own, then one byte per cluster.
constexpr int kTableHeadLength = 5;
constexpr int kTableHeadFirst = 0x00;  // byte 0; bytes 1..4 are 0xFF
constexpr int kTableHeadRest = 0xFF;
constexpr int kFree = 0xFF;
constexpr int kReserved = 0xFE;
constexpr int kLastBase = 0xC0;  // 0xC0 + (sectors used - 1) ends a chain

constexpr int kEntrySize = 32;
constexpr int kNameOffset = 0;
constexpr int kNameLength = 8;
constexpr int kTypeOffset = 11;
constexpr int kAsciiOffset = 12;
constexpr int kRandomOffset = 13;
constexpr int kClusterOffset = 14;

constexpr int kDeleted = 0x00;
constexpr int kNeverUsed = 0xFF;

// File types; 1, a data file, is told by its ASCII flag alone.
constexpr int kTypeBasic = 0;
constexpr int kTypeMachineCode = 2;
constexpr int kFlagOff = 0x00;
constexpr int kFlagOn = 0xFF;

// A machine-code file: 00, length (BE16), load address (BE16), the bytes,
// then FF 00 00 and the run address (BE16).
constexpr int kHeaderLength = 5;
constexpr int kHeaderMark = 0x00;
constexpr int kHeaderLengthOffset = 1;
constexpr int kHeaderLoadOffset = 3;
constexpr int kTrailerLength = 5;
constexpr int kTrailerMark = 0xFF;
constexpr int kTrailerRunOffset = 3;

constexpr std::uint8_t kEndMark = 0x1A;

int clustersPerTrack(const Format& f) { return f.sectorsPerTrack / f.sectorsPerCluster; }

int clusterCountOf(const Format& f) {
    return (f.cylinders * kHeads - f.firstDataTrack) * clustersPerTrack(f);
}

int lastCode(const Format& f) { return kLastBase + f.sectorsPerCluster - 1; }

ClusterSectors clusterSectors(const Format& f) {
    const int count = clusterCountOf(f);
    ClusterSectors sectors;
    sectors.reserve(
        static_cast<std::size_t>(count),
        static_cast<std::size_t>(count) * static_cast<std::size_t>(f.sectorsPerCluster));
    const int perTrack = clustersPerTrack(f);
    for (int cluster = 0; cluster < count; ++cluster) {
        const int track = f.firstDataTrack + cluster / perTrack;
        const int firstR = (cluster % perTrack) * f.sectorsPerCluster + 1;
        sectors.addCluster();
        for (int k = 0; k < f.sectorsPerCluster; ++k) {
            sectors.addSector({track / kHeads, track % kHeads, firstR + k});
        }
    }
    return sectors;
}

std::vector<SectorKey> directorySectors(const Format& f) {
    std::vector<SectorKey> keys;
    SectorKey key = f.directory;
    for (int i = 0; i < f.directorySectors; ++i) {
        keys.push_back(key);
        if (++key.r > f.sectorsPerTrack) {
            key.r = 1;
            if (++key.h == kHeads) {
                key.h = 0;
                ++key.c;
            }
        }
    }
    return keys;
}

Link linkOf(const Format& f, int value) {
    Link link;
    link.raw = value;
    if (value == kFree) {
        link.kind = Link::Kind::kFree;
    } else if (value == kReserved) {
        link.kind = Link::Kind::kReserved;
    } else if (value >= kLastBase && value <= lastCode(f)) {
        link.kind = Link::Kind::kLast;
        link.value = value - kLastBase + 1;
    } else if (value < kLastBase) {
        link.kind = Link::Kind::kNext;  // the walk tells one past the last cluster
        link.value = value;
    } else {
        link.kind = Link::Kind::kBad;  // a code the system never writes
    }
    return link;
}

bool tableHeadHolds(const std::vector<std::uint8_t>& table) {
    if (table.size() < static_cast<std::size_t>(kTableHeadLength) || table[0] != kTableHeadFirst) {
        return false;
    }
    return std::all_of(table.begin() + 1, table.begin() + kTableHeadLength,
                       [](std::uint8_t b) { return b == kTableHeadRest; });
}

bool soundTable(const Format& f, const std::vector<std::uint8_t>& table) {
    const int count = clusterCountOf(f);
    if (static_cast<int>(table.size()) < kTableHeadLength + count) {
        return false;
    }
    for (int n = 0; n < count; ++n) {
        const int value = table[static_cast<std::size_t>(kTableHeadLength + n)];
        if (!(value < count || (value >= kLastBase && value <= lastCode(f)) || value == kReserved ||
              value == kFree)) {
            return false;
        }
    }
    return true;
}

// Could the entry be one the BASIC wrote? Its type and flags take few
// values, which is what tells an entry from other bytes.
bool plausibleEntry(const std::uint8_t* entry, int count) {
    const int type = entry[kTypeOffset];
    const int ascii = entry[kAsciiOffset];
    const int random = entry[kRandomOffset];
    return type >= kTypeBasic && type <= kTypeMachineCode &&
           (ascii == kFlagOff || ascii == kFlagOn) && (random == kFlagOff || random == kFlagOn) &&
           entry[kClusterOffset] < count;
}

bool allZero(const std::uint8_t* bytes, int length) {
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

SectorId idOf(const SectorKey& key) { return SectorId{key.c, key.h, key.r, kSizeCode}; }

// A system sector that could not be read as it stands is a fault of the
// volume.
void noteSector(const SectorMap& disk, const SectorKey& key, SectorRead result,
                std::vector<Finding>& findings) {
    if (result == SectorRead::kGood || result == SectorRead::kFailed) {
        return;
    }
    const SectorInfo info = disk.info(key);
    Finding finding;
    finding.sector = SectorId{key.c, key.h, key.r, info.present ? info.n : -1};
    if (result == SectorRead::kMissing) {
        finding.kind = Finding::Kind::kMissingSector;
    } else if (result == SectorRead::kError) {
        finding.kind = Finding::Kind::kSectorError;
        finding.value = info.status;
    } else {
        finding.kind = Finding::Kind::kShortSector;
        finding.value = info.dataSize;
    }
    findings.push_back(finding);
}

// The bytes [offset, offset + length) of a chain, when the chain holds them.
bool chainBytes(const SectorMap& disk, const Layout& layout, const Walk& walk, std::int64_t offset,
                int length, std::vector<std::uint8_t>& out) {
    out.clear();
    std::vector<std::uint8_t> sector;
    std::int64_t loaded = -1;  // the file's sector in `sector`
    const std::int64_t clusterBytes = layout.clusterBytes;
    for (std::int64_t at = offset; at < offset + length; ++at) {
        const std::int64_t index = at / clusterBytes;
        if (index >= static_cast<std::int64_t>(walk.clusters.size())) {
            return false;
        }
        const int k = static_cast<int>((at % clusterBytes) / kSectorBytes);
        const bool last = index + 1 == static_cast<std::int64_t>(walk.clusters.size());
        if (last && walk.lastUsed > 0 && k >= walk.lastUsed) {
            return false;
        }
        if (at / kSectorBytes != loaded) {
            const int cluster = walk.clusters[static_cast<std::size_t>(index)];
            disk.read(
                layout.sectors[static_cast<std::size_t>(cluster)][static_cast<std::size_t>(k)],
                sector, kSectorBytes);
            loaded = at / kSectorBytes;
        }
        out.push_back(sector[static_cast<std::size_t>(at % kSectorBytes)]);
    }
    return true;
}

// A machine-code file's addresses and size from its header and trailer.
// The size counts the header, the bytes and the trailer; the 0x1A after
// them is the end mark every file has, and no part of the file.
void readMachineCode(const SectorMap& disk, const Layout& layout, Item& item) {
    Entry& entry = item.entry;
    item.rule = SizeRule::kTextEnd;
    const int start = entry.startCluster;
    if (start < 0 || start >= layout.clusterCount) {
        return;
    }
    std::vector<std::uint8_t> head;
    disk.read(layout.sectors[static_cast<std::size_t>(start)].front(), head, kSectorBytes);
    if (head[0] != kHeaderMark) {
        return;
    }
    const int length = readBe16(head.data() + kHeaderLengthOffset);
    const std::int64_t size = kHeaderLength + static_cast<std::int64_t>(length) + kTrailerLength;
    entry.loadAddress = readBe16(head.data() + kHeaderLoadOffset);
    entry.statedSize = size;
    item.rule = SizeRule::kStated;
    if (entry.deleted) {
        return;  // its chain is a guess the volume makes later
    }
    const Walk walk = walkChain(layout.table, start);
    std::vector<std::uint8_t> trailer;
    if (!chainBytes(disk, layout, walk, size - kTrailerLength, kTrailerLength, trailer)) {
        return;  // the chain is shorter than the header says: the volume tells
    }
    if (trailer[0] == kTrailerMark && trailer[1] == 0 && trailer[2] == 0) {
        entry.runAddress = readBe16(trailer.data() + kTrailerRunOffset);
        return;
    }
    // The header's length leads to no trailer: it is no size to trust, so
    // the end mark decides, and the disagreement is told.
    std::int64_t held = 0;
    for (std::size_t i = 0; i < walk.clusters.size(); ++i) {
        const bool last = i + 1 == walk.clusters.size();
        held += (last && walk.lastUsed > 0 ? walk.lastUsed * kSectorBytes : layout.clusterBytes);
    }
    Finding mismatch;
    mismatch.kind = Finding::Kind::kSizeMismatch;
    mismatch.value = size;
    mismatch.length = held;
    entry.findings.push_back(mismatch);
    item.rule = SizeRule::kTextEnd;
}

const char* formatKey(int format) { return kFormats[format].key; }
const char* formatName(int format) { return kFormats[format].name; }

Probe probe(const SectorMap& disk, int format) {
    const Format& f = kFormats[format];
    Probe probe;
    probe.fits = true;
    const int count = clusterCountOf(f);
    const std::vector<SectorKey> directory = directorySectors(f);

    // The table's track tells the media apart by its sectors; a directory
    // sector may be lost, but none may be of another size.
    bool geometry = disk.cylinders(0) >= f.cylinders - 1 && disk.cylinders(1) >= f.cylinders - 1 &&
                    disk.recordsOn(f.table.c, f.table.h) == f.sectorsPerTrack &&
                    disk.sizeCodeOf(f.table) == kSizeCode && disk.sizeCodeOf(f.id) == kSizeCode;
    for (const SectorKey& key : directory) {
        const int n = disk.sizeCodeOf(key);
        geometry = geometry && (n == kSizeCode || n < 0);
    }
    addClue(probe, "f-basic.geometry", geometry);
    if (!probe.fits) {
        return probe;
    }

    std::vector<std::uint8_t> id;
    disk.read(f.id, id, kSectorBytes);
    if (f.idByte != 0) {
        addClue(probe, "f-basic.id-sector", id[0] == f.idByte, f.id, id, 0, 3);
    }
    std::vector<std::uint8_t> table;
    disk.read(f.table, table, kSectorBytes);
    addClue(probe, "f-basic.table-head", tableHeadHolds(table), f.table, table, 0,
            kTableHeadLength);
    addClue(probe, "f-basic.table-sound", soundTable(f, table), f.table, table, kTableHeadLength,
            count, false);

    // The directory: its entries in use must look like entries.
    int good = 0;
    int bad = 0;
    std::vector<std::uint8_t> sector;
    for (const SectorKey& key : directory) {
        disk.read(key, sector, kSectorBytes);
        for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize) {
            const std::uint8_t* entry = sector.data() + at;
            if (entry[0] == kNeverUsed || entry[0] == kDeleted) {
                continue;
            }
            if (plausibleEntry(entry, count)) {
                ++good;
            } else {
                ++bad;
            }
        }
    }
    disk.read(directory.front(), sector, kSectorBytes);
    addClue(probe, "f-basic.directory-entries", bad <= good, directory.front(), sector, 0,
            kEntrySize);
    return probe;
}

void load(const SectorMap& disk, int format, Layout& out) {
    const Format& f = kFormats[format];
    const int count = clusterCountOf(f);
    out.charset = Charset::kFm;
    out.clusterCount = count;
    out.sectorBytes = kSectorBytes;
    out.clusterBytes = f.sectorsPerCluster * kSectorBytes;
    out.sectors = clusterSectors(f);

    std::vector<std::uint8_t> sector;
    noteSector(disk, f.table, disk.read(f.table, sector, kSectorBytes), out.findings);
    for (int n = 0; n < count; ++n) {
        out.table.push_back(linkOf(f, sector[static_cast<std::size_t>(kTableHeadLength + n)]));
    }

    // Every slot is read: a never-used slot ends nothing, so that one
    // spoilt byte hides no file after it.
    int index = 0;
    for (const SectorKey& key : directorySectors(f)) {
        noteSector(disk, key, disk.read(key, sector, kSectorBytes), out.findings);
        for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize, ++index) {
            const std::uint8_t* raw = sector.data() + at;
            if (raw[0] == kNeverUsed) {
                continue;
            }
            const bool deleted = raw[0] == kDeleted;
            if (!plausibleEntry(raw, count)) {
                if (!deleted) {
                    Finding finding;
                    finding.kind = Finding::Kind::kBadEntry;
                    finding.sector = idOf(key);
                    finding.value = index;
                    out.findings.push_back(finding);
                }
                continue;
            }
            if (deleted && allZero(raw, kEntrySize)) {
                continue;  // a blank or unreadable slot, not a file once deleted
            }
            Item item;
            Entry& entry = item.entry;
            entry.rawName.assign(raw + kNameOffset, raw + kNameOffset + kNameLength);
            setName(entry, Charset::kFm, raw + kNameOffset, kNameLength, nullptr, 0, deleted);
            const int type = raw[kTypeOffset];
            const bool ascii = raw[kAsciiOffset] == kFlagOn;
            const bool random = raw[kRandomOffset] == kFlagOn;
            // The three bytes that tell the kind, in the order stored.
            entry.attributes = type | (raw[kAsciiOffset] << 8) | (raw[kRandomOffset] << 16);
            entry.deleted = deleted;
            entry.startCluster = raw[kClusterOffset];
            entry.entrySector = idOf(key);
            entry.entryOffset = at;
            item.endMark = kEndMark;
            if (type == kTypeMachineCode) {
                entry.kind = Entry::Kind::kMachineCode;
                readMachineCode(disk, out, item);
            } else if (random) {
                // Records of whole sectors, with no end mark.
                entry.kind = Entry::Kind::kFile;
                item.rule = SizeRule::kSectors;
            } else {
                entry.kind = ascii
                                 ? Entry::Kind::kAscii
                                 : (type == kTypeBasic ? Entry::Kind::kBasic : Entry::Kind::kFile);
                item.rule = SizeRule::kTextEnd;
            }
            out.items.push_back(std::move(item));
        }
    }
}

constexpr RuleText kRules[] = {
    {"f-basic.geometry",
     "the system tracks hold the medium's sectors of 256 bytes, on both sides of enough "
     "cylinders"},
    {"f-basic.id-sector", "the ID sector starts with the medium's letter ('S' on 2D, 'E' on 2DD)"},
    {"f-basic.table-head", "the allocation table sector starts 00 FF FF FF FF"},
    {"f-basic.table-sound", "every allocation table entry is a cluster, an end code, 0xFE or 0xFF"},
    {"f-basic.directory-entries",
     "the directory's entries in use have a file type of 0 to 2 and flags of 00 or FF"},
};

}  // namespace

FileSystem fBasicSystem() {
    return {System::kFBasic, kFormatCount,
            formatKey,       formatName,
            probe,           load,
            kRules,          static_cast<int>(sizeof kRules / sizeof kRules[0])};
}

}  // namespace vantrex::files
