// Writes one output whole or not at all: its bytes go to a new temporary
// file in the output's folder, which takes the output's name only once it is
// written and closed, so that the name always holds either the earlier file
// or the complete new one.
#ifndef VANTREX_PLATFORM_OUTPUT_FILE_H
#define VANTREX_PLATFORM_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "output_folder.h"

namespace vantrex::platform {

// Where the folder's file system allows it, the temporary file is made
// without a name (O_TMPFILE) and linked in only once written; otherwise,
// and whenever it is linked in, it is named ".vantrex-NAME-R.tmp" (R random,
// see temporary_name.h), made anew and never opened if it exists. It is
// removed on any failure, so only a run that is killed can leave one behind.
//
// A symbolic link named `name` is replaced, its target left alone. A
// directory, FIFO, device or socket of that name is left as it is, and never
// opened, so nothing waits on it; so is anything at the name when the system
// cannot say what it is. The name is UTF-8 on Windows and the system's bytes
// elsewhere. Returns false with the system's reason in `reason` when the
// output could not be replaced; the earlier file, if any, is then unchanged.
bool replaceOutput(const char* name, const std::uint8_t* data, std::size_t length,
                   std::string& reason);

// What became of an output that writeOutput was asked to put in place.
enum class Placed {
    kWritten,  // the name holds the new output
    kExists,   // something stood at the name and was kept, as asked
    kFailed,   // see the reason; what stood at the name is unchanged
};

// Writes the output `name` into `folder` as replaceOutput does in the
// current folder. Without `replace`, anything at the name (a file, a link,
// a folder) is kept, and the output takes the name only while nothing
// stands there: kExists.
Placed writeOutput(const OutputFolder& folder, const char* name, const std::uint8_t* data,
                   std::size_t length, bool replace, std::string& reason);

}  // namespace vantrex::platform

#endif
