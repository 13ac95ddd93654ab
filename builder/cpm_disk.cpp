/*
 * Builds a CP/M file system on a FormattedDisk, its shape taken by name from a fixed table or
 * given directly, which sets geometry, block size and directory size. CpmDisk keeps the directory
 * as 32-byte entries and a used flag per block in memory. addFile writes file data to the disk's
 * sectors at once, but the directory reaches the sectors only when bytes() is called, so entries
 * changed through entry() or erase() show in the image from then on. sectorOf is the one mapping
 * from block and sector-in-block to C, H, R, shared by file data and directory.
 */
#include "cpm_disk.h"

#include <algorithm>
#include <stdexcept>

namespace vantrex::builder {
namespace {

struct Named {
    const char* format;
    CpmDisk::Shape shape;
};

const Named kNamed[] = {
    {"cpm-x1-2d", {40, 2, 16, 1, 4, 2048, 64, 1}},
    {"cpm-pc88-2d", {40, 2, 16, 1, 4, 2048, 128, 1}},
    {"cpm-pc88-2hd", {77, 2, 26, 1, 4, 2048, 128, 1}},
    {"cpm-pc80-1d", {40, 1, 16, 1, 2, 1024, 64, 1}},
    {"cpm-mz2500-2dd", {80, 2, 16, 1, 2, 2048, 128, 1}},
    {"cpm-pc98-2hd", {77, 2, 26, 1, 2, 2048, 256, 1}},
    {"cpm-pc98-2dd", {80, 2, 8, 2, 2, 2048, 128, 1}},
};

// Exact string match against kNamed; any other name throws std::invalid_argument.
const CpmDisk::Shape& shapeOf(const std::string& format) {
    for (const Named& named : kNamed) {
        if (format == named.format) {
            return named.shape;
        }
    }
    throw std::invalid_argument("no CP/M format " + format);
}

constexpr int kEntryBytes = 32;
constexpr std::uint8_t kUnused = 0xE5;
constexpr std::size_t kRecord = 128;
constexpr std::size_t kExtentRecords = 128;

}  // namespace

CpmDisk::CpmDisk(const std::string& format) : CpmDisk(shapeOf(format)) {}

CpmDisk::CpmDisk(const Shape& shape)
    : shape_(shape),
      disk_(shape.cylinders, shape.heads, shape.sectorsPerTrack, shape.sizeCode, kUnused) {
    // Counts the data area, every track but the reserved ones, in bytes. blockCount_ rounds down,
    // so a partial block at the end is never allocated; directoryBlocks_ rounds down too, e.g. 64
    // entries of 32 bytes in 2048-byte blocks give one block.
    const long dataBytes = static_cast<long>(shape.cylinders * shape.heads - shape.reservedTracks) *
                           shape.sectorsPerTrack * sectorBytes();
    blockCount_ = static_cast<int>(dataBytes / shape.blockBytes);
    directoryBlocks_ = shape.directoryEntries * kEntryBytes / shape.blockBytes;
    entries_.assign(static_cast<std::size_t>(shape.directoryEntries), Bytes(kEntryBytes, kUnused));
    used_.assign(static_cast<std::size_t>(blockCount_), false);
    // The directory takes the first blocks, so file data always lands after them; with at least
    // one directory block, block 0 never goes to a file, so a zero pointer can mean no block.
    for (int b = 0; b < directoryBlocks_; ++b) {
        used_[static_cast<std::size_t>(b)] = true;
    }
}

// Sectors are counted from the first one after the reserved tracks; tracks alternate heads within
// a cylinder and R starts at 1. Example with 16 sectors of 256 bytes per track, 4 reserved tracks,
// 2048-byte blocks and 2 heads: block 3, k 2 is sector 64 + 24 + 2 = 90, track 5, so C 2, H 1, R
// 11.
void CpmDisk::sectorOf(int block, int k, int& c, int& h, int& r) const {
    const int perBlock = shape_.blockBytes / sectorBytes();
    const int sector = shape_.reservedTracks * shape_.sectorsPerTrack + block * perBlock + k;
    const int track = sector / shape_.sectorsPerTrack;
    c = track / shape_.heads;
    h = track % shape_.heads;
    r = 1 + sector % shape_.sectorsPerTrack;
}

int CpmDisk::addFile(int user, const std::string& name, const Bytes& content) {
    // File size in 128-byte records, rounded up.
    const std::size_t records = (content.size() + kRecord - 1) / kRecord;
    const std::size_t pointers = widePointers() ? 8 : 16;
    const std::size_t blockBytes = static_cast<std::size_t>(shape_.blockBytes);
    // Records an entry holds: its blocks' worth, whole logical extents.
    const std::size_t entryRecords = pointers * blockBytes / kRecord;
    // Example: 16 one-byte pointers with 2048-byte blocks give 256 records per entry, two logical
    // extents; an empty file still takes one entry.
    const std::size_t entryCount = records == 0 ? 1 : (records + entryRecords - 1) / entryRecords;
    const std::size_t blockCount = (records * kRecord + blockBytes - 1) / blockBytes;

    // Free entries and free blocks are both found before anything changes, so a throw for a full
    // directory or disk leaves this object as it was. Both are taken lowest first and need not be
    // contiguous.
    std::vector<int> slots;
    for (std::size_t i = 0; i < entries_.size() && slots.size() < entryCount; ++i) {
        if (entries_[i][0] == kUnused) {
            slots.push_back(static_cast<int>(i));
        }
    }
    if (slots.size() < entryCount) {
        throw std::out_of_range("the directory is full");
    }
    std::vector<int> blocks;
    for (int b = 0; b < blockCount_ && blocks.size() < blockCount; ++b) {
        if (!used_[static_cast<std::size_t>(b)]) {
            blocks.push_back(b);
        }
    }
    if (blocks.size() < blockCount) {
        throw std::length_error("the disk is full");
    }

    Bytes padded = content;
    // Content is padded to whole records with 0x1A, the CP/M end-of-file byte.
    padded.resize(records * kRecord, 0x1A);
    const int perBlock = shape_.blockBytes / sectorBytes();
    const std::size_t sectorSize = static_cast<std::size_t>(sectorBytes());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        used_[static_cast<std::size_t>(blocks[i])] = true;
        for (int k = 0; k < perBlock; ++k) {
            const std::size_t from = i * blockBytes + static_cast<std::size_t>(k) * sectorSize;
            // Stops at the end of the padded data, so the last block's sectors past it keep their
            // bytes.
            if (from >= padded.size()) {
                break;
            }
            int c = 0, h = 0, r = 0;
            sectorOf(blocks[i], k, c, h, r);
            // The sector is copied first so that, where the data ends part-way into it, the rest
            // keeps its current bytes.
            Bytes data(disk_.sector(c, h, r));
            const std::size_t take = std::min(sectorSize, padded.size() - from);
            std::copy(padded.begin() + static_cast<long>(from),
                      padded.begin() + static_cast<long>(from + take), data.begin());
            disk_.write(c, h, r, data);
        }
    }

    const std::size_t blocksPerEntry = pointers;
    for (std::size_t e = 0; e < entryCount; ++e) {
        Bytes& raw = entries_[static_cast<std::size_t>(slots[e])];
        // The entry is zeroed, then gets the user number and 11 name bytes, a shorter name padded
        // with spaces and a longer one cut.
        std::fill(raw.begin(), raw.end(), 0x00);
        raw[0] = static_cast<std::uint8_t>(user);
        for (std::size_t i = 0; i < 11; ++i) {
            raw[1 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0x20;
        }
        // Records this entry covers; 0 only for an empty file.
        const std::size_t here =
            std::min(entryRecords, records - std::min(records, e * entryRecords));
        // Extent number of the entry's last logical extent, low 5 bits in byte 12 and the rest in
        // byte 14; byte 15 counts that extent's records, 1..128. Example with 256 records per
        // entry and 300 records: entry 0 covers 256, extent 1, count 128; entry 1 covers 44,
        // extent 2, count 44.
        const std::size_t extentsBefore = e * (entryRecords / kExtentRecords);
        const std::size_t extent = extentsBefore + (here == 0 ? 0 : (here - 1) / kExtentRecords);
        raw[12] = static_cast<std::uint8_t>(extent & 0x1F);
        raw[14] = static_cast<std::uint8_t>(extent >> 5);
        raw[15] = static_cast<std::uint8_t>(
            here == 0 ? 0 : here - (here - 1) / kExtentRecords * kExtentRecords);
        // Entry e takes the blocks from e times the pointer count onward; pointers past the file's
        // blocks are written as 0. Wide pointers are two bytes, little-endian, so an entry holds 8
        // instead of 16.
        for (std::size_t k = 0; k < blocksPerEntry; ++k) {
            const std::size_t index = e * blocksPerEntry + k;
            const int block = index < blocks.size() ? blocks[index] : 0;
            if (widePointers()) {
                raw[16 + 2 * k] = static_cast<std::uint8_t>(block & 0xFF);
                raw[17 + 2 * k] = static_cast<std::uint8_t>(block >> 8);
            } else {
                raw[16 + k] = static_cast<std::uint8_t>(block);
            }
        }
    }
    // The slot list lets erase find every entry of the file; its first slot is the handle
    // returned.
    files_.push_back(slots);
    return slots.front();
}

// Linear search of files_ by first slot; throws std::out_of_range when none matches.
const std::vector<int>& CpmDisk::entriesOf(int first) const {
    for (const std::vector<int>& file : files_) {
        if (file.front() == first) {
            return file;
        }
    }
    throw std::out_of_range("no file starts at that entry");
}

void CpmDisk::erase(int first) {
    // Blocks come from the entry bytes as they are now, so edits made through entry() count; zero
    // pointers and any past the block count are skipped, so used_ is never indexed out of range.
    for (const int index : entriesOf(first)) {
        for (const int block : blocksOf(index)) {
            if (block != 0 && block < blockCount_) {
                used_[static_cast<std::size_t>(block)] = false;
            }
        }
        // Only byte 0 changes; the entry keeps its other bytes and files_ keeps the file's slot
        // list.
        entry(index)[0] = kUnused;
    }
}

// at() throws std::out_of_range for a bad index; the reference is mutable so callers can edit raw
// bytes, which reach the image at the next bytes().
Bytes& CpmDisk::entry(int index) { return entries_.at(static_cast<std::size_t>(index)); }

// Reads the pointers back in the layout addFile writes, dropping zeros.
std::vector<int> CpmDisk::blocksOf(int index) const {
    const Bytes& raw = entries_.at(static_cast<std::size_t>(index));
    std::vector<int> blocks;
    for (int k = 0; k < (widePointers() ? 8 : 16); ++k) {
        const int block = widePointers() ? raw[static_cast<std::size_t>(16 + 2 * k)] |
                                               (raw[static_cast<std::size_t>(17 + 2 * k)] << 8)
                                         : raw[static_cast<std::size_t>(16 + k)];
        if (block != 0) {
            blocks.push_back(block);
        }
    }
    return blocks;
}

int CpmDisk::freeBlocks() const {
    // Directory blocks are marked used, so they never count as free.
    return static_cast<int>(std::count(used_.begin(), used_.end(), false));
}

Bytes CpmDisk::bytes() {
    // Rewritten on every call from the entries as they stand; as directoryBlocks_ was rounded
    // down, the loop never reads past the entries' bytes.
    const Bytes directory = concat(entries_);
    const std::size_t sectorSize = static_cast<std::size_t>(sectorBytes());
    const int perBlock = shape_.blockBytes / sectorBytes();
    for (int s = 0; s < directoryBlocks_ * perBlock; ++s) {
        int c = 0, h = 0, r = 0;
        sectorOf(s / perBlock, s % perBlock, c, h, r);
        const std::size_t from = static_cast<std::size_t>(s) * sectorSize;
        disk_.write(c, h, r,
                    Bytes(directory.begin() + static_cast<long>(from),
                          directory.begin() + static_cast<long>(from + sectorSize)));
    }
    // A first R of 1 matches disk_'s own numbering, which is returned as is.
    if (shape_.firstR == 1) {
        return disk_.bytes();
    }
    // Renumbered on a copy, in the order that never gives two sectors one R.
    FormattedDisk numbered = disk_;
    // The copy leaves disk_ numbered from 1, so later sectorOf and write calls still reach sectors
    // by the R they compute.
    const int shift = shape_.firstR - 1;
    for (int c = 0; c < shape_.cylinders; ++c) {
        for (int h = 0; h < shape_.heads; ++h) {
            for (int k = 0; k < shape_.sectorsPerTrack; ++k) {
                // With firstR 0 the shift is -1 and R runs upward: R1 becomes 0 before R2 becomes
                // 1, so each new number is one no sector holds yet, whereas going downward would
                // turn R16 into 15 while R15 still exists. With firstR above 1, R runs downward
                // for the same reason.
                const int r = shift < 0 ? 1 + k : shape_.sectorsPerTrack - k;
                numbered.record(c, h, r).r = static_cast<std::uint8_t>(r + shift);
            }
        }
    }
    return numbered.bytes();
}

}  // namespace vantrex::builder
