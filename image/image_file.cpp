#include "image_file.h"

#include <algorithm>
#include <new>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantrex {

#ifdef _WIN32

namespace {

// ReadFile takes a 32-bit count.
constexpr std::int64_t kLargestRead = 1 << 30;

// Calls read(done, want, got) until size bytes have come, the file ends or a
// read fails.
template <typename Read>
std::int64_t readFully(std::int64_t size, Read read) {
    std::int64_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!read(done, static_cast<DWORD>(std::min(size - done, kLargestRead)), got) || got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace

bool ImageFile::open(const char* path) {
    close();
    // Windows takes the UTF-8 name through its wide-character interface, so
    // any name the file system can hold opens, whatever the code page.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    std::vector<wchar_t> wide;
    try {
        wide.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
    // A directory does not open without backup semantics, which are not asked for.
    HANDLE handle = CreateFileW(wide.data(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = handle;
    canSeek_ = GetFileType(handle) == FILE_TYPE_DISK;
    return true;
}

void ImageFile::close() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
    canSeek_ = false;
}

std::int64_t ImageFile::readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size) {
    return readFully(size, [&](std::int64_t done, DWORD want, DWORD& got) {
        const auto at = static_cast<std::uint64_t>(offset + done);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        return ReadFile(static_cast<HANDLE>(handle_), dest + done, want, &got, &where);
    });
}

std::int64_t ImageFile::readNext(std::uint8_t* dest, std::int64_t size) {
    // A pipe whose writer has gone fails with ERROR_BROKEN_PIPE: its end.
    return readFully(size, [&](std::int64_t done, DWORD want, DWORD& got) {
        return ReadFile(static_cast<HANDLE>(handle_), dest + done, want, &got, nullptr);
    });
}

#else

namespace {

// Calls read(done) until size bytes have come, the file ends or a read fails
// for another reason than a signal.
template <typename Read>
std::int64_t readFully(std::int64_t size, Read read) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = read(done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace

bool ImageFile::open(const char* path) {
    close();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A directory opens like a file and then reads as empty: refuse it, as
    // every other system does.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    canSeek_ = ::lseek(fd, 0, SEEK_CUR) != -1;
    return true;
}

void ImageFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    canSeek_ = false;
}

std::int64_t ImageFile::readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size) {
    return readFully(size, [&](std::int64_t done) {
        return ::pread(fd_, dest + done, static_cast<std::size_t>(size - done),
                       static_cast<off_t>(offset + done));
    });
}

std::int64_t ImageFile::readNext(std::uint8_t* dest, std::int64_t size) {
    return readFully(size, [&](std::int64_t done) {
        return ::read(fd_, dest + done, static_cast<std::size_t>(size - done));
    });
}

#endif

ImageFile::~ImageFile() { close(); }

}  // namespace vantrex
