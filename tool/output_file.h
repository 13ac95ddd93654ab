// Replaces one output whole or not at all: its bytes go to a new temporary
// file in the current folder, which is renamed over the output's name only
// once it is written and closed, so that the name always holds either the
// earlier file or the complete new one.
#ifndef VANTREX_TOOL_OUTPUT_FILE_H
#define VANTREX_TOOL_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrex::tool {

// The temporary file is named ".vantrex-NAME-PROCESS-N.tmp" (PROCESS the
// process id, N counting up from 0 until a name is free); it is created
// anew, never opened if it exists, and removed on any failure, so only a
// run that is killed can leave one behind.
//
// A symbolic link named `name` is replaced, its target left alone. A
// directory, FIFO, device or socket of that name is left as it is, and
// never opened, so nothing waits on it. The name is UTF-8 on Windows and
// the system's bytes elsewhere. Returns false with the system's reason in
// `reason` when the output could not be replaced; the earlier file, if any,
// is then unchanged.
bool replaceOutput(const char* name, const std::uint8_t* data, std::size_t length,
                   std::string& reason);

}  // namespace vantrex::tool

#endif
