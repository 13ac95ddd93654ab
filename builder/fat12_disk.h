// FAT12 disks for the tests: formatted as MS-DOS, MSX-DOS, the FM TOWNS or
// Human68k format each medium, with files and subdirectories written cluster
// by cluster, and every boot byte, table value and entry open to be spoilt.
#ifndef VANTREX_BUILDER_FAT12_DISK_H
#define VANTREX_BUILDER_FAT12_DISK_H

#include <string>
#include <vector>

#include "formatted_disk.h"

namespace vantrex::builder {

class Fat12Disk {
public:
    // A medium and its file system's parameters, as a BPB states them.
    struct Shape {
        int cylinders;
        int heads;
        int sectorsPerTrack;
        int sizeCode;
        int sectorsPerCluster;
        int reservedSectors;
        int tableCount;
        int tableSectors;
        int rootEntries;
        std::uint8_t media;
    };

    // One of "pc98-2hd", "towns-2hd", "human68k-2hd", "pc98-2dd-8",
    // "pc98-2dd-9", "dos-2hd-1440k", "msx-1dd-8", "msx-1dd-9", "msx-2dd-8",
    // "msx-2dd-9" and "dos-2d-360k": the medium as its machine formats it,
    // the boot sector starting as that machine's do, with no BPB (see
    // writeBpb). std::invalid_argument for any other.
    explicit Fat12Disk(const std::string& format);
    // Any shape, with an MS-DOS boot sector holding its BPB.
    explicit Fat12Disk(const Shape& shape);

    const Shape& shape() const { return shape_; }
    Bytes& boot() { return boot_; }
    // Writes the shape's BPB at byte 0x0B of the boot sector.
    Fat12Disk& writeBpb();

    // Writes a file into the first free clusters and its entry into the
    // first slot never used of `directory` (-1 the root, else the entry index
    // of a subdirectory, which grows by a cluster when full). `name` and
    // `extension` are the bytes as stored, padded with spaces; on Human68k a
    // name of more than 8 bytes goes on in bytes 12..21, padded with zeros.
    // Returns the entry's index. std::out_of_range when the root is full,
    // std::length_error when the disk is.
    int addFile(const std::string& name, const std::string& extension, const Bytes& content,
                int directory = -1, int attributes = 0x20);
    // A subdirectory of one cluster, holding "." and "..".
    int addDirectory(const std::string& name, int directory = -1);
    // A volume label of up to 11 bytes (Human68k: 18 + 3) in the root.
    int addLabel(const std::string& label);
    Fat12Disk& setDate(int index, int year, int month, int day, int hour, int minute, int second);

    // The table's 12-bit values from cluster 0 on, written to every copy
    // unless copy 1 is made one of its own with tableCopy.
    std::vector<int>& table() { return table_; }
    std::vector<int>& tableCopy(int copy);
    Bytes& entry(int index);  // 32 bytes
    int startOf(int index);
    std::vector<int> chainOf(int index);

    // The data clusters, numbered 2 ... clusters() + 1.
    int clusters() const { return clusters_; }
    int sectorBytes() const { return 128 << shape_.sizeCode; }
    int clusterBytes() const { return sectorBytes() * shape_.sectorsPerCluster; }
    // The C/H/R of logical sector `lsn`, and of the k-th sector of a cluster.
    void sectorAt(int lsn, int& c, int& h, int& r) const;
    void sectorOf(int cluster, int k, int& c, int& h, int& r) const;

    FormattedDisk& disk() { return disk_; }
    Bytes bytes();

private:
    struct Directory {
        int entry = -1;             // its entry's index; -1 for the root
        std::vector<int> clusters;  // where it was written, whatever its entry says later
        std::vector<Bytes> slots;
    };
    struct Place {
        int directory;
        int slot;
    };

    int directoryOf(int entry) const;
    int freeSlot(int directory);
    std::vector<int> allocate(int count);
    void writeCluster(int cluster, const Bytes& data, std::size_t from);
    int addEntry(int directory, const std::string& name, const std::string& extension,
                 int attributes, int cluster, std::uint32_t size);
    Bytes encodeTable(const std::vector<int>& values) const;
    void writeLsnRun(int lsn, const Bytes& data);

    Shape shape_;
    bool humanNames_ = false;
    FormattedDisk disk_;
    Bytes boot_;
    int clusters_ = 0;
    std::vector<int> table_;
    std::vector<int> copy_;
    bool ownCopy_ = false;
    std::vector<Directory> directories_;
    std::vector<Place> entries_;
};

}  // namespace vantrex::builder

#endif
