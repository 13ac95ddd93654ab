#include "failure_text.h"

#include <cstring>
#include <string>

#ifdef _WIN32
#include <system_error>
#endif

namespace vantrex::platform {

std::string systemErrorText(int code) {
#ifdef _WIN32
    std::string text = std::system_category().message(code);
    // Windows ends its messages with a full stop and a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
#else
    return std::strerror(code);
#endif
}

std::string failureText(const Failure& failure) {
    // A failure the reader could name reads the same on every system; only
    // the rest take the system's words.
    const bool named =
        failure.kind != Failure::Kind::kOpenError && failure.kind != Failure::Kind::kReadError;
    if (!named && failure.systemError != 0) {
        return systemErrorText(failure.systemError);
    }
    return DiskImage::describe(failure.kind);
}

}  // namespace vantrex::platform
