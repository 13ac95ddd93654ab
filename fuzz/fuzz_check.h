// The fuzzers' way of reporting a broken rule: say which, then abort, so that
// libFuzzer keeps the input as a crash.
#ifndef VANTREX_FUZZ_FUZZ_CHECK_H
#define VANTREX_FUZZ_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantrex::fuzz {

inline void check(bool ok, const char* rule) {
    if (!ok) {
        std::fprintf(stderr, "vantrex fuzz: broken rule: %s\n", rule);
        std::abort();
    }
}

// True if all n bytes equal value. Each byte equals the next one exactly when
// the block compares equal to itself shifted by one; memcmp keeps this fast
// in instrumented builds, where a plain loop would dominate each run.
inline bool allBytesAre(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
    return n == 0 || (p[0] == value && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace vantrex::fuzz

#endif
