// vantrex-info's command line: the options it takes and the image path (two
// with --compare), or the reason the arguments make no sense.
#ifndef VANTREX_INFO_COMMAND_LINE_H
#define VANTREX_INFO_COMMAND_LINE_H

#include <string>
#include <vector>

namespace vantrex::info {

struct Options {
    enum class Action { kReport, kCompare, kHelp, kVersion, kUsageError };
    Action action = Action::kReport;
    bool json = false;
    bool diskGiven = false;
    int disk = 0;          // beyond any image's disks when the number is too large
    std::string diskText;  // the number as given, for messages
    std::string image;
    std::string otherImage;  // with kCompare: the image compared with `image`
    std::string error;       // with kUsageError: what was wrong
};

// The synopsis line, and the full help that --help shows.
extern const char kUsage[];
extern const char kHelp[];

// Reads the arguments after the program name. --help and --version win over
// anything else given; otherwise the first problem found is the error.
Options parseCommandLine(const std::vector<std::string>& args);

}  // namespace vantrex::info

#endif
