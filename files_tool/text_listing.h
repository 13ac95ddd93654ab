// The text listing of one disk: which system it holds and why, a line per
// entry with the findings under it, and the counts and free space.
#ifndef VANTREX_FILES_TOOL_TEXT_LISTING_H
#define VANTREX_FILES_TOOL_TEXT_LISTING_H

#include <string>

#include "listing.h"

namespace vantrex::files_tool {

// Appends the listing of disk `disk` to `out`.
void writeTextListing(const Listing& listing, int disk, std::string& out);

}  // namespace vantrex::files_tool

#endif
