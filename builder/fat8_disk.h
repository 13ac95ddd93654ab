// NEC disk BASIC ("FAT8") disks for the tests: formatted as the BASIC
// formats them, with files written cluster by cluster, and every table byte
// and directory entry open to be spoilt afterwards.
#ifndef VANTREX_BUILDER_FAT8_DISK_H
#define VANTREX_BUILDER_FAT8_DISK_H

#include <string>

#include "formatted_disk.h"

namespace vantrex::builder {

class Fat8Disk {
public:
    // One of "n60-1d", "n88-1d", "n66-1dd", "n88-2d", "n88-2dd", "n88-2hd"
    // and "n88-2hd-98"; std::invalid_argument otherwise. A 1D disk has 40
    // cylinders unless `cylinders` says 35; 0 keeps the medium's own count.
    explicit Fat8Disk(const std::string& format, int cylinders = 0);

    // Writes a file into the first free clusters and its entry into the
    // first slot never used; std::out_of_range when the directory is full,
    // std::length_error when the disk is. `name` is the 9 bytes of name and
    // extension as stored (shorter is padded with spaces). Returns the
    // entry's index.
    int addFile(const std::string& name, int attribute, const Bytes& content);
    // Links every free cluster of the table into one chain, in order, its
    // last cluster using all its sectors, and returns it: a file as large as
    // the disk allows, for entries that cross-link to share.
    std::vector<int> chainFreeClusters();
    // Kills the file as the BASIC does: the name's first byte becomes 0x00
    // and its chain is freed; the rest of the entry and the data stay.
    void kill(int index);

    // The table (written to all three copies unless one is spoilt with
    // tableCopy) and the directory, as they will be stored.
    Bytes& table() { return table_; }
    Bytes& tableCopy(int copy);  // 1 or 2: a copy of its own from now on
    Bytes& entry(int index);     // 16 bytes
    int startOf(int index) const;
    // The clusters of a file's chain as the table holds it now.
    std::vector<int> chainOf(int index) const;
    // The ID sector's 256 bytes; zeros as formatted.
    Bytes& idSector() { return id_; }

    int clusters() const { return clusters_; }
    int sectorsPerCluster() const { return sectorsPerCluster_; }
    // The C/H/R of the k-th sector of a cluster.
    void sectorOf(int cluster, int k, int& c, int& h, int& r) const;
    int systemC() const { return systemC_; }
    int systemH() const { return systemH_; }
    int directorySectors() const { return directorySectors_; }

    FormattedDisk& disk() { return disk_; }
    Bytes bytes();

private:
    void writeSystem(int r, const Bytes& data);

    FormattedDisk disk_;
    int heads_;
    int sectorsPerTrack_;
    int systemC_;
    int systemH_;
    int directorySectors_;
    int sectorsPerCluster_;
    int clusters_;
    Bytes table_;
    Bytes id_;
    Bytes copies_[2];
    bool ownCopy_[2] = {false, false};
    std::vector<Bytes> entries_;  // the directory, 16 bytes each
};

// A file to write: the 9 bytes of its name and extension as stored (padded
// with spaces), and its content.
struct Fat8File {
    std::string rawName;
    Bytes bytes;
};

// A 2D N88-BASIC disk holding `files` as tokenized BASIC programs, in order.
Fat8Disk basicDisk(const std::vector<Fat8File>& files);

}  // namespace vantrex::builder

#endif
