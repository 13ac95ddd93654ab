// vantrex-baseline: the yardstick for vantrex, the plainest extraction that
// gives the same files. It trusts the image to hold its tracks in order with
// sixteen 256-byte records each: one read of the whole image, each window
// copied from computed offsets, one write per output file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "d88_layout.h"
#include "plan.h"
#include "plan_table.h"

namespace d88 = vantrex::d88;

namespace plan = vantrex::plan;

namespace {

constexpr int kSectorSize = d88::kBaseSectorLength << plan::kSizeCode;
constexpr int kRecordSize = d88::kRecordHeaderSize + kSectorSize;
constexpr int kSectorsPerTrack = plan::kLastSector - plan::kFirstSector + 1;

// Where sector r of track index `track` of disk 0 holds its data.
std::size_t dataOffset(int track, int r) {
    const int record = track * kSectorsPerTrack + (r - plan::kFirstSector);
    return static_cast<std::size_t>(d88::kDiskHeaderSize) +
           static_cast<std::size_t>(record) * kRecordSize + d88::kRecordHeaderSize;
}

bool readWhole(const char* path, std::vector<std::uint8_t>& image) {
    const int fd = ::open(path, O_RDONLY);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        return false;
    }
    image.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t got = ::read(fd, image.data() + done, image.size() - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    image.resize(done);
    ::close(fd);
    return true;
}

// Copies the window's sectors in track order; whatever lies past the image
// stays zero.
void copyWindow(const std::vector<std::uint8_t>& image, int track, int r, int length,
                std::uint8_t* out) {
    std::memset(out, 0, static_cast<std::size_t>(length));
    for (int done = 0; done < length; done += kSectorSize) {
        const std::size_t from = dataOffset(track, r);
        if (from + kSectorSize > image.size()) {
            return;
        }
        std::memcpy(out + done, image.data() + from, kSectorSize);
        if (r == plan::kLastSector) {
            ++track;
            r = plan::kFirstSector;
        } else {
            ++r;
        }
    }
}

bool writeWhole(const char* name, const std::uint8_t* data, int length) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, data, static_cast<std::size_t>(length)) == length;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint8_t> image;
    if (argc != 2 || !readWhole(argv[1], image)) {
        std::fputs("Usage: vantrex-baseline IMAGE.d88 (a readable image)\n", stderr);
        return 1;
    }
    std::uint8_t window[plan::kLargestWindow];
    bool ok = true;
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const plan::Window w = plan::planWindow(output);
        copyWindow(image, w.track, w.r, w.length, window);
        if (writeWhole(w.name, window, w.length)) {
            std::printf("%s is created.\n", w.name);
        } else {
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
