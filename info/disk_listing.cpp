/*
 * Reads one disk's file system into a volume for its listing, and turns a volume's out-of-memory
 * failure into std::bad_alloc.
 */
#include "disk_listing.h"

#include <new>

namespace vantrex::info {

DiskListing::DiskListing(DiskImage& image, int disk)
    : listing_(volume_, open(image, disk, volume_), false) {}

bool DiskListing::open(DiskImage& image, int disk, files::Volume& volume) {
    // When selectDisk fails, the volume is not opened.
    const bool opened = image.selectDisk(disk) && volume.open(image);
    throwIfOutOfMemory(volume);
    return opened;
}

void throwIfOutOfMemory(const files::Volume& volume) {
    if (volume.failure().kind == Failure::Kind::kOutOfMemory) {
        throw std::bad_alloc();
    }
}

}  // namespace vantrex::info
