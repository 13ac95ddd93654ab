// Turns a disk name's 8-bit bytes into UTF-8 text: Shift_JIS (code page 932)
// where the bytes decode, "\xNN" escapes where they do not, so the text is
// always valid UTF-8 and still shows every byte.
#ifndef VANTREX_INFO_NAME_TEXT_H
#define VANTREX_INFO_NAME_TEXT_H

#include <string>
#include <string_view>

namespace vantrex::info {

// Printable ASCII stays as it is, except the backslash, which is doubled so
// that an escape cannot be mistaken for name text; half-width katakana and
// double-byte characters become their Unicode characters; control bytes and
// anything that does not decode become \xNN with upper-case hex digits.
std::string nameText(std::string_view bytes);

// The name as the text reports write it, between double quotes: as
// nameText, with a double quote inside escaped as \" too, so that a name
// cannot end its quotes early or imitate the A/B pairs of a comparison.
std::string quotedNameText(std::string_view bytes);

// The bytes as lower-case hex digits, two per byte, nothing between them.
std::string hexBytes(std::string_view bytes);

}  // namespace vantrex::info

#endif
