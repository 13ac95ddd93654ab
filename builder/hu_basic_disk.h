// Sharp Hu-BASIC disks (and S-OS ones, which share the layout) for the
// tests: formatted as the BASIC formats them, with files and subdirectories
// written cluster by cluster, and every table byte and entry open to be
// spoilt afterwards.
#ifndef VANTREX_BUILDER_HU_BASIC_DISK_H
#define VANTREX_BUILDER_HU_BASIC_DISK_H

#include <string>
#include <vector>

#include "formatted_disk.h"

namespace vantrex::builder {

class HuBasicDisk {
public:
    static constexpr int kRoot = 0;  // the root directory's handle
    static constexpr int kEntrySize = 32;

    // One of "2d", "2dd", "2hd", "1d" (40 cylinders) and "1d35";
    // std::invalid_argument otherwise.
    explicit HuBasicDisk(const std::string& medium);

    // Writes a file into the first free clusters from `firstCluster` on and
    // its entry into the first slot never used of `directory`: `name` (13
    // bytes) and `extension` (3) are padded with spaces, the size field is
    // the content's size, the date 2024-03-10 19:00. std::out_of_range when
    // the directory is full, std::length_error when the disk is. Returns the
    // entry's slot.
    int addFile(const std::string& name, const std::string& extension, int attribute,
                const Bytes& content, int directory = kRoot, int firstCluster = 0);
    // A subdirectory of one cluster in `directory`; returns its handle.
    int addDirectory(const std::string& name, int directory = kRoot);

    Bytes& entry(int slot, int directory = kRoot);  // 32 bytes
    int startOf(int slot, int directory = kRoot);
    // The cluster that holds a subdirectory (-1 for the root).
    int clusterOf(int directory) const;

    // Cluster p's table value: its low byte, and the high byte that counts
    // 128s of a next cluster.
    void setLink(int cluster, int low, int high = 0);
    int low(int cluster) const;
    int high(int cluster) const;

    Bytes& ipl() { return ipl_; }  // C0 H0 R1

    int clusters() const { return clusters_; }
    // The C/H/R of the k-th sector of a cluster.
    void sectorOf(int cluster, int k, int& c, int& h, int& r) const;
    // The C/H/R of a logical sector: track C * heads + H, then R - 1.
    void sectorAt(int lsn, int& c, int& h, int& r) const;
    int tableLsn() const { return tableLsn_; }
    int directoryLsn() const { return directoryLsn_; }

    FormattedDisk& disk() { return disk_; }
    Bytes bytes();

private:
    struct Directory {
        int cluster = -1;
        std::vector<Bytes> entries;
    };
    int lowAt(int cluster) const;
    std::vector<int> allocate(std::size_t count, int firstCluster);
    int freeSlot(int directory);

    FormattedDisk disk_;
    int heads_;
    int sectorsPerTrack_;
    int tableLsn_;
    int directoryLsn_;
    int clusters_;
    Bytes table_;
    Bytes ipl_;
    std::vector<Directory> directories_;
};

}  // namespace vantrex::builder

#endif
