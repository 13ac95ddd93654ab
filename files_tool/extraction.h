// Copying the files of a listing out of the disk: into a folder, each file
// whole or not at all and never through a symbolic link, or one after
// another into a stream; what became of each file is reported as an Event.
#ifndef VANTREX_FILES_TOOL_EXTRACTION_H
#define VANTREX_FILES_TOOL_EXTRACTION_H

#include <vantrex/files.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "file_identity.h"
#include "listing.h"
#include "output_folder.h"

namespace vantrex::files_tool {

// Cross-linked chains let a few clusters stand for many files, so the
// bytes written for one disk are bounded: at most this many times its data
// area (Space::clusters x Space::clusterBytes). A file that would take the
// disk past the bound is skipped.
constexpr std::int64_t kBudgetTimes = 4;
std::int64_t writeBudget(const files::Space& space);

struct Event {
    enum class Kind {
        kWritten,        // the file is written whole, or the folder made
        kWrittenInPart,  // written with what could be read; `detail` says what is not
        kRecovered,      // a deleted file, written as far as it can be recovered
        kExists,         // something stands at the name and is kept
        kIsImage,        // the name holds the image itself, which is kept
        kNotWritten,     // the system refused; `detail` is its reason
        kFolderRefused,  // the folder cannot be made or opened (`detail`): its files are skipped
        kOverBudget,     // skipped: the disk's files would pass writeBudget()
    };
    Kind kind = Kind::kWritten;
    int entry = -1;
    std::string path;  // the host path; for a folder, the folder's
    std::string detail;
};

struct ExtractOptions {
    bool overwrite = false;  // replace files that stand at a name
    std::int64_t budget = 0;
    // The image, which no file replaces (with overwrite); null: none to keep.
    const platform::FileIdentity* image = nullptr;
};

struct ExtractResult {
    bool allWritten = true;  // every file whole where it belongs (kWritten or kRecovered)
    // Why the extraction stopped: the image could not be read, or memory
    // ran out. Kind kNone when it ran to the end.
    Failure failure;
};

using EventSink = std::function<void(const Event&)>;

// Writes the listing's files and directories under `folder`, in listing
// order, making the folders on the way. Volume labels are left out. Every
// file is read before any is written, so that an image that cannot be read
// changes nothing; that takes memory up to the disk's budget.
ExtractResult extractFiles(files::Volume& volume, const Listing& listing,
                           const platform::OutputFolder& folder, const ExtractOptions& options,
                           const EventSink& report);

// Writes the bytes of the listing's files one after another through
// `write`, which returns false (and the system's reason) when it cannot
// take them: the run stops there, with a kNotWritten event. Every file is
// read first, as for extractFiles.
using ByteSink =
    std::function<bool(const std::uint8_t* data, std::size_t size, std::string& reason)>;
ExtractResult streamFiles(files::Volume& volume, const Listing& listing, std::int64_t budget,
                          const ByteSink& write, const EventSink& report);

}  // namespace vantrex::files_tool

#endif
