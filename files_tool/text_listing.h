// The text listing of one disk: which system it holds and why, a line per
// entry with the findings under it, and the counts and free space.
#ifndef VANTREX_FILES_TOOL_TEXT_LISTING_H
#define VANTREX_FILES_TOOL_TEXT_LISTING_H

#include <string>

#include "listing.h"

namespace vantrex::files_tool {

// Appends the listing of disk `disk` to `out`.
void writeTextListing(const Listing& listing, int disk, std::string& out);

// Its first lines: which system disk `disk` holds, how it was decided, and
// a line per check ("+" held, "-" failed); with none, the checks of the
// layout that came closest.
void writeTextDetection(const Listing& listing, int disk, std::string& out);
// Its last line: the files, directories and deleted entries taken, and the
// volume's free space. Only for a listing of a volume that opened.
void writeTextCounts(const Listing& listing, std::string& out);

}  // namespace vantrex::files_tool

#endif
