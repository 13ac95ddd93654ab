// vantrex-files-worst: times the file-system layer on whole images, the way
// a program that lists and copies out every file would use it: each image
// opened from its file, every disk selected, its volume opened, every entry
// listed and every file read. Prints per image the disks, entries, files
// read, bytes read, findings and the seconds taken.
//
// Usage: vantrex-files-worst [--deleted] IMAGE...
//   --deleted  lists and reads the deleted entries too
#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace files = vantrex::files;

using vantrex::DiskImage;

namespace {

struct Totals {
    int disks = 0;
    int volumes = 0;
    std::int64_t entries = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t findings = 0;
    std::int64_t nameBytes = 0;
};

// Lists and reads everything on one disk.
void readDisk(files::Volume& volume, DiskImage& image, const files::Options& options,
              Totals& totals, std::vector<std::uint8_t>& content) {
    if (!volume.open(image, options)) {
        // The first disk of an image that holds no file system, and why.
        if (totals.volumes == 0 && totals.disks == 1) {
            const files::Detection& detection = volume.detection();
            std::fprintf(stderr, "disk 0: no file system; closest %s, failing %s\n",
                         detection.closest.c_str(),
                         detection.clues.empty() ? "-" : detection.clues.front().rule.c_str());
        }
        return;
    }
    ++totals.volumes;
    totals.findings += static_cast<std::int64_t>(volume.findings().size());
    for (int i = 0; i < volume.entryCount(); ++i) {
        const files::Entry& entry = volume.entry(i);
        ++totals.entries;
        totals.nameBytes += static_cast<std::int64_t>(entry.path.size() + entry.rawName.size());
        totals.findings += static_cast<std::int64_t>(entry.findings.size());
        if (entry.kind == files::Entry::Kind::kDirectory ||
            entry.kind == files::Entry::Kind::kVolumeLabel) {
            continue;
        }
        const files::FileRead& read = volume.read(i, content);
        ++totals.files;
        totals.bytes += read.size;
    }
}

}  // namespace

int main(int argc, char** argv) {
    files::Options options;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--deleted") == 0) {
        options.deleted = true;
        first = 2;
    }
    if (first >= argc) {
        std::fputs("Usage: vantrex-files-worst [--deleted] IMAGE...\n", stderr);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<std::uint8_t> content;
    int status = 0;
    for (int a = first; a < argc; ++a) {
        const Clock::time_point imageStart = Clock::now();
        DiskImage image;
        if (!image.open(argv[a])) {
            std::fprintf(stderr, "vantrex-files-worst: cannot open %s\n", argv[a]);
            status = 2;
            continue;
        }
        Totals totals;
        files::Volume volume;
        for (int disk = 0; disk < image.diskCount(); ++disk) {
            ++totals.disks;
            if (image.selectDisk(disk)) {
                readDisk(volume, image, options, totals, content);
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - imageStart).count();
        std::printf(
            "%s: %d disks, %d volumes, %lld entries, %lld files read, %lld bytes, "
            "%lld findings, %lld name bytes, %.3f s\n",
            argv[a], totals.disks, totals.volumes, static_cast<long long>(totals.entries),
            static_cast<long long>(totals.files), static_cast<long long>(totals.bytes),
            static_cast<long long>(totals.findings), static_cast<long long>(totals.nameBytes),
            seconds);
    }
    std::printf("total: %.3f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    return status;
}
