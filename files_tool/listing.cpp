/*
 * Builds the Listing of one volume: chooses the entries that patterns take, shares out how many
 * findings each may show, and adds up the counts over the entries taken. Choosing is one pass in
 * volume order. It relies on folderOf() naming a directory listed before the entry, so a
 * directory's choice is known when its contents are reached. holdsBytes() separates entries that
 * carry data from directories and labels. For a volume that did not open, every list stays empty.
 */
#include "listing.h"

#include <algorithm>

#include "patterns.h"

namespace vantrex::files_tool {

// Any other kind counts, deleted entries included. The counts below check for deleted first.
bool holdsBytes(const files::Entry& entry) {
    return entry.kind != files::Entry::Kind::kDirectory &&
           entry.kind != files::Entry::Kind::kVolumeLabel;
}

Listing::Listing(const files::Volume& volume, bool opened, bool deletedListed,
                 const std::vector<std::string>& patterns)
    : volume_(&volume),
      opened_(opened),
      deletedListed_(deletedListed),
      tookAny_(patterns.size(), false) {
    if (!opened) {
        return;
    }
    // Each call takes the smallest of its count, the cap per entry and what is left of the cap per
    // disk. If the volume has 30 findings, it shows 30 and 970 are left. An entry with 250 then
    // shows 100, leaving 870.
    std::size_t left = kDiskFindingsShown;
    const auto share = [&left](std::size_t count) {
        const std::size_t shown = std::min({count, kFindingsShown, left});
        left -= shown;
        return shown;
    };
    volumeFindingsShown_ = share(volume.findings().size());
    hostPaths_ = HostPaths(volume);
    const int count = volume.entryCount();
    findingsShown_.assign(static_cast<std::size_t>(count), 0);
    // Without patterns, every entry starts out taken and the loop below does not run.
    std::vector<bool> taken(static_cast<std::size_t>(count), patterns.empty());
    for (int i = 0; i < count && !patterns.empty(); ++i) {
        const files::Entry& entry = volume.entry(i);
        const int folder = folderOf(volume, i);
        // An entry is taken when its folder was taken, so matching a directory takes everything
        // under it.
        bool take = folder >= 0 && taken[static_cast<std::size_t>(folder)];
        // Every pattern is tried without stopping at the first match, so each matching pattern is
        // marked as having taken something.
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            if (matchesPattern(patterns[k], entry.path)) {
                take = true;
                tookAny_[k] = true;
            }
        }
        taken[static_cast<std::size_t>(i)] = take;
    }
    for (int i = 0; i < count; ++i) {
        if (!taken[static_cast<std::size_t>(i)]) {
            continue;
        }
        entries_.push_back(i);
        const files::Entry& entry = volume.entry(i);
        // Findings are shared out only among taken entries, in volume order, so earlier entries
        // use up the disk's cap first.
        findingsShown_[static_cast<std::size_t>(i)] = share(entry.findings.size());
        // The checks go in this order so that a deleted directory or file adds only to "deleted".
        if (entry.deleted) {
            ++counts_.deleted;
        } else if (entry.kind == files::Entry::Kind::kDirectory) {
            ++counts_.directories;
        } else if (holdsBytes(entry)) {
            ++counts_.files;
            counts_.bytes += entry.size;
        }
    }
}

std::size_t Listing::findingsShown(int index) const {
    if (index < 0) {
        return volumeFindingsShown_;
    }
    // Out of range gives 0. This also covers a volume that did not open, where this vector stays
    // empty.
    return index < static_cast<int>(findingsShown_.size())
               ? findingsShown_[static_cast<std::size_t>(index)]
               : 0;
}

}  // namespace vantrex::files_tool
