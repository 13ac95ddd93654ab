// vantrex-files' command line: what to do (list, extract, copy to standard
// output), with which options, on which image and files, or why the
// arguments make no sense.
#ifndef VANTREX_FILES_TOOL_COMMAND_LINE_H
#define VANTREX_FILES_TOOL_COMMAND_LINE_H

#include <string>
#include <vector>

namespace vantrex::files_tool {

struct Options {
    enum class Action { kList, kExtract, kStdout, kSystems, kHelp, kVersion, kUsageError };
    Action action = Action::kList;
    bool json = false;
    bool allDisks = false;
    int disk = 0;          // beyond any image's disks when the number is too large
    std::string diskText;  // the number as given, for messages
    std::string system;    // a layout or system key to force; "" detects
    bool deleted = false;
    bool overwrite = false;
    bool verbose = false;
    std::string directory = ".";
    std::string image;
    std::vector<std::string> patterns;
    std::string error;  // with kUsageError: what was wrong
};

// The synopsis, and the full help that --help shows.
extern const char kUsage[];
extern const char kHelp[];

// Reads the arguments after the program name. --help and --version win over
// anything else given; otherwise the first problem found is the error.
Options parseCommandLine(const std::vector<std::string>& args);

}  // namespace vantrex::files_tool

#endif
