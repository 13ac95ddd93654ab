// FileIdentity: which file a path names, as the system tells it (device and
// inode on POSIX, volume serial and file index on Windows), so that two
// spellings, hard links and symbolic links of one file compare equal.
#ifndef VANTREX_PLATFORM_FILE_IDENTITY_H
#define VANTREX_PLATFORM_FILE_IDENTITY_H

#include <cstdint>
#include <string>

#include "output_folder.h"

namespace vantrex::platform {

struct FileIdentity {
    enum class State {
        kFound,    // the path names a file; volume and index say which
        kMissing,  // nothing is there by that name
        kUnknown,  // something may be there, but the system would not say what
    };

    State state = State::kUnknown;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool link = false;   // found by ofName, and a symbolic link
    std::string reason;  // the system's words when the file was not found

    // The path is taken as the reader takes it: UTF-8 on Windows, the
    // system's bytes elsewhere. Symbolic links are followed.
    static FileIdentity of(const char* path);

    // The file the name itself holds: a symbolic link is that link, not
    // where it leads.
    static FileIdentity ofName(const char* path);

    // The same for a name in a folder.
    static FileIdentity of(const OutputFolder& folder, const char* name);
    static FileIdentity ofName(const OutputFolder& folder, const char* name);

    bool sameFileAs(const FileIdentity& other) const {
        return state == State::kFound && other.state == State::kFound && volume == other.volume &&
               index == other.index;
    }
};

}  // namespace vantrex::platform

#endif
