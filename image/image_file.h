// ImageFile: a read-only file opened by a UTF-8 name on Windows or the
// system's bytes elsewhere, read at any offset without a shared position
// (pread, or ReadFile with an offset), or front to back when it is a stream
// that cannot seek. Closes itself.
#ifndef VANTREX_IMAGE_IMAGE_FILE_H
#define VANTREX_IMAGE_IMAGE_FILE_H

#include <cstdint>

namespace vantrex::image {

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    // False if the path cannot be opened for reading or names a directory;
    // error() and isDirectory() then say why.
    bool open(const char* path);
    void close();

    // Whether readAt works: false for pipes, FIFOs and terminals.
    bool canSeek() const { return canSeek_; }

    // The file's size when it was opened; 0 for a stream.
    std::int64_t size() const { return size_; }

    // False for a device that can seek but puts its end at 0, as /dev/zero
    // and /dev/null do: its size is not known, and it reads as a stream
    // from its start.
    bool tellsSize() const { return tellsSize_; }

    // Reads up to size bytes from offset on; fewer only at the end of the
    // file, and -1 when the system fails to read (error() says why).
    std::int64_t readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size);

    // Reads up to size bytes from where the last read ended; fewer only at
    // the end of the stream, and -1 when the system fails to read.
    std::int64_t readNext(std::uint8_t* dest, std::int64_t size);

    // The system's code for the last failure: errno, or GetLastError() on
    // Windows.
    int error() const { return error_; }
    // Whether the last open failed because the path names a directory.
    bool isDirectory() const { return isDirectory_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool canSeek_ = false;
    bool tellsSize_ = true;
    bool isDirectory_ = false;
    std::int64_t size_ = 0;
    int error_ = 0;
};

}  // namespace vantrex::image

#endif
