#include "open_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path nativePath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::u8path(path);
#else
    return std::filesystem::path(path);
#endif
}

}  // namespace

std::string openFailureReason(const std::string& path) {
    if (path.empty()) {
        return std::strerror(ENOENT);
    }
    std::error_code error;
    if (std::filesystem::is_directory(nativePath(path), error)) {
        // The reader refuses directories before trying them.
        return std::strerror(EISDIR);
    }
    errno = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(nativePath(path).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) {
        return std::strerror(errno != 0 ? errno : ENOENT);
    }
    std::fclose(file);
    // It opens now, so the reader refused what it read: the one such case is
    // a stream that cannot seek and runs past the 2 GiB an image may hold.
    return std::strerror(EFBIG);
}
