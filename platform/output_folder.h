// OutputFolder: a folder that outputs are written into, held open while it
// is used, so that a folder made inside another one is reached through its
// parent and never through a symbolic link that someone puts on its way.
#ifndef VANTREX_PLATFORM_OUTPUT_FOLDER_H
#define VANTREX_PLATFORM_OUTPUT_FOLDER_H

#include <string>

namespace vantrex::platform {

class OutputFolder {
public:
    // The current folder, reached by relative names.
    OutputFolder() noexcept = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    ~OutputFolder();

    // Opens the folder at `path` as the user named it: symbolic links on the
    // way are followed. With `create`, a missing folder is made (its parent
    // must exist). Names are UTF-8 on Windows and the system's bytes
    // elsewhere. False, with the system's reason, when no folder is there.
    bool open(const char* path, bool create, std::string& reason);

    // Opens the folder `name` inside this one, made if missing. Whatever
    // else stands at the name (a file, a symbolic link, a junction) is left
    // alone and never followed: false, with the reason.
    bool openChild(const char* name, OutputFolder& child, std::string& reason) const;

#ifdef _WIN32
    // The path that names a file in the folder when the name is appended:
    // empty for the current folder, else "\\?\" and the folder's full path
    // with a backslash at its end.
    const std::wstring& prefix() const { return prefix_; }
#else
    // The descriptor that *at() calls take; AT_FDCWD for the current folder.
    int descriptor() const;
#endif

private:
    void release() noexcept;

#ifdef _WIN32
    std::wstring prefix_;
    void* handle_ = nullptr;  // keeps the folder from being renamed or removed
#else
    int fd_ = -1;  // the current folder when negative
#endif
};

}  // namespace vantrex::platform

#endif
