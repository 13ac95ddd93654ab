/*
 * Parses vantrex-info's arguments into an Options value and holds the usage and help texts.
 * Parsing makes two passes. The first pass looks for --help or --version before any "--", and
 * either one wins at once. The second pass sorts the arguments into options and operands and
 * returns the first problem it finds as a kUsageError. The operand count is checked only after
 * every argument is read, because --compare may come anywhere and changes how many images are
 * wanted.
 */
#include "command_line.h"

#include <vantrex/disk_image.h>

#include <cstddef>
#include <utility>

namespace vantrex::info {

// The synopsis alone; kHelp starts with the same two lines and adds the full description.
const char kUsage[] =
    "Usage: vantrex-info [--json] [--disk N] IMAGE\n"
    "       vantrex-info --compare [--json] IMAGE_A IMAGE_B\n";

const char kHelp[] =
    "Usage: vantrex-info [--json] [--disk N] IMAGE\n"
    "       vantrex-info --compare [--json] IMAGE_A IMAGE_B\n"
    "Shows what is on the D88 image IMAGE: its disks, the sector IDs and flags\n"
    "of each track of one disk, what does not add up, and how many bytes of\n"
    "each of vantrex's sixteen files the image can fill, with the sector where\n"
    "a short file stops. Every disk is its own scope: --disk N says of disk N\n"
    "what the whole report says.\n"
    "\n"
    "  --json      one JSON object for programs instead of the text report\n"
    "  --disk N    list the tracks of disk N (counted from 0) only: instead of\n"
    "              disk 0's, or with --json instead of every disk's\n"
    "  --compare   compare IMAGE_A with IMAGE_B disk by disk: headers, tracks,\n"
    "              records, their data and flags, the files of each disk's\n"
    "              file system, and vantrex's sixteen files;\n"
    "              exit status 0 when they are the same, 1 when they differ,\n"
    "              2 on trouble (usage, an image that cannot be opened or read)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Each finding is told on the line of its place and named in JSON:\n"
    "  disk 0: ... -- its size runs 5000 bytes past the end of the image\n"
    "                                                      size_past_image_end\n"
    "  disk 1: ... -- a header only: its size field is 0   zero_size\n"
    "  after the disks: 1000 bytes ... all zero (padding)  trailing_bytes\n"
    "  track  11: not read, its offset 1048576 lies past the disk's size\n"
    "                                                      not_read\n"
    "  ... starts inside the disk header, at its byte 112  starts_in_header\n"
    "  ... duplicate (4,1,5,1) x2 (only the first is read) duplicates\n"
    "  ... (5,0,3,1) reads 128 of 256 B                    odd_sizes\n"
    "  ... , cut by the end of the image                   cut_by_end\n"
    "  ... zero-filled record headers                      zero_filled\n"
    "  ... sector counts differ: 16 and 20                 counts_differ\n"
    "  ... a lookup stops at (1,1,6,1), whose sector count is 0\n"
    "                                                      lookup_stops\n"
    "  ... its walk ends after 12 of 16 records: the image ends there\n"
    "                                                      ends_early\n"
    "  ... (6,1,8,1) runs past the disk's end into disk 1  past_disk_end\n"
    "  ... joins track 2 at its first record               joins\n"
    "  ... runs on into track 8 for 1 record (its count says 16)\n"
    "                                                      runs_on\n"
    "Flags, where they say something: \", write-protected\" on a disk's line;\n"
    "\"single density\", \"density byte 0x22\", \"deleted\", \"data CRC error\",\n"
    "\"status 0x42\" with the records that carry them on a track's line.\n"
    "\n"
    "JSON fields added since the first version: tracks_of, image_size, trailing,\n"
    "bytes_checked, findings; per disk write_protect, size_past_image_end,\n"
    "findings, readable, columns (the map's sector numbers); per track runs_on,\n"
    "densities, deleted_marks, statuses, counts, offsets (per entry),\n"
    "single_density, undefined_density, deleted, undefined_deleted_mark,\n"
    "status_not_normal (positions), start, not_read, starts_in_header,\n"
    "ends_early, lookup_stops, past_disk_end, findings, cells (the map's row:\n"
    "[R, kind, entry] or [R, kind, entry, track]), cells_cut; in joins at and\n"
    "through; per file n and segments. See man vantrex-info for each.\n";

namespace {

// Any number from here on names no disk, so the digits that follow change nothing.
constexpr int kBeyondAnyDisk = vantrex::DiskImage::kMaxDisks;

// False unless text is decimal digits only.
bool parseDiskNumber(const std::string& text, int& disk) {
    // An empty number is rejected, so "--disk=" and "--disk ''" are usage errors rather than disk
    // 0.
    if (text.empty()) {
        return false;
    }
    disk = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        // Once the value reaches kBeyondAnyDisk, later digits are still checked but not added. The
        // value therefore stays below 10 * kBeyondAnyDisk, so a long run of digits cannot overflow
        // int and still names no disk.
        if (disk < kBeyondAnyDisk) {
            disk = disk * 10 + (c - '0');
        }
    }
    return true;
}

// Only action and error are set; every other field keeps its default.
Options usageError(std::string error) {
    Options options;
    options.action = Options::Action::kUsageError;
    options.error = std::move(error);
    return options;
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // Arguments after "--" are operands, so a file named "--help" placed there does not
        // trigger help.
        if (arg == "--") {
            break;
        }
        // This scan runs before any error check, so "--bogus --help" shows the help and not an
        // unknown-option error.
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
        // Anything shorter than two characters, such as "-", and anything not starting with '-' is
        // an operand. After "--", every argument is an operand.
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
                // "--disk" as the last argument has no number left to take.
                if (i + 1 == args.size()) {
                    return usageError("option --disk needs a disk number");
                }
                // The next argument is taken as the number whatever it looks like. For example,
                // "--disk --json" fails with "not a disk number: '--json'".
                number = args[++i];
            } else {
                // The first '=' is the one right after "--disk", so everything after it is the
                // number.
                number = arg.substr(arg.find('=') + 1);
            }
            if (!parseDiskNumber(number, options.disk)) {
                return usageError("not a disk number: '" + number + "'");
            }
            // A repeated --disk overwrites the earlier one, so the last one given wins.
            options.diskGiven = true;
            // The text is kept as typed, for example "007", so messages can quote it even when the
            // parsed value is capped.
            options.diskText = number;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    // --json is allowed here, but --disk is not, because a comparison covers every disk.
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
    // Only the second operand is named in the message, even when more than two were given.
    if (operands.size() > 1) {
        return usageError("one image only, not also '" + operands[1] + "'");
    }
    options.image = operands[0];
    return options;
}

}  // namespace vantrex::info
