/*
 * Makes a temporary file name from an output name and eight random bytes from the system. Windows
 * asks BCryptGenRandom, Linux asks getrandom and falls back to reading /dev/urandom when the call
 * is missing, and other systems read /dev/urandom directly. On any failure the function returns
 * the reason before temporary is touched.
 */
#include "temporary_name.h"

#include <cstddef>
#include <cstdint>

#include "failure_text.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#ifdef __linux__
#include <sys/random.h>
#endif
#endif

namespace vantrex::platform {
namespace {

// Eight bytes give the sixteen hexadecimal digits of the name.
constexpr std::size_t kRandomBytes = 8;

#ifdef _WIN32

bool randomBytes(std::uint8_t* bytes, std::size_t count, std::string& reason) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        reason = "the system gave no random bytes";
        return false;
    }
    return true;
}

#else

// The random device, for systems without a call that gives random bytes.
bool randomDeviceBytes(std::uint8_t* bytes, std::size_t count, std::string& reason) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = systemErrorText(errno);
        return false;
    }
    // A read may return fewer bytes than asked, so the loop runs until count reaches zero; EINTR
    // retries the read, and an end of file before that is reported as EIO.
    while (count > 0) {
        const ssize_t got = read(fd, bytes, count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            reason = systemErrorText(got < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    close(fd);
    return true;
}

bool randomBytes(std::uint8_t* bytes, std::size_t count, std::string& reason) {
#ifdef __linux__
    while (count > 0) {
        const ssize_t got = getrandom(bytes, count, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // ENOSYS means the kernel has no getrandom; the device then supplies only what is still
        // missing, since bytes and count have already been advanced.
        if (got < 0 && errno == ENOSYS) {
            return randomDeviceBytes(bytes, count, reason);
        }
        if (got <= 0) {
            reason = systemErrorText(got < 0 ? errno : EIO);
            return false;
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
#else
    return randomDeviceBytes(bytes, count, reason);
#endif
}

#endif

}  // namespace

bool makeTemporaryName(const char* name, std::string& temporary, std::string& reason) {
    std::uint8_t bytes[kRandomBytes];
    if (!randomBytes(bytes, sizeof bytes, reason)) {
        return false;
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // Each byte gives two digits, high half first: 0x3c gives "3c", so eight bytes make sixteen.
    for (const std::uint8_t byte : bytes) {
        digits += kDigits[byte >> 4];
        digits += kDigits[byte & 0x0F];
    }
    temporary = ".vantrex-" + std::string(name) + "-" + digits + ".tmp";
    return true;
}

}  // namespace vantrex::platform
