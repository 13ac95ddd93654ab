// Listing: the entries of one disk that a listing or an extraction takes,
// chosen by patterns, with the host path of each. Both writers and the
// extraction start from it, so they agree on what is shown and written.
#ifndef VANTREX_FILES_TOOL_LISTING_H
#define VANTREX_FILES_TOOL_LISTING_H

#include <vantrex/files.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_names.h"

namespace vantrex::files_tool {

// The findings a listing shows: at most this many for an entry or for the
// volume, and for one disk in all, in listing order (the volume's first);
// the rest are counted. Cross-linked entries can carry a finding for each
// cluster they share with each other one, so this keeps every listing of
// a disk small.
constexpr std::size_t kFindingsShown = 100;
constexpr std::size_t kDiskFindingsShown = 1000;

// What the entries taken add up to.
struct Counts {
    std::int64_t files = 0;  // live entries that hold bytes
    std::int64_t bytes = 0;  // their sizes
    std::int64_t directories = 0;
    std::int64_t deleted = 0;  // deleted entries of any kind
};

class Listing {
public:
    // `volume` after open(); `opened` is what open() returned (false: no
    // file system, and detection() tells the closest). `deletedListed` says
    // whether the volume was opened with Options::deleted. With patterns,
    // an entry is taken when its path, or the path of a directory above
    // it, matches one of them (matchesPattern); without, every entry is.
    // The volume must outlive the listing.
    Listing(const files::Volume& volume, bool opened, bool deletedListed,
            const std::vector<std::string>& patterns = {});

    const files::Volume& volume() const { return *volume_; }
    bool opened() const { return opened_; }
    bool deletedListed() const { return deletedListed_; }
    // The entries taken, in the volume's order.
    const std::vector<int>& entries() const { return entries_; }
    const HostPaths& hostPaths() const { return hostPaths_; }
    const Counts& counts() const { return counts_; }
    // How many of entry `index`'s findings the listing shows (the
    // volume's for -1), by the bounds above.
    std::size_t findingsShown(int index) const;
    // Whether pattern k took any entry.
    bool patternTook(std::size_t k) const { return k < tookAny_.size() && tookAny_[k]; }

private:
    const files::Volume* volume_;
    bool opened_;
    bool deletedListed_;
    std::vector<int> entries_;
    HostPaths hostPaths_;
    std::vector<bool> tookAny_;
    Counts counts_;
    std::size_t volumeFindingsShown_ = 0;
    std::vector<std::size_t> findingsShown_;  // per entry of the volume
};

// An entry that has bytes to read and write: not a directory or a label.
bool holdsBytes(const files::Entry& entry);

}  // namespace vantrex::files_tool

#endif
