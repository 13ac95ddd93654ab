#include "disk_files.h"

namespace vantrex::info {

DiskFiles::DiskFiles(DiskImage& image, int disk)
    : listing_(volume_, open(image, disk, volume_), false) {}

bool DiskFiles::open(DiskImage& image, int disk, files::Volume& volume) {
    return image.selectDisk(disk) && volume.open(image);
}

}  // namespace vantrex::info
