/*
 * Builds an entry's name from fixed-width name and extension fields, each trimmed of trailing
 * spaces and NULs, decoded through the charset, and joined with a dot.
 */
#include "entry_text.h"

#include <vector>

namespace vantrex::files {
namespace {

int trimmedLength(const std::uint8_t* field, int length) {
    // A field of only padding yields 0; length 0 reads no byte, so a null field is accepted.
    while (length > 0 && (field[length - 1] == 0x20 || field[length - 1] == 0x00)) {
        --length;
    }
    return length;
}

}  // namespace

void setName(Entry& entry, Charset charset, const std::uint8_t* name, int nameLength,
             const std::uint8_t* extension, int extensionLength, bool firstLost) {
    const int stemLength = trimmedLength(name, nameLength);
    if (firstLost && stemLength > 0) {
        // Copies the stem so the caller's bytes stay unchanged when the first byte becomes '?'.
        std::vector<std::uint8_t> stem(name, name + stemLength);
        stem[0] = '?';
        entry.name = toUtf8(charset, stem.data(), stem.size());
    } else {
        entry.name = toUtf8(charset, name, static_cast<std::size_t>(stemLength));
    }
    entry.extension = toUtf8(charset, extension,
                             static_cast<std::size_t>(trimmedLength(extension, extensionLength)));
    // An empty extension adds no dot, so "GAME    " gives "GAME".
    if (!entry.extension.empty()) {
        entry.name += '.';
        entry.name += entry.extension;
    }
}

}  // namespace vantrex::files
