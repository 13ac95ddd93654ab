// The words and keys that the text listing, the JSON and the extraction's
// messages share for entries and findings, so that all three say the same.
#ifndef VANTREX_FILES_TOOL_FINDING_TEXT_H
#define VANTREX_FILES_TOOL_FINDING_TEXT_H

#include <vantrex/files.h>

#include <string>

namespace vantrex::files_tool {

// "basic", "ascii", "machine_code", "directory", "volume_label", "file".
const char* kindKey(files::Entry::Kind kind);
// "loop", "cross_link", ... : the Kind's name in lower case with "_".
const char* findingKey(files::Finding::Kind kind);
// The names of the flags of Entry::flags: "read_only", "hidden", "system",
// "archive", "protected_save", "verify", "password", in kFlags' order.
const char* flagKey(int flag);
constexpr int kFlagCount = 7;
extern const int kFlags[kFlagCount];

// The name of a layout by its key (Volume::formatKey), "" for no layout.
std::string formatNameOf(const std::string& key);

// "C 3 H 0 R 5" (with " N 1" when n >= 0).
std::string sectorText(const SectorId& sector);
// "1987-03-04 12:30:05": the date, the time, or both, as far as the
// entry stores them; "" for none.
std::string dateText(const files::Date& date);

// The finding in words, with its place: describe() and, after ": ", the
// sector, the bytes of the file it spoils, the cluster and what its value
// means, such as "the chain loops back: cluster 12, reached again from
// cluster 40". Entries that value names are shown by their path.
std::string findingText(const files::Finding& finding, const files::Volume& volume);

// The byte count a finding spoils, as "bytes 2048-2303", or "" when it
// spoils none in particular.
std::string spoiledBytes(const files::Finding& finding);

}  // namespace vantrex::files_tool

#endif
