// The JSON of one disk's files: the "files" object that vantrex-files
// --json writes for each disk, made to be embedded as it is by other
// reports. Its fields are in man vantrex-files and docs/json-schema.md.
#ifndef VANTREX_FILES_TOOL_JSON_LISTING_H
#define VANTREX_FILES_TOOL_JSON_LISTING_H

#include <cstddef>
#include <string>

#include "listing.h"
#include "utf8_text.h"

namespace vantrex::files_tool {

// Appends the object to `out`, on one line, always valid UTF-8: a name's
// bytes that are no UTF-8 become U+FFFD (name_hex keeps them). With a
// budget, entries are written while the object stays within that many
// bytes, and the rest are counted in "entries_left_off": a report of many
// disks keeps each disk's listing small, whatever its directories hold.
// The cluster sectors are those of the entries written, within as many
// bytes again, the rest counted in "cluster_sectors_left_off".
void writeJsonListing(const Listing& listing, std::string& out,
                      std::size_t budget = static_cast<std::size_t>(-1));

}  // namespace vantrex::files_tool

#endif
