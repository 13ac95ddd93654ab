// Sharp Hu-BASIC (X1, X1turbo) and S-OS "SWORD": clusters of sixteen
// 256-byte sectors counted along the disk's logical sectors, an allocation
// table of one byte per cluster that splits numbers past 127 into two 7-bit
// halves, and 32-byte directory entries with subdirectories.
#include <algorithm>
#include <cstring>

#include "entry_text.h"
#include "file_system.h"

namespace vantrex::files {
namespace {

// What tells the two systems apart on the same layout: S-OS writes its name
// near the directory, and there is no Hu-BASIC on 1D.
enum class Mark { kHuBasic, kSos, kNone };

// Where each medium keeps the table and the root directory, as logical
// sector numbers: track C * heads + H, then R - 1.
struct Format {
    const char* key;
    const char* name;
    int heads;
    int cylinders;       // that the clusters cover
    int shortCylinders;  // a 1D disk of fewer tracks; 0 when there is no such size
    int sectorsPerTrack;
    int tableLsn;
    int tableSectors;
    int directoryLsn;
    int reservedClusters;  // the IPL, table and root directory
    Mark mark;
    std::uint8_t endMark;  // what ends an ASCII file
};

constexpr Format kFormats[] = {
    {"hu-2d", "Hu-BASIC 2D", 2, 40, 0, 16, 14, 1, 16, 2, Mark::kHuBasic, 0x1A},
    {"hu-2dd", "Hu-BASIC 2DD", 2, 80, 0, 16, 14, 2, 16, 2, Mark::kHuBasic, 0x1A},
    {"hu-2hd", "Hu-BASIC 2HD", 2, 77, 0, 26, 28, 2, 32, 3, Mark::kHuBasic, 0x1A},
    {"sos-2d", "S-OS SWORD 2D", 2, 40, 0, 16, 14, 1, 16, 2, Mark::kSos, 0x00},
    {"sos-2dd", "S-OS SWORD 2DD", 2, 80, 0, 16, 14, 2, 16, 2, Mark::kSos, 0x00},
    {"sos-2hd", "S-OS SWORD 2HD", 2, 77, 0, 26, 28, 2, 32, 3, Mark::kSos, 0x00},
    {"sos-1d", "S-OS SWORD 1D", 1, 40, 35, 16, 14, 1, 16, 2, Mark::kNone, 0x00},
};
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

constexpr int kSectorBytes = 256;
constexpr int kSectorsPerCluster = 16;
constexpr int kDirectorySectors = 16;  // the root's, and a subdirectory's one cluster
constexpr int kClustersPerTableSector = 128;

constexpr int kEntrySize = 32;
constexpr int kAttributeOffset = 0x00;
constexpr int kNameOffset = 0x01;
constexpr int kNameLength = 13;
constexpr int kExtensionOffset = 0x0E;
constexpr int kExtensionLength = 3;
constexpr int kPasswordOffset = 0x11;
constexpr int kSizeOffset = 0x12;
constexpr int kLoadOffset = 0x14;
constexpr int kRunOffset = 0x16;
constexpr int kYearOffset = 0x18;
constexpr int kMonthOffset = 0x19;  // the month in the high nibble, the weekday in the low
constexpr int kDayOffset = 0x1A;
constexpr int kHourOffset = 0x1B;
constexpr int kMinuteOffset = 0x1C;
constexpr int kClusterLowOffset = 0x1E;
constexpr int kClusterHighOffset = 0x1F;

constexpr int kDeleted = 0x00;
constexpr int kEndOfDirectory = 0xFF;
constexpr int kNoPassword = 0x20;

constexpr int kBinary = 0x01;
constexpr int kTokenized = 0x02;
constexpr int kAscii = 0x04;
constexpr int kUncertain = 0x08;  // "ASCII" to some, reserved to others; BASIC sets no such bit
constexpr int kHidden = 0x10;
constexpr int kVerify = 0x20;
constexpr int kWriteProtected = 0x40;
constexpr int kDirectory = 0x80;
constexpr int kAnyType = kBinary | kTokenized | kAscii | kUncertain | kDirectory;

// The table: 0x00 free, 0x80 + the index of the last sector used ends a
// chain, anything below 0x80 is the low seven bits of the next cluster.
constexpr int kFree = 0x00;
constexpr int kLastBase = 0x80;
constexpr int kLastTop = 0x8F;
constexpr int kFirstReserved = 0x01;  // what the table holds for cluster 0
constexpr int kHighBit = 0x80;

// The IPL record: a directory entry whose extension says "Sys".
constexpr int kIplSize = 32;
constexpr int kBootable = 0x01;
constexpr int kIplStartOffset = 0x1E;  // the program's first logical sector, not a cluster
constexpr char kIplExtension[] = "Sys";
constexpr char kSosName[] = "SWORD";

int cylindersOf(const SectorMap& disk, const Format& f) {
    if (f.shortCylinders > 0 && disk.cylinders(0) < (f.shortCylinders + f.cylinders) / 2) {
        return f.shortCylinders;
    }
    return f.cylinders;
}

int clusterCountOf(const SectorMap& disk, const Format& f) {
    const int sectors = cylindersOf(disk, f) * f.heads * f.sectorsPerTrack;
    return std::min(sectors / kSectorsPerCluster, f.tableSectors * kClustersPerTableSector);
}

SectorKey sectorAt(const Format& f, int lsn) {
    const int track = lsn / f.sectorsPerTrack;
    return {track / f.heads, track % f.heads, lsn % f.sectorsPerTrack + 1};
}

SectorId idOf(const SectorKey& key) { return SectorId{key.c, key.h, key.r, 1}; }

ClusterSectors clusterSectors(const Format& f, int count) {
    ClusterSectors sectors;
    sectors.reserve(static_cast<std::size_t>(count),
                    static_cast<std::size_t>(count) * kSectorsPerCluster);
    for (int cluster = 0; cluster < count; ++cluster) {
        sectors.addCluster();
        for (int k = 0; k < kSectorsPerCluster; ++k) {
            sectors.addSector(sectorAt(f, cluster * kSectorsPerCluster + k));
        }
    }
    return sectors;
}

std::vector<SectorKey> rootSectors(const Format& f) {
    std::vector<SectorKey> keys;
    for (int k = 0; k < kDirectorySectors; ++k) {
        keys.push_back(sectorAt(f, f.directoryLsn + k));
    }
    return keys;
}

Finding sectorFinding(Finding::Kind kind, const SectorKey& key, std::int64_t value = 0) {
    Finding finding;
    finding.kind = kind;
    finding.sector = idOf(key);
    finding.value = value;
    return finding;
}

// Reads a sector of the tables or directories; a fault in it becomes a
// finding of the volume.
void readSystemSector(const SectorMap& disk, const SectorKey& key,
                      std::vector<std::uint8_t>& sector, std::vector<Finding>& findings) {
    const SectorRead result = disk.read(key, sector, kSectorBytes);
    if (result == SectorRead::kMissing) {
        findings.push_back(sectorFinding(Finding::Kind::kMissingSector, key));
    } else if (result == SectorRead::kError) {
        findings.push_back(sectorFinding(Finding::Kind::kSectorError, key, disk.info(key).status));
    } else if (result == SectorRead::kShort) {
        findings.push_back(
            sectorFinding(Finding::Kind::kShortSector, key, disk.info(key).dataSize));
    }
}

// The table's sectors one after another. Cluster p's low byte is at
// 256 * (p / 128) + p % 128 and its high byte 128 bytes further on.
struct Table {
    std::vector<std::uint8_t> bytes;
    std::vector<SectorKey> keys;

    int lowAt(int cluster) const {
        return (cluster / kClustersPerTableSector) * kSectorBytes +
               cluster % kClustersPerTableSector;
    }
    int low(int cluster) const { return bytes[static_cast<std::size_t>(lowAt(cluster))]; }
    int high(int cluster) const {
        return bytes[static_cast<std::size_t>(lowAt(cluster) + kClustersPerTableSector)];
    }
};

Table readTable(const SectorMap& disk, const Format& f, std::vector<Finding>& findings) {
    Table table;
    std::vector<std::uint8_t> sector;
    for (int k = 0; k < f.tableSectors; ++k) {
        const SectorKey key = sectorAt(f, f.tableLsn + k);
        readSystemSector(disk, key, sector, findings);
        table.keys.push_back(key);
        table.bytes.insert(table.bytes.end(), sector.begin(), sector.end());
    }
    return table;
}

// A cluster number in the table's and the directory's split: the high
// byte counts 128s. A low byte of 0x80 or more is no number (-1).
int splitNumber(int low, int high) { return (low & kHighBit) ? -1 : (high << 7) | low; }

Link linkOf(const Table& table, int cluster) {
    const int low = table.low(cluster);
    const int high = table.high(cluster);
    Link link;
    link.raw = (high << 8) | low;
    if (low == kFree && high == 0) {
        link.kind = Link::Kind::kFree;
    } else if (low >= kLastBase && low <= kLastTop) {
        link.kind = Link::Kind::kLast;
        link.value = low - kLastBase + 1;
    } else if (low & kHighBit) {
        link.kind = Link::Kind::kBad;
    } else {
        link.kind = Link::Kind::kNext;
        link.value = splitNumber(low, high);
    }
    return link;
}

bool reservedAsFormatted(const Format& f, const Table& table) {
    for (int cluster = 0; cluster < f.reservedClusters; ++cluster) {
        const int want = cluster == 0 ? kFirstReserved : kLastTop;
        if (table.low(cluster) != want || table.high(cluster) != 0) {
            return false;
        }
    }
    return true;
}

// The first cluster whose table value means nothing, or -1.
int firstBadValue(const Format& f, const Table& table, int count) {
    for (int cluster = f.reservedClusters; cluster < count; ++cluster) {
        const Link link = linkOf(table, cluster);
        const bool sound = link.kind == Link::Kind::kFree || link.kind == Link::Kind::kLast ||
                           (link.kind == Link::Kind::kNext && link.value >= f.reservedClusters &&
                            link.value < count);
        if (!sound) {
            return cluster;
        }
    }
    return -1;
}

// A clue on the table's bytes [at, at + length), which lie in one sector.
void addTableClue(Probe& probe, const char* rule, bool held, const Table& table, int at, int length,
                  bool required) {
    const int k = at / kSectorBytes;
    const auto first = table.bytes.begin() + k * kSectorBytes;
    addClue(probe, rule, held, table.keys[static_cast<std::size_t>(k)],
            std::vector<std::uint8_t>(first, first + kSectorBytes), at % kSectorBytes, length,
            required);
}

// The format fills the table's last sector past the last cluster with 0x8F;
// -1 when it does, else the first cluster number that breaks it.
int firstBadTail(const Table& table, int count) {
    const int end =
        ((count + kClustersPerTableSector - 1) / kClustersPerTableSector) * kClustersPerTableSector;
    for (int cluster = count; cluster < end; ++cluster) {
        if (table.low(cluster) != kLastTop) {
            return cluster;
        }
    }
    return -1;
}

int startCluster(const std::uint8_t* entry) {
    return splitNumber(entry[kClusterLowOffset], entry[kClusterHighOffset]);
}

bool nameBytesPrintable(const std::uint8_t* entry) {
    for (int i = kNameOffset; i < kExtensionOffset + kExtensionLength; ++i) {
        if (entry[i] < 0x20 || entry[i] == 0x7F) {
            return false;
        }
    }
    return true;
}

// Might the entry be a file or directory? What listing accepts.
bool listable(const std::uint8_t* entry) {
    return (entry[kAttributeOffset] & kAnyType) != 0 && nameBytesPrintable(entry);
}

// Does the entry look as Hu-BASIC writes one? What detection asks.
bool plausible(const Format& f, const std::uint8_t* entry, int count) {
    const int start = startCluster(entry);
    return listable(entry) && (entry[kAttributeOffset] & kUncertain) == 0 &&
           start >= f.reservedClusters && start < count;
}

int bcd(int byte) {
    const int tens = byte >> 4;
    const int units = byte & 0x0F;
    return tens > 9 || units > 9 ? -1 : tens * 10 + units;
}

// The date as stored, or none when a field is no date: two-digit years from
// 80 are the 1900s.
Date dateOf(const std::uint8_t* entry) {
    Date date;
    const int year = bcd(entry[kYearOffset]);
    const int month = entry[kMonthOffset] >> 4;
    const int day = bcd(entry[kDayOffset]);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) {
        return date;
    }
    date.year = year + (year >= 80 ? 1900 : 2000);
    date.month = month;
    date.day = day;
    const int hour = bcd(entry[kHourOffset]);
    const int minute = bcd(entry[kMinuteOffset]);
    if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60) {
        date.hour = hour;
        date.minute = minute;
    }
    return date;
}

bool isIplRecord(const std::vector<std::uint8_t>& sector) {
    return sector.size() >= kIplSize && sector[kAttributeOffset] == kBootable &&
           std::memcmp(sector.data() + kExtensionOffset, kIplExtension, kExtensionLength) == 0;
}

// Where S-OS put its name: in the IPL sector or the one before the root
// directory. `at` is its offset in `sector`, or -1 when neither holds it.
struct SosName {
    SectorKey key;
    std::vector<std::uint8_t> sector;
    int at = -1;
};

SosName findSosName(const SectorMap& disk, const Format& f) {
    const auto* name = reinterpret_cast<const std::uint8_t*>(kSosName);
    const std::size_t length = sizeof kSosName - 1;
    SosName found;
    for (const int lsn : {f.directoryLsn - 1, 0}) {
        found.key = sectorAt(f, lsn);
        disk.read(found.key, found.sector, kSectorBytes);
        const auto at = std::search(found.sector.begin(), found.sector.end(), name, name + length);
        if (at != found.sector.end()) {
            found.at = static_cast<int>(at - found.sector.begin());
            return found;
        }
    }
    return found;
}

// Counts the root directory's entries in use that look like entries and
// those that do not, up to the end mark.
void countEntries(const SectorMap& disk, const Format& f, int count, int& good, int& bad) {
    good = 0;
    bad = 0;
    std::vector<std::uint8_t> sector;
    for (const SectorKey& key : rootSectors(f)) {
        disk.read(key, sector, kSectorBytes);
        for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize) {
            const std::uint8_t* entry = sector.data() + at;
            if (entry[kAttributeOffset] == kEndOfDirectory) {
                return;
            }
            if (entry[kAttributeOffset] == kDeleted) {
                continue;
            }
            if (plausible(f, entry, count)) {
                ++good;
            } else {
                ++bad;
            }
        }
    }
}

const char* formatKey(int format) { return kFormats[format].key; }
const char* formatName(int format) { return kFormats[format].name; }

// A track of the medium's sectors, a missing one or two aside.
bool trackFits(const SectorMap& disk, const Format& f, int c, int h) {
    return disk.recordsOn(c, h) >= f.sectorsPerTrack - 2 &&
           !disk.present({c, h, f.sectorsPerTrack + 1});
}

// The medium's tracks and heads, and no sector of the system's own that is
// not 256 bytes; one missing sector leaves the rest to tell.
bool geometryFits(const SectorMap& disk, const Format& f) {
    const int cylinders = disk.cylinders(0);
    bool fits = trackFits(disk, f, 0, 0) && cylinders >= cylindersOf(disk, f) - 1 &&
                cylinders <= f.cylinders + 3;
    const bool twoSided = disk.recordsOn(0, 1) > 0 || disk.recordsOn(1, 1) > 0;
    fits = fits && (f.heads == 2) == twoSided;
    if (f.heads == 2) {
        fits = fits && trackFits(disk, f, 0, 1);
    }
    for (int lsn = 0; lsn < f.directoryLsn + kDirectorySectors; ++lsn) {
        const int n = disk.sizeCodeOf(sectorAt(f, lsn));
        fits = fits && (n == 1 || n < 0);
    }
    return fits;
}

bool systemSectorsPresent(const SectorMap& disk, const Format& f) {
    for (int lsn = 0; lsn < f.directoryLsn + kDirectorySectors; ++lsn) {
        if (!disk.present(sectorAt(f, lsn))) {
            return false;
        }
    }
    return true;
}

// The logical sectors [first, end) of the IPL record's program: from its
// start sector, for its size.
struct IplProgram {
    int first = 0;
    int end = 0;
};

IplProgram iplProgram(const std::vector<std::uint8_t>& ipl) {
    const int first = readLe16(ipl.data() + kIplStartOffset);
    const int size = readLe16(ipl.data() + kSizeOffset);
    return {first, first + (size + kSectorBytes - 1) / kSectorBytes};
}

bool onDisk(const SectorMap& disk, const Format& f, const IplProgram& program) {
    if (program.end == program.first ||
        program.end > cylindersOf(disk, f) * f.heads * f.sectorsPerTrack) {
        return false;
    }
    for (int lsn = program.first; lsn < program.end; ++lsn) {
        if (!disk.present(sectorAt(f, lsn))) {
            return false;
        }
    }
    return true;
}

// Does the program leave the table and root directory alone? A boot-only
// disk's program runs over where they would be.
bool clearOfSystem(const Format& f, const IplProgram& program) {
    return program.end <= f.tableLsn || program.first >= f.directoryLsn + kDirectorySectors;
}

Probe probe(const SectorMap& disk, int format) {
    const Format& f = kFormats[format];
    Probe probe;
    probe.fits = true;
    addClue(probe, "hu-basic.geometry", geometryFits(disk, f));
    if (!probe.fits) {
        return probe;
    }
    addClue(probe, "hu-basic.system-sectors", systemSectorsPresent(disk, f), false);
    const int count = clusterCountOf(disk, f);
    std::vector<Finding> unused;
    const Table table = readTable(disk, f, unused);
    int good = 0;
    int bad = 0;
    countEntries(disk, f, count, good, bad);
    // A damaged table or a damaged directory alone does not make the disk
    // another system's: one of the two must be as the BASIC wrote it.
    const bool directorySound = good > 0 && bad == 0;
    const bool reserved = reservedAsFormatted(f, table);
    const int badValue = firstBadValue(f, table, count);
    const bool tableSound = reserved && badValue < 0;

    addTableClue(probe, "hu-basic.table-reserved", reserved, table, 0, f.reservedClusters,
                 !directorySound);
    addTableClue(probe, "hu-basic.table-values", badValue < 0, table,
                 badValue < 0 ? 0 : table.lowAt(badValue), badValue < 0 ? 0 : 1, !directorySound);
    if (count % kClustersPerTableSector != 0) {
        const int badTail = firstBadTail(table, count);
        addTableClue(probe, "hu-basic.table-tail", badTail < 0, table,
                     table.lowAt(badTail < 0 ? count : badTail), 1, false);
    }

    std::vector<std::uint8_t> directory;
    const SectorKey directoryKey = sectorAt(f, f.directoryLsn);
    disk.read(directoryKey, directory, kSectorBytes);
    addClue(probe, "hu-basic.directory-entries", directorySound, directoryKey, directory, 0,
            kEntrySize, !tableSound);

    std::vector<std::uint8_t> ipl;
    const SectorKey iplKey = sectorAt(f, 0);
    disk.read(iplKey, ipl, kSectorBytes);
    const bool iplRecord = isIplRecord(ipl);
    // A record of 0x01, a label and "Sys" is the X1's own mark.
    addClue(probe, "hu-basic.ipl-record", iplRecord, iplKey, ipl, 0, kIplSize, false, 2);
    if (iplRecord) {
        const IplProgram program = iplProgram(ipl);
        addClue(probe, "hu-basic.ipl-program", onDisk(disk, f, program), iplKey, ipl, kSizeOffset,
                kIplSize - kSizeOffset, false);
        addClue(probe, "hu-basic.ipl-clear", clearOfSystem(f, program), iplKey, ipl, kSizeOffset,
                kIplSize - kSizeOffset, false);
    }

    if (f.mark != Mark::kNone) {
        const SosName name = findSosName(disk, f);
        const int shown = name.at < 0 ? 0 : static_cast<int>(sizeof kSosName - 1);
        const bool sos = f.mark == Mark::kSos;
        addClue(probe, sos ? "hu-basic.sos-name" : "hu-basic.no-sos-name", sos == (name.at >= 0),
                name.key, name.sector, std::max(name.at, 0), shown, sos);
    }
    return probe;
}

// A directory still to be read: its sectors, the item that holds it and
// the clusters of the directories above it.
struct Pending {
    std::vector<SectorKey> sectors;
    int parent = -1;
    std::vector<int> above;
    int depth = 0;  // the directories above its entries
};

Item itemOf(const Format& f, const std::uint8_t* raw, const SectorKey& key, int at) {
    Item item;
    Entry& entry = item.entry;
    const int attributes = raw[kAttributeOffset];
    entry.rawName.assign(raw + kNameOffset, raw + kExtensionOffset + kExtensionLength);
    setName(entry, Charset::kX1, raw + kNameOffset, kNameLength, raw + kExtensionOffset,
            kExtensionLength);
    entry.attributes = attributes;
    entry.deleted = attributes == kDeleted;
    entry.flags = ((attributes & kWriteProtected) ? Entry::kReadOnly : 0) |
                  ((attributes & kHidden) ? Entry::kHidden : 0) |
                  ((attributes & kVerify) ? Entry::kVerify : 0) |
                  (raw[kPasswordOffset] != kNoPassword ? Entry::kPassword : 0);
    entry.statedSize = readLe16(raw + kSizeOffset);
    entry.date = dateOf(raw);
    entry.entrySector = idOf(key);
    entry.entryOffset = at;
    entry.startCluster = startCluster(raw);
    if (entry.startCluster < 0) {
        Finding off;
        off.kind = Finding::Kind::kOffDisk;
        off.value = readLe16(raw + kClusterLowOffset);
        entry.findings.push_back(off);
    }

    // Binary before BASIC before ASCII, as the BASIC itself reads them.
    if (attributes & kDirectory) {
        entry.kind = Entry::Kind::kDirectory;
    } else if (attributes & kBinary) {
        entry.kind = Entry::Kind::kMachineCode;
        entry.loadAddress = readLe16(raw + kLoadOffset);
        entry.runAddress = readLe16(raw + kRunOffset);
        item.rule = SizeRule::kStated;
    } else if (attributes & kTokenized) {
        entry.kind = Entry::Kind::kBasic;
        item.rule = SizeRule::kStated;
    } else if (attributes & kAscii) {
        entry.kind = Entry::Kind::kAscii;
        item.rule = SizeRule::kTextEndOrStated;
        item.endMark = f.endMark;
    } else if (entry.deleted && entry.statedSize > 0) {
        // The type went with the attribute; the size field is the best guess.
        item.rule = SizeRule::kStated;
    } else {
        item.rule = SizeRule::kSectors;
    }
    return item;
}

void load(const SectorMap& disk, int format, Layout& out) {
    const Format& f = kFormats[format];
    const int count = clusterCountOf(disk, f);
    out.charset = Charset::kX1;
    out.clusterCount = count;
    out.sectorBytes = kSectorBytes;
    out.clusterBytes = kSectorsPerCluster * kSectorBytes;
    out.sectors = clusterSectors(f, count);

    const Table table = readTable(disk, f, out.findings);
    std::vector<std::uint8_t> sector;
    for (int cluster = 0; cluster < count; ++cluster) {
        Link link = linkOf(table, cluster);
        if (cluster < f.reservedClusters) {
            link.kind = Link::Kind::kReserved;
        }
        out.table.push_back(link);
    }

    // Each directory's clusters are read once: a subdirectory that leads to
    // one already read is told, not followed.
    std::vector<bool> read(static_cast<std::size_t>(count), false);
    for (int cluster = 0; cluster < f.reservedClusters; ++cluster) {
        read[static_cast<std::size_t>(cluster)] = true;
    }
    const int rootCluster = f.directoryLsn / kSectorsPerCluster;
    std::vector<Pending> pending{{rootSectors(f), -1, {rootCluster}}};
    for (std::size_t next = 0; next < pending.size(); ++next) {
        const Pending directory = std::move(pending[next]);
        int index = 0;
        bool ended = false;
        for (const SectorKey& key : directory.sectors) {
            if (ended) {
                break;
            }
            readSystemSector(disk, key, sector, out.findings);
            for (int at = 0; at + kEntrySize <= kSectorBytes; at += kEntrySize, ++index) {
                const std::uint8_t* raw = sector.data() + at;
                if (raw[kAttributeOffset] == kEndOfDirectory) {
                    ended = true;
                    break;
                }
                const bool deleted = raw[kAttributeOffset] == kDeleted;
                if (deleted ? !nameBytesPrintable(raw) : !listable(raw)) {
                    if (!deleted) {
                        Finding finding = sectorFinding(Finding::Kind::kBadEntry, key, index);
                        out.findings.push_back(finding);
                    }
                    continue;
                }
                Item item = itemOf(f, raw, key, at);
                item.entry.parent = directory.parent;
                const int start = item.entry.startCluster;
                const bool descend = item.entry.kind == Entry::Kind::kDirectory && !deleted &&
                                     start >= 0 && start < count;
                out.items.push_back(std::move(item));
                if (!descend) {
                    continue;
                }
                const bool loops = std::find(directory.above.begin(), directory.above.end(),
                                             start) != directory.above.end();
                if (loops || read[static_cast<std::size_t>(start)]) {
                    if (loops) {
                        Finding finding = sectorFinding(Finding::Kind::kDirectoryLoop, key, index);
                        finding.cluster = start;
                        out.findings.push_back(finding);
                    }
                    continue;
                }
                if (directory.depth + 1 > Volume::kMaxDepth) {
                    Finding finding =
                        sectorFinding(Finding::Kind::kTooDeep, key, directory.depth + 1);
                    finding.cluster = start;
                    out.findings.push_back(finding);
                    continue;
                }
                Walk walk = walkChain(out.table, start);
                if (walk.clusters.empty()) {
                    walk.clusters.push_back(start);
                }
                Pending child;
                child.parent = static_cast<int>(out.items.size()) - 1;
                child.above = directory.above;
                child.depth = directory.depth + 1;
                for (const int cluster : walk.clusters) {
                    if (read[static_cast<std::size_t>(cluster)]) {
                        break;
                    }
                    read[static_cast<std::size_t>(cluster)] = true;
                    child.above.push_back(cluster);
                    const auto& keys = out.sectors[static_cast<std::size_t>(cluster)];
                    child.sectors.insert(child.sectors.end(), keys.begin(), keys.end());
                }
                pending.push_back(std::move(child));
            }
        }
    }
}

constexpr RuleText kRules[] = {
    {"hu-basic.geometry",
     "the disk has the medium's tracks, heads and 256-byte sectors where the IPL, table and "
     "root directory lie"},
    {"hu-basic.table-reserved",
     "the allocation table starts 01 8F (01 8F 8F on 2HD): the clusters of the IPL, table and "
     "directory reserved; a boot-only disk, with an IPL record and no table, fails here"},
    {"hu-basic.table-values",
     "every cluster's table value is free (00), a last cluster (80-8F) or a cluster on the disk"},
    {"hu-basic.table-tail", "the table holds 8F past the last cluster, as the format writes it"},
    {"hu-basic.directory-entries",
     "the root directory holds entries in use, and each looks like a file or directory entry"},
    {"hu-basic.system-sectors",
     "every sector of the IPL, the table and the root directory is on the disk"},
    {"hu-basic.ipl-program",
     "the IPL record's program, from its start sector for its size, lies on the disk"},
    {"hu-basic.ipl-clear",
     "the IPL record's program leaves the table and root directory alone; one that runs over "
     "them makes a boot-only disk"},
    {"hu-basic.ipl-record",
     "C0 H0 R1 holds an IPL record (01, a label and \"Sys\"): a boot sector, not a file entry"},
    {"hu-basic.sos-name", "\"SWORD\" stands in the IPL sector or the sector before the directory"},
    {"hu-basic.no-sos-name",
     "\"SWORD\" stands neither in the IPL sector nor in the sector before the directory"},
};

}  // namespace

FileSystem huBasicSystem() {
    return {System::kHuBasic,
            kFormatCount,
            formatKey,
            formatName,
            probe,
            load,
            kRules,
            static_cast<int>(sizeof kRules / sizeof kRules[0])};
}

}  // namespace vantrex::files
