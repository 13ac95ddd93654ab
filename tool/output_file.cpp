#include "output_file.h"

#include <cstdio>
#include <string>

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

namespace vantrex::tool {
namespace {

// How many names are tried before giving up: each try that fails found a
// file already there, which another run of the same process id left.
constexpr int kNameTries = 100;

// Tells this run's temporary files from those of another run at the same time.
unsigned long processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::string temporaryName(const char* name, int attempt) {
    char text[64];
    std::snprintf(text, sizeof text, "-%lu-%d.tmp", processId(), attempt);
    return ".vantrex-" + std::string(name) + text;
}

#ifdef _WIN32

// A new file in the current folder, removed again unless it was renamed
// over its output.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
        if (!path_.empty()) {
            DeleteFileW(path_.c_str());
        }
    }

    bool create(const char* name) {
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            std::wstring path;
            if (!platform::utf8ToWide(temporaryName(name, attempt).c_str(), path)) {
                return fail(ERROR_INVALID_NAME);
            }
            file_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ != INVALID_HANDLE_VALUE) {
                path_ = path;
                return true;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                return fail(error);
            }
        }
        return fail(ERROR_FILE_EXISTS);
    }

    bool write(const std::uint8_t* data, std::size_t length) {
        while (length > 0) {
            const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
            DWORD written = 0;
            if (!WriteFile(file_, data, chunk, &written, nullptr)) {
                return fail(GetLastError());
            }
            if (written == 0) {
                return fail(ERROR_WRITE_FAULT);
            }
            data += written;
            length -= written;
        }
        return true;
    }

    bool close() {
        const BOOL closed = CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        return closed || fail(GetLastError());
    }

    bool renameTo(const char* name) {
        std::wstring wide;
        if (!platform::utf8ToWide(name, wide)) {
            return fail(ERROR_INVALID_NAME);
        }
        if (!MoveFileExW(path_.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return fail(GetLastError());
        }
        path_.clear();
        return true;
    }

    const std::string& reason() const { return reason_; }

private:
    bool fail(DWORD error) {
        reason_ = platform::systemErrorText(static_cast<int>(error));
        return false;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_;
    std::string reason_;
};

// Windows has no FIFOs or devices among a folder's files, and replacing a
// folder fails by itself, leaving the folder alone.
std::string notReplaceable(const char*) { return {}; }

#else

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }

    // Mode 0666 so that the umask gives the output the permissions any new
    // file gets.
    bool create(const char* name) {
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            const std::string path = temporaryName(name, attempt);
            fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = path;
                return true;
            }
            if (errno != EEXIST && errno != EINTR) {
                return fail(errno);
            }
        }
        return fail(EEXIST);
    }

    bool write(const std::uint8_t* data, std::size_t length) {
        while (length > 0) {
            const ssize_t written = ::write(fd_, data, length);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return fail(written < 0 ? errno : EIO);
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // A full disk may show only here, on file systems that write late.
    bool close() {
        const int status = ::close(fd_);
        fd_ = -1;
        return status == 0 || fail(errno);
    }

    bool renameTo(const char* name) {
        if (rename(path_.c_str(), name) != 0) {
            return fail(errno);
        }
        path_.clear();
        return true;
    }

    const std::string& reason() const { return reason_; }

private:
    bool fail(int error) {
        reason_ = platform::systemErrorText(error != 0 ? error : EIO);
        return false;
    }

    int fd_ = -1;
    std::string path_;
    std::string reason_;
};

// Why an existing file of this name must be left alone, or an empty text
// when it may be replaced (a regular file, a symbolic link, or nothing). A
// rename would put the output in place of a FIFO or a device just as well,
// but that file is not an earlier output: someone made it on purpose.
std::string notReplaceable(const char* name) {
    struct stat status;
    if (lstat(name, &status) != 0) {
        return {};  // nothing there, or the rename will say what is wrong
    }
    if (S_ISDIR(status.st_mode)) {
        return platform::systemErrorText(EISDIR);
    }
    if (S_ISFIFO(status.st_mode)) {
        return "Is a FIFO";
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return "Is a device";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "Is a socket";
    }
    return {};
}

#endif

}  // namespace

bool replaceOutput(const char* name, const std::uint8_t* data, std::size_t length,
                   std::string& reason) {
    reason = notReplaceable(name);
    if (!reason.empty()) {
        return false;
    }
    TemporaryFile file;
    const bool ok =
        file.create(name) && file.write(data, length) && file.close() && file.renameTo(name);
    if (!ok) {
        reason = file.reason();
    }
    return ok;
}

}  // namespace vantrex::tool
