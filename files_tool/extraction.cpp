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

// Reads entry `index` within the budget. False, with `event` telling why,
// when nothing is to be written; `stop` set when the run must stop.
struct Reading {
    std::vector<std::uint8_t> bytes;
    std::int64_t spent = 0;
};

bool readWithin(files::Volume& volume, int index, std::int64_t budget, Reading& reading,
                Event& event, Failure& stop) {
    const files::Entry& entry = volume.entry(index);
    if (entry.size > budget - reading.spent) {
        event.kind = Event::Kind::kOverBudget;
        event.detail = std::to_string(entry.size) + " bytes more would pass the " +
                       std::to_string(budget) + " bytes this disk may write (" +
                       std::to_string(kBudgetTimes) + " times its data area); " +
                       std::to_string(reading.spent) + " are written";
        return false;
    }
    const files::FileRead& read = volume.read(index, reading.bytes);
    if (volume.failure().kind != Failure::Kind::kNone) {
        stop = volume.failure();
        return false;
    }
    reading.spent += static_cast<std::int64_t>(reading.bytes.size());
    if (entry.deleted) {
        event.kind = Event::Kind::kRecovered;
    } else if (!read.whole) {
        event.kind = Event::Kind::kWrittenInPart;
        event.detail = partText(volume, entry, read);
    } else {
        event.kind = Event::Kind::kWritten;
    }
    return true;
}

bool counts(Event::Kind kind) {
    return kind == Event::Kind::kWritten || kind == Event::Kind::kRecovered;
}

// The folder that entry `folderIndex` stands for (`top` for -1), each one
// on the way made and opened anew, so that none is reached through a link
// put there meanwhile; `holder` keeps it open. Null on failure, with
// `failedAt` the entry of the folder that could not be had.
const platform::OutputFolder* openFolder(const files::Volume& volume, const Listing& listing,
                                         const platform::OutputFolder& top, int folderIndex,
                                         platform::OutputFolder& holder, int& failedAt,
                                         std::string& reason) {
    std::vector<int> chain;
    for (int at = folderIndex; at >= 0; at = folderOf(volume, at)) {
        chain.push_back(at);
    }
    const platform::OutputFolder* current = &top;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        platform::OutputFolder next;
        if (!current->openChild(listing.hostPaths().name(*it).c_str(), next, reason)) {
            failedAt = *it;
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
    Reading reading;
    std::set<int> refused;  // folders said once to be refused
    for (const int index : listing.entries()) {
        const files::Entry& entry = volume.entry(index);
        if (entry.kind == files::Entry::Kind::kVolumeLabel) {
            continue;
        }
        const bool isFolder = entry.kind == files::Entry::Kind::kDirectory;
        Event event;
        event.entry = index;
        event.path = listing.hostPaths().path(index);
        // A folder is opened with itself, a file in the folder above it.
        platform::OutputFolder holder;
        int failedAt = -1;
        std::string reason;
        const platform::OutputFolder* into =
            openFolder(volume, listing, folder, isFolder ? index : folderOf(volume, index), holder,
                       failedAt, reason);
        if (into == nullptr) {
            result.allWritten = false;
            if (refused.insert(failedAt).second) {
                event.kind = Event::Kind::kFolderRefused;
                event.entry = failedAt;
                event.path = listing.hostPaths().path(failedAt);
                event.detail = reason;
                report(event);
            }
            continue;
        }
        if (isFolder) {
            report(event);
            continue;
        }
        Failure stop;
        if (!readWithin(volume, index, options.budget, reading, event, stop)) {
            if (stop.kind != Failure::Kind::kNone) {
                result.failure = stop;
                result.allWritten = false;
                return result;
            }
            result.allWritten = false;
            report(event);
            continue;
        }
        const std::string& name = listing.hostPaths().name(index);
        Event placedEvent = event;
        if (options.overwrite && options.image != nullptr &&
            !spareTheImage(*into, name, *options.image, placedEvent)) {
            result.allWritten = false;
            report(placedEvent);
            continue;
        }
        const platform::Placed placed =
            platform::writeOutput(*into, name.c_str(), reading.bytes.data(), reading.bytes.size(),
                                  options.overwrite, reason);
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
    Reading reading;
    for (const int index : listing.entries()) {
        if (!holdsBytes(volume.entry(index))) {
            continue;
        }
        Event event;
        event.entry = index;
        event.path = listing.hostPaths().path(index);
        Failure stop;
        if (!readWithin(volume, index, budget, reading, event, stop)) {
            result.allWritten = false;
            if (stop.kind != Failure::Kind::kNone) {
                result.failure = stop;
                return result;
            }
            report(event);
            continue;
        }
        std::string reason;
        if (!write(reading.bytes.data(), reading.bytes.size(), reason)) {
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
