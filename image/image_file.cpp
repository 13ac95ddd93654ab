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

namespace vantrex::image {

#ifdef _WIN32

namespace {

// ReadFile takes a 32-bit count.
constexpr std::int64_t kLargestRead = 1 << 30;

// Calls read(done, want, got) until size bytes have come or the file ends;
// -1 when a read fails, with the system's code in error.
template <typename Read>
std::int64_t readFully(std::int64_t size, int& error, Read read) {
    std::int64_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!read(done, static_cast<DWORD>(std::min(size - done, kLargestRead)), got)) {
            const DWORD code = GetLastError();
            // The end of a file or of a pipe whose writer has gone.
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) {
                break;
            }
            error = static_cast<int>(code);
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace

bool ImageFile::open(const char* path) {
    close();
    error_ = 0;
    isDirectory_ = false;
    // Windows takes the UTF-8 name through its wide-character interface, so
    // any name the file system can hold opens, whatever the code page.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) {
        error_ = static_cast<int>(GetLastError());
        return false;
    }
    std::vector<wchar_t> wide;
    try {
        wide.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        error_ = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
    // A directory does not open without backup semantics, which are not asked for.
    HANDLE handle = CreateFileW(wide.data(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = static_cast<int>(GetLastError());
        // A folder is refused with "access denied"; say what it is.
        const DWORD attributes = GetFileAttributesW(wide.data());
        isDirectory_ =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return false;
    }
    handle_ = handle;
    canSeek_ = GetFileType(handle) == FILE_TYPE_DISK;
    LARGE_INTEGER size{};
    if (canSeek_ && GetFileSizeEx(handle, &size)) {
        size_ = size.QuadPart;
    }
    return true;
}

void ImageFile::close() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
    canSeek_ = false;
    tellsSize_ = true;
    size_ = 0;
}

std::int64_t ImageFile::readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size) {
    return readFully(size, error_, [&](std::int64_t done, DWORD want, DWORD& got) {
        const auto at = static_cast<std::uint64_t>(offset + done);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        return ReadFile(static_cast<HANDLE>(handle_), dest + done, want, &got, &where);
    });
}

std::int64_t ImageFile::readNext(std::uint8_t* dest, std::int64_t size) {
    return readFully(size, error_, [&](std::int64_t done, DWORD want, DWORD& got) {
        return ReadFile(static_cast<HANDLE>(handle_), dest + done, want, &got, nullptr);
    });
}

#else

namespace {

// Calls read(done) until size bytes have come or the file ends; -1 when a
// read fails for another reason than a signal, with errno in error.
template <typename Read>
std::int64_t readFully(std::int64_t size, int& error, Read read) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = read(done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace

bool ImageFile::open(const char* path) {
    close();
    error_ = 0;
    isDirectory_ = false;
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = errno;
        isDirectory_ = error_ == EISDIR;
        return false;
    }
    // A directory opens like a file and then reads as empty: refuse it, as
    // every other system does.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error_ = S_ISDIR(info.st_mode) ? EISDIR : errno;
        isDirectory_ = error_ == EISDIR;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    canSeek_ = start != -1;
    if (S_ISREG(info.st_mode)) {
        size_ = static_cast<std::int64_t>(info.st_size);
    } else if (canSeek_) {
        // A device tells its size only by where its end lies; one whose end
        // lies at 0 may hold any number of bytes, and is read from where it
        // was.
        size_ = std::max<std::int64_t>(0, ::lseek(fd, 0, SEEK_END));
        tellsSize_ = size_ > 0;
        ::lseek(fd, start, SEEK_SET);
    }
    return true;
}

void ImageFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    canSeek_ = false;
    tellsSize_ = true;
    size_ = 0;
}

std::int64_t ImageFile::readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size) {
    return readFully(size, error_, [&](std::int64_t done) {
        return ::pread(fd_, dest + done, static_cast<std::size_t>(size - done),
                       static_cast<off_t>(offset + done));
    });
}

std::int64_t ImageFile::readNext(std::uint8_t* dest, std::int64_t size) {
    return readFully(size, error_, [&](std::int64_t done) {
        return ::read(fd_, dest + done, static_cast<std::size_t>(size - done));
    });
}

#endif

ImageFile::~ImageFile() { close(); }

}  // namespace vantrex::image
