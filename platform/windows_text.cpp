/*
 * Converts between UTF-8 and UTF-16 with two calls each: the first sizes the result, counting the
 * terminating NUL because the length passed is -1, and the second fills it. Invalid sequences make
 * either call fail, and the output string is emptied before anything else.
 */
#include "windows_text.h"

#include <windows.h>

namespace vantrex::platform {

bool utf8ToWide(const char* text, std::wstring& wide) {
    wide.clear();
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length) != length) {
        return false;
    }
    wide.pop_back();  // the terminating NUL the count included
    return true;
}

bool wideToUtf8(const wchar_t* text, std::string& utf8) {
    utf8.clear();
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    utf8.resize(static_cast<std::size_t>(length));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &utf8[0], length, nullptr,
                            nullptr) != length) {
        return false;
    }
    utf8.pop_back();
    return true;
}

}  // namespace vantrex::platform
