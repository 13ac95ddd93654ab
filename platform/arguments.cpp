#include "arguments.h"

#ifdef _WIN32
#include "windows_text.h"
#endif

namespace vantrex::platform {

std::vector<std::string> argumentsAfterName(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

#ifdef _WIN32
// An argument that is not valid UTF-16 names no file the reader could open;
// it is passed on empty.
std::vector<std::string> argumentsAfterName(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg;
        if (!wideToUtf8(argv[i], arg)) {
            arg.clear();
        }
        args.push_back(arg);
    }
    return args;
}
#endif

}  // namespace vantrex::platform
