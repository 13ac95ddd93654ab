#include "disk_listing.h"

#include <new>

namespace vantrex::info {

DiskListing::DiskListing(DiskImage& image, int disk)
    : listing_(volume_, open(image, disk, volume_), false) {}

// A volume that ran out of memory would read as a disk of no file system:
// the report stops instead, as it does when its own memory runs out. A read
// that failed is the image's failure, which the report's caller checks.
bool DiskListing::open(DiskImage& image, int disk, files::Volume& volume) {
    const bool opened = image.selectDisk(disk) && volume.open(image);
    if (volume.failure().kind == Failure::Kind::kOutOfMemory) {
        throw std::bad_alloc();
    }
    return opened;
}

}  // namespace vantrex::info
