/*
 * Holds a folder open by handle or descriptor and reaches folders beneath it through that open
 * folder. open resolves a path the user gave, following links, and makes the folder when asked.
 * openChild makes and opens one name inside the held folder and refuses anything there that is not
 * a plain folder. On Windows the folder is named again by its extended full path in prefix_ while
 * the handle pins it; elsewhere the descriptor itself goes to the *at calls. open and openChild
 * replace the held folder only after the new one is open, and a default or moved-from object
 * stands for the current folder.
 */
#include "output_folder.h"

#include <utility>

#include "failure_text.h"

#ifdef _WIN32
#include <windows.h>

#include "windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vantrex::platform {
namespace {

// Given as the reason when a link or junction stands where a child folder is wanted, in place of
// the system's own error for it.
constexpr char kLinkNotFollowed[] = "Is a symbolic link; not followed";

#ifdef _WIN32

// Reading the folder's list is asked for, so that the handle takes part in
// sharing and, without FILE_SHARE_DELETE, keeps others from renaming or
// removing the folder while it is open.
HANDLE openFolder(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Takes `handle` when it is a folder itself, not a link or junction to one;
// closes it otherwise.
bool isPlainFolder(HANDLE handle, std::string& reason) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        reason = systemErrorText(static_cast<int>(GetLastError()));
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = kLinkNotFollowed;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = systemErrorText(ERROR_DIRECTORY);
    } else {
        return true;
    }
    // Every refused case ends here, so a caller never closes the handle after a false return.
    CloseHandle(handle);
    return false;
}

bool makeFolder(const std::wstring& path, std::string& reason) {
    // An existing entry counts as success even when it is a file; the open and checks that follow
    // find out what stands there.
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return true;
    }
    reason = systemErrorText(static_cast<int>(GetLastError()));
    return false;
}

// The full path in the form that takes any length and every name as it is.
std::wstring extendedPath(const std::wstring& full) {
    // An extended path is returned as given; a UNC path \\server\share\x becomes
    // \\?\UNC\server\share\x, losing its two leading backslashes, and C:\x becomes \\?\C:\x.
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        return full;
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

#endif

}  // namespace

// The members start at their defaults (no handle, fd_ of -1), so the release inside the assignment
// closes nothing.
OutputFolder::OutputFolder(OutputFolder&& other) noexcept { *this = std::move(other); }

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    // Self-move is skipped because release would close the very handle being kept; the source is
    // left holding nothing, so its destructor closes nothing twice.
    if (this != &other) {
        release();
#ifdef _WIN32
        prefix_ = std::move(other.prefix_);
        handle_ = other.handle_;
        other.prefix_.clear();
        other.handle_ = nullptr;
#else
        fd_ = other.fd_;
        other.fd_ = -1;
#endif
    }
    return *this;
}

OutputFolder::~OutputFolder() { release(); }

#ifdef _WIN32

void OutputFolder::release() noexcept {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
    prefix_.clear();
}

bool OutputFolder::open(const char* path, bool create, std::string& reason) {
    std::wstring wide;
    // Text that is not UTF-8, and an empty path, are refused before any system call.
    if (!utf8ToWide(path, wide) || wide.empty()) {
        reason = systemErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // The first call gives the size including the terminating NUL and the second the length
    // without it: for C:\a, 5 then 4. A result of 0 or one not below the first size is refused,
    // and the string is cut to the length got.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    const DWORD got = length == 0 ? 0 : GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    if (got == 0 || got >= length) {
        reason = systemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    full.resize(got);
    std::wstring folder = extendedPath(full);
    // Trailing backslashes are dropped, but a drive root such as \\?\C:\, seven characters long,
    // keeps its own.
    while (folder.size() > 7 && folder.back() == L'\\') {
        folder.pop_back();
    }
    // Only the last part is made; a missing parent makes makeFolder fail with the system's reason.
    if (create && !makeFolder(folder, reason)) {
        return false;
    }
    const HANDLE handle = openFolder(folder, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = systemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    // Backup semantics let a file open too, so the handle is checked to be a folder before it is
    // kept.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = systemErrorText(ERROR_DIRECTORY);
        CloseHandle(handle);
        return false;
    }
    // Release comes only now, so a failed open leaves the held folder as it was.
    release();
    handle_ = handle;
    prefix_ = folder.back() == L'\\' ? folder : folder + L"\\";
    return true;
}

bool OutputFolder::openChild(const char* name, OutputFolder& child, std::string& reason) const {
    std::wstring wide;
    if (!utf8ToWide(name, wide) || wide.empty()) {
        reason = systemErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // With an empty prefix_ (the current folder) the path is the bare name, taken relative to the
    // current folder.
    const std::wstring path = prefix_ + wide;
    if (!makeFolder(path, reason)) {
        return false;
    }
    // This flag opens a link or junction itself rather than its target, so isPlainFolder sees its
    // reparse attribute and refuses it.
    const HANDLE handle = openFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = systemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    if (!isPlainFolder(handle, reason)) {
        return false;
    }
    child.release();
    child.handle_ = handle;
    child.prefix_ = path + L"\\";
    return true;
}

#else

void OutputFolder::release() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int OutputFolder::descriptor() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }

bool OutputFolder::open(const char* path, bool create, std::string& reason) {
    // The mode is reduced by the umask; EEXIST is let through, and O_DIRECTORY then refuses
    // anything that is not a folder.
    if (create && mkdir(path, 0777) != 0 && errno != EEXIST) {
        reason = systemErrorText(errno);
        return false;
    }
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = systemErrorText(errno);
        return false;
    }
    release();
    fd_ = fd;
    return true;
}

// mkdirat never follows a link at the name, and O_NOFOLLOW refuses one, so
// the folder opened is the one the name itself holds.
bool OutputFolder::openChild(const char* name, OutputFolder& child, std::string& reason) const {
    if (mkdirat(descriptor(), name, 0777) != 0 && errno != EEXIST) {
        reason = systemErrorText(errno);
        return false;
    }
    const int fd = openat(descriptor(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before fstatat, which can overwrite it; fstatat then tells a link at the
        // name apart, so it is reported as kLinkNotFollowed and not by the system's error.
        const int error = errno;
        struct stat status;
        const bool link = fstatat(descriptor(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(status.st_mode);
        reason = link ? std::string(kLinkNotFollowed) : systemErrorText(error);
        return false;
    }
    child.release();
    child.fd_ = fd;
    return true;
}

#endif

}  // namespace vantrex::platform
