/*
 * Turns the tool's argument list into an Options value that says what to do and with which image,
 * disks, system and patterns. parseCommandLine first scans for --help or --version ahead of any
 * "--", then a Reader walks the arguments once, filling the options, collecting operands and
 * recording each option name it meets. Once reading ends, the caller checks the system key, the
 * options tied to -x and --json, and that an image operand exists. Every problem becomes an
 * Options whose action is kUsageError, carrying only the first message.
 */
#include "command_line.h"

#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <cstddef>
#include <utility>

namespace vantrex::files_tool {

// The short usage text; kHelp opens with the same lines and then explains each option and the exit
// status.
const char kUsage[] =
    "Usage: vantrex-files [-l] [--json] [--disk N|all] [--system KEY] [--deleted] IMAGE "
    "[PATTERN...]\n"
    "       vantrex-files -x [-C DIR] [--overwrite] [-v] [--disk N|all] [--system KEY] "
    "[--deleted] IMAGE [PATTERN...]\n"
    "       vantrex-files -p [--disk N|all] [--system KEY] [--deleted] IMAGE [PATTERN...]\n";

const char kHelp[] =
    "Usage: vantrex-files [-l] [--json] [--disk N|all] [--system KEY] [--deleted] IMAGE "
    "[PATTERN...]\n"
    "       vantrex-files -x [-C DIR] [--overwrite] [-v] [--disk N|all] [--system KEY] "
    "[--deleted] IMAGE [PATTERN...]\n"
    "       vantrex-files -p [--disk N|all] [--system KEY] [--deleted] IMAGE [PATTERN...]\n"
    "Lists the files on a disk of the D88 image IMAGE, or copies them out. The\n"
    "disk's file system is found from its sectors: NEC disk BASIC (FAT8),\n"
    "Hu-BASIC, F-BASIC, FAT12 or CP/M. PATTERNs choose files by their path on\n"
    "the disk, case-sensitively: * any characters (/ too), ? one, [...] one of\n"
    "a set; a directory that matches brings what it holds.\n"
    "\n"
    "  -l, -t, --list       list the files (the default)\n"
    "  -x, --extract        copy the files into the folder DIR, never replacing\n"
    "                       a file there unless --overwrite is given\n"
    "  -p, --stdout         write the files' bytes to standard output\n"
    "  -C DIR, --directory DIR\n"
    "                       with -x: the folder to write into (default: the\n"
    "                       current one), made if missing\n"
    "  --overwrite          with -x: replace files that are there already\n"
    "  -v, --verbose        with -x: name each file as it is written\n"
    "  --json               list as one JSON object for programs\n"
    "  --disk N|all         the disk (counted from 0; default 0), or every disk;\n"
    "                       with -x and all, disk N's files go into DIR/diskN\n"
    "  --system KEY         read the disk as this system or layout whatever\n"
    "                       its sectors say; --system help lists the keys\n"
    "  --deleted            take deleted files too, marked as such\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Names from the disk are written under DIR only: characters a host cannot\n"
    "hold become %XX, and names that meet get ~1, ~2 (see man vantrex-files).\n"
    "Exit status: 0 all well; 1 a file not read whole or not written, a disk\n"
    "with no file system, or a pattern that chose nothing; 2 trouble (usage,\n"
    "an image that cannot be opened or read).\n";

namespace {

// Any number from here on names no disk, so the digits that follow change nothing.
constexpr int kBeyondAnyDisk = DiskImage::kMaxDisks;

// Accepts only a non-empty run of ASCII digits, so "-1", "+2" and "" fail. For "12" disk goes 0,
// 1, 12. Once the value reaches kBeyondAnyDisk, further digits are skipped, so a long digit string
// cannot overflow int and still names no disk.
bool parseDiskNumber(const std::string& text, int& disk) {
    if (text.empty()) {
        return false;
    }
    // A failure at a later character leaves a partial value in disk, but the caller reports an
    // error then.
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

// A key is known if it equals a format's own key or the key of that format's system; formatKey
// returns nullptr past the last format, which ends the walk.
bool knownSystem(const std::string& key) {
    for (int i = 0; files::Volume::formatKey(i) != nullptr; ++i) {
        if (key == files::Volume::formatKey(i) ||
            key == files::systemKey(files::Volume::formatSystem(i))) {
            return true;
        }
    }
    return false;
}

// Every other field keeps its default, so callers must look only at action and error.
Options usageError(std::string error) {
    Options options;
    options.action = Options::Action::kUsageError;
    options.error = std::move(error);
    return options;
}

// Reads the command line into `options`, one argument after another.
class Reader {
public:
    Reader(const std::vector<std::string>& args, Options& options)
        : args_(args), options_(options) {}

    // The first problem, "" when none.
    std::string read() {
        // value() and -C may advance i_ to consume the next argument, and the loop's ++i_ then
        // steps past it; the loop stops at the first error.
        for (i_ = 0; i_ < args_.size() && error_.empty(); ++i_) {
            const std::string& arg = args_[i_];
            // After "--", and for "", "-" or anything not starting with '-', the argument is an
            // operand; order is kept, so the first one is the image.
            if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') {
                operands_.push_back(arg);  // "-" alone is a file name
            } else if (arg == "--") {
                optionsEnded_ = true;
            } else if (arg.rfind("--", 0) == 0) {
                readLong(arg);
            } else {
                readShort(arg);
            }
        }
        return error_;
    }

    const std::vector<std::string>& operands() const { return operands_; }
    // Names are recorded as typed, the long name before any "=" or "-" plus one letter, so "-C"
    // and "--directory" are separate entries.
    bool given(const std::string& option) const {
        for (const std::string& seen : seen_) {
            if (seen == option) {
                return true;
            }
        }
        return false;
    }

private:
    // Repeating the same action is allowed, so "-l -t" or "-x --extract" pass; only a different
    // action is refused, naming the later option.
    void verb(Options::Action action, const std::string& name) {
        if (verbSet_ && options_.action != action) {
            error_ = "choose one of -l, -x and -p, not also " + name;
            return;
        }
        verbSet_ = true;
        options_.action = action;
    }

    // The value of an option: after "=", or the next argument.
    bool value(const std::string& arg, const std::string& name, std::string& out) {
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            out = arg.substr(equals + 1);
            return true;
        }
        if (i_ + 1 == args_.size()) {
            error_ = "option " + name + " needs a value";
            return false;
        }
        out = args_[++i_];
        return true;
    }

    // "all" sets allDisks but leaves disk and diskText as they were; a number clears allDisks, so
    // the last --disk given wins.
    void disk(const std::string& text) {
        if (text == "all") {
            options_.allDisks = true;
        } else if (parseDiskNumber(text, options_.disk)) {
            options_.allDisks = false;
            options_.diskText = text;
        } else {
            error_ = "not a disk number: '" + text + "'";
        }
    }

    void readLong(const std::string& arg) {
        // Options that take no value refuse an "=", so "--json=1" is an error rather than a silent
        // --json.
        const std::string name = arg.substr(0, arg.find('='));
        const bool takesValue = name == "--disk" || name == "--system" || name == "--directory";
        if (!takesValue && name != arg) {
            error_ = "option " + name + " takes no value";
            return;
        }
        // Recorded before dispatch so parseCommandLine can tell which -x-only options appeared.
        seen_.push_back(name);
        std::string text;
        if (name == "--list") {
            verb(Options::Action::kList, name);
        } else if (name == "--extract") {
            verb(Options::Action::kExtract, name);
        } else if (name == "--stdout") {
            verb(Options::Action::kStdout, name);
        } else if (name == "--json") {
            options_.json = true;
        } else if (name == "--deleted") {
            options_.deleted = true;
        } else if (name == "--overwrite") {
            options_.overwrite = true;
        } else if (name == "--verbose") {
            options_.verbose = true;
        } else if (name == "--disk") {
            if (value(arg, name, text)) {
                disk(text);
            }
        } else if (name == "--system") {
            if (value(arg, name, text)) {
                options_.system = text;
            }
        } else if (name == "--directory") {
            if (value(arg, name, text)) {
                options_.directory = text;
            }
        } else {
            error_ = "unknown option '" + name + "'";
        }
    }

    // Letters may share one argument, as in -xvC DIR; C takes the rest of
    // the argument as its folder, or the next argument.
    void readShort(const std::string& arg) {
        // For "-xvC out", x sets extract, v sets verbose and C, being last, takes "out" from the
        // next argument; "-Cout" takes "out" directly.
        for (std::size_t k = 1; k < arg.size() && error_.empty(); ++k) {
            const char letter = arg[k];
            seen_.push_back(std::string("-") + letter);
            switch (letter) {
                case 'l':
                case 't':
                    verb(Options::Action::kList, "-" + std::string(1, letter));
                    break;
                case 'x':
                    verb(Options::Action::kExtract, "-x");
                    break;
                case 'p':
                    verb(Options::Action::kStdout, "-p");
                    break;
                case 'v':
                    options_.verbose = true;
                    break;
                case 'C':
                    if (k + 1 < arg.size()) {
                        options_.directory = arg.substr(k + 1);
                    } else if (i_ + 1 < args_.size()) {
                        options_.directory = args_[++i_];
                    } else {
                        error_ = "option -C needs a folder";
                    }
                    // Whatever follows C in the argument is its folder, so no further letters are
                    // read.
                    return;
                default:
                    error_ = "unknown option '-" + std::string(1, letter) + "'";
            }
        }
    }

    // Both are references, so a Reader must not outlive the argument list or the Options it fills.
    const std::vector<std::string>& args_;
    Options& options_;
    std::size_t i_ = 0;
    bool optionsEnded_ = false;
    bool verbSet_ = false;
    std::vector<std::string> operands_;
    std::vector<std::string> seen_;
    std::string error_;
};

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    // The pre-scan lets --help and --version win over any other error, but stops at "--" since
    // later arguments are operands.
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "--version") {
            Options options;
            options.action = arg == "--help" ? Options::Action::kHelp : Options::Action::kVersion;
            return options;
        }
    }
    Options options;
    Reader reader(args, options);
    const std::string error = reader.read();
    if (!error.empty()) {
        return usageError(error);
    }
    // Checked before the image and option checks, so "--system help" works with no image given.
    if (options.system == "help") {
        options.action = Options::Action::kSystems;
        return options;
    }
    // An empty system means none was asked for, so the sectors decide.
    if (!options.system.empty() && !knownSystem(options.system)) {
        return usageError("unknown system '" + options.system + "' (--system help lists them)");
    }
    const bool extract = options.action == Options::Action::kExtract;
    const bool list = options.action == Options::Action::kList;
    // Both spellings are listed because given() matches names exactly as typed.
    for (const char* option : {"-C", "--directory", "--overwrite", "-v", "--verbose"}) {
        if (!extract && reader.given(option)) {
            return usageError(std::string(option) + " goes with -x");
        }
    }
    // action defaults to listing when no verb is given, so --json alone is allowed.
    if (!list && options.json) {
        return usageError("--json goes with the listing, not with -x or -p");
    }
    if (reader.operands().empty()) {
        return usageError("no image given");
    }
    options.image = reader.operands().front();
    // Every operand after the image is a pattern; none means all files.
    options.patterns.assign(reader.operands().begin() + 1, reader.operands().end());
    return options;
}

}  // namespace vantrex::files_tool
