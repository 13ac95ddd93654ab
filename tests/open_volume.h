// An image in memory opened as a volume on its first disk, for the tests of
// the file systems: the bytes, the reader and the volume live together.
#ifndef VANTREX_TESTS_OPEN_VOLUME_H
#define VANTREX_TESTS_OPEN_VOLUME_H

#include <vantrex/files.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantrex::test {

class OpenVolume {
public:
    explicit OpenVolume(std::vector<std::uint8_t> image, const files::Options& options = {})
        : image_(std::move(image)) {
        selected_ = disk_.open(image_.data(), image_.size()) && disk_.selectDisk(0);
        opened_ = selected_ && volume_.open(disk_, options);
    }
    OpenVolume(std::vector<std::uint8_t> image, const char* format)
        : OpenVolume(std::move(image), optionsFor(format)) {}

    bool selected() const { return selected_; }  // the image opened and has a disk
    bool opened() const { return opened_; }      // Volume::open's answer
    files::Volume& volume() { return volume_; }
    const files::Detection& detection() const { return volume_.detection(); }
    int count() const { return volume_.entryCount(); }
    const files::Entry& entry(int index) const { return volume_.entry(index); }

    // The index of the entry with that UTF-8 name, or -1.
    int find(const std::string& name) const {
        for (int i = 0; i < volume_.entryCount(); ++i) {
            if (volume_.entry(i).name == name) {
                return i;
            }
        }
        return -1;
    }

    // Reads an entry; the result stays valid until the next read.
    const files::FileRead& read(int index, std::vector<std::uint8_t>& bytes) {
        return volume_.read(index, bytes);
    }
    std::vector<std::uint8_t> bytesOf(int index) {
        std::vector<std::uint8_t> bytes;
        volume_.read(index, bytes);
        return bytes;
    }

private:
    static files::Options optionsFor(const char* format) {
        files::Options options;
        options.format = format;
        return options;
    }

    std::vector<std::uint8_t> image_;
    DiskImage disk_;
    files::Volume volume_;
    bool selected_ = false;
    bool opened_ = false;
};

}  // namespace vantrex::test

#endif
