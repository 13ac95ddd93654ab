// CP/M 2.2 disks for the tests: formatted with 0xE5, files written as the
// BDOS writes them (blocks from the lowest free one, one directory entry per
// 16 KB extent group), and every directory entry open to be spoilt.
#ifndef VANTREX_BUILDER_CPM_DISK_H
#define VANTREX_BUILDER_CPM_DISK_H

#include <string>
#include <vector>

#include "formatted_disk.h"

namespace vantrex::builder {

class CpmDisk {
public:
    // A disk's geometry and parameters, for a layout of one's own.
    struct Shape {
        int cylinders = 40;
        int heads = 2;
        int sectorsPerTrack = 16;
        int sizeCode = 1;
        int reservedTracks = 4;  // logical tracks: C0H0, C0H1, C1H0 ...
        int blockBytes = 2048;
        int directoryEntries = 64;
        int firstR = 1;  // R of each track's first sector in the image
    };

    // One of "cpm-x1-2d", "cpm-pc88-2d", "cpm-pc88-2hd", "cpm-pc80-1d",
    // "cpm-mz2500-2dd", "cpm-pc98-2hd" and "cpm-pc98-2dd";
    // std::invalid_argument otherwise.
    explicit CpmDisk(const std::string& format);
    explicit CpmDisk(const Shape& shape);

    // Writes a file for `user`: `name` is the 11 bytes of name and extension
    // as stored (shorter is padded with spaces), the last record is padded
    // with 0x1A. Returns the index of its first entry; std::out_of_range
    // when the directory is full, std::length_error when the disk is.
    int addFile(int user, const std::string& name, const Bytes& content);
    // Erases the file whose first entry is `first`, as ERA does: its
    // entries' user bytes become 0xE5 and its blocks free for the next file.
    void erase(int first);

    // The entries of the file whose first entry is `first`, in extent order.
    const std::vector<int>& entriesOf(int first) const;
    Bytes& entry(int index);  // 32 bytes
    // The blocks an entry lists, as stored.
    std::vector<int> blocksOf(int index) const;

    int blockCount() const { return blockCount_; }  // DSM + 1
    int blockBytes() const { return shape_.blockBytes; }
    int directoryBlocks() const { return directoryBlocks_; }
    bool widePointers() const { return blockCount_ > 256; }
    int freeBlocks() const;
    // The C/H/R of the k-th sector of a block in disk(), which numbers R
    // from 1 whatever Shape::firstR: bytes() renumbers them.
    void sectorOf(int block, int k, int& c, int& h, int& r) const;

    FormattedDisk& disk() { return disk_; }
    Bytes bytes();

private:
    int sectorBytes() const { return 128 << shape_.sizeCode; }

    Shape shape_;
    FormattedDisk disk_;
    int blockCount_;
    int directoryBlocks_;
    std::vector<Bytes> entries_;
    std::vector<bool> used_;
    std::vector<std::vector<int>> files_;  // each file's entries
};

}  // namespace vantrex::builder

#endif
