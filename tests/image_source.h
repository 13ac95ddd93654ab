// ImageSource: opens test images the two ways a DiskImage reads them, from a
// file and from memory. The reader's tests run their tables over both, since
// every result must be the same whichever holds the bytes.
#ifndef VANTREX_TESTS_IMAGE_SOURCE_H
#define VANTREX_TESTS_IMAGE_SOURCE_H

#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <list>
#include <ostream>
#include <string>

#include "builder.h"
#include "scratch_dir.h"

enum class Source { kFile, kMemory };

inline std::string sourceName(const ::testing::TestParamInfo<Source>& info) {
    return info.param == Source::kFile ? "File" : "Memory";
}

class ImageSource {
public:
    explicit ImageSource(Source source) : source_(source) {}

    // Opens the bytes: written to a scratch file, or kept here, alive for as
    // long as this source, and opened in place.
    bool open(vantrex::DiskImage& reader, const vantrex::builder::Bytes& image) {
        if (source_ == Source::kFile) {
            const std::string name = "image" + std::to_string(files_++) + ".d88";
            return reader.open(scratch_.write(name, image).c_str());
        }
        const vantrex::builder::Bytes& held = held_.emplace_back(image);
        return reader.open(held.data(), held.size());
    }

    // An open that fails: a missing file, or memory that is not there.
    bool openNothing(vantrex::DiskImage& reader) const {
        if (source_ == Source::kFile) {
            return reader.open((scratch_.path() / "missing.d88").string().c_str());
        }
        return reader.open(nullptr, 1);
    }

private:
    Source source_;
    ScratchDir scratch_;
    int files_ = 0;
    std::list<vantrex::builder::Bytes> held_;
};

#endif
