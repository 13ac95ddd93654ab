/*
 * Turns the arguments after the program's name into UTF-8 strings. The narrow form copies each one
 * as given, and on Windows the wide form converts each one with WideCharToMultiByte.
 */
#include "arguments.h"

#ifdef _WIN32
#include <windows.h>
#endif

std::vector<std::string> argumentsAfterName(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

#ifdef _WIN32
namespace {

std::string toUtf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // A size of 1 counts only the terminator, and 0 means the conversion failed, so an empty
    // argument and a failed one both give an empty string.
    if (size <= 1) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size - 1));  // the converted terminator
    return text;
}

}  // namespace

std::vector<std::string> argumentsAfterName(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(toUtf8(argv[i]));
    }
    return args;
}
#endif
