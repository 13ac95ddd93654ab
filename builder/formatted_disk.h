// A disk laid out track by track, whose sectors are written by C/H/R: the
// base of the file-system fixtures, which put tables, directories and files
// where each system keeps them and then spoil what a test needs spoilt.
#ifndef VANTREX_BUILDER_FORMATTED_DISK_H
#define VANTREX_BUILDER_FORMATTED_DISK_H

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "builder.h"

namespace vantrex::builder {

class FormattedDisk {
public:
    // Every track of the disk: `sectors` sectors R1.. of size code n, filled
    // with `fill`.
    FormattedDisk(int cylinders, int heads, int sectors, int n, std::uint8_t fill = 0xE5);

    // Lays track C/H out anew with its own count and size code (the PC-98's
    // FM track 0), or leaves it out with sectors = 0.
    FormattedDisk& track(int c, int h, int sectors, int n, std::uint8_t fill = 0xE5);

    // The record of sector C/H/R; std::out_of_range when there is none.
    Record& record(int c, int h, int r);
    Bytes& sector(int c, int h, int r) { return record(c, h, r).data; }
    // Copies `data` into the sector from `offset` on; it must fit.
    FormattedDisk& write(int c, int h, int r, const Bytes& data, std::size_t offset = 0);
    // Copies `data` into sectors from C/H/R on, in C/H/R order as a
    // system's logical sector numbers run (R, then the other head, then the
    // next cylinder).
    FormattedDisk& writeRun(int c, int h, int r, const Bytes& data);
    FormattedDisk& remove(int c, int h, int r);

    // Single-sided images keep cylinder C at track index 2C (the usual way)
    // or, with this, at index C.
    FormattedDisk& packSingleSided(bool packed = true);
    FormattedDisk& mediaType(std::uint8_t type);

    int cylinders() const { return cylinders_; }
    int heads() const { return heads_; }
    int sectorsOn(int c, int h) const;

    Disk disk(const std::string& name = "") const;
    Bytes bytes(const std::string& name = "") const { return disk(name).bytes(); }

private:
    int cylinders_;
    int heads_;
    bool packed_ = false;
    std::uint8_t mediaType_ = 0;
    std::map<std::pair<int, int>, Track> tracks_;
};

}  // namespace vantrex::builder

#endif
