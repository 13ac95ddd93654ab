// Conversions between UTF-8, which the program uses for names inside, and
// the UTF-16 of the Windows API. Windows only.
#ifndef VANTREX_PLATFORM_WINDOWS_TEXT_H
#define VANTREX_PLATFORM_WINDOWS_TEXT_H

#include <string>

namespace vantrex::platform {

// False when text is not valid UTF-8 (or not valid UTF-16 for the other
// direction): such text names no file the other side could open.
bool utf8ToWide(const char* text, std::wstring& wide);
bool wideToUtf8(const wchar_t* text, std::string& utf8);

}  // namespace vantrex::platform

#endif
