/*
 * Maps names on the disk to names the host can create, and gives each entry a host path whose last
 * name is unique in its folder under case-insensitive comparison. hostName escapes the following
 * as "%XX": bytes that do not decode, control characters, forbidden ASCII characters, trailing
 * dots and spaces, and the first byte of a device name. caseFolded lowers letters in a few
 * alphabets, so that clashes are found the way a case-insensitive file system finds them.
 * HostPaths does all its work in the constructor, in this order: the folders that only paths name,
 * then names for live entries before deleted ones with "~N" added on a clash, then joined paths.
 * That order relies on a directory coming before what it holds. The accessors return shared empty
 * values for an index out of range.
 */
#include "host_names.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>

#include "utf8_text.h"

namespace vantrex::files_tool {
namespace {

// Cannot be produced from a non-empty name, because '%' is forbidden and every other '%' in the
// output starts a three-character escape.
constexpr char kEmptyName[] = "%";
// '%' is here so the escape stays unambiguous: a name "%41" becomes "%2541".
constexpr char kForbidden[] = "/\\<>:\"|?*%";

// The names Windows opens as devices whatever follows them after a '.',
// compared in upper case; "\xC2\xB9" and the others are the superscript
// digits ¹ ² ³, which Windows takes for 1, 2 and 3 there.
constexpr const char* kDeviceNames[] = {
    "CON",  "PRN",         "AUX",         "NUL",         "CONIN$",      "CONOUT$", "COM0",
    "COM1", "COM2",        "COM3",        "COM4",        "COM5",        "COM6",    "COM7",
    "COM8", "COM9",        "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT0",    "LPT1",
    "LPT2", "LPT3",        "LPT4",        "LPT5",        "LPT6",        "LPT7",    "LPT8",
    "LPT9", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

// High nibble first, e.g. 0x2F gives "%2F".
void appendEscape(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// C0 controls, DEL and the C1 range 0x80-0x9F.
bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Only the part before the first dot counts, with trailing spaces removed and ASCII letters
// raised, e.g. "con .txt" matches "CON". The superscript bytes are left alone by the raising.
bool namesDevice(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (const char* device : kDeviceNames) {
        if (base == device) {
            return true;
        }
    }
    return false;
}

// These capitals lie 0x20 below their lower case: ASCII, Latin-1 except 0xD7, Greek except 0x3A2,
// Cyrillic 0x410-0x42F and fullwidth A-Z. Cyrillic 0x400-0x40F lie 0x50 below. Anything else is
// returned unchanged.
char32_t lowerCase(char32_t code) {
    const auto in = [code](char32_t first, char32_t last) { return code >= first && code <= last; };
    if (in('A', 'Z') || (in(0xC0, 0xDE) && code != 0xD7) || (in(0x391, 0x3AB) && code != 0x3A2) ||
        in(0x410, 0x42F) || in(0xFF21, 0xFF3A)) {
        return code + 0x20;
    }
    return in(0x400, 0x40F) ? code + 0x50 : code;
}

// The name with "~N" before its extension.
std::string withSuffix(const std::string& name, int n) {
    // Uses the last dot, and a dot at 0 counts as no extension, e.g. "READ.ME", 2 gives
    // "READ~2.ME" and ".X", 1 gives ".X~1".
    const std::size_t dot = name.rfind('.');
    const std::string suffix = "~" + std::to_string(n);
    if (dot == std::string::npos || dot == 0) {
        return name + suffix;
    }
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

// Only an earlier entry that is a directory counts as the parent. Anything else gives -1, the top.
// Requiring parent < index rules out cycles and lets HostPaths fill parents first.
int folderOf(const files::Volume& volume, int index) {
    const int parent = volume.entry(index).parent;
    const bool nested = parent >= 0 && parent < index &&
                        volume.entry(parent).kind == files::Entry::Kind::kDirectory;
    return nested ? parent : -1;
}

namespace {

// The folders an entry's path names before its name when no directory
// holds the entry, as CP/M's user areas are named: "user3" for
// "user3/PIP.COM"; none otherwise.
std::vector<std::string> pathFolders(const files::Volume& volume, int index) {
    const files::Entry& entry = volume.entry(index);
    const std::string own = "/" + entry.name;
    const std::string& path = entry.path;
    // The path must be longer than "/" plus the name and end with it. E.g. "user3/PIP.COM" with
    // name "PIP.COM" leaves "user3".
    if (path.size() <= own.size() || path.compare(path.size() - own.size(), own.size(), own) != 0) {
        return {};
    }
    std::vector<std::string> folders;
    const std::string above = path.substr(0, path.size() - own.size());
    std::size_t start = 0;
    // Splits on '/' and keeps empty segments, which hostName later turns into "%". E.g. "a/" gives
    // "a" and "".
    while (start <= above.size()) {
        const std::size_t slash = std::min(above.find('/', start), above.size());
        folders.push_back(above.substr(start, slash - start));
        start = slash + 1;
    }
    return folders;
}

}  // namespace

std::string hostName(const std::string& diskName) {
    if (diskName.empty()) {
        return kEmptyName;
    }
    std::string out;
    std::size_t at = 0;
    while (at < diskName.size()) {
        const std::size_t start = at;
        char32_t code = 0;
        // When nextCharacter reports an invalid sequence, each byte it consumed is escaped one by
        // one.
        const bool valid = nextCharacter(diskName, at, code);
        // Only ASCII code points are checked, so the search never splits a multibyte character.
        const bool forbidden =
            code < 0x80 &&
            std::string(kForbidden).find(static_cast<char>(code)) != std::string::npos;
        if (!valid || isControl(code) || forbidden) {
            for (std::size_t k = start; k < at; ++k) {
                appendEscape(out, static_cast<unsigned char>(diskName[k]));
            }
        } else {
            out.append(diskName, start, at - start);
        }
    }
    // Windows drops the dots and spaces at a name's end.
    std::size_t end = out.size();
    // Trailing dots and spaces are escaped, not dropped, e.g. "A. " gives "A%2E%20".
    while (end > 0 && (out[end - 1] == '.' || out[end - 1] == ' ')) {
        --end;
    }
    std::string tail;
    for (std::size_t k = end; k < out.size(); ++k) {
        appendEscape(tail, static_cast<unsigned char>(out[k]));
    }
    out.resize(end);
    out += tail;
    // Escaping the first byte breaks the match, e.g. "CON.TXT" gives "%43ON.TXT".
    if (namesDevice(out)) {
        std::string escaped;
        appendEscape(escaped, static_cast<unsigned char>(out[0]));
        out = escaped + out.substr(1);
    }
    return out;
}

std::string caseFolded(const std::string& hostName) {
    std::string out;
    std::size_t at = 0;
    while (at < hostName.size()) {
        const std::size_t start = at;
        char32_t code = 0;
        // Bytes that do not decode are kept as they are. Here the result only keys comparisons and
        // is never used as a name itself.
        if (nextCharacter(hostName, at, code)) {
            appendUtf8(out, lowerCase(code));
        } else {
            out.append(hostName, start, at - start);
        }
    }
    return out;
}

HostPaths::HostPaths(const files::Volume& volume) {
    const int count = volume.entryCount();
    const std::size_t size = static_cast<std::size_t>(count);
    names_.assign(size, std::string());
    paths_.assign(size, std::string());
    folders_.assign(size, std::vector<std::string>());
    // The folded names taken in each folder: "" is the disk's top, "#N" the
    // directory of entry N, "/a/b" a folder only a path names, by its
    // folded host path.
    std::map<std::string, std::set<std::string>> taken;
    // For each entry, the key into `taken` of the folder it is named in.
    std::vector<std::string> folderKey(size);
    // The folders paths name come first, so that an entry meets them.
    std::map<std::string, std::string> spelling;  // the first spelling of each
    // Path folders are entered in the folder above them, so a later entry with the same name gets
    // a suffix. The first spelling wins, so "user3/A" and "USER3/B" share the folder "user3".
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const int parent = folderOf(volume, i);
        if (parent >= 0) {
            folderKey[at] = "#" + std::to_string(parent);
            continue;
        }
        std::string key;
        for (const std::string& folder : pathFolders(volume, i)) {
            const std::string host = hostName(folder);
            taken[key].insert(caseFolded(host));
            key += "/" + caseFolded(host);
            folders_[at].push_back(spelling.emplace(key, host).first->second);
        }
        folderKey[at] = key;
    }
    // Live entries are named first, so a clash gives the deleted file the "~N". Volume labels get
    // no name and therefore no path.
    for (const bool deleted : {false, true}) {
        for (int i = 0; i < count; ++i) {
            const files::Entry& entry = volume.entry(i);
            if (entry.deleted != deleted || entry.kind == files::Entry::Kind::kVolumeLabel) {
                continue;
            }
            std::set<std::string>& folder = taken[folderKey[static_cast<std::size_t>(i)]];
            const std::string base = hostName(entry.name);
            std::string name = base;
            // The suffix is always put on the base, not added up, e.g. with "a.txt" taken, "A.TXT"
            // becomes "A~1.TXT" and then "A~2.TXT".
            for (int n = 1; !folder.insert(caseFolded(name)).second; ++n) {
                name = withSuffix(base, n);
            }
            names_[static_cast<std::size_t>(i)] = name;
        }
    }
    // A directory comes before the entries it holds.
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const int parent = folderOf(volume, i);
        if (parent >= 0) {
            const std::size_t above = static_cast<std::size_t>(parent);
            // The parent has a lower index, so its folders and name are already complete.
            folders_[at] = folders_[above];
            folders_[at].push_back(names_[above]);
        }
        if (names_[at].empty()) {
            continue;
        }
        for (const std::string& folder : folders_[at]) {
            paths_[at] += folder + "/";
        }
        paths_[at] += names_[at];
    }
}

// none_ is a member, so a reference can be returned even for an index out of range.
const std::string& HostPaths::path(int index) const {
    return index >= 0 && index < static_cast<int>(paths_.size())
               ? paths_[static_cast<std::size_t>(index)]
               : none_;
}

const std::vector<std::string>& HostPaths::folders(int index) const {
    return index >= 0 && index < static_cast<int>(folders_.size())
               ? folders_[static_cast<std::size_t>(index)]
               : noFolders_;
}

const std::string& HostPaths::name(int index) const {
    return index >= 0 && index < static_cast<int>(names_.size())
               ? names_[static_cast<std::size_t>(index)]
               : none_;
}

}  // namespace vantrex::files_tool
