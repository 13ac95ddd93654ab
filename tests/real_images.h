// The real disk images of tests/data/images, unpacked by the build: their
// paths, and their bytes for an image in memory.
#ifndef VANTREX_TESTS_REAL_IMAGES_H
#define VANTREX_TESTS_REAL_IMAGES_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantrex::test {

inline std::string realImagePath(const std::string& name) {
    return std::string(VANTREX_REAL_IMAGES) + "/" + name;
}

// The image's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> realImage(const std::string& name) {
    std::ifstream in(realImagePath(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

}  // namespace vantrex::test

#endif
