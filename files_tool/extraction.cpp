#include "extraction.h"

#include <set>
#include <utility>
#include <vector>

#include "finding_text.h"
#include "output_file.h"

namespace vantrex::files_tool {
namespace {

// The faults a message names; the rest are counted.
constexpr std::size_t kFaultsNamed = 4;

// What is wrong with a read that is not whole, in words.
std::string partText(const files::Volume& volume, const files::Entry& entry,
                     const files::FileRead& read) {
    std::vector<std::string> parts;
    if (read.size < entry.size) {
        parts.push_back("read " + std::to_string(read.size) + " of " + std::to_string(entry.size) +
                        " bytes");
    }
    std::size_t faults = 0;
    for (const files::Finding& finding : read.findings) {
        if (finding.kind == files::Finding::Kind::kCrossLink) {
            continue;  // shared clusters still read whole
        }
        if (faults++ < kFaultsNamed) {
            parts.push_back(findingText(finding, volume));
        }
    }
    if (faults > kFaultsNamed) {
        parts.push_back("and " + std::to_string(faults - kFaultsNamed) + " faults more");
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// A file of the listing as read, before anything is written: its bytes,
// and what became of it so far (kWritten, kWrittenInPart, kRecovered or
// kOverBudget).
struct ReadFile {
    int index = -1;
    Event event;
    std::vector<std::uint8_t> bytes;
};

// Reads every file of the listing, in listing order, as long as the bytes
// read stay within the budget: all of them before any is written, so that
// an image that cannot be read leaves every output as it was. False, with
// `stop`, when the image could not be read or memory ran out.
bool readAll(files::Volume& volume, const Listing& listing, std::int64_t budget,
             std::vector<ReadFile>& files, Failure& stop) {
    std::int64_t spent = 0;
    for (const int index : listing.entries()) {
        const files::Entry& entry = volume.entry(index);
        if (!holdsBytes(entry)) {
            continue;
        }
        files.emplace_back();
        ReadFile& file = files.back();
        file.index = index;
        file.event.entry = index;
        file.event.path = listing.hostPaths().path(index);
        if (entry.size > budget - spent) {
            file.event.kind = Event::Kind::kOverBudget;
            file.event.detail = std::to_string(entry.size) + " bytes more would pass the " +
                                std::to_string(budget) + " bytes this disk may write (" +
                                std::to_string(kBudgetTimes) + " times its data area); " +
                                std::to_string(spent) + " are written";
            continue;
        }
        const files::FileRead& read = volume.read(index, file.bytes);
        if (volume.failure().kind != Failure::Kind::kNone) {
            stop = volume.failure();
            return false;
        }
        spent += static_cast<std::int64_t>(file.bytes.size());
        if (entry.deleted) {
            file.event.kind = Event::Kind::kRecovered;
        } else if (!read.whole) {
            file.event.kind = Event::Kind::kWrittenInPart;
            file.event.detail = partText(volume, entry, read);
        }
    }
    return true;
}

bool counts(Event::Kind kind) {
    return kind == Event::Kind::kWritten || kind == Event::Kind::kRecovered;
}

// The folder named by `folders` (host names from the top down; `top`
// itself for none), each one on the way made and opened anew, so that none
// is reached through a link put there meanwhile; `holder` keeps it open.
// Null on failure, with `failed` the path of the folder that could not be
// had.
const platform::OutputFolder* openFolder(const platform::OutputFolder& top,
                                         const std::vector<std::string>& folders,
                                         platform::OutputFolder& holder, std::string& failed,
                                         std::string& reason) {
    const platform::OutputFolder* current = &top;
    for (const std::string& name : folders) {
        failed += (failed.empty() ? "" : "/") + name;
        platform::OutputFolder next;
        if (!current->openChild(name.c_str(), next, reason)) {
            return nullptr;
        }
        holder = std::move(next);
        current = &holder;
    }
    return current;
}

// With overwrite, the image must not stand at the name.
bool spareTheImage(const platform::OutputFolder& folder, const std::string& name,
                   const platform::FileIdentity& image, Event& event) {
    using platform::FileIdentity;
    const FileIdentity held = FileIdentity::ofName(folder, name.c_str());
    if (held.state == FileIdentity::State::kUnknown) {
        event.kind = Event::Kind::kNotWritten;
        event.detail = "cannot tell whether it is the image (" + held.reason + ")";
        return false;
    }
    if (held.sameFileAs(image) ||
        (held.link && FileIdentity::of(folder, name.c_str()).sameFileAs(image))) {
        event.kind = Event::Kind::kIsImage;
        return false;
    }
    return true;
}

}  // namespace

std::int64_t writeBudget(const files::Space& space) {
    return kBudgetTimes * static_cast<std::int64_t>(space.clusters) * space.clusterBytes;
}

ExtractResult extractFiles(files::Volume& volume, const Listing& listing,
                           const platform::OutputFolder& folder, const ExtractOptions& options,
                           const EventSink& report) {
    ExtractResult result;
    std::vector<ReadFile> files;
    if (!readAll(volume, listing, options.budget, files, result.failure)) {
        result.allWritten = false;
        return result;
    }
    auto next = files.begin();
    std::set<std::string> refused;  // folders said once to be refused
    for (const int index : listing.entries()) {
        const files::Entry& entry = volume.entry(index);
        const bool isFolder = entry.kind == files::Entry::Kind::kDirectory;
        if (!isFolder && !holdsBytes(entry)) {
            continue;  // a volume label
        }
        Event event;
        if (isFolder) {
            event.entry = index;
            event.path = listing.hostPaths().path(index);
        } else {
            event = (next++)->event;
        }
        if (event.kind == Event::Kind::kOverBudget) {
            result.allWritten = false;
            report(event);
            continue;
        }
        // A folder is opened with itself, a file in the folder above it.
        std::vector<std::string> folders = listing.hostPaths().folders(index);
        if (isFolder) {
            folders.push_back(listing.hostPaths().name(index));
        }
        platform::OutputFolder holder;
        std::string failed;
        std::string reason;
        const platform::OutputFolder* into = openFolder(folder, folders, holder, failed, reason);
        if (into == nullptr) {
            result.allWritten = false;
            if (refused.insert(failed).second) {
                Event refusal;
                refusal.kind = Event::Kind::kFolderRefused;
                refusal.entry = index;
                refusal.path = failed;
                refusal.detail = reason;
                report(refusal);
            }
            continue;
        }
        if (isFolder) {
            report(event);
            continue;
        }
        const std::vector<std::uint8_t>& bytes = (next - 1)->bytes;
        const std::string& name = listing.hostPaths().name(index);
        if (options.overwrite && options.image != nullptr &&
            !spareTheImage(*into, name, *options.image, event)) {
            result.allWritten = false;
            report(event);
            continue;
        }
        const platform::Placed placed = platform::writeOutput(
            *into, name.c_str(), bytes.data(), bytes.size(), options.overwrite, reason);
        if (placed == platform::Placed::kExists) {
            event.kind = Event::Kind::kExists;
            event.detail.clear();
        } else if (placed == platform::Placed::kFailed) {
            event.kind = Event::Kind::kNotWritten;
            event.detail = reason;
        }
        result.allWritten = result.allWritten && counts(event.kind);
        report(event);
    }
    return result;
}

ExtractResult streamFiles(files::Volume& volume, const Listing& listing, std::int64_t budget,
                          const ByteSink& write, const EventSink& report) {
    ExtractResult result;
    std::vector<ReadFile> files;
    if (!readAll(volume, listing, budget, files, result.failure)) {
        result.allWritten = false;
        return result;
    }
    for (const ReadFile& file : files) {
        Event event = file.event;
        std::string reason;
        if (event.kind != Event::Kind::kOverBudget &&
            !write(file.bytes.data(), file.bytes.size(), reason)) {
            event.kind = Event::Kind::kNotWritten;
            event.detail = reason;
            result.allWritten = false;
            report(event);
            return result;
        }
        result.allWritten = result.allWritten && counts(event.kind);
        report(event);
    }
    return result;
}

}  // namespace vantrex::files_tool
