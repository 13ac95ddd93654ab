// vantrex-files: lists the files on a disk of a D88 image, or copies them
// out into a folder or to standard output.
#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_line.h"
#include "extraction.h"
#include "failure_text.h"
#include "file_identity.h"
#include "finding_text.h"
#include "json_listing.h"
#include "listing.h"
#include "output_folder.h"
#include "text_listing.h"
#include "utf8_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vantrex::files_tool {
namespace {

// Exit statuses: 0 when everything went well, 1 when some file, pattern or disk failed but the run
// went on, 2 when the run stopped or could not start. status_ is only raised through std::max or
// set to 2, so a worse status is never lowered.
constexpr int kAllWell = 0;
constexpr int kSomeFailed = 1;
constexpr int kTrouble = 2;

#ifdef _WIN32
// Lets a folder argument that already ends in the platform's separator get no extra '/' in
// messages.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Standard output, with the first reason a write failed kept for the
// message at the end.
class StandardOutput {
public:
    // After the first failure, later writes do nothing and return false, so one error is kept and
    // reported. A zero-size write only returns the current state. errno is cleared first so a
    // stale value is not taken as the cause, and EIO stands in when fwrite sets none.
    bool write(const void* data, std::size_t size) {
        if (size == 0 || error_ != 0) {
            return error_ == 0;
        }
        errno = 0;
        if (std::fwrite(data, 1, size, stdout) != size || std::ferror(stdout)) {
            error_ = errno != 0 ? errno : EIO;
        }
        return error_ == 0;
    }
    bool write(const std::string& text) { return write(text.data(), text.size()); }

    // Buffered bytes may fail only now, when they finally go out.
    bool flush() {
        errno = 0;
        if (error_ == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
            error_ = errno != 0 ? errno : EIO;
        }
        return error_ == 0;
    }
    int error() const { return error_; }

private:
    int error_ = 0;
};

// Every message goes to standard error with the program's name in front, so it never mixes with
// listings or file bytes on standard output.
void say(const std::string& message) {
    std::fprintf(stderr, "vantrex-files: %s\n", message.c_str());
}

// The keys --system takes: each layout's, with its system's key (which
// takes every layout of the system) and its name.
void listSystems() {
    // Pads each column to its width, but always leaves at least one space after the text. "LAYOUT"
    // at width 12 gets 6 spaces, while a 12-byte key becomes 13 bytes and still stays apart from
    // the next column.
    const auto padded = [](std::string text, std::size_t width) {
        text.resize(std::max(text.size() + 1, width), ' ');
        return text;
    };
    std::string out = padded("LAYOUT", 12) + padded("SYSTEM", 10) + "NAME\n";
    // The format table ends where formatKey() returns null.
    for (int i = 0; files::Volume::formatKey(i) != nullptr; ++i) {
        out += padded(files::Volume::formatKey(i), 12) +
               padded(files::systemKey(files::Volume::formatSystem(i)), 10) +
               files::Volume::formatName(i) + "\n";
    }
    std::fputs(out.c_str(), stdout);
}

// What a disk without a file system comes closest to, and the first check
// that failed there.
std::string noFileSystem(const files::Detection& detection) {
    // Produces for example "no file system; the closest is NAME (KEY), which fails: TEXT". Only
    // the first failed clue is named, and a rule with no description is shown by its key through
    // shownText().
    std::string text = "no file system";
    if (detection.closest.empty()) {
        return text;
    }
    const std::string name = formatNameOf(detection.closest);
    text += "; the closest is " +
            (name.empty() ? detection.closest : name + " (" + detection.closest + ")");
    for (const files::Clue& clue : detection.clues) {
        if (!clue.held) {
            const std::string rule = files::describeRule(clue.rule);
            text += ", which fails: " + (rule.empty() ? shownText(clue.rule) : rule);
            break;
        }
    }
    return text;
}

// The message for an extraction's event, "" for none.
std::string eventMessage(const Event& event, const std::string& path) {
    // Any other kind gives "". The callers treat that as quiet success, which extraction prints
    // only with --verbose.
    switch (event.kind) {
        case Event::Kind::kWrittenInPart:
            return path + ": read in part, written as read: " + event.detail;
        case Event::Kind::kExists:
            return path + ": exists; not replaced (--overwrite replaces it)";
        case Event::Kind::kIsImage:
            return path + " is the image itself; refusing to overwrite it";
        case Event::Kind::kNotWritten:
            return "cannot write " + path + ": " + event.detail;
        case Event::Kind::kFolderRefused:
            return "cannot make folder " + path + ": " + event.detail + "; its files are skipped";
        case Event::Kind::kOverBudget:
            return path + ": skipped: " + event.detail;
        default:
            return "";
    }
}

class Run {
public:
    explicit Run(const Options& options) : options_(options) {}

    int run() {
        // A read error and any other failure to open get different wording, and both exit with
        // trouble.
        if (!image_.open(options_.image.c_str())) {
            return cannotRead(image_.failure().kind == Failure::Kind::kReadError ? "cannot read"
                                                                                 : "cannot open");
        }
        const int count = image_.diskCount();
        if (count == 0) {
            say(options_.image + ": the image holds no disk");
            return kTrouble;
        }
        // Only a single disk chosen by number is checked against the count. With all disks, the
        // loop simply covers 0 to count - 1.
        if (!options_.allDisks && options_.disk >= count) {
            say(options_.image + ": no disk " + options_.diskText + "; the image holds " +
                std::to_string(count));
            return kTrouble;
        }
        // The folder is prepared before any output, so a folder that cannot be used stops the run
        // with nothing written.
        if (options_.action == Options::Action::kExtract && !prepareFolder()) {
            return kTrouble;
        }
        // The JSON array is opened once here. list() adds each disk with its own comma, and the
        // array is closed after the loop.
        if (options_.json && !out_.write("{\"disks\": [")) {
            return outputFailed();
        }
        // took_ is combined across disks, so a pattern counts as found when any disk matched it.
        took_.assign(options_.patterns.size(), false);
        const int first = options_.allDisks ? 0 : options_.disk;
        const int last = options_.allDisks ? count - 1 : options_.disk;
        for (int disk = first; disk <= last; ++disk) {
            // A disk that stops the run has already set status_ (through stop() or outputFailed())
            // and said why.
            if (!doDisk(disk)) {
                return status_;
            }
        }
        if (options_.json && !out_.write("]}\n")) {
            return outputFailed();
        }
        // Patterns that no disk matched are reported only after all disks are done, and they raise
        // the status to 1.
        for (std::size_t k = 0; k < took_.size(); ++k) {
            if (!took_[k]) {
                say(shownText(options_.patterns[k]) + ": no such file on the disk");
                status_ = std::max(status_, kSomeFailed);
            }
        }
        // Checked before the final flush, so a read failure that the image records still ends in
        // trouble even after the listing went out.
        if (image_.failed()) {
            return cannotRead("cannot read");
        }
        // Bytes still buffered go out only now. A failure here, or one kept from an earlier write,
        // decides the status.
        return out_.flush() ? status_ : outputFailed();
    }

private:
    int cannotRead(const char* what) {
        say(options_.image + ": " + what + ": " + platform::failureText(image_.failure()));
        return kTrouble;
    }

    int outputFailed() {
        say(std::string("standard output: ") + std::strerror(out_.error()));
        return kTrouble;
    }

    bool prepareFolder() {
        std::string reason;
        if (!top_.open(options_.directory.c_str(), true, reason)) {
            say("cannot use folder " + options_.directory + ": " + reason);
            return false;
        }
        // The image's identity is needed only when files may be replaced, so that extraction can
        // refuse to overwrite the image. Without --overwrite, an existing file is never replaced
        // anyway.
        if (options_.overwrite) {
            imageIdentity_ = platform::FileIdentity::of(options_.image.c_str());
            if (imageIdentity_.state != platform::FileIdentity::State::kFound) {
                say("cannot tell which file the image is (" + imageIdentity_.reason +
                    "); refusing to overwrite files");
                return false;
            }
        }
        return true;
    }

    // Lists or copies out one disk; false when the run must stop.
    bool doDisk(int disk) {
        // The disk must be selected before the volume is opened, because open() reads whatever
        // disk the image has selected.
        image_.selectDisk(disk);
        files::Volume volume;
        files::Options open;
        // With no --system, a null format is passed and the library detects the system itself.
        open.format = options_.system.empty() ? nullptr : options_.system.c_str();
        open.deleted = options_.deleted;
        const bool opened = volume.open(image_, open);
        // A listing made while the image could not be read is not what the
        // disk holds: nothing of it is shown.
        if (volume.failure().kind != Failure::Kind::kNone) {
            return stop(volume.failure());
        }
        const Listing listing(volume, opened, options_.deleted, options_.patterns);
        for (std::size_t k = 0; k < took_.size(); ++k) {
            took_[k] = took_[k] || listing.patternTook(k);
        }
        const std::string where = options_.image + ": disk " + std::to_string(disk);
        // A disk without a file system raises the status to 1 but does not stop the run. A listing
        // still describes it, while extract and stream skip it by returning true.
        if (!opened) {
            say(where + ": " + noFileSystem(volume.detection()));
            status_ = std::max(status_, kSomeFailed);
        }
        switch (options_.action) {
            case Options::Action::kExtract:
                return !opened || extract(volume, listing, disk);
            case Options::Action::kStdout:
                return !opened || stream(volume, listing);
            default:
                return list(listing, disk);
        }
    }

    bool list(const Listing& listing, int disk) {
        std::string text;
        if (options_.json) {
            // listed_ counts the disks already written, so every disk after the first is preceded
            // by a comma in the JSON array.
            text = std::string(listed_++ > 0 ? ", " : "") + "{\"index\": " + std::to_string(disk) +
                   ", \"files\": ";
            // No budget is given here, so a single disk's listing is written whole.
            writeJsonListing(listing, text);
            text += "}";
        } else {
            writeTextListing(listing, disk, text);
        }
        if (!out_.write(text)) {
            status_ = outputFailed();
            return false;
        }
        return true;
    }

    bool extract(files::Volume& volume, const Listing& listing, int disk) {
        // Paths in messages start from the current folder, as the user sees them.
        std::string prefix = options_.directory;
        // "." becomes no prefix, so paths read "X" rather than "./X". "out" becomes "out/", so a
        // file reads "out/X".
        if (prefix == ".") {
            prefix.clear();
        } else if (prefix.back() != '/' && prefix.back() != kSeparator) {
            prefix += '/';
        }
        platform::OutputFolder diskFolder;
        // With all disks, each disk gets its own folder "diskN". A folder that cannot be made
        // skips only that disk, with status 1.
        if (options_.allDisks) {
            const std::string name = "disk" + std::to_string(disk);
            std::string reason;
            if (!top_.openChild(name.c_str(), diskFolder, reason)) {
                say("cannot make folder " + prefix + name + ": " + reason +
                    "; its files are skipped");
                status_ = std::max(status_, kSomeFailed);
                return true;
            }
            prefix += name + "/";
        }
        ExtractOptions extractOptions;
        extractOptions.overwrite = options_.overwrite;
        extractOptions.budget = writeBudget(volume.space());
        // The identity is passed only with --overwrite, which is the only case where it was looked
        // up.
        extractOptions.image = options_.overwrite ? &imageIdentity_ : nullptr;
        const ExtractResult result = extractFiles(
            volume, listing, options_.allDisks ? diskFolder : top_, extractOptions,
            [this, &prefix, &volume](const Event& event) {
                const std::string path = prefix + event.path;
                const std::string message = eventMessage(event, path);
                if (!message.empty()) {
                    say(message);
                } else if (options_.verbose) {
                    // Quiet events are listed only with --verbose, on standard output. Folders end
                    // in '/', and recovered deleted files carry a note. A failed write there is
                    // kept in out_ and reported at the end.
                    const bool folder =
                        volume.entry(event.entry).kind == files::Entry::Kind::kDirectory;
                    out_.write(
                        path + (folder ? "/" : "") +
                        (event.kind == Event::Kind::kRecovered ? "  (deleted, recovered)" : "") +
                        "\n");
                }
            });
        return finish(result);
    }

    bool stream(files::Volume& volume, const Listing& listing) {
        // The write callback gives strerror's text as the reason when standard output fails.
        // kNotWritten is not said per file, because that failure is reported once, when the final
        // flush sees the kept error.
        const ExtractResult result = streamFiles(
            volume, listing, writeBudget(volume.space()),
            [this](const std::uint8_t* data, std::size_t size, std::string& reason) {
                if (out_.write(data, size)) {
                    return true;
                }
                reason = std::strerror(out_.error());
                return false;
            },
            [&volume](const Event& event) {
                // Standard output that fails is said once, at the end.
                const std::string message =
                    eventMessage(event, shownText(volume.entry(event.entry).path));
                if (!message.empty() && event.kind != Event::Kind::kNotWritten) {
                    say(message);
                }
            });
        return finish(result);
    }

    // A read or memory failure stops the run. Files that were not all written only raise the
    // status to 1, and the run goes on to the next disk.
    bool finish(const ExtractResult& result) {
        if (result.failure.kind != Failure::Kind::kNone) {
            return stop(result.failure);
        }
        if (!result.allWritten) {
            status_ = std::max(status_, kSomeFailed);
        }
        return true;
    }

    // The image could not be read, or memory ran out: trouble.
    bool stop(const Failure& failure) {
        // Out of memory is said without the image's name, since it has nothing to do with the
        // file.
        const bool memory = failure.kind == Failure::Kind::kOutOfMemory;
        say(memory ? "out of memory"
                   : options_.image + ": cannot read: " + platform::failureText(failure));
        status_ = kTrouble;
        return false;
    }

    const Options& options_;
    DiskImage image_;
    platform::OutputFolder top_;
    platform::FileIdentity imageIdentity_;
    StandardOutput out_;
    std::vector<bool> took_;
    int listed_ = 0;
    int status_ = kAllWell;
};

// Help, version and the systems table only print. Their output is then flushed and checked, so a
// full disk or a closed pipe still exits with 2. A usage error prints the usage to standard error.
int run(const std::vector<std::string>& args) {
    const Options options = parseCommandLine(args);
    switch (options.action) {
        case Options::Action::kUsageError:
            say(options.error);
            std::fputs(kUsage, stderr);
            return kTrouble;
        case Options::Action::kHelp:
            std::fputs(kHelp, stdout);
            break;
        case Options::Action::kVersion:
            std::fputs("vantrex-files " VANTREX_VERSION "\n", stdout);
            break;
        case Options::Action::kSystems:
            listSystems();
            break;
        default:
            return Run(options).run();
    }
    // errno is cleared so that only a failure of this flush is reported, with EIO when none is
    // set.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        say(std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO));
        return kTrouble;
    }
    return kAllWell;
}

// Memory that runs out anywhere ends the run with a message, never with
// an exception the system would report.
template <typename Arguments>
int runGuarded(int argc, Arguments argv) {
    // Catching std::bad_alloc here covers allocations anywhere in parsing and in the run.
    try {
        return run(platform::argumentsAfterName(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("vantrex-files: out of memory\n", stderr);
        return kTrouble;
    }
}

}  // namespace
}  // namespace vantrex::files_tool

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // The same bytes as elsewhere: no "\r\n" for "\n", and a file's bytes
    // through -p as they are.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return vantrex::files_tool::runGuarded(argc, argv);
}
#else
int main(int argc, char** argv) {
    // A listing read by `head` ends quietly, as `ls | head` does. Past a
    // file-size limit a write fails with a reason to report.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_IGN);
    return vantrex::files_tool::runGuarded(argc, argv);
}
#endif
