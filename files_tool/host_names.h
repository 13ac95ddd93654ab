// The names that files from a disk get on the host: one rule that keeps
// every name inside the folder it is written to and valid on Windows as on
// POSIX, and a suffix for names that the host would still take for one.
#ifndef VANTREX_FILES_TOOL_HOST_NAMES_H
#define VANTREX_FILES_TOOL_HOST_NAMES_H

#include <vantrex/files.h>

#include <string>
#include <vector>

namespace vantrex::files_tool {

// A name from the disk (one path component, UTF-8, though any bytes are
// taken) as a host name. Each of these is written as '%' and the byte's two
// upper-case hexadecimal digits: '%' itself; bytes that are no UTF-8; the
// control characters U+0000..U+001F, U+007F..U+009F; / \ < > : " | ? *; the
// dots and spaces the name ends with; and the first character of a name
// that Windows reserves for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0..COM9, LPT0..LPT9 and COM or LPT with a superscript 1, 2 or 3, in any
// case, alone or before a '.', with spaces after it or not). The empty
// name is "%". Each '%' in a result starts an escape, so no two names give
// the same host name: reading the escapes back gives the name.
std::string hostName(const std::string& diskName);

// The key by which two host names are the same file to a host that ignores
// case, as Windows and macOS do: the letters of ASCII, Latin-1, Greek,
// Cyrillic and the full-width Latin letters in lower case.
std::string caseFolded(const std::string& hostName);

// The entry index of the directory that holds entry `index` on the host,
// -1 for the disk's top: the entry's parent when that is a directory listed
// before it.
int folderOf(const files::Volume& volume, int index);

// The host path of each entry of an opened volume, relative to the folder
// the disk is written to, with "/" between folders. An entry's folders are
// the directories above it, or, for an entry that no directory holds, the
// folders its path names before its name (CP/M's user areas: "user3/X");
// each is a host name by hostName(), and folders that differ only in case
// are one. Entries that share a folder and still meet under caseFolded()
// (or meet such a folder) get "~1", "~2", ... before their extension
// (after the last '.' not at the start), the first free one, in listing
// order: the live entries in the volume's order, then the deleted ones, so
// that a live file's name does not depend on --deleted. A volume label is
// never written and has no host path.
class HostPaths {
public:
    HostPaths() = default;
    explicit HostPaths(const files::Volume& volume);

    // "" for a volume label or an index out of range.
    const std::string& path(int index) const;
    const std::string& name(int index) const;
    // The host names of the folders that hold the entry, from the top down.
    const std::vector<std::string>& folders(int index) const;

private:
    std::vector<std::string> names_;
    std::vector<std::string> paths_;
    std::vector<std::vector<std::string>> folders_;
    std::string none_;
    std::vector<std::string> noFolders_;
};

}  // namespace vantrex::files_tool

#endif
