// Fujitsu F-BASIC disks for the tests: formatted as the BASIC formats them,
// with files written cluster by cluster, and every table byte and directory
// entry open to be spoilt afterwards.
#ifndef VANTREX_BUILDER_F_BASIC_DISK_H
#define VANTREX_BUILDER_F_BASIC_DISK_H

#include <string>

#include "formatted_disk.h"

namespace vantrex::builder {

class FBasicDisk {
public:
    // The entry's type byte and its two flags as the BASIC stores them.
    static constexpr int kBasic = 0;
    static constexpr int kData = 1;
    static constexpr int kMachineCode = 2;
    static constexpr int kOff = 0x00;
    static constexpr int kOn = 0xFF;

    // One of "fbasic-2d", "fbasic-2dd" and "fbasic-2hd";
    // std::invalid_argument otherwise.
    explicit FBasicDisk(const std::string& format);

    // Writes `content` (as stored: a file's 0x1A end mark included) into the
    // first free clusters and its entry into the first slot never used;
    // std::out_of_range when the directory is full, std::length_error when
    // the disk is. `name` is the 8 bytes of the name (shorter is padded
    // with spaces). Returns the entry's index.
    int addFile(const std::string& name, int type, int ascii, int random, const Bytes& content);

    // A machine-code file as SAVEM stores it: header, bytes, trailer, 0x1A.
    static Bytes machineCode(int load, int run, const Bytes& body);

    // The table sector (five bytes of its own, then one per cluster), the
    // ID sector and the directory, as they will be stored.
    Bytes& table() { return table_; }
    Bytes& idSector() { return id_; }
    Bytes& entry(int index);  // 32 bytes
    int entryCount() const { return static_cast<int>(entries_.size()); }
    int startOf(int index) const;

    int clusters() const { return clusters_; }
    int sectorsPerCluster() const { return sectorsPerCluster_; }
    // The C/H/R of the k-th sector of a cluster, and of the table.
    void sectorOf(int cluster, int k, int& c, int& h, int& r) const;
    void tableSector(int& c, int& h, int& r) const;

    FormattedDisk& disk() { return disk_; }
    Bytes bytes();

private:
    FormattedDisk disk_;
    int sectorsPerTrack_;
    int sectorsPerCluster_;
    int firstDataTrack_;
    int clusters_;
    int tableC_, tableH_, tableR_;
    int idC_, idH_, idR_;
    int directoryC_, directoryH_, directoryR_;
    Bytes table_;
    Bytes id_;
    std::vector<Bytes> entries_;  // the directory, 32 bytes each
};

}  // namespace vantrex::builder

#endif
