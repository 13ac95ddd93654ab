// The file system on one disk of an image, as the reports tell it: the
// volume read from the disk and the listing of its live entries, the same
// that vantrex-files gives for the disk.
#ifndef VANTREX_INFO_DISK_LISTING_H
#define VANTREX_INFO_DISK_LISTING_H

#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <cstddef>

#include "listing.h"

namespace vantrex::info {

// A disk's listing in the JSON report takes at most this many bytes of
// entries, and as many of their clusters' sectors: a real disk's files fit
// a few times over (a 2HD disk of 400 files takes about 200 KB), and 64
// disks made all of directories still give a report of tens of MiB, not
// the gigabytes their whole listings would.
constexpr std::size_t kDiskListingBudget = std::size_t{384} << 10;

// Memory a volume could not get ends a report or a comparison as its own
// would: a volume out of memory would read as a disk of no file system.
// Throws std::bad_alloc then. A read that failed is the image's failure,
// which the report's caller checks.
void throwIfOutOfMemory(const files::Volume& volume);

class DiskListing {
public:
    // Selects disk `disk` of `image` and reads its file system. A read of
    // the image that fails shows in image.failed() afterwards; memory that
    // runs out throws std::bad_alloc.
    DiskListing(DiskImage& image, int disk);
    DiskListing(const DiskListing&) = delete;
    DiskListing& operator=(const DiskListing&) = delete;

    const files_tool::Listing& listing() const { return listing_; }

private:
    static bool open(DiskImage& image, int disk, files::Volume& volume);

    files::Volume volume_;
    files_tool::Listing listing_;  // over volume_, so declared after it
};

}  // namespace vantrex::info

#endif
