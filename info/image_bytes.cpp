/*
 * Provides ImageBytes readers over an image, either held in memory or reopened from its file; each
 * reader is a callable that copies bytes from an offset. FileBytes opens only regular files, seeks
 * its own stream for every read, and keeps the first system error so reason() can report it.
 */
#include "image_bytes.h"

#include <vantrex/disk_image.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vantrex::info {

ImageBytes bytesInMemory(const std::uint8_t* data, std::size_t size) {
    return [data, size](std::int64_t offset, std::uint8_t* dest, std::int64_t count) {
        const auto end = static_cast<std::int64_t>(size);
        // Offsets out of range and counts of zero or less read nothing. A read near the end is
        // clipped: size 100, offset 90 and count 20 copy 10 bytes.
        if (offset < 0 || offset >= end || count <= 0) {
            return std::int64_t{0};
        }
        const std::int64_t length = std::min(count, end - offset);
        std::memcpy(dest, data + offset, static_cast<std::size_t>(length));
        return length;
    };
}

bool FileBytes::open(const std::string& path) {
#ifdef _WIN32
    // The path is UTF-8 here, as the reader takes it.
    const std::filesystem::path name = std::filesystem::u8path(path);
#else
    const std::filesystem::path name(path);
#endif
    std::error_code status;
    const bool regular = std::filesystem::is_regular_file(name, status);
    // A failure to examine the path is reported. A path that is not a regular file returns true
    // with nothing open, which readable() shows.
    if (status) {
        failed_ = true;
        error_ = status;
        return false;
    }
    if (!regular) {
        return true;
    }
    // errno is cleared so that fail() records this open's error, not an earlier one.
    errno = 0;
    file_.open(name, std::ios::binary);
    if (!file_.is_open()) {
        fail();
        return false;
    }
    return true;
}

ImageBytes FileBytes::bytes() {
    if (!readable()) {
        return {};
    }
    return [this](std::int64_t offset, std::uint8_t* dest, std::int64_t count) {
        return read(offset, dest, count);
    };
}

std::int64_t FileBytes::read(std::int64_t offset, std::uint8_t* dest, std::int64_t count) {
    if (offset < 0 || count <= 0) {
        return 0;
    }
    // Clearing the state first lets a stream that an earlier read left at its end seek again.
    file_.clear();
    errno = 0;
    file_.seekg(static_cast<std::streamoff>(offset));
    if (!file_) {
        fail();
        return -1;
    }
    file_.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(count));
    // A read that reaches the end sets the fail bit too; only a bad stream
    // is a failure.
    if (file_.bad()) {
        fail();
        return -1;
    }
    return static_cast<std::int64_t>(file_.gcount());
}

void FileBytes::fail() {
    if (!failed_) {
        failed_ = true;
        // Only the first failure is kept. An errno of 0 gives an empty code, and reason() then
        // falls back to the library's read-error text.
        error_ = std::error_code(errno, std::generic_category());
    }
}

std::string FileBytes::reason() const {
    return error_ ? error_.message() : DiskImage::describe(Failure::Kind::kReadError);
}

}  // namespace vantrex::info
