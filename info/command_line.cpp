#include "command_line.h"

#include <vantrex/disk_image.h>

#include <cstddef>
#include <utility>

namespace vantrex::info {

const char kUsage[] =
    "Usage: vantrex-info [--json] [--disk N] IMAGE\n"
    "       vantrex-info --compare [--json] IMAGE_A IMAGE_B\n";

const char kHelp[] =
    "Usage: vantrex-info [--json] [--disk N] IMAGE\n"
    "       vantrex-info --compare [--json] IMAGE_A IMAGE_B\n"
    "Shows what is on the D88 image IMAGE: its disks, the sector IDs of each\n"
    "track of one disk, and how many bytes of each of vantrex's sixteen files\n"
    "the image can fill, with the sector where a short file stops.\n"
    "\n"
    "  --json      one JSON object for programs instead of the text report\n"
    "  --disk N    list the tracks of disk N (counted from 0) instead of disk 0\n"
    "  --compare   compare IMAGE_A with IMAGE_B disk by disk: headers, tracks,\n"
    "              records, their data and flags, and vantrex's sixteen files;\n"
    "              exit status 0 when they are the same, 1 when they differ,\n"
    "              2 on trouble (usage, an image that cannot be opened or read)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

namespace {

// Any number from here on names no disk, so the digits that follow change nothing.
constexpr int kBeyondAnyDisk = vantrex::DiskImage::kMaxDisks;

// False unless text is decimal digits only.
bool parseDiskNumber(const std::string& text, int& disk) {
    if (text.empty()) {
        return false;
    }
    disk = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        if (disk < kBeyondAnyDisk) {
            disk = disk * 10 + (c - '0');
        }
    }
    return true;
}

Options usageError(std::string error) {
    Options options;
    options.action = Options::Action::kUsageError;
    options.error = std::move(error);
    return options;
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help") {
            Options options;
            options.action = Options::Action::kHelp;
            return options;
        }
        if (arg == "--version") {
            Options options;
            options.action = Options::Action::kVersion;
            return options;
        }
    }
    Options options;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);  // "-" alone is a file name
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--compare") {
            options.action = Options::Action::kCompare;
        } else if (arg == "--disk" || arg.rfind("--disk=", 0) == 0) {
            std::string number;
            if (arg == "--disk") {
                if (i + 1 == args.size()) {
                    return usageError("option --disk needs a disk number");
                }
                number = args[++i];
            } else {
                number = arg.substr(arg.find('=') + 1);
            }
            if (!parseDiskNumber(number, options.disk)) {
                return usageError("not a disk number: '" + number + "'");
            }
            options.diskGiven = true;
            options.diskText = number;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (options.action == Options::Action::kCompare) {
        if (options.diskGiven) {
            return usageError("--compare compares every disk: no --disk");
        }
        if (operands.size() != 2) {
            return usageError("--compare takes two images, not " + std::to_string(operands.size()));
        }
        options.image = operands[0];
        options.otherImage = operands[1];
        return options;
    }
    if (operands.empty()) {
        return usageError("no image given");
    }
    if (operands.size() > 1) {
        return usageError("one image only, not also '" + operands[1] + "'");
    }
    options.image = operands[0];
    return options;
}

}  // namespace vantrex::info
