// FAT12 as MS-DOS, MSX-DOS, the FM TOWNS and Human68k write it: a boot
// sector, copies of a table of 12-bit links, a root directory of 32-byte
// entries and clusters numbered from 2. A medium's parameters come from a
// table per machine, or from the boot sector's BPB where that is sound.
#include <algorithm>
#include <cstring>

#include "entry_text.h"
#include "file_system.h"

namespace vantrex::files {
namespace {

// What the boot sector's first bytes tell of the machine that wrote it.
enum class Boot {
    kNone,     // nothing to look for: an LSX-Dodgers disk boots Z80 code
    kX86,      // MS-DOS: a jump over the BPB
    kIpl4,     // FM TOWNS: "IPL4", then x86 code
    kX68,      // X68000: a 68000 branch, and Human68k's IPL
    kMsx,      // MSX-DOS
    kFromBpb,  // whichever machine wrote a sound BPB
};

// One medium as its machines format it. Sectors count in LSN order: R, then
// the other head, then the next cylinder.
struct Format {
    const char* key;
    const char* name;
    int cylinders;
    int heads;
    int sectorsPerTrack;
    int sizeCode;
    int sectorsPerCluster;
    int reservedSectors;
    int tableCount;
    int tableSectors;
    int rootEntries;
    int media;
    Boot boot;
};

constexpr Format kFormats[] = {
    {"pc98-2hd", "PC-98 MS-DOS 2HD", 77, 2, 8, 3, 1, 1, 2, 2, 192, 0xFE, Boot::kX86},
    {"towns-2hd", "FM TOWNS 2HD", 77, 2, 8, 3, 1, 1, 2, 2, 192, 0xFE, Boot::kIpl4},
    {"human68k-2hd", "X68000 Human68k 2HD", 77, 2, 8, 3, 1, 1, 2, 2, 192, 0xFE, Boot::kX68},
    {"pc98-2dd-8", "PC-98 MS-DOS 2DD 8 sectors", 80, 2, 8, 2, 2, 1, 2, 2, 112, 0xFB, Boot::kX86},
    {"pc98-2dd-9", "PC-98 MS-DOS 2DD 9 sectors", 80, 2, 9, 2, 2, 1, 2, 3, 112, 0xF9, Boot::kX86},
    {"dos-2hd-1440k", "MS-DOS 2HD 1.44 MB", 80, 2, 18, 2, 1, 1, 2, 9, 224, 0xF0, Boot::kX86},
    {"msx-1dd-8", "MSX-DOS 1DD 8 sectors", 80, 1, 8, 2, 2, 1, 2, 1, 112, 0xFA, Boot::kMsx},
    {"msx-1dd-9", "MSX-DOS 1DD 9 sectors", 80, 1, 9, 2, 2, 1, 2, 2, 112, 0xF8, Boot::kMsx},
    {"msx-2dd-8", "MSX-DOS 2DD 8 sectors", 80, 2, 8, 2, 2, 1, 2, 2, 112, 0xFB, Boot::kMsx},
    {"msx-2dd-9", "MSX-DOS 2DD 9 sectors", 80, 2, 9, 2, 2, 1, 2, 3, 112, 0xF9, Boot::kMsx},
    {"dos-2d-360k", "FAT12 2D 360 KB (LSX-Dodgers, MS-DOS)", 40, 2, 9, 2, 2, 1, 2, 2, 112, 0xFD,
     Boot::kNone},
    {"fat12-bpb", "FAT12 by its BPB", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Boot::kFromBpb},
};
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

constexpr SectorKey kBootKey{0, 0, 1};

// The BPB, little-endian from byte 0x0B of the boot sector.
constexpr int kBpbSectorBytes = 0x0B;
constexpr int kBpbSectorsPerCluster = 0x0D;
constexpr int kBpbReservedSectors = 0x0E;
constexpr int kBpbTableCount = 0x10;
constexpr int kBpbRootEntries = 0x11;
constexpr int kBpbTotalSectors = 0x13;
constexpr int kBpbMedia = 0x15;
constexpr int kBpbTableSectors = 0x16;
constexpr int kBpbSectorsPerTrack = 0x18;
constexpr int kBpbHeads = 0x1A;
constexpr int kBpbBigTotalSectors = 0x20;
constexpr int kBpbEnd = 0x24;

// The directory entry. Human68k continues the name in bytes 12..21, which
// MS-DOS leaves reserved.
constexpr int kEntrySize = 32;
constexpr int kNameOffset = 0;
constexpr int kNameLength = 8;
constexpr int kExtensionOffset = 8;
constexpr int kExtensionLength = 3;
constexpr int kAttributeOffset = 11;
constexpr int kMoreNameOffset = 12;
constexpr int kMoreNameLength = 10;
constexpr int kTimeOffset = 22;
constexpr int kDateOffset = 24;
constexpr int kClusterOffset = 26;
constexpr int kSizeOffset = 28;

constexpr int kEndOfDirectory = 0x00;
constexpr int kDeleted = 0xE5;
constexpr int kStandsForE5 = 0x05;  // a name's first byte, when it is a real 0xE5
constexpr int kDot = 0x2E;

constexpr int kReadOnly = 0x01;
constexpr int kHidden = 0x02;
constexpr int kSystemFile = 0x04;
constexpr int kVolumeLabel = 0x08;
constexpr int kDirectory = 0x10;
constexpr int kArchive = 0x20;
constexpr int kLongNamePart = 0x0F;  // VFAT's long-name entries
constexpr int kUnusedOnDos = 0xC0;   // Human68k gives these bits meanings; MS-DOS never sets them

constexpr int kFirstCluster = 2;
constexpr int kMaxClusters = 4084;  // more would make the table FAT16
// The bytes of 12-bit values the most clusters take.
constexpr int kMostTableBytes = (kMaxClusters + kFirstCluster) * 3 / 2;
constexpr int kFree = 0x000;
constexpr int kFirstReserved = 0xFF0;
constexpr int kBadCluster = 0xFF7;
constexpr int kFirstLast = 0xFF8;

// A dump may lack the last cylinder, which a file system rarely uses.
constexpr int kMissingCylinders = 1;
// Sectors no floppy in a D88 holds more of: two heads of 256 tracks of 256.
constexpr std::int64_t kMaxSectors = 2 * 256 * 256;

// MSX BASIC marks its own files by their first byte: 0xFF a tokenized
// program, 0xFE a BSAVE image with its start, end and run addresses.
constexpr int kMsxTokenized = 0xFF;
constexpr int kMsxBsave = 0xFE;
constexpr int kBsaveStartOffset = 1;
constexpr int kBsaveRunOffset = 5;
constexpr int kBsaveHeaderBytes = 7;

// A medium's layout, from the table or from a BPB.
struct Params {
    int sectorBytes = 0;
    int sectorsPerTrack = 0;
    int heads = 0;
    int sectorsPerCluster = 0;
    int reservedSectors = 0;
    int tableCount = 0;
    int tableSectors = 0;
    int rootEntries = 0;
    int totalSectors = 0;
    int media = 0;

    int rootStart() const { return reservedSectors + tableCount * tableSectors; }
    // The sectors of a table copy worth reading: those the most clusters
    // FAT12 has take. A BPB may state far more.
    int tableSectorsUsed() const {
        return std::min(tableSectors, (kMostTableBytes + sectorBytes - 1) / sectorBytes);
    }
    int rootSectors() const { return (rootEntries * kEntrySize + sectorBytes - 1) / sectorBytes; }
    int dataStart() const { return rootStart() + rootSectors(); }
    int clusters() const { return (totalSectors - dataStart()) / sectorsPerCluster; }
};

Params paramsOf(const Format& f) {
    Params p;
    p.sectorBytes = DiskImage::sectorLength(f.sizeCode);
    p.sectorsPerTrack = f.sectorsPerTrack;
    p.heads = f.heads;
    p.sectorsPerCluster = f.sectorsPerCluster;
    p.reservedSectors = f.reservedSectors;
    p.tableCount = f.tableCount;
    p.tableSectors = f.tableSectors;
    p.rootEntries = f.rootEntries;
    p.totalSectors = f.cylinders * f.heads * f.sectorsPerTrack;
    p.media = f.media;
    return p;
}

SectorKey sectorAt(const Params& p, int lsn) {
    const int track = lsn / p.sectorsPerTrack;
    return {track / p.heads, track % p.heads, lsn % p.sectorsPerTrack + 1};
}

SectorId idOf(const SectorMap& disk, const SectorKey& key) {
    return SectorId{key.c, key.h, key.r, disk.sizeCodeOf(key)};
}

int physicalHeads(const SectorMap& disk) {
    return disk.recordsOn(0, 1) > 0 || disk.recordsOn(1, 1) > 0 ? 2 : 1;
}

bool startsWith(const std::vector<std::uint8_t>& bytes, int at, const char* text) {
    const std::size_t length = std::strlen(text);
    const std::size_t from = static_cast<std::size_t>(at);
    return bytes.size() >= from + length && std::memcmp(bytes.data() + from, text, length) == 0;
}

bool contains(const std::vector<std::uint8_t>& bytes, const char* text) {
    const std::size_t length = std::strlen(text);
    return std::search(bytes.begin(), bytes.end(), text, text + length) != bytes.end();
}

bool msxBoot(const std::vector<std::uint8_t>& boot) {
    return (boot[0] == 0xEB && boot[1] == 0xFE && boot[2] == 0x90) || startsWith(boot, 3, "MSX");
}

bool bootIs(const std::vector<std::uint8_t>& boot, Boot kind) {
    switch (kind) {
        case Boot::kX86:
            return ((boot[0] == 0xEB && boot[2] == 0x90) || boot[0] == 0xE9) && !msxBoot(boot);
        case Boot::kIpl4:
            return startsWith(boot, 0, "IPL4");
        case Boot::kX68:
            return boot[0] == 0x60 && (contains(boot, "X68IPL") || contains(boot, "Hudson soft") ||
                                       contains(boot, "Human") || contains(boot, "HUMAN"));
        case Boot::kMsx:
            return msxBoot(boot);
        default:
            return false;
    }
}

const char* signatureRule(Boot kind) {
    switch (kind) {
        case Boot::kX86:
            return "fat12.boot-x86";
        case Boot::kIpl4:
            return "fat12.boot-ipl4";
        case Boot::kX68:
            return "fat12.boot-x68";
        default:
            return "fat12.boot-msx";
    }
}

// The machine a BPB disk comes from, for its names and file types.
Boot machineOf(const std::vector<std::uint8_t>& boot) {
    for (const Boot kind : {Boot::kIpl4, Boot::kX68, Boot::kMsx, Boot::kX86}) {
        if (bootIs(boot, kind)) {
            return kind;
        }
    }
    return Boot::kNone;
}

// The boot sector, at least as long as a BPB.
std::vector<std::uint8_t> readBoot(const SectorMap& disk) {
    std::vector<std::uint8_t> boot;
    disk.read(kBootKey, boot);
    if (boot.size() < static_cast<std::size_t>(kBpbEnd)) {
        boot.resize(static_cast<std::size_t>(kBpbEnd), 0);
    }
    return boot;
}

bool powerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// Reads the BPB into `out` when its fields agree with each other and with
// the tracks present: the sector size of C0H0R1, its sectors per track, the
// heads, and cylinders enough for the sectors it counts.
bool soundBpb(const SectorMap& disk, const std::vector<std::uint8_t>& boot, Params& out) {
    Params p;
    p.sectorBytes = readLe16(boot.data() + kBpbSectorBytes);
    p.sectorsPerCluster = boot[kBpbSectorsPerCluster];
    p.reservedSectors = readLe16(boot.data() + kBpbReservedSectors);
    p.tableCount = boot[kBpbTableCount];
    p.rootEntries = readLe16(boot.data() + kBpbRootEntries);
    p.media = boot[kBpbMedia];
    p.tableSectors = readLe16(boot.data() + kBpbTableSectors);
    p.sectorsPerTrack = readLe16(boot.data() + kBpbSectorsPerTrack);
    p.heads = readLe16(boot.data() + kBpbHeads);
    std::int64_t total = readLe16(boot.data() + kBpbTotalSectors);
    if (total == 0) {
        total = readLe32(boot.data() + kBpbBigTotalSectors);
    }
    const int first = disk.sizeCodeOf(kBootKey);
    if (first < 0 || p.sectorBytes != DiskImage::sectorLength(first) || p.sectorBytes < 128 ||
        !powerOfTwo(p.sectorsPerCluster) || p.reservedSectors < 1 || p.tableCount < 1 ||
        p.tableCount > 2 || p.rootEntries < 1 || (p.media != 0xF0 && p.media < 0xF8) ||
        p.tableSectors < 1 || p.sectorsPerTrack != disk.recordsOn(0, 0) || p.heads < 1 ||
        p.heads > physicalHeads(disk) || total > kMaxSectors) {
        return false;
    }
    p.totalSectors = static_cast<int>(total);
    if (p.dataStart() >= p.totalSectors) {
        return false;
    }
    const std::int64_t clusters = p.clusters();
    const std::int64_t tableBytes = static_cast<std::int64_t>(p.tableSectors) * p.sectorBytes;
    const std::int64_t perCylinder = static_cast<std::int64_t>(p.sectorsPerTrack) * p.heads;
    const std::int64_t cylinders = (total + perCylinder - 1) / perCylinder;
    if (clusters < 1 || clusters > kMaxClusters ||
        tableBytes * 2 < (clusters + kFirstCluster) * 3 ||
        cylinders > disk.cylinders(0) + kMissingCylinders) {
        return false;
    }
    out = p;
    return true;
}

bool sameLayout(const Params& a, const Params& b) {
    return a.sectorBytes == b.sectorBytes && a.sectorsPerCluster == b.sectorsPerCluster &&
           a.reservedSectors == b.reservedSectors && a.tableCount == b.tableCount &&
           a.tableSectors == b.tableSectors && a.rootEntries == b.rootEntries && a.media == b.media;
}

bool geometryFits(const SectorMap& disk, const Format& f) {
    return disk.sizeCodeOf(kBootKey) == f.sizeCode && disk.recordsOn(0, 0) == f.sectorsPerTrack &&
           physicalHeads(disk) == f.heads && disk.cylinders(0) >= f.cylinders - kMissingCylinders;
}

// Reads `count` sectors from LSN `from` on into `bytes`; false when one
// of them is missing or bad.
bool readRun(const SectorMap& disk, const Params& p, int from, int count,
             std::vector<std::uint8_t>& bytes, std::vector<SectorKey>* keys = nullptr) {
    bytes.clear();
    std::vector<SectorKey> run;
    run.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        run.push_back(sectorAt(p, from + k));
    }
    if (keys != nullptr) {
        keys->insert(keys->end(), run.begin(), run.end());
    }
    return disk.readEach(run, p.sectorBytes, bytes);
}

bool tableStarts(const std::vector<std::uint8_t>& table, int media) {
    return table.size() >= 3 && table[0] == media && table[1] == 0xFF && table[2] == 0xFF;
}

int tableValue(const std::vector<std::uint8_t>& table, int cluster) {
    const std::size_t at = static_cast<std::size_t>(cluster) * 3 / 2;
    if (at + 1 >= table.size()) {
        return kFree;
    }
    const int pair = table[at] | (table[at + 1] << 8);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

Link linkOf(int cluster, int value) {
    Link link;
    link.raw = value;
    if (cluster < kFirstCluster) {
        link.kind = Link::Kind::kReserved;
    } else if (value == kFree) {
        link.kind = Link::Kind::kFree;
    } else if (value == kBadCluster) {
        link.kind = Link::Kind::kBad;
    } else if (value >= kFirstLast) {
        link.kind = Link::Kind::kLast;
    } else if (value >= kFirstReserved) {
        link.kind = Link::Kind::kReserved;
    } else {
        link.kind = Link::Kind::kNext;
        link.value = value;
    }
    return link;
}

bool humanNames(Boot machine) { return machine == Boot::kX68; }

// Could the entry's name and attribute be a file's? Deleted entries have
// lost their first byte.
bool nameAndAttributeValid(const std::uint8_t* raw, Boot machine) {
    for (int i = 0; i < kNameLength + kExtensionLength; ++i) {
        if (raw[i] < 0x20 && !(i == 0 && raw[i] == kStandsForE5)) {
            return false;
        }
    }
    const int attributes = raw[kAttributeOffset];
    if (humanNames(machine)) {
        for (int i = 0; i < kMoreNameLength; ++i) {
            const int byte = raw[kMoreNameOffset + i];
            if (byte != 0x00 && byte < 0x20) {
                return false;
            }
        }
    } else if ((attributes & kUnusedOnDos) != 0) {
        return false;
    }
    return (attributes & (kVolumeLabel | kDirectory)) != (kVolumeLabel | kDirectory);
}

bool dotEntry(const std::uint8_t* raw) {
    if (raw[0] != kDot) {
        return false;
    }
    const int from = raw[1] == kDot ? 2 : 1;
    for (int i = from; i < kNameLength + kExtensionLength; ++i) {
        if (raw[i] != 0x20) {
            return false;
        }
    }
    return true;
}

const char* formatKey(int format) { return kFormats[format].key; }
const char* formatName(int format) { return kFormats[format].name; }

Probe probe(const SectorMap& disk, int format) {
    const Format& f = kFormats[format];
    Probe probe;
    probe.fits = true;
    const std::vector<std::uint8_t> boot = readBoot(disk);
    Params bpb;
    const bool sound = soundBpb(disk, boot, bpb);
    Params p;
    bool identified = false;
    if (f.boot == Boot::kFromBpb) {
        addClue(probe, "fat12.bpb", sound, kBootKey, boot, kBpbSectorBytes,
                kBpbEnd - kBpbSectorBytes);
        if (!sound) {
            return probe;
        }
        p = bpb;
    } else {
        p = paramsOf(f);
        addClue(probe, "fat12.geometry", geometryFits(disk, f));
        if (!probe.fits) {
            return probe;
        }
        // On one medium, the TOWNS and the X68000 are told from the PC-98
        // by their boot sectors alone; MS-DOS and MSX-DOS only lean one way.
        const bool signatureDecides = f.boot == Boot::kIpl4 || f.boot == Boot::kX68;
        const bool signature = bootIs(boot, f.boot);
        if (f.boot != Boot::kNone) {
            addClue(probe, signatureRule(f.boot), signature, kBootKey, boot, 0, 8,
                    signatureDecides);
        }
        // A sound BPB must give this medium's layout; without one, the
        // table is all there is to go by.
        const bool agrees = sound && sameLayout(bpb, p);
        if (sound) {
            addClue(probe, "fat12.bpb-agrees", agrees, kBootKey, boot, kBpbSectorBytes,
                    kBpbEnd - kBpbSectorBytes);
        }
        identified = (signatureDecides && signature) || agrees;
    }

    // The media byte leads a copy of the table; either copy will do.
    std::vector<std::uint8_t> copies[2];
    int starts = -1;
    for (int copy = 0; copy < std::min(p.tableCount, 2); ++copy) {
        readRun(disk, p, p.reservedSectors + copy * p.tableSectors, p.tableSectorsUsed(),
                copies[copy]);
        if (starts < 0 && tableStarts(copies[copy], p.media)) {
            starts = copy;
        }
    }
    const int shown = std::max(starts, 0);
    addClue(probe, "fat12.media-byte", starts >= 0,
            sectorAt(p, p.reservedSectors + shown * p.tableSectors), copies[shown], 0, 3,
            !identified);
    if (p.tableCount == 2) {
        addClue(probe, "fat12.tables-agree", copies[0] == copies[1],
                sectorAt(p, p.reservedSectors + p.tableSectors), copies[1], 0, 0, false);
    }

    // The root directory: its entries in use must look like entries.
    const Boot machine = f.boot == Boot::kFromBpb ? machineOf(boot) : f.boot;
    std::vector<std::uint8_t> root;
    readRun(disk, p, p.rootStart(), p.rootSectors(), root);
    int good = 0;
    int bad = 0;
    const int clusterEnd = p.clusters() + kFirstCluster;
    for (std::size_t at = 0; at + kEntrySize <= root.size(); at += kEntrySize) {
        const std::uint8_t* raw = root.data() + at;
        if (raw[0] == kEndOfDirectory) {
            break;
        }
        if (raw[0] == kDeleted || raw[kAttributeOffset] == kLongNamePart) {
            continue;
        }
        const int cluster = readLe16(raw + kClusterOffset);
        if (nameAndAttributeValid(raw, machine) &&
            (cluster == 0 || (cluster >= kFirstCluster && cluster < clusterEnd))) {
            ++good;
        } else {
            ++bad;
        }
    }
    addClue(probe, "fat12.directory-entries", bad <= good, sectorAt(p, p.rootStart()), root, 0,
            kEntrySize);
    return probe;
}

// What load() reads a disk by.
struct Context {
    const SectorMap& disk;
    Params params;
    Boot machine;
};

// The parameters to read a disk by: the format's own, or for a BPB that is
// not sound (when forced) those of the first medium the tracks fit.
bool paramsFor(const SectorMap& disk, const Format& f, const std::vector<std::uint8_t>& boot,
               Params& out) {
    if (f.boot != Boot::kFromBpb) {
        out = paramsOf(f);
        return true;
    }
    if (soundBpb(disk, boot, out)) {
        return true;
    }
    for (const Format& other : kFormats) {
        if (other.boot != Boot::kFromBpb && geometryFits(disk, other)) {
            out = paramsOf(other);
            return true;
        }
    }
    return false;
}

void readTable(const Context& cx, Layout& out) {
    const Params& p = cx.params;
    std::vector<std::vector<std::uint8_t>> copies(static_cast<std::size_t>(p.tableCount));
    int chosen = -1;
    int marked = -1;
    for (int copy = 0; copy < p.tableCount; ++copy) {
        auto& bytes = copies[static_cast<std::size_t>(copy)];
        const bool whole = readRun(cx.disk, p, p.reservedSectors + copy * p.tableSectors,
                                   p.tableSectorsUsed(), bytes);
        const bool starts = tableStarts(bytes, p.media);
        if (chosen < 0 && whole && starts) {
            chosen = copy;
        }
        if (marked < 0 && starts) {
            marked = copy;
        }
    }
    chosen = chosen >= 0 ? chosen : std::max(marked, 0);
    const auto& table = copies[static_cast<std::size_t>(chosen)];
    for (int copy = 0; copy < p.tableCount; ++copy) {
        const auto& bytes = copies[static_cast<std::size_t>(copy)];
        const auto differ = std::mismatch(bytes.begin(), bytes.end(), table.begin());
        if (differ.first != bytes.end()) {
            const int offset = static_cast<int>(differ.first - bytes.begin());
            Finding finding;
            finding.kind = Finding::Kind::kTablesDiffer;
            finding.sector = idOf(cx.disk, sectorAt(p, p.reservedSectors + copy * p.tableSectors +
                                                           offset / p.sectorBytes));
            finding.value = offset;
            out.findings.push_back(finding);
        }
    }
    const int count = p.clusters() + kFirstCluster;
    out.table.reserve(static_cast<std::size_t>(count));
    for (int cluster = 0; cluster < count; ++cluster) {
        out.table.push_back(linkOf(cluster, tableValue(table, cluster)));
    }
}

bool extensionIs(const std::uint8_t* raw, const char* text) {
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kExtensionLength); ++i) {
        const int byte = raw[kExtensionOffset + i];
        const int want = i < length ? text[i] : ' ';
        const int upper = byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
        if (upper != want) {
            return false;
        }
    }
    return true;
}

// The kind of a file: the programs the system runs by their extension, and
// MSX BASIC's own marks in a file's first bytes.
void setKind(const Context& cx, const Layout& out, const std::uint8_t* raw, Entry& entry) {
    const bool human = humanNames(cx.machine);
    if (extensionIs(raw, "COM") || extensionIs(raw, "EXE") ||
        (human && (extensionIs(raw, "X") || extensionIs(raw, "R")))) {
        entry.kind = Entry::Kind::kMachineCode;
    } else if (extensionIs(raw, "BAT")) {
        entry.kind = Entry::Kind::kAscii;
    }
    if (cx.machine != Boot::kMsx || entry.deleted || entry.startCluster < kFirstCluster ||
        entry.startCluster >= static_cast<int>(out.sectors.size())) {
        return;
    }
    std::vector<std::uint8_t> head;
    cx.disk.read(out.sectors[static_cast<std::size_t>(entry.startCluster)].front(), head,
                 cx.params.sectorBytes);
    const bool basic = extensionIs(raw, "BAS");
    if (basic) {
        entry.kind = head[0] == kMsxTokenized ? Entry::Kind::kBasic : Entry::Kind::kAscii;
    } else if (head[0] == kMsxBsave && entry.statedSize >= kBsaveHeaderBytes) {
        entry.kind = Entry::Kind::kMachineCode;
        entry.loadAddress = readLe16(head.data() + kBsaveStartOffset);
        entry.runAddress = readLe16(head.data() + kBsaveRunOffset);
    }
}

Date dateOf(const std::uint8_t* raw) {
    Date date;
    const int time = readLe16(raw + kTimeOffset);
    const int day = readLe16(raw + kDateOffset);
    if (time == 0 && day == 0) {
        return date;
    }
    date.year = 1980 + (day >> 9);
    date.month = (day >> 5) & 0x0F;
    date.day = day & 0x1F;
    date.hour = time >> 11;
    date.minute = (time >> 5) & 0x3F;
    date.second = (time & 0x1F) * 2;
    return date;
}

Item itemOf(const Context& cx, const Layout& out, const std::uint8_t* raw, int parent) {
    const bool human = humanNames(cx.machine);
    Item item;
    item.rule = SizeRule::kStated;
    Entry& entry = item.entry;
    entry.parent = parent;
    entry.deleted = raw[0] == kDeleted;
    const int attributes = raw[kAttributeOffset];
    entry.attributes = attributes;
    entry.flags = ((attributes & kReadOnly) ? Entry::kReadOnly : 0) |
                  ((attributes & kHidden) ? Entry::kHidden : 0) |
                  ((attributes & kSystemFile) ? Entry::kSystemFile : 0) |
                  ((attributes & kArchive) ? Entry::kArchive : 0);

    // The name: bytes 0..7, on Human68k then 12..21; the extension 8..10.
    std::uint8_t stem[kNameLength + kMoreNameLength + kExtensionLength];
    int stemLength = 0;
    const auto append = [&](int from, int length) {
        std::copy(raw + from, raw + from + length, stem + stemLength);
        entry.rawName.insert(entry.rawName.end(), raw + from, raw + from + length);
        stemLength += length;
    };
    append(kNameOffset, kNameLength);
    if (human) {
        append(kMoreNameOffset, kMoreNameLength);
    }
    if (stem[0] == kStandsForE5) {
        stem[0] = kDeleted;
    }
    const std::uint8_t* extension = raw + kExtensionOffset;
    if ((attributes & kVolumeLabel) != 0 && (attributes & kDirectory) == 0) {
        // A label is one run of characters, with no dot before its last three.
        append(kExtensionOffset, kExtensionLength);
        entry.kind = Entry::Kind::kVolumeLabel;
        setName(entry, Charset::kShiftJis, stem, stemLength, extension, 0, entry.deleted);
    } else {
        entry.rawName.insert(entry.rawName.end(), extension, extension + kExtensionLength);
        setName(entry, Charset::kShiftJis, stem, stemLength, extension, kExtensionLength,
                entry.deleted);
    }
    entry.date = dateOf(raw);
    const int cluster = readLe16(raw + kClusterOffset);
    entry.startCluster = cluster == 0 ? -1 : cluster;
    if ((attributes & kDirectory) != 0) {
        entry.kind = Entry::Kind::kDirectory;
    } else if (entry.kind != Entry::Kind::kVolumeLabel) {
        entry.statedSize = readLe32(raw + kSizeOffset);
        setKind(cx, out, raw, entry);
    }
    return item;
}

// The directory slots a volume still reads.
struct Slots {
    int left = Volume::kMaxDirectorySlots;
};

// Reads directory entries, whose bytes came from `keys` one sector after
// another, into items with the given parent; `index` numbers the slots
// across the directory's clusters. False once the directory's end mark is
// met or no more slots are read.
bool readEntries(const Context& cx, const std::vector<std::uint8_t>& bytes,
                 const std::vector<SectorKey>& keys, int parent, int& index, Slots& slots,
                 Layout& out) {
    const int sectorBytes = cx.params.sectorBytes;
    for (std::size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize, ++index) {
        const std::uint8_t* raw = bytes.data() + at;
        if (raw[0] == kEndOfDirectory) {
            return false;
        }
        const SectorKey& key = keys[at / static_cast<std::size_t>(sectorBytes)];
        if (slots.left-- == 0) {
            Finding finding;
            finding.kind = Finding::Kind::kTooManyEntries;
            finding.sector = idOf(cx.disk, key);
            out.findings.push_back(finding);
            return false;
        }
        const bool deleted = raw[0] == kDeleted;
        if (raw[kAttributeOffset] == kLongNamePart || (parent >= 0 && dotEntry(raw))) {
            continue;
        }
        if (!nameAndAttributeValid(raw, cx.machine)) {
            if (!deleted) {
                Finding finding;
                finding.kind = Finding::Kind::kBadEntry;
                finding.sector = idOf(cx.disk, key);
                finding.value = index;
                out.findings.push_back(finding);
            }
            continue;
        }
        Item item = itemOf(cx, out, raw, parent);
        item.entry.entrySector = idOf(cx.disk, key);
        item.entry.entryOffset = static_cast<int>(at % static_cast<std::size_t>(sectorBytes));
        out.items.push_back(std::move(item));
    }
    return slots.left > 0;
}

// How many directories lie above items[index].
int depthOf(const Layout& out, int index) {
    int depth = 0;
    for (int up = out.items[static_cast<std::size_t>(index)].entry.parent; up >= 0;
         up = out.items[static_cast<std::size_t>(up)].entry.parent) {
        ++depth;
    }
    return depth;
}

// Does the directory at items[index] start where one above it does? The
// root starts at no cluster, which a stored 0 means.
bool leadsUp(const Layout& out, int index) {
    const int start = out.items[static_cast<std::size_t>(index)].entry.startCluster;
    if (start < 0) {
        return true;
    }
    for (int up = out.items[static_cast<std::size_t>(index)].entry.parent; up >= 0;
         up = out.items[static_cast<std::size_t>(up)].entry.parent) {
        if (out.items[static_cast<std::size_t>(up)].entry.startCluster == start) {
            return true;
        }
    }
    return false;
}

// Reads every subdirectory below the root, breadth first, each cluster at
// most once and cluster by cluster up to its end mark: a directory that
// leads back up is told, one that shares a cluster with another is left to
// the cross-link the listing finds, one deeper than kMaxDepth is not read.
void readSubdirectories(const Context& cx, Slots& slots, Layout& out) {
    std::vector<bool> read(out.table.size(), false);
    std::vector<std::uint8_t> bytes;
    std::vector<SectorKey> keys;
    for (std::size_t i = 0; i < out.items.size() && slots.left > 0; ++i) {
        Entry& entry = out.items[i].entry;
        if (entry.kind != Entry::Kind::kDirectory || entry.deleted) {
            continue;
        }
        if (leadsUp(out, static_cast<int>(i))) {
            Finding finding;
            finding.kind = Finding::Kind::kDirectoryLoop;
            finding.cluster = entry.startCluster;
            finding.sector = entry.entrySector;
            entry.findings.push_back(finding);
            continue;
        }
        const int depth = depthOf(out, static_cast<int>(i)) + 1;
        if (depth > Volume::kMaxDepth) {
            Finding finding;
            finding.kind = Finding::Kind::kTooDeep;
            finding.cluster = entry.startCluster;
            finding.sector = entry.entrySector;
            finding.value = depth;
            entry.findings.push_back(finding);
            continue;
        }
        // Reading the entries adds items: `entry` is not used past here.
        const Walk walk = walkChain(out.table, entry.startCluster);
        const bool shared = std::any_of(walk.clusters.begin(), walk.clusters.end(),
                                        [&](int c) { return read[static_cast<std::size_t>(c)]; });
        if (walk.clusters.empty() || shared) {
            continue;
        }
        for (const int cluster : walk.clusters) {
            read[static_cast<std::size_t>(cluster)] = true;
        }
        int index = 0;
        for (const int cluster : walk.clusters) {
            const ClusterSectors::Span sectors = out.sectors[static_cast<std::size_t>(cluster)];
            keys.assign(sectors.begin(), sectors.end());
            bytes.clear();
            cx.disk.readEach(keys, out.sectorBytes, bytes);
            if (!readEntries(cx, bytes, keys, static_cast<int>(i), index, slots, out)) {
                break;
            }
        }
    }
}

void load(const SectorMap& disk, int format, Layout& out) {
    const Format& f = kFormats[format];
    const std::vector<std::uint8_t> boot = readBoot(disk);
    Params p;
    if (!paramsFor(disk, f, boot, p)) {
        return;
    }
    const Context cx{disk, p, f.boot == Boot::kFromBpb ? machineOf(boot) : f.boot};
    const int count = p.clusters() + kFirstCluster;
    out.charset = Charset::kShiftJis;
    out.clusterCount = count;
    out.firstCluster = kFirstCluster;
    out.sectorBytes = p.sectorBytes;
    out.clusterBytes = p.sectorsPerCluster * p.sectorBytes;
    out.sectors.reserve(
        static_cast<std::size_t>(count),
        static_cast<std::size_t>(count) * static_cast<std::size_t>(p.sectorsPerCluster));
    for (int cluster = 0; cluster < count; ++cluster) {
        out.sectors.addCluster();
        if (cluster < kFirstCluster) {
            continue;  // clusters 0 and 1 stand for the table's own values
        }
        const int first = p.dataStart() + (cluster - kFirstCluster) * p.sectorsPerCluster;
        for (int k = 0; k < p.sectorsPerCluster; ++k) {
            out.sectors.addSector(sectorAt(p, first + k));
        }
    }
    readTable(cx, out);

    std::vector<std::uint8_t> root;
    std::vector<SectorKey> keys;
    readRun(disk, p, p.rootStart(), p.rootSectors(), root, &keys);
    Slots slots;
    int index = 0;
    readEntries(cx, root, keys, -1, index, slots, out);
    readSubdirectories(cx, slots, out);
}

constexpr RuleText kRules[] = {
    {"fat12.geometry",
     "track 0 has the medium's sectors per track and sector size, and the disk its heads and "
     "cylinders"},
    {"fat12.bpb",
     "the boot sector holds a BPB whose fields agree with each other and with the tracks "
     "present"},
    {"fat12.bpb-agrees", "the boot sector's sound BPB gives the medium's parameters"},
    {"fat12.boot-x86", "the boot sector starts with an x86 jump (EB xx 90 or E9), as MS-DOS's do"},
    {"fat12.boot-ipl4", "the boot sector starts with \"IPL4\", as the FM TOWNS's do"},
    {"fat12.boot-x68",
     "the boot sector starts with a 68000 branch (0x60) and names the X68000's IPL or Human68k"},
    {"fat12.boot-msx",
     "the boot sector starts EB FE 90 or its OEM name with \"MSX\", as MSX-DOS's do"},
    {"fat12.media-byte",
     "a copy of the allocation table starts with the medium's media byte and 0xFF 0xFF"},
    {"fat12.tables-agree", "the copies of the allocation table are the same"},
    {"fat12.directory-entries", "the root directory's entries in use look like entries"},
};

}  // namespace

FileSystem fat12System() {
    return {System::kFat12, kFormatCount,
            formatKey,      formatName,
            probe,          load,
            kRules,         static_cast<int>(sizeof kRules / sizeof kRules[0])};
}

}  // namespace vantrex::files
