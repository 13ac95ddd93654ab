// ImageFile: a read-only file opened by a UTF-8 name on Windows or the
// system's bytes elsewhere, read at any offset without a shared position
// (pread, or ReadFile with an offset), or front to back when it is a stream
// that cannot seek. Closes itself.
#ifndef VANTREX_IMAGE_IMAGE_FILE_H
#define VANTREX_IMAGE_IMAGE_FILE_H

#include <cstdint>

namespace vantrex {

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    // False if the path cannot be opened for reading or names a directory.
    bool open(const char* path);
    void close();

    // Whether readAt works: false for pipes, FIFOs and terminals.
    bool canSeek() const { return canSeek_; }

    // Reads up to size bytes from offset on; fewer only at the end of the
    // file or on an error.
    std::int64_t readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size);

    // Reads up to size bytes from where the last read ended; fewer only at
    // the end of the stream or on an error.
    std::int64_t readNext(std::uint8_t* dest, std::int64_t size);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool canSeek_ = false;
};

}  // namespace vantrex

#endif
