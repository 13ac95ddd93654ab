// What the systems share to decode a directory entry: names through the
// machine's characters and the byte order of multi-byte fields.
#ifndef VANTREX_FILES_ENTRY_TEXT_H
#define VANTREX_FILES_ENTRY_TEXT_H

#include <vantrex/files.h>

#include <cstdint>

namespace vantrex::files {

// Sets entry.name ("NAME.EXT", or "NAME" without an extension) and
// entry.extension from the two fields, trailing spaces and NULs trimmed.
// When the system overwrote a deleted entry's first byte, `firstLost`
// shows it as "?".
void setName(Entry& entry, Charset charset, const std::uint8_t* name, int nameLength,
             const std::uint8_t* extension, int extensionLength, bool firstLost = false);

inline int readLe16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
inline int readBe16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
inline std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace vantrex::files

#endif
