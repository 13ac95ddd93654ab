// CP/M 2.2: reserved system tracks, then blocks numbered from the directory
// on; no allocation table, each directory entry lists the blocks of up to
// 16 KB of a file (one extent) and the records it holds. CP/M has no
// signature, so a disk is taken as CP/M when a known machine's parameters
// find a directory of sound entries there; an unknown disk is read with
// parameters guessed from its directory, and says so.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "entry_text.h"
#include "file_system.h"

namespace vantrex::files {
namespace {

// A machine's disk parameters, one row per medium. Logical tracks run
// C0H0, C0H1, C1H0 ..., sectors R1 up, with no skew on these machines.
struct Format {
    const char* key;
    const char* name;
    int cylinders;
    int heads;
    int sectorsPerTrack;
    int sizeCode;        // of the sectors past the reserved tracks
    int reservedTracks;  // logical tracks before block 0
    int blockBytes;
    int directoryEntries;
    bool guessed;  // the last row: parameters found on the disk
};

constexpr Format kFormats[] = {
    {"cpm-x1-2d", "X1 CP/M 2D", 40, 2, 16, 1, 4, 2048, 64, false},
    {"cpm-pc88-2d", "PC-8801 CP/M 2D", 40, 2, 16, 1, 4, 2048, 128, false},
    {"cpm-pc88-2hd", "PC-8801 CP/M 2HD", 77, 2, 26, 1, 4, 2048, 128, false},
    {"cpm-pc80-1d", "PC-8001/PC-6001 CP/M 1D", 40, 1, 16, 1, 2, 1024, 64, false},
    {"cpm-mz2500-2dd", "MZ-2500 CP/M 2DD", 80, 2, 16, 1, 2, 2048, 128, false},
    {"cpm-pc98-2hd", "PC-98 CP/M-86 2HD", 77, 2, 26, 1, 2, 2048, 256, false},
    {"cpm-pc98-2dd", "PC-98 CP/M-86 2DD", 80, 2, 8, 2, 2, 2048, 128, false},
    {"cpm-guess", "CP/M 2.2, parameters guessed", 0, 0, 0, 0, 0, 0, 0, true},
};
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);
constexpr int kExtraCylinders = 2;

constexpr int kEntryBytes = 32;
constexpr int kUserOffset = 0;
constexpr int kNameOffset = 1;
constexpr int kNameLength = 8;
constexpr int kExtensionOffset = 9;
constexpr int kExtensionLength = 3;
constexpr int kExtentOffset = 12;       // EX: the low five bits of the extent number
constexpr int kHighExtentOffset = 14;   // S2: the extent number's bits above those
constexpr int kRecordCountOffset = 15;  // RC: records in the entry's last logical extent
constexpr int kPointersOffset = 16;
constexpr int kPointerBytes = 16;

constexpr int kUnused = 0xE5;
// CP/M 2.2 offers users 0-15; its BDOS takes up to 31, and some systems did.
constexpr int kLastUser = 31;
constexpr int kLastExtent = 31;
constexpr int kLastHighExtent = 15;  // 16 * 32 extents of 16 KB: the 8 MB a file can hold
constexpr int kExtentsPerHigh = 32;
constexpr int kRecordBytes = 128;
constexpr int kRecordsPerExtent = 128;
constexpr int kExtentBytes = kRecordBytes * kRecordsPerExtent;
// DSM past this takes two bytes a block number.
constexpr int kLastNarrowBlock = 255;

// The high bit of each name byte is an attribute; those of the extension
// are CP/M's own: read-only, system, archived.
constexpr int kAttributeBit = 0x80;
constexpr int kCharacterBits = 0x7F;
constexpr int kReadOnlyByte = kExtensionOffset;
constexpr int kSystemByte = kExtensionOffset + 1;
constexpr int kArchiveByte = kExtensionOffset + 2;

// A transient program loads and starts at 0100h.
constexpr int kTransientArea = 0x0100;
// A tokenized MBASIC program starts with 0xFF, a protected one with 0xFE.
constexpr int kTokenized = 0xFF;
constexpr int kProtected = 0xFE;
constexpr int kEndOfText = 0x1A;

// What a guess tries: the reserved tracks, block sizes in the order they
// are preferred on a tie, and the largest directory.
constexpr int kMostReservedTracks = 8;
constexpr int kGuessBlockBytes[] = {2048, 1024, 4096, 8192, 16384};
constexpr int kMostDirectoryBytes = 16384;
constexpr int kLargestGuessedSizeCode = 3;  // sectors of 1024 bytes

// The parameters in use: a row's, or those a guess found.
struct Params {
    int heads = 1;
    int tracks = 0;  // logical tracks the blocks may use
    int sectorsPerTrack = 0;
    int sectorBytes = 256;
    int firstR = 1;
    int reservedTracks = 0;
    int blockBytes = 0;
    int directoryBlocks = 0;
    int blockCount = 0;  // DSM + 1
    bool wide = false;   // two bytes a block number
    int extentMask = 0;  // EXM: logical extents an entry holds, less one

    int sectorsPerBlock() const { return blockBytes / sectorBytes; }
    int pointerCount() const { return wide ? kPointerBytes / 2 : kPointerBytes; }
    int entryCount() const { return directoryBlocks * blockBytes / kEntryBytes; }
    int entryRecords() const { return (extentMask + 1) * kRecordsPerExtent; }
};

// Fills in what follows from the geometry, the reserved tracks and the
// block size; false when no blocks are left.
bool derive(Params& p) {
    if (p.sectorBytes <= 0 || p.blockBytes < p.sectorBytes || p.blockBytes % p.sectorBytes != 0 ||
        p.tracks <= p.reservedTracks) {
        return false;
    }
    const std::int64_t dataBytes =
        static_cast<std::int64_t>(p.tracks - p.reservedTracks) * p.sectorsPerTrack * p.sectorBytes;
    p.blockCount = static_cast<int>(dataBytes / p.blockBytes);
    if (p.blockCount < 2) {
        return false;
    }
    p.wide = p.blockCount - 1 > kLastNarrowBlock;
    // CP/M has no 1 KB blocks with two-byte numbers.
    if (p.wide && p.blockBytes < 2048) {
        return false;
    }
    p.extentMask = p.pointerCount() * p.blockBytes / kExtentBytes - 1;
    return true;
}

Params paramsOf(const Format& f) {
    Params p;
    p.heads = f.heads;
    p.tracks = f.cylinders * f.heads;
    p.sectorsPerTrack = f.sectorsPerTrack;
    p.sectorBytes = DiskImage::sectorLength(f.sizeCode);
    p.reservedTracks = f.reservedTracks;
    p.blockBytes = f.blockBytes;
    derive(p);
    p.directoryBlocks = f.directoryEntries * kEntryBytes / f.blockBytes;
    return p;
}

SectorKey logicalSector(const Params& p, int sector) {
    const int track = sector / p.sectorsPerTrack;
    return {track / p.heads, track % p.heads, p.firstR + sector % p.sectorsPerTrack};
}

int firstSectorOf(const Params& p, int block) {
    return p.reservedTracks * p.sectorsPerTrack + block * p.sectorsPerBlock();
}

ClusterSectors blockSectors(const Params& p) {
    ClusterSectors sectors;
    sectors.reserve(
        static_cast<std::size_t>(p.blockCount),
        static_cast<std::size_t>(p.blockCount) * static_cast<std::size_t>(p.sectorsPerBlock()));
    for (int block = 0; block < p.blockCount; ++block) {
        sectors.addCluster();
        for (int k = 0; k < p.sectorsPerBlock(); ++k) {
            sectors.addSector(logicalSector(p, firstSectorOf(p, block) + k));
        }
    }
    return sectors;
}

// The directory's bytes, sector after sector, and where each came from.
struct Directory {
    std::vector<std::uint8_t> bytes;
    std::vector<SectorKey> sectors;
};

// Reads `count` logical sectors from `first` on.
void readSectors(const SectorMap& disk, const Params& p, int first, int count, Directory& out) {
    std::vector<std::uint8_t> sector;
    for (int s = first; s < first + count; ++s) {
        const SectorKey key = logicalSector(p, s);
        disk.read(key, sector, p.sectorBytes);
        out.bytes.insert(out.bytes.end(), sector.begin(), sector.end());
        out.sectors.push_back(key);
    }
}

// One directory entry as decoded.
struct Slot {
    enum class State { kUnused, kLive, kDeleted, kBad };
    State state = State::kUnused;
    bool blocksSound = true;  // every number between the directory's end and the last block
    int extent = 0;           // logical extent: S2 * 32 + EX
    int records = 0;          // held by this entry: (EX & EXM) * 128 + RC
    std::vector<int> pointers;
};

// The name, extent and record count could be a CP/M entry's.
bool shapedLikeEntry(const std::uint8_t* raw) {
    for (int i = kNameOffset; i < kExtensionOffset + kExtensionLength; ++i) {
        const int c = raw[i] & kCharacterBits;
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return (raw[kNameOffset] & kCharacterBits) != ' ' && raw[kExtentOffset] <= kLastExtent &&
           raw[kHighExtentOffset] <= kLastHighExtent &&
           raw[kRecordCountOffset] <= kRecordsPerExtent;
}

Slot decodeSlot(const std::uint8_t* raw, const Params& p) {
    Slot slot;
    const int user = raw[kUserOffset];
    const bool shaped = shapedLikeEntry(raw);
    if (user == kUnused) {
        slot.state = shaped ? Slot::State::kDeleted : Slot::State::kUnused;
    } else if (user <= kLastUser && shaped) {
        slot.state = Slot::State::kLive;
    } else {
        slot.state = Slot::State::kBad;
        return slot;
    }
    if (!shaped) {
        return slot;
    }
    slot.extent = raw[kHighExtentOffset] * kExtentsPerHigh + raw[kExtentOffset];
    slot.records =
        (raw[kExtentOffset] & p.extentMask) * kRecordsPerExtent + raw[kRecordCountOffset];
    for (int k = 0; k < p.pointerCount(); ++k) {
        const std::uint8_t* at = raw + kPointersOffset + (p.wide ? 2 * k : k);
        const int block = p.wide ? readLe16(at) : at[0];
        slot.pointers.push_back(block);
        if (block != 0 && (block < p.directoryBlocks || block >= p.blockCount)) {
            slot.blocksSound = false;
        }
    }
    return slot;
}

int blocksFor(const Params& p, int records) {
    return static_cast<int>((static_cast<std::int64_t>(records) * kRecordBytes + p.blockBytes - 1) /
                            p.blockBytes);
}

// Does the entry hold just the blocks its records need?
bool blocksMatchRecords(const Params& p, const Slot& slot) {
    const int needed = blocksFor(p, slot.records);
    for (int k = 0; k < p.pointerCount(); ++k) {
        if ((slot.pointers[static_cast<std::size_t>(k)] != 0) != (k < needed)) {
            return false;
        }
    }
    return true;
}

// What the checks of detection found in a directory.
struct Survey {
    int good = 0;  // live entries whose blocks are sound
    int bad = 0;   // slots in use that cannot be entries
    int firstGood = -1;
    int firstBad = -1;
    bool unique = true;      // no block in two entries
    bool consistent = true;  // every good entry holds the blocks its records need
    int lowestBlock = -1;    // the lowest block a live entry lists
};

Survey survey(const Params& p, const Directory& dir) {
    Survey s;
    std::vector<bool> taken(static_cast<std::size_t>(p.blockCount), false);
    const int count = static_cast<int>(dir.bytes.size()) / kEntryBytes;
    for (int i = 0; i < count; ++i) {
        const Slot slot = decodeSlot(dir.bytes.data() + i * kEntryBytes, p);
        if (slot.state == Slot::State::kUnused || slot.state == Slot::State::kDeleted) {
            continue;
        }
        // Where the files start, counted over broken entries too: CP/M
        // gives out the blocks after the directory first.
        for (const int block : slot.pointers) {
            if (block != 0 && (s.lowestBlock < 0 || block < s.lowestBlock)) {
                s.lowestBlock = block;
            }
        }
        if (slot.state == Slot::State::kBad || !slot.blocksSound) {
            ++s.bad;
            s.firstBad = s.firstBad < 0 ? i : s.firstBad;
            continue;
        }
        ++s.good;
        s.firstGood = s.firstGood < 0 ? i : s.firstGood;
        s.consistent = s.consistent && blocksMatchRecords(p, slot);
        for (const int block : slot.pointers) {
            if (block == 0) {
                continue;
            }
            s.unique = s.unique && !taken[static_cast<std::size_t>(block)];
            taken[static_cast<std::size_t>(block)] = true;
        }
    }
    return s;
}

// The clues on a directory, in the order a reader weighs them. A known
// layout fits a directory with more sound entries than broken ones; a
// guess only a directory without a fault.
void addDirectoryClues(Probe& probe, const Params& p, const Directory& dir, const Survey& s,
                       bool guessed) {
    const int shown = s.good > 0 && (s.bad <= s.good) ? s.firstGood : std::max(s.firstBad, 0);
    const int at = shown * kEntryBytes;
    const std::size_t sector = static_cast<std::size_t>(at / p.sectorBytes);
    const SectorKey key = sector < dir.sectors.size() ? dir.sectors[sector] : SectorKey{};
    std::vector<std::uint8_t> bytes(
        dir.bytes.begin() + std::min<std::size_t>(dir.bytes.size(), sector * p.sectorBytes),
        dir.bytes.begin() + std::min<std::size_t>(dir.bytes.size(), (sector + 1) * p.sectorBytes));
    const int offset = at % p.sectorBytes;
    const bool entries = s.good > 0 && (guessed ? s.bad == 0 : s.bad <= s.good);
    addClue(probe, "cpm.directory-entries", entries, key, bytes, offset, kEntryBytes);
    addClue(probe, "cpm.directory-clean", s.bad == 0, guessed);
    addClue(probe, "cpm.blocks-unique", s.unique, guessed);
    addClue(probe, "cpm.extents-consistent", s.consistent, guessed);
    addClue(probe, "cpm.first-block", s.lowestBlock == p.directoryBlocks, false);
}

Directory readDirectory(const SectorMap& disk, const Params& p) {
    Directory dir;
    readSectors(disk, p, firstSectorOf(p, 0), p.directoryBlocks * p.sectorsPerBlock(), dir);
    return dir;
}

// The disk's own geometry, for a guess: the heads, and the sectors of a
// track half way in, which no reserved track can be.
bool guessGeometry(const SectorMap& disk, Params& p) {
    const int cylinders = disk.cylinders(0);
    const int middle = cylinders / 2;
    p.sectorsPerTrack = disk.recordsOn(middle, 0);
    if (cylinders < 2 || p.sectorsPerTrack <= 0) {
        return false;
    }
    p.firstR = -1;
    for (int r = 0; r < SectorMap::kSectors && p.firstR < 0; ++r) {
        if (disk.sizeCodeOf({middle, 0, r}) >= 0) {
            p.firstR = r;
        }
    }
    const int n = disk.sizeCodeOf({middle, 0, p.firstR});
    if (n < 0 || n > kLargestGuessedSizeCode ||
        p.firstR + p.sectorsPerTrack > SectorMap::kSectors) {
        return false;
    }
    for (int k = 0; k < p.sectorsPerTrack; ++k) {
        if (disk.sizeCodeOf({middle, 0, p.firstR + k}) != n) {
            return false;
        }
    }
    p.sectorBytes = DiskImage::sectorLength(n);
    p.heads = disk.recordsOn(middle, 1) > 0 ? 2 : 1;
    p.tracks = cylinders * p.heads;
    return true;
}

// The directory's size on a guess: as many blocks as hold only entries
// and unused slots, and no more than the lowest block a file uses.
int guessDirectoryBlocks(const Params& p, const Directory& area) {
    const int most = std::min(std::max(kMostDirectoryBytes / p.blockBytes, 1), p.blockCount - 1);
    int lowest = p.blockCount;
    int blocks = 0;
    Params open = p;
    open.directoryBlocks = 0;  // nothing is out of range while the end is open
    const int perBlock = p.blockBytes / kEntryBytes;
    for (int d = 1; d <= most; ++d) {
        const std::size_t end = static_cast<std::size_t>(d) * p.blockBytes;
        if (end > area.bytes.size()) {
            break;
        }
        bool clean = true;
        for (int i = (d - 1) * perBlock; i < d * perBlock && clean; ++i) {
            const Slot slot = decodeSlot(area.bytes.data() + i * kEntryBytes, open);
            clean = slot.state != Slot::State::kBad;
            if (slot.state == Slot::State::kLive) {
                for (const int block : slot.pointers) {
                    lowest = block != 0 ? std::min(lowest, block) : lowest;
                }
            }
        }
        if (!clean || lowest < d) {
            break;
        }
        blocks = d;
    }
    return blocks;
}

// The best parameters for a disk no known layout describes, with the
// probe that scored them: the fitting one with most checks held.
struct Guess {
    bool found = false;
    Params params;
    Probe probe;
};

Guess guess(const SectorMap& disk) {
    Guess best;
    Params geometry;
    const bool shaped = guessGeometry(disk, geometry);
    Probe base;
    base.fits = true;
    base.guess = true;
    addClue(base, "cpm.guess-geometry", shaped);
    best.probe = base;
    if (!shaped) {
        return best;
    }
    // The reserved tracks and the largest directory, read once.
    Directory area;
    const int areaSectors =
        kMostReservedTracks * geometry.sectorsPerTrack + kMostDirectoryBytes / geometry.sectorBytes;
    readSectors(disk, geometry, 0,
                std::min(areaSectors, geometry.tracks * geometry.sectorsPerTrack), area);
    bool haveBest = false;
    for (const int blockBytes : kGuessBlockBytes) {
        for (int reserved = 0; reserved <= kMostReservedTracks; ++reserved) {
            Params p = geometry;
            p.blockBytes = blockBytes;
            p.reservedTracks = reserved;
            if (!derive(p)) {
                continue;
            }
            Directory dir;
            const std::size_t from =
                static_cast<std::size_t>(reserved) * p.sectorsPerTrack * p.sectorBytes;
            if (from >= area.bytes.size()) {
                continue;
            }
            const std::size_t to = std::min(area.bytes.size(), from + kMostDirectoryBytes);
            dir.bytes.assign(area.bytes.begin() + static_cast<long>(from),
                             area.bytes.begin() + static_cast<long>(to));
            const std::size_t firstSector = from / static_cast<std::size_t>(p.sectorBytes);
            dir.sectors.assign(area.sectors.begin() + static_cast<long>(firstSector),
                               area.sectors.begin() + static_cast<long>(to / p.sectorBytes));
            p.directoryBlocks = guessDirectoryBlocks(p, dir);
            if (p.directoryBlocks == 0) {
                continue;
            }
            dir.bytes.resize(static_cast<std::size_t>(p.directoryBlocks) * p.blockBytes);
            dir.sectors.resize(static_cast<std::size_t>(p.directoryBlocks * p.sectorsPerBlock()));
            Probe probe = base;
            addDirectoryClues(probe, p, dir, survey(p, dir), true);
            const bool better = !haveBest || (probe.fits && !best.probe.fits) ||
                                (probe.fits == best.probe.fits && probe.score > best.probe.score);
            if (better) {
                best.params = p;
                best.probe = std::move(probe);
                best.found = true;
                haveBest = true;
            }
        }
    }
    if (!haveBest) {
        addClue(best.probe, "cpm.directory-entries", false);
    }
    return best;
}

const char* formatKey(int format) { return kFormats[format].key; }
const char* formatName(int format) { return kFormats[format].name; }
bool onlyGuesses(int format) { return kFormats[format].guessed; }

Probe probe(const SectorMap& disk, int format) {
    const Format& f = kFormats[format];
    if (f.guessed) {
        return guess(disk).probe;
    }
    const Params p = paramsOf(f);
    Probe probe;
    probe.fits = true;
    // A track or two past the medium's last is common; a medium twice as
    // long (1DD for 1D) is another.
    const int cylinders = disk.cylinders(0);
    bool geometry = (f.heads == 2) == (disk.recordsOn(0, 1) > 0 || disk.recordsOn(1, 1) > 0) &&
                    cylinders >= f.cylinders - 1 && cylinders <= f.cylinders + kExtraCylinders;
    const int directorySectors = p.directoryBlocks * p.sectorsPerBlock();
    const int first = firstSectorOf(p, 0);
    for (int s = first; s < first + directorySectors && geometry; ++s) {
        const SectorKey key = logicalSector(p, s);
        geometry =
            disk.recordsOn(key.c, key.h) == f.sectorsPerTrack && disk.sizeCodeOf(key) == f.sizeCode;
    }
    addClue(probe, "cpm.geometry", geometry);
    if (!probe.fits) {
        return probe;
    }
    const Directory dir = readDirectory(disk, p);
    addDirectoryClues(probe, p, dir, survey(p, dir), false);
    return probe;
}

// The parameters load() reads with: the row's, or the guess's.
bool paramsFor(const SectorMap& disk, int format, Params& p) {
    const Format& f = kFormats[format];
    if (!f.guessed) {
        p = paramsOf(f);
        return true;
    }
    const Guess g = guess(disk);
    p = g.params;
    return g.found;
}

// One file's directory entries, its extents in order.
struct File {
    int user = -1;  // -1: deleted
    std::array<std::uint8_t, kNameLength + kExtensionLength> name{};
    std::map<int, int> extents;  // entry number (extent / (EXM + 1)) -> slot
};

Finding entryFinding(Finding::Kind kind, int cluster, std::int64_t value) {
    Finding f;
    f.kind = kind;
    f.cluster = cluster;
    f.value = value;
    return f;
}

// The blocks of a file in order, as far as they can be read in order: a
// missing entry, a hole, a block inside the directory or one listed twice
// ends them. Blocks past those the size needs follow, so that the volume
// tells the size from the chain.
void collectBlocks(const Params& p, const std::vector<Slot>& slots, const File& file, Item& item) {
    int expected = 0;
    std::set<int> seen;
    const int lastEntry = file.extents.rbegin()->first;
    for (const auto& [number, index] : file.extents) {
        if (number != expected) {
            return;  // an entry is missing: the size says how much
        }
        ++expected;
        const Slot& slot = slots[static_cast<std::size_t>(index)];
        const int needed = number == lastEntry ? blocksFor(p, slot.records) : p.pointerCount();
        for (int k = 0; k < p.pointerCount(); ++k) {
            const int block = slot.pointers[static_cast<std::size_t>(k)];
            const int previous = item.blocks.empty() ? -1 : item.blocks.back();
            if (k >= needed) {
                if (block != 0 && seen.insert(block).second) {
                    item.blocks.push_back(block);
                }
                continue;
            }
            if (block == 0 || block < p.directoryBlocks) {
                item.entry.findings.push_back(
                    entryFinding(Finding::Kind::kBadLink, previous, block));
                return;
            }
            if (!seen.insert(block).second) {
                item.entry.findings.push_back(entryFinding(Finding::Kind::kLoop, block, previous));
                return;
            }
            item.blocks.push_back(block);
        }
    }
}

// What kind of file: a transient program by its extension, a BASIC
// program by its first byte, text when its first record is.
void classify(const SectorMap& disk, const Layout& out, Item& item) {
    Entry& entry = item.entry;
    if (entry.extension == "COM") {
        entry.kind = Entry::Kind::kMachineCode;
        entry.loadAddress = kTransientArea;
        entry.runAddress = kTransientArea;
        return;
    }
    if (item.blocks.empty() || item.blocks.front() >= static_cast<int>(out.sectors.size()) ||
        entry.statedSize == 0) {
        return;
    }
    std::vector<std::uint8_t> head;
    disk.read(out.sectors[static_cast<std::size_t>(item.blocks.front())].front(), head,
              out.sectorBytes);
    head.resize(std::min<std::size_t>(head.size(), kRecordBytes));
    if (entry.extension == "BAS" && (head[0] == kTokenized || head[0] == kProtected)) {
        entry.kind = Entry::Kind::kBasic;
        entry.flags |= head[0] == kProtected ? Entry::kProtectedSave : 0;
        return;
    }
    const bool text = std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t' || c == '\f' ||
               c == kEndOfText;
    });
    if (text) {
        entry.kind = Entry::Kind::kAscii;
    }
}

Item itemOf(const SectorMap& disk, const Params& p, const Directory& dir,
            const std::vector<Slot>& slots, const File& file, const Layout& out) {
    Item item;
    item.hasBlocks = true;
    item.rule = SizeRule::kStated;
    Entry& entry = item.entry;
    const int first = file.extents.begin()->second;
    const std::uint8_t* raw = dir.bytes.data() + first * kEntryBytes;
    entry.rawName.assign(raw + kNameOffset, raw + kExtensionOffset + kExtensionLength);
    std::array<std::uint8_t, kNameLength + kExtensionLength> plain{};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(entry.rawName[i] & kCharacterBits);
        entry.attributes |= (entry.rawName[i] & kAttributeBit) ? 1 << i : 0;
    }
    setName(entry, Charset::kAscii, plain.data(), kNameLength, plain.data() + kNameLength,
            kExtensionLength);
    entry.deleted = file.user < 0;
    // User areas are CP/M's folders: a file of user 3 lives in "user3", those
    // of user 0, where CP/M starts, at the top.
    if (!entry.deleted && file.user > 0) {
        entry.path = "user" + std::to_string(file.user) + "/" + entry.name;
    }
    entry.flags = ((raw[kReadOnlyByte] & kAttributeBit) ? Entry::kReadOnly : 0) |
                  ((raw[kSystemByte] & kAttributeBit) ? Entry::kSystemFile | Entry::kHidden : 0) |
                  ((raw[kArchiveByte] & kAttributeBit) ? Entry::kArchive : 0);
    const std::size_t sector = static_cast<std::size_t>(first * kEntryBytes / p.sectorBytes);
    const SectorKey key = dir.sectors[sector];
    entry.entrySector = SectorId{key.c, key.h, key.r, disk.sizeCodeOf(key)};
    entry.entryOffset = first * kEntryBytes % p.sectorBytes;

    const auto& [lastEntry, lastSlot] = *file.extents.rbegin();
    const std::int64_t records = static_cast<std::int64_t>(lastEntry) * p.entryRecords() +
                                 slots[static_cast<std::size_t>(lastSlot)].records;
    entry.statedSize = records * kRecordBytes;
    collectBlocks(p, slots, file, item);
    entry.startCluster = item.blocks.empty() ? -1 : item.blocks.front();
    classify(disk, out, item);
    return item;
}

void load(const SectorMap& disk, int format, Layout& out) {
    Params p;
    if (!paramsFor(disk, format, p)) {
        return;
    }
    out.charset = Charset::kAscii;
    out.clusterCount = p.blockCount;
    out.sectorBytes = p.sectorBytes;
    out.clusterBytes = p.blockBytes;
    out.sectors = blockSectors(p);

    const Directory dir = readDirectory(disk, p);
    std::vector<Slot> slots;
    std::vector<File> files;
    std::vector<bool> used(static_cast<std::size_t>(p.blockCount), false);
    for (int i = 0; i < p.entryCount(); ++i) {
        const std::uint8_t* raw = dir.bytes.data() + i * kEntryBytes;
        slots.push_back(decodeSlot(raw, p));
        const Slot& slot = slots.back();
        const SectorKey key =
            dir.sectors[static_cast<std::size_t>(i * kEntryBytes / p.sectorBytes)];
        if (slot.state == Slot::State::kBad) {
            Finding f = entryFinding(Finding::Kind::kBadEntry, -1, i);
            f.sector = SectorId{key.c, key.h, key.r, disk.sizeCodeOf(key)};
            out.findings.push_back(f);
            continue;
        }
        if (slot.state == Slot::State::kUnused) {
            continue;
        }
        const bool live = slot.state == Slot::State::kLive;
        if (live) {
            for (const int block : slot.pointers) {
                if (block >= p.directoryBlocks && block < p.blockCount) {
                    used[static_cast<std::size_t>(block)] = true;
                }
            }
        }
        File entryFile;
        entryFile.user = live ? raw[kUserOffset] : -1;
        for (std::size_t k = 0; k < entryFile.name.size(); ++k) {
            entryFile.name[k] = raw[kNameOffset + k] & kCharacterBits;
        }
        const int number = slot.extent / (p.extentMask + 1);
        // The file it belongs to; a deleted one of the same name whose entry
        // of this number is taken was another file before it.
        auto file = std::find_if(files.begin(), files.end(), [&](const File& f) {
            return f.user == entryFile.user && f.name == entryFile.name &&
                   (live || f.extents.count(number) == 0);
        });
        if (file == files.end()) {
            files.push_back(entryFile);
            file = files.end() - 1;
        }
        if (!file->extents.emplace(number, i).second) {
            // Two entries for one extent of a live file: the first stands.
            Finding f = entryFinding(Finding::Kind::kBadEntry, -1, i);
            f.sector = SectorId{key.c, key.h, key.r, disk.sizeCodeOf(key)};
            out.findings.push_back(f);
        }
    }
    for (const File& file : files) {
        out.items.push_back(itemOf(disk, p, dir, slots, file, out));
    }
    out.reservedClusters = p.directoryBlocks;
    out.freeClusters = p.blockCount - p.directoryBlocks -
                       static_cast<int>(std::count(used.begin(), used.end(), true));
}

constexpr RuleText kRules[] = {
    {"cpm.geometry",
     "the disk has the medium's sides, and the directory's tracks the medium's sectors"},
    {"cpm.guess-geometry",
     "a track half way in has sectors of one size numbered in a run, to guess parameters from"},
    {"cpm.directory-entries",
     "the directory holds a file's entry (user 0-31, a 7-bit name, extent and record count in "
     "range, block numbers past the directory), and fewer slots that cannot be entries"},
    {"cpm.directory-clean", "every slot of the directory in use is a sound entry"},
    {"cpm.blocks-unique", "no block is listed by two directory entries"},
    {"cpm.extents-consistent", "every entry lists just the blocks its record count needs"},
    {"cpm.first-block", "the lowest block in use is the first after the directory"},
};

}  // namespace

FileSystem cpmSystem() {
    return {
        System::kCpm, kFormatCount, formatKey, formatName,
        probe,        load,         kRules,    static_cast<int>(sizeof kRules / sizeof kRules[0]),
        onlyGuesses};
}

}  // namespace vantrex::files
