/*
 * Asks the system which file a path names and records the answer in a FileIdentity. A
 * platform-specific identify helper does the work. On Windows it opens the path for metadata only,
 * with the folder's wide prefix in front, and reads the volume serial and file index. On POSIX it
 * runs fstatat against a folder descriptor or the current folder and takes the device and inode.
 * The four public functions only choose the folder and whether a final symbolic link is followed.
 * A failure leaves the state kUnknown unless the system says nothing is there, and puts the
 * system's words in reason.
 */
#include "file_identity.h"

#ifdef _WIN32
#include <windows.h>

#include <system_error>

#include "windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace vantrex::platform {
namespace {

#ifdef _WIN32

// `flags` adds FILE_FLAG_OPEN_REPARSE_POINT to identify a link itself.
FileIdentity identify(const std::wstring& prefix, const char* path, DWORD flags) {
    // Starts as kUnknown with zeros, so sameFileAs stays false on every early return.
    FileIdentity identity;
    std::wstring name;
    if (!utf8ToWide(path, name)) {
        identity.reason = "the name is not valid UTF-8";
        return identity;
    }
    const std::wstring wide = prefix + name;
    // No access is asked for, only the file's metadata, and every sharing
    // mode is allowed, so a file that another program holds open is still
    // identified. Backup semantics let a folder be opened as well.
    const HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only these two errors mean nothing is there; any other, such as a refused access, stays
        // kUnknown.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            identity.state = FileIdentity::State::kMissing;
        }
        identity.reason = std::system_category().message(static_cast<int>(error));
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        identity.state = FileIdentity::State::kFound;
        identity.volume = info.dwVolumeSerialNumber;
        // The two 32-bit halves form one 64-bit index: high 1 and low 5 give 0x100000005.
        identity.index =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        // Counts only when ofName asked for the link itself; when links are followed, the
        // attribute describes the target and is ignored.
        identity.link = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    } else {
        identity.reason = std::system_category().message(static_cast<int>(GetLastError()));
    }
    CloseHandle(file);
    return identity;
}

#else

// `flags` is 0 to follow links, or AT_SYMLINK_NOFOLLOW.
FileIdentity identify(int folder, const char* path, int flags) {
    FileIdentity identity;
    struct stat status;
    if (fstatat(folder, path, &status, flags) == 0) {
        identity.state = FileIdentity::State::kFound;
        identity.volume = static_cast<std::uint64_t>(status.st_dev);
        identity.index = static_cast<std::uint64_t>(status.st_ino);
        // Can be true only with AT_SYMLINK_NOFOLLOW, since otherwise fstatat reports the link's
        // target.
        identity.link = S_ISLNK(status.st_mode);
    } else {
        // ENOTDIR means a folder in the path is not a folder, so nothing can stand at the name.
        if (errno == ENOENT || errno == ENOTDIR) {
            identity.state = FileIdentity::State::kMissing;
        }
        identity.reason = std::strerror(errno);
    }
    return identity;
}

#endif

}  // namespace

#ifdef _WIN32

FileIdentity FileIdentity::of(const char* path) { return identify(std::wstring(), path, 0); }

FileIdentity FileIdentity::ofName(const char* path) {
    return identify(std::wstring(), path, FILE_FLAG_OPEN_REPARSE_POINT);
}

FileIdentity FileIdentity::of(const OutputFolder& folder, const char* name) {
    return identify(folder.prefix(), name, 0);
}

FileIdentity FileIdentity::ofName(const OutputFolder& folder, const char* name) {
    return identify(folder.prefix(), name, FILE_FLAG_OPEN_REPARSE_POINT);
}

#else

FileIdentity FileIdentity::of(const char* path) { return identify(AT_FDCWD, path, 0); }

FileIdentity FileIdentity::ofName(const char* path) {
    return identify(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW);
}

// The folder's descriptor makes fstatat resolve the name inside that folder, not the current one.
FileIdentity FileIdentity::of(const OutputFolder& folder, const char* name) {
    return identify(folder.descriptor(), name, 0);
}

FileIdentity FileIdentity::ofName(const OutputFolder& folder, const char* name) {
    return identify(folder.descriptor(), name, AT_SYMLINK_NOFOLLOW);
}

#endif

}  // namespace vantrex::platform
