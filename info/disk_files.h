// The files of the disks a comparison compares, read through the
// file-system library as vantrex-files reads them. A part of its own, which
// the programs and the page hand to compareImages: a comparison without it
// compares sectors only.
#ifndef VANTREX_INFO_DISK_FILES_H
#define VANTREX_INFO_DISK_FILES_H

#include <vantrex/files.h>

#include <cstdint>
#include <vector>

#include "comparison.h"

namespace vantrex::info {

// What stays bounded, whatever the disks hold:
// - each image's volumes list at most about kVolumeListingBudget entries
//   and findings over all its disks: once they have, the file systems of
//   the disks after are not read. A listing's cost grows with its entries
//   and findings (a crafted FAT12 disk of 65,536 entries and 259,000
//   findings takes 0.3 s), so the budget stands for a few such disks an
//   image, where a real disk lists a few hundred entries;
// - the files of a disk are read two at a time, one from each image, and
//   each image's reads copy at most kFileByteBudget bytes over all its
//   disks, one file more at most: past it a file's bytes are not compared.
//   The volume bounds its listing and its reads itself. Two images whose
//   files cross-link to spend the budget take 0.3 s (a test builds them);
// - a disk lists at most kMaxListedEntries files that differ or that one
//   image holds alone, and all disks together kFileListingBudget; the rest
//   are counted as left off.
constexpr std::int64_t kVolumeListingBudget = std::int64_t{1} << 20;
constexpr std::int64_t kFileByteBudget = files::Volume::kMaxTotalBytes;
constexpr int kFileListingBudget = 1 << 10;

// Matches the live files of two disks by path when both hold the same file
// system (their layouts may differ): the n-th file with a path in A goes
// with the n-th with that path in B. One object serves one comparison, whose
// budgets it keeps.
class VolumeFiles final : public DiskFilesComparer {
public:
    DiskFiles compare(DiskImage& a, DiskImage& b) override;

private:
    // Whether one more entry fits the disk's listing and the comparison's;
    // counts it as left off when not.
    bool listable(DiskFiles& result, int& diskLeft);
    void compareFile(files::Volume& volumeA, int indexA, files::Volume& volumeB, int indexB,
                     DiskFiles& result, int& diskLeft);

    int listingLeft_ = kFileListingBudget;
    Both<std::int64_t> listed_;  // entries and findings each image's volumes listed
    Both<std::int64_t> bytes_;   // copied by each image's file reads
    // The two files compared last, kept for their memory.
    std::vector<std::uint8_t> fileA_;
    std::vector<std::uint8_t> fileB_;
};

}  // namespace vantrex::info

#endif
