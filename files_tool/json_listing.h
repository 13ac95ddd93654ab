// The JSON of one disk's files: the "files" object that vantrex-files
// --json writes for each disk, made to be embedded as it is by other
// reports. Its fields are in man vantrex-files and docs/json-schema.md.
#ifndef VANTREX_FILES_TOOL_JSON_LISTING_H
#define VANTREX_FILES_TOOL_JSON_LISTING_H

#include <string>

#include "listing.h"
#include "utf8_text.h"

namespace vantrex::files_tool {

// Appends the object to `out`, on one line, always valid UTF-8: a name's
// bytes that are no UTF-8 become U+FFFD (name_hex keeps them).
void writeJsonListing(const Listing& listing, std::string& out);

}  // namespace vantrex::files_tool

#endif
