// The image's own bytes, for what the reader does not show: its disks' track
// tables as stored and the bytes after the disks. Read from the image in
// memory, or from the image file a second time through a handle of its own.
#ifndef VANTREX_INFO_IMAGE_BYTES_H
#define VANTREX_INFO_IMAGE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace vantrex::info {

// Copies up to count bytes of the image from offset on into dest; returns how
// many the image holds there, or -1 when the system failed to read them. An
// empty ImageBytes stands for an image whose bytes cannot be read again.
using ImageBytes =
    std::function<std::int64_t(std::int64_t offset, std::uint8_t* dest, std::int64_t count)>;

// The bytes of an image held in memory, which must outlive the result.
ImageBytes bytesInMemory(const std::uint8_t* data, std::size_t size);

// An image file opened a second time, when it is a regular file: a stream
// (a pipe, a FIFO, a device) cannot be read again.
class FileBytes {
public:
    // False when the system fails to tell what the path names or to open it
    // (reason() says why); true otherwise, with readable() false for a
    // stream.
    bool open(const std::string& path);
    bool readable() const { return file_.is_open(); }

    // Reads through this object, which must outlive the result; empty for a
    // stream.
    ImageBytes bytes();

    // Whether opening or a read failed, and the system's words for the first
    // failure.
    bool failed() const { return failed_; }
    std::string reason() const;

private:
    std::int64_t read(std::int64_t offset, std::uint8_t* dest, std::int64_t count);
    void fail();

    std::ifstream file_;
    bool failed_ = false;
    std::error_code error_;
};

}  // namespace vantrex::info

#endif
