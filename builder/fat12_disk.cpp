/*
 * Builds FAT12 disk images in memory. A Shape fixes the BPB values and the sizes of the reserved
 * area, the table copies and the root, and from these the constructor works out the cluster count.
 * addFile and addDirectory take the lowest free clusters through allocate and write data sectors
 * at once. They record each entry's directory and slot in entries_, and the index into entries_ is
 * what callers get back. The boot sector, the table values and every directory's slots stay in
 * members until bytes() encodes and writes them, so edits made through boot(), table(),
 * tableCopy() or entry() before that call reach the image.
 */
#include "fat12_disk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vantrex::builder {
namespace {

struct Machine {
    const char* format;
    Fat12Disk::Shape shape;
    const char* bootStart;  // the first bytes of its boot sector
    std::size_t bootLength;
    bool humanNames;
};

// Fields follow Shape's order. Example, pc98-2hd: 1024-byte sectors (size code 3), one sector per
// cluster, one reserved sector, two table copies of 2 sectors each and 192 root entries.
constexpr Machine kMachines[] = {
    {"pc98-2hd", {77, 2, 8, 3, 1, 1, 2, 2, 192, 0xFE}, "\xEB\x3C\x90NEC 2.00", 11, false},
    {"towns-2hd", {77, 2, 8, 3, 1, 1, 2, 2, 192, 0xFE}, "IPL4\xEB\x4D\x06", 7, false},
    {"human68k-2hd", {77, 2, 8, 3, 1, 1, 2, 2, 192, 0xFE}, "\x60\x3C\x90X68IPL30", 11, true},
    {"pc98-2dd-8", {80, 2, 8, 2, 2, 1, 2, 2, 112, 0xFB}, "\xEB\x3C\x90NEC 2.00", 11, false},
    {"pc98-2dd-9", {80, 2, 9, 2, 2, 1, 2, 3, 112, 0xF9}, "\xEB\x3C\x90NEC 2.00", 11, false},
    {"dos-2hd-1440k", {80, 2, 18, 2, 1, 1, 2, 9, 224, 0xF0}, "\xEB\x3C\x90MSDOS5.0", 11, false},
    {"msx-1dd-8", {80, 1, 8, 2, 2, 1, 2, 1, 112, 0xFA}, "\xEB\xFE\x90MSX_03  ", 11, false},
    {"msx-1dd-9", {80, 1, 9, 2, 2, 1, 2, 2, 112, 0xF8}, "\xEB\xFE\x90MSX_03  ", 11, false},
    {"msx-2dd-8", {80, 2, 8, 2, 2, 1, 2, 2, 112, 0xFB}, "\xEB\xFE\x90MSX_03  ", 11, false},
    {"msx-2dd-9", {80, 2, 9, 2, 2, 1, 2, 3, 112, 0xF9}, "\xEB\xFE\x90MSX_03  ", 11, false},
    // LSX-Dodgers boots Z80 code: a jump, nothing an x86 would take.
    {"dos-2d-360k", {40, 2, 9, 2, 2, 1, 2, 2, 112, 0xFD}, "\xC3\x00\x01", 3, false},
};

const Machine& machineOf(const std::string& format) {
    for (const Machine& machine : kMachines) {
        if (format == machine.format) {
            return machine;
        }
    }
    throw std::invalid_argument("no FAT12 format " + format);
}

constexpr int kEntrySize = 32;
constexpr int kAttributeOffset = 11;
constexpr int kMoreNameOffset = 12;
constexpr int kTimeOffset = 22;
constexpr int kDateOffset = 24;
constexpr int kClusterOffset = 26;
constexpr int kSizeOffset = 28;
constexpr int kDirectory = 0x10;
constexpr int kVolumeLabel = 0x08;
constexpr int kLast = 0xFFF;

void putLe16(Bytes& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Example, pc98-2hd: 192 * 32 = 6144 bytes fill 6 sectors of 1024, so dataStart is 1 + 2 * 2 + 6 =
// 11.
int rootSectors(const Fat12Disk::Shape& s) {
    const int bytes = 128 << s.sizeCode;
    return (s.rootEntries * kEntrySize + bytes - 1) / bytes;
}

int dataStart(const Fat12Disk::Shape& s) {
    return s.reservedSectors + s.tableCount * s.tableSectors + rootSectors(s);
}

}  // namespace

Fat12Disk::Fat12Disk(const std::string& format) : Fat12Disk(machineOf(format).shape) {
    const Machine& machine = machineOf(format);
    humanNames_ = machine.humanNames;
    // The delegated constructor wrote a BPB into boot_. Clearing it here leaves only the machine's
    // opening bytes, and writeBpb puts the BPB back.
    std::fill(boot_.begin(), boot_.end(), 0x00);
    std::copy(machine.bootStart, machine.bootStart + machine.bootLength, boot_.begin());
}

Fat12Disk::Fat12Disk(const Shape& shape)
    : shape_(shape),
      disk_(shape.cylinders, shape.heads, shape.sectorsPerTrack, shape.sizeCode, 0xE5),
      boot_(static_cast<std::size_t>(128 << shape.sizeCode), 0x00) {
    const char start[] = "\xEB\x3C\x90mkfs.fat";
    std::copy(start, start + 11, boot_.begin());
    writeBpb();
    const int total = shape.cylinders * shape.heads * shape.sectorsPerTrack;
    // Sectors left over after the last whole cluster go unused. Example, pc98-2hd: (1232 - 11) / 1
    // = 1221 clusters.
    clusters_ = (total - dataStart(shape)) / shape.sectorsPerCluster;
    table_.assign(static_cast<std::size_t>(clusters_ + 2), 0);
    // Values 0 and 1 are reserved, and the first carries the media byte in its low eight bits; a
    // zero anywhere else marks a cluster that allocate may take.
    table_[0] = 0xF00 | shape.media;
    table_[1] = 0xFFF;
    Directory root;
    root.slots.assign(static_cast<std::size_t>(shape.rootEntries), Bytes(kEntrySize, 0x00));
    directories_.push_back(std::move(root));
}

Fat12Disk& Fat12Disk::writeBpb() {
    const Shape& s = shape_;
    putLe16(boot_, 0x0B, 128 << s.sizeCode);
    boot_[0x0D] = static_cast<std::uint8_t>(s.sectorsPerCluster);
    putLe16(boot_, 0x0E, s.reservedSectors);
    boot_[0x10] = static_cast<std::uint8_t>(s.tableCount);
    putLe16(boot_, 0x11, s.rootEntries);
    putLe16(boot_, 0x13, s.cylinders * s.heads * s.sectorsPerTrack);
    boot_[0x15] = s.media;
    putLe16(boot_, 0x16, s.tableSectors);
    putLe16(boot_, 0x18, s.sectorsPerTrack);
    putLe16(boot_, 0x1A, s.heads);
    return *this;
}

// Sectors run R first, then head, then cylinder. Example, pc98-2hd lsn 11 is track 1, so C0 H1 R4,
// which is where cluster 2 begins.
void Fat12Disk::sectorAt(int lsn, int& c, int& h, int& r) const {
    const int track = lsn / shape_.sectorsPerTrack;
    c = track / shape_.heads;
    h = track % shape_.heads;
    r = lsn % shape_.sectorsPerTrack + 1;
}

void Fat12Disk::sectorOf(int cluster, int k, int& c, int& h, int& r) const {
    sectorAt(dataStart(shape_) + (cluster - 2) * shape_.sectorsPerCluster + k, c, h, r);
}

int Fat12Disk::directoryOf(int entry) const {
    // Any negative index means the root, directories_[0]; the index of a file or of an unknown
    // entry throws.
    if (entry < 0) {
        return 0;
    }
    for (std::size_t d = 1; d < directories_.size(); ++d) {
        if (directories_[d].entry == entry) {
            return static_cast<int>(d);
        }
    }
    throw std::invalid_argument("the entry is no directory");
}

// Nothing is marked until enough free clusters are found, so std::length_error leaves the table as
// it was. A count of 0 returns an empty chain.
std::vector<int> Fat12Disk::allocate(int count) {
    std::vector<int> chain;
    for (int cluster = 2; cluster < clusters_ + 2 && static_cast<int>(chain.size()) < count;
         ++cluster) {
        if (table_[static_cast<std::size_t>(cluster)] == 0) {
            chain.push_back(cluster);
        }
    }
    if (static_cast<int>(chain.size()) < count) {
        throw std::length_error("the disk is full");
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        table_[static_cast<std::size_t>(chain[i])] = i + 1 < chain.size() ? chain[i + 1] : kLast;
    }
    return chain;
}

void Fat12Disk::writeCluster(int cluster, const Bytes& data, std::size_t from) {
    const std::size_t sector = static_cast<std::size_t>(sectorBytes());
    // Every sector of the cluster is written and zero-filled past the end of the data, so a file's
    // last cluster never keeps the format's fill bytes.
    for (int k = 0; k < shape_.sectorsPerCluster; ++k) {
        Bytes bytes(sector, 0x00);
        const std::size_t at = from + static_cast<std::size_t>(k) * sector;
        for (std::size_t b = 0; b < sector && at + b < data.size(); ++b) {
            bytes[b] = data[at + b];
        }
        int c = 0, h = 0, r = 0;
        sectorOf(cluster, k, c, h, r);
        disk_.write(c, h, r, bytes);
    }
}

int Fat12Disk::freeSlot(int directory) {
    Directory& dir = directories_[static_cast<std::size_t>(directory)];
    for (std::size_t slot = 0; slot < dir.slots.size(); ++slot) {
        // Only a first byte of 0x00 counts as free, so a slot whose first byte was changed to any
        // other value is not reused.
        if (dir.slots[slot][0] == 0x00) {
            return static_cast<int>(slot);
        }
    }
    if (dir.entry < 0) {
        throw std::out_of_range("the root directory is full");
    }
    // A subdirectory grows by a cluster at the end of its chain.
    const int added = allocate(1).front();
    // The old last cluster, which held kLast, now points to the new one, which allocate has
    // already ended with kLast.
    table_[static_cast<std::size_t>(dir.clusters.back())] = added;
    dir.clusters.push_back(added);
    const int slots = clusterBytes() / kEntrySize;
    const int first = static_cast<int>(dir.slots.size());
    dir.slots.resize(dir.slots.size() + static_cast<std::size_t>(slots), Bytes(kEntrySize, 0x00));
    return first;
}

int Fat12Disk::addEntry(int directory, const std::string& name, const std::string& extension,
                        int attributes, int cluster, std::uint32_t size) {
    // Human68k names take up to 18 bytes, and the ten past the eighth go to bytes 12..21. The rest
    // of the entry, date and time included, stays zero.
    const std::size_t nameLimit = humanNames_ ? 18 : 8;
    if (name.size() > nameLimit || extension.size() > 3) {
        throw std::invalid_argument("the name does not fit its entry");
    }
    const int slot = freeSlot(directory);
    Bytes& raw =
        directories_[static_cast<std::size_t>(directory)].slots[static_cast<std::size_t>(slot)];
    std::fill(raw.begin(), raw.end(), 0x00);
    for (std::size_t i = 0; i < 8; ++i) {
        raw[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0x20;
    }
    for (std::size_t i = 8; i < name.size(); ++i) {
        raw[kMoreNameOffset + i - 8] = static_cast<std::uint8_t>(name[i]);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        raw[8 + i] = i < extension.size() ? static_cast<std::uint8_t>(extension[i]) : 0x20;
    }
    raw[kAttributeOffset] = static_cast<std::uint8_t>(attributes);
    putLe16(raw, kClusterOffset, cluster);
    putLe32(raw, kSizeOffset, size);
    // The returned index counts entries across all directories in the order they were made. It
    // stays valid as directories grow.
    entries_.push_back({directory, slot});
    return static_cast<int>(entries_.size()) - 1;
}

int Fat12Disk::addFile(const std::string& name, const std::string& extension, const Bytes& content,
                       int directory, int attributes) {
    const int dir = directoryOf(directory);
    freeSlot(dir);  // a full root refuses before any cluster is taken
    const std::size_t clusterSize = static_cast<std::size_t>(clusterBytes());
    // Example, pc98-2hd, 2500 bytes: 1024-byte clusters give 3. Empty content takes no cluster,
    // and its entry gets start cluster 0.
    const int count = static_cast<int>((content.size() + clusterSize - 1) / clusterSize);
    const std::vector<int> chain = allocate(count);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        writeCluster(chain[i], content, i * clusterSize);
    }
    return addEntry(dir, name, extension, attributes, chain.empty() ? 0 : chain.front(),
                    static_cast<std::uint32_t>(content.size()));
}

int Fat12Disk::addDirectory(const std::string& name, int directory) {
    const int dir = directoryOf(directory);
    freeSlot(dir);
    const int cluster = allocate(1).front();
    const int index = addEntry(dir, name, "", kDirectory, cluster, 0);
    Directory sub;
    sub.entry = index;
    sub.clusters.push_back(cluster);
    // One cluster of zeroed slots, for example 1024 / 32 = 32 on pc98-2hd.
    sub.slots.assign(static_cast<std::size_t>(clusterBytes() / kEntrySize),
                     Bytes(kEntrySize, 0x00));
    directories_.push_back(std::move(sub));
    const int self = static_cast<int>(directories_.size()) - 1;
    // The ".." entry points to cluster 0 when the parent is the root; otherwise it points to the
    // parent's start cluster as the parent's entry reads now.
    const int parentCluster =
        dir == 0 ? 0 : startOf(directories_[static_cast<std::size_t>(dir)].entry);
    const std::size_t entryCount = entries_.size();
    addEntry(self, ".", "", kDirectory, cluster, 0);
    addEntry(self, "..", "", kDirectory, parentCluster, 0);
    entries_.resize(entryCount);  // the dot entries are the directory's own, not the test's
    return index;
}

int Fat12Disk::addLabel(const std::string& label) {
    const std::size_t stem = humanNames_ ? 18 : 8;
    // Example, not Human68k: a 10-byte label puts 8 bytes in the name and 2 in the extension. More
    // than 3 bytes past the stem makes addEntry throw.
    const std::string name = label.substr(0, std::min(label.size(), stem));
    const std::string extension = label.size() > stem ? label.substr(stem) : "";
    return addEntry(0, name, extension, kVolumeLabel | 0x20, 0, 0);
}

Fat12Disk& Fat12Disk::setDate(int index, int year, int month, int day, int hour, int minute,
                              int second) {
    Bytes& raw = entry(index);
    // Times and dates are packed as DOS stores them, with seconds halved and years counted from
    // 1980, and no field is range-checked. Example: 1990-03-15 12:30:46 gives time 0x63D7 and date
    // 0x146F.
    putLe16(raw, kTimeOffset, (hour << 11) | (minute << 5) | (second / 2));
    putLe16(raw, kDateOffset, ((year - 1980) << 9) | (month << 5) | day);
    return *this;
}

// Only copy 1 can be split off. The first call snapshots table_, after which changes to table() no
// longer reach copy 1; later calls return the same vector.
std::vector<int>& Fat12Disk::tableCopy(int copy) {
    if (copy != 1) {
        throw std::out_of_range("copy 1 follows the table");
    }
    if (!ownCopy_) {
        copy_ = table_;
        ownCopy_ = true;
    }
    return copy_;
}

Bytes& Fat12Disk::entry(int index) {
    const Place& place = entries_.at(static_cast<std::size_t>(index));
    return directories_[static_cast<std::size_t>(place.directory)]
        .slots[static_cast<std::size_t>(place.slot)];
}

int Fat12Disk::startOf(int index) {
    const Bytes& raw = entry(index);
    return raw[kClusterOffset] | (raw[kClusterOffset + 1] << 8);
}

std::vector<int> Fat12Disk::chainOf(int index) {
    std::vector<int> chain;
    int cluster = startOf(index);
    // The walk stops at any value outside 2 ... clusters() + 1, such as kLast or 0, and after
    // table_.size() steps, so a chain that loops still ends.
    while (cluster >= 2 && cluster < clusters_ + 2 && chain.size() < table_.size()) {
        chain.push_back(cluster);
        cluster = table_[static_cast<std::size_t>(cluster)];
    }
    return chain;
}

Bytes Fat12Disk::encodeTable(const std::vector<int>& values) const {
    Bytes bytes(static_cast<std::size_t>(shape_.tableSectors * sectorBytes()), 0x00);
    for (std::size_t n = 0; n < values.size(); ++n) {
        // Two values share three bytes. An even value fills byte at and the low nibble of at + 1;
        // an odd value fills the high nibble of at and all of at + 1. Example: 0x003 and 0x004 at
        // n = 2 and 3 give bytes 03 40 00 from offset 3.
        const std::size_t at = n * 3 / 2;
        const int value = values[n] & 0xFFF;
        if (n % 2 == 0) {
            bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0xF0) | (value >> 8));
        } else {
            bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0x0F) | ((value & 0x0F) << 4));
            bytes[at + 1] = static_cast<std::uint8_t>(value >> 4);
        }
    }
    return bytes;
}

void Fat12Disk::writeLsnRun(int lsn, const Bytes& data) {
    const std::size_t sector = static_cast<std::size_t>(sectorBytes());
    // The data is cut into sectors from lsn on, crossing tracks through sectorAt, and the last
    // part is padded with zeros.
    for (std::size_t at = 0; at < data.size(); at += sector, ++lsn) {
        int c = 0, h = 0, r = 0;
        sectorAt(lsn, c, h, r);
        Bytes part(data.begin() + static_cast<long>(at),
                   data.begin() + static_cast<long>(std::min(data.size(), at + sector)));
        part.resize(sector, 0x00);
        disk_.write(c, h, r, part);
    }
}

Bytes Fat12Disk::bytes() {
    // The boot sector always goes to C0 H0 R1, whatever reservedSectors says.
    disk_.write(0, 0, 1, boot_);
    for (int copy = 0; copy < shape_.tableCount; ++copy) {
        // Copy 1 uses copy_ only once tableCopy has been called; every other copy is encoded from
        // table_.
        const Bytes table = encodeTable(copy == 1 && ownCopy_ ? copy_ : table_);
        writeLsnRun(shape_.reservedSectors + copy * shape_.tableSectors, table);
    }
    writeLsnRun(shape_.reservedSectors + shape_.tableCount * shape_.tableSectors,
                concat(directories_[0].slots));
    // Each subdirectory is written to the clusters recorded when it was made or grew, not to the
    // ones its entry or the table names, so spoiling either leaves its contents in place.
    for (std::size_t d = 1; d < directories_.size(); ++d) {
        const Bytes content = concat(directories_[d].slots);
        const std::vector<int>& clusters = directories_[d].clusters;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            writeCluster(clusters[i], content, i * static_cast<std::size_t>(clusterBytes()));
        }
    }
    return disk_.bytes();
}

}  // namespace vantrex::builder
