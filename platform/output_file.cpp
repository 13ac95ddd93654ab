#include "output_file.h"

#include <string>

#include "failure_text.h"
#include "temporary_name.h"

#ifdef _WIN32
#include <windows.h>

#include "windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace vantrex::platform {
namespace {

// A fresh random name is taken only by chance, so a name is tried again
// until one is free; the bound keeps a file system that calls every name
// taken from holding the run for ever.
constexpr int kNameTries = 1000;

#ifdef _WIN32

// A new file in the output's folder, removed again unless it was renamed
// over its output.
class TemporaryFile {
public:
    explicit TemporaryFile(const OutputFolder& folder) : prefix_(folder.prefix()) {}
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

    // Every file is named from the start on Windows.
    bool create(const char* name, bool /*unnamed*/) {
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            std::string temporary;
            if (!makeTemporaryName(name, temporary, reason_)) {
                return false;
            }
            std::wstring wide;
            if (!utf8ToWide(temporary.c_str(), wide)) {
                return fail(ERROR_INVALID_NAME);
            }
            const std::wstring path = prefix_ + wide;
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

    bool close(const char* /*name*/) {
        const BOOL closed = CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        return closed || fail(GetLastError());
    }

    // Windows has no FIFOs or devices among a folder's files, and replacing
    // a folder fails by itself, leaving the folder alone. Without `replace`
    // the rename itself refuses whatever stands at the name.
    Placed putAt(const char* name, bool replace) {
        std::wstring wide;
        if (!utf8ToWide(name, wide)) {
            fail(ERROR_INVALID_NAME);
            return Placed::kFailed;
        }
        const std::wstring target = prefix_ + wide;
        if (!MoveFileExW(path_.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
            const DWORD error = GetLastError();
            if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
                return Placed::kExists;
            }
            fail(error);
            return Placed::kFailed;
        }
        path_.clear();
        return Placed::kWritten;
    }

    bool unnameable() const { return false; }
    const std::string& reason() const { return reason_; }

private:
    bool fail(DWORD error) {
        reason_ = systemErrorText(static_cast<int>(error));
        return false;
    }

    std::wstring prefix_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_;
    std::string reason_;
};

bool standsAt(const OutputFolder& folder, const char* name) {
    std::wstring wide;
    return utf8ToWide(name, wide) &&
           GetFileAttributesW((folder.prefix() + wide).c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

// A look at a name has to be taken again only when something else changes
// the name between the look and the step; a bound keeps a program that does
// so on purpose from holding the run for ever.
constexpr int kPlaceTries = 100;

// Why what stands at `path` must be left alone, as the system's reason when
// it cannot say what is there, or the kind of file that is not an earlier
// output: a rename would put the output in place of a FIFO or a device just
// as well, but someone made that file on purpose. Empty when the path may be
// replaced: a regular file, a symbolic link, or (`missing` set) nothing.
std::string reasonToKeep(int folder, const char* path, bool& missing) {
    struct stat status;
    missing = false;
    if (fstatat(folder, path, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        missing = errno == ENOENT;
        return missing ? std::string() : systemErrorText(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return systemErrorText(EISDIR);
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

#if defined(__linux__) && defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
#define VANTREX_RENAME_FLAGS 1

// The kernel or the folder's file system has no such rename.
bool renameFlagsUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
#endif

// The folder's file system has no hard links.
bool linksUnsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

bool standsAt(const OutputFolder& folder, const char* name) {
    struct stat status;
    return fstatat(folder.descriptor(), name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The output's bytes on their way to its name. Where the folder's file
// system can, the file is made without a name (O_TMPFILE) and linked in
// under a temporary name only once it is written, so that a run killed
// while writing leaves nothing behind; elsewhere it is made under its
// temporary name at once. Whatever is still at the temporary name at the
// end is removed.
class TemporaryFile {
public:
    explicit TemporaryFile(const OutputFolder& folder) : folder_(folder.descriptor()) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            unlinkat(folder_, path_.c_str(), 0);
        }
    }

    // Mode 0666 so that the umask gives the output the permissions any new
    // file gets. `unnamed` asks for a file without a name where the system
    // makes one.
    bool create(const char* name, bool unnamed) {
#ifdef O_TMPFILE
        if (unnamed) {
            fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                return true;
            }
            // A kernel without O_TMPFILE sees a folder opened for writing.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return fail(errno);
            }
        }
#else
        (void)unnamed;
#endif
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            std::string path;
            if (!makeTemporaryName(name, path, reason_)) {
                return false;
            }
            fd_ = openat(folder_, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

    // Gives an unnamed file its temporary name, then closes the file: a full
    // disk may show only here, on file systems that write late.
    bool close(const char* name) {
        if (path_.empty() && !linkIn(name)) {
            return false;
        }
        const int status = ::close(fd_);
        fd_ = -1;
        return status == 0 || fail(errno);
    }

    // Puts the complete file at `name` if what stands there may be
    // replaced. Where the system can, the look at the name and the step are
    // one decision: when nothing is there, a rename that replaces nothing;
    // when a file or link is, the two are exchanged, and what came out is
    // looked at once more and put back if it may not be replaced after all.
    // Elsewhere a plain rename follows the look. Without `replace`, only a
    // step that replaces nothing is taken, and anything at the name is kept.
    Placed putAt(const char* name, bool replace) {
        for (int attempt = 0; attempt < kPlaceTries; ++attempt) {
            bool missing = false;
            const std::string keep = reasonToKeep(folder_, name, missing);
            Step step = Step::kFailed;
            if (missing) {
                step = replace ? moveInto(name) : moveIntoOnly(name);
            } else if (!replace && (keep.empty() || standsAt(name))) {
                return Placed::kExists;
            } else if (!keep.empty()) {
                fail(keep);
                return Placed::kFailed;
            } else {
                step = exchangeWith(name);
            }
            if (step != Step::kLookAgain) {
                return step == Step::kDone     ? Placed::kWritten
                       : step == Step::kExists ? Placed::kExists
                                               : Placed::kFailed;
            }
        }
        fail(EAGAIN);
        return Placed::kFailed;
    }

    // The file could not be given a name here; a named file may still do.
    bool unnameable() const { return unnameable_; }
    const std::string& reason() const { return reason_; }

private:
    enum class Step { kDone, kFailed, kLookAgain, kExists };

    bool standsAt(const char* name) const {
        struct stat status;
        return fstatat(folder_, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Through /proc, as any user may, else through the descriptor, which
    // older kernels allow only to privileged users.
    bool linkIn(const char* name) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            std::string path;
            if (!makeTemporaryName(name, path, reason_)) {
                return false;
            }
            int status = linkat(AT_FDCWD, self.c_str(), folder_, path.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
            if (status != 0 && errno == ENOENT) {
                status = linkat(fd_, "", folder_, path.c_str(), AT_EMPTY_PATH);
            }
#endif
            if (status == 0) {
                path_ = path;
                return true;
            }
            unnameable_ = errno == ENOENT;
            if (errno != EEXIST && errno != EINTR) {
                return fail(errno);
            }
        }
        return fail(EEXIST);
    }

    Step renameOver(const char* name) {
        if (renameat(folder_, path_.c_str(), folder_, name) != 0) {
            return failStep(errno);
        }
        path_.clear();
        return Step::kDone;
    }

    // Nothing stood at the name, and the file goes there only if still
    // nothing does: a second name made by a link, which refuses to replace
    // anything, then the temporary name removed. A file system without
    // links gets a plain rename after the look.
    Step linkIntoOnly(const char* name) {
        if (linkat(folder_, path_.c_str(), folder_, name, 0) != 0) {
            if (errno == EEXIST) {
                return Step::kExists;
            }
            return linksUnsupported(errno) ? renameOver(name) : failStep(errno);
        }
        // Should the temporary name stay, the output is in place all the
        // same; the destructor tries once more.
        if (unlinkat(folder_, path_.c_str(), 0) == 0) {
            path_.clear();
        }
        return Step::kDone;
    }

#ifdef VANTREX_RENAME_FLAGS
    // Nothing stood at the name: the file goes there only if still nothing
    // does. `taken` is the step when something does: look again, or keep it.
    Step moveInto(const char* name, Step taken = Step::kLookAgain) {
        if (renameat2(folder_, path_.c_str(), folder_, name, RENAME_NOREPLACE) == 0) {
            path_.clear();
            return Step::kDone;
        }
        if (errno == EEXIST) {
            return taken;
        }
        if (!renameFlagsUnsupported(errno)) {
            return failStep(errno);
        }
        return taken == Step::kExists ? linkIntoOnly(name) : renameOver(name);
    }

    Step moveIntoOnly(const char* name) { return moveInto(name, Step::kExists); }

    // A file or link stood at the name: the two names swap their files, so
    // the name holds the new file and the temporary name what stood there,
    // which is removed if it is still something that may be replaced, and
    // put back otherwise.
    Step exchangeWith(const char* name) {
        if (renameat2(folder_, path_.c_str(), folder_, name, RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) {
                return Step::kLookAgain;  // the name went away meanwhile
            }
            return renameFlagsUnsupported(errno) ? renameOver(name) : failStep(errno);
        }
        bool missing = false;
        std::string keep = reasonToKeep(folder_, path_.c_str(), missing);
        if (keep.empty()) {
            if (missing || unlinkat(folder_, path_.c_str(), 0) == 0) {
                path_.clear();
                return Step::kDone;
            }
            keep = systemErrorText(errno);
        }
        if (renameat2(folder_, path_.c_str(), folder_, name, RENAME_EXCHANGE) != 0) {
            // What stood at the name cannot go back; it stays whole at the
            // temporary name, which is then no longer this file's to remove.
            path_.clear();
        }
        fail(keep);
        return Step::kFailed;
    }
#else
    Step moveInto(const char* name) { return renameOver(name); }
    Step moveIntoOnly(const char* name) { return linkIntoOnly(name); }
    Step exchangeWith(const char* name) { return renameOver(name); }
#endif

    Step failStep(int error) {
        fail(error);
        return Step::kFailed;
    }

    bool fail(int error) { return fail(systemErrorText(error != 0 ? error : EIO)); }

    bool fail(const std::string& reason) {
        reason_ = reason;
        return false;
    }

    int folder_;
    int fd_ = -1;
    std::string path_;
    std::string reason_;
    bool unnameable_ = false;
};

#endif

}  // namespace

bool replaceOutput(const char* name, const std::uint8_t* data, std::size_t length,
                   std::string& reason) {
    return writeOutput(OutputFolder(), name, data, length, true, reason) == Placed::kWritten;
}

Placed writeOutput(const OutputFolder& folder, const char* name, const std::uint8_t* data,
                   std::size_t length, bool replace, std::string& reason) {
    // Nothing is written for a name that is taken already; the step that
    // puts the file in place looks once more.
    if (!replace && standsAt(folder, name)) {
        return Placed::kExists;
    }
    // An unnamed file first; where it cannot be given a name, a named one.
    for (const bool unnamed : {true, false}) {
        TemporaryFile file(folder);
        if (file.create(name, unnamed) && file.write(data, length) && file.close(name)) {
            const Placed placed = file.putAt(name, replace);
            if (placed != Placed::kFailed) {
                return placed;
            }
        }
        reason = file.reason();
        if (!file.unnameable()) {
            return Placed::kFailed;
        }
    }
    return Placed::kFailed;
}

}  // namespace vantrex::platform
