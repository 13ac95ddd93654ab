// The shell patterns that choose files by their path on the disk, as tar
// and unzip take them.
#ifndef VANTREX_FILES_TOOL_PATTERNS_H
#define VANTREX_FILES_TOOL_PATTERNS_H

#include <string>

namespace vantrex::files_tool {

// Whether `path` (UTF-8) matches `pattern`, case-sensitively and character
// by character: '*' matches any run of characters, '/' included; '?' any
// one character; "[...]" one character of the set, with ranges such as
// "A-Z" and "!" or "^" first for the characters not in it, "]" first for
// itself; '\' makes the character after it plain. A '[' without its ']' is
// a plain '['. Bytes that are no UTF-8 are characters of their own.
bool matchesPattern(const std::string& pattern, const std::string& path);

}  // namespace vantrex::files_tool

#endif
