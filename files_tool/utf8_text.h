// Walking UTF-8 text one character at a time, for names that came from a
// disk and must be checked before they are shown, matched or written. It
// needs nothing of the file-system library, so that a report that shows
// such names (the comparison's, in the web page too) links none of it.
#ifndef VANTREX_FILES_TOOL_UTF8_TEXT_H
#define VANTREX_FILES_TOOL_UTF8_TEXT_H

#include <cstddef>
#include <string>

namespace vantrex::files_tool {

// Reads the character at text[at] into `code` and moves `at` past it.
// False for a byte that starts no well-formed character (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, a
// sequence cut short): `at` then moves past that one byte.
bool nextCharacter(const std::string& text, std::size_t& at, char32_t& code);

void appendUtf8(std::string& out, char32_t code);

// Text from a disk made safe to show on a terminal: control characters and
// bytes that are no UTF-8 as \xNN, a backslash as \\.
std::string shownText(const std::string& text);

// `text` as a JSON string, quotes included, always valid UTF-8: bytes that
// are no UTF-8 become U+FFFD, control characters \u00XX.
std::string jsonString(const std::string& text);

}  // namespace vantrex::files_tool

#endif
