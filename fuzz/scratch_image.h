// The reader opens files, so each fuzz input is written to a scratch file
// first: one per process, so that parallel fuzzing jobs never share one, and
// removed when the process ends normally.
#ifndef VANTREX_FUZZ_SCRATCH_IMAGE_H
#define VANTREX_FUZZ_SCRATCH_IMAGE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_check.h"

class ScratchImage {
public:
    ScratchImage()
        : path_((std::filesystem::temp_directory_path() /
                 ("vantrex-fuzz-" + std::to_string(::getpid()) + ".d88"))
                    .string()) {}
    ScratchImage(const ScratchImage&) = delete;
    ScratchImage& operator=(const ScratchImage&) = delete;
    ~ScratchImage() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    // Replaces the file's content with the bytes; returns its path.
    const char* write(const std::uint8_t* data, std::size_t size) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        check(static_cast<bool>(out), "the scratch image can be written");
        return path_.c_str();
    }

private:
    std::string path_;
};

inline ScratchImage& scratchImage() {
    static ScratchImage image;
    return image;
}

#endif
