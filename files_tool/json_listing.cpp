/*
 * Builds the JSON object of one disk's listing by joining text: small helpers turn numbers, flags,
 * sectors, clues and findings into JSON fragments, entry() joins them into one object per entry,
 * and writeJsonListing() puts together the whole object from a Listing. The budget is measured
 * from where the object starts in `out`, so text already in `out` is not charged against it. Each
 * entry is built whole and then kept or dropped whole. clusterSectors() applies the same budget to
 * its own text, and covers only the clusters of the entries that were written. A volume that did
 * not open gets fixed empty values under the same keys, so readers find one shape either way.
 */
#include "json_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "finding_text.h"
#include "utf8_text.h"

namespace vantrex::files_tool {
namespace {

// std::to_string writes plain decimal with a leading '-' for negatives, which is a valid JSON
// number.
std::string number(std::int64_t value) { return std::to_string(value); }

// A number, or null where the library says -1 for none.
std::string numberOrNull(std::int64_t value) { return value < 0 ? "null" : number(value); }

std::string boolean(bool value) { return value ? "true" : "false"; }

// Two lower-case digits per byte, high half first: the byte 0x4A becomes "4a". An empty vector
// gives "", which is written as the JSON string "".
std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

// A negative cylinder marks "no sector", so the whole object becomes null. Otherwise c, h and r
// are written as they are, and only n may be null.
std::string sector(const SectorId& id) {
    if (id.c < 0) {
        return "null";
    }
    return "{\"c\": " + number(id.c) + ", \"h\": " + number(id.h) + ", \"r\": " + number(id.r) +
           ", \"n\": " + numberOrNull(id.n) + "}";
}

// An empty key is written as null rather than "". This is how an entry without a host path (a
// label, or an index out of range) or with an empty date text reads in the JSON.
std::string keyOrNull(const std::string& key) { return key.empty() ? "null" : jsonString(key); }

// "text" is the library's description of the rule, next to its key. "held" says whether the check
// passed, and the clue's bytes are written as a hex string.
std::string clue(const files::Clue& c) {
    return "{\"rule\": " + jsonString(c.rule) +
           ", \"text\": " + jsonString(files::describeRule(c.rule)) +
           ", \"held\": " + boolean(c.held) + ", \"sector\": " + sector(c.sector) +
           ", \"offset\": " + numberOrNull(c.offset) + ", \"bytes\": \"" + hexBytes(c.bytes) +
           "\"}";
}

// The kind is written as a bare key between quotes, because findingKey() is not passed through
// jsonString(). The readable text comes from findingText(), which is given the volume.
std::string finding(const files::Finding& f, const files::Volume& volume) {
    return "{\"kind\": \"" + std::string(findingKey(f.kind)) +
           "\", \"text\": " + jsonString(findingText(f, volume)) +
           ", \"cluster\": " + numberOrNull(f.cluster) + ", \"sector\": " + sector(f.sector) +
           ", \"offset\": " + numberOrNull(f.offset) + ", \"length\": " + number(f.length) +
           ", \"value\": " + number(f.value) + "}";
}

// "findings": [...], "findings_left_off": N, the first `shown`.
std::string findings(const std::vector<files::Finding>& list, std::size_t shown,
                     const files::Volume& volume) {
    // Writes at most `shown` findings and counts the rest. With 250 findings and shown 100, the
    // first 100 are written and findings_left_off is 150. With 3 findings and shown 1000, the loop
    // stops at 3 and the guard keeps the count at 0 rather than letting the unsigned subtraction
    // wrap.
    std::string out = "\"findings\": [";
    for (std::size_t k = 0; k < list.size() && k < shown; ++k) {
        out += (k == 0 ? "" : ", ") + finding(list[k], volume);
    }
    out += "], \"findings_left_off\": " + number(list.size() > shown ? list.size() - shown : 0);
    return out;
}

// Walks kFlags in its own order and writes the key of each flag that is set, so the output order
// never depends on the bit values. Bits that kFlags does not name are left out, and 0 gives [].
std::string flags(int value) {
    std::string out = "[";
    bool first = true;
    for (const int flag : kFlags) {
        if ((value & flag) != 0) {
            out += std::string(first ? "" : ", ") + "\"" + flagKey(flag) + "\"";
            first = false;
        }
    }
    return out + "]";
}

std::string chain(const std::vector<int>& clusters) {
    std::string out = "[";
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        out += (k == 0 ? "" : ", ") + number(clusters[k]);
    }
    return out + "]";
}

// Writes one entry as an object. The host path is null where HostPaths gives "", and the parent is
// null for an entry at the disk's top (parent < 0). Only as many findings are written as the
// listing allows for this index.
std::string entry(const Listing& listing, int index) {
    const files::Entry& e = listing.volume().entry(index);
    const std::string& host = listing.hostPaths().path(index);
    const std::string date = dateText(e.date);
    const bool nested = e.parent >= 0;
    return "{\"index\": " + number(index) + ", \"path\": " + jsonString(e.path) +
           ", \"name\": " + jsonString(e.name) + ", \"extension\": " + jsonString(e.extension) +
           ", \"name_hex\": \"" + hexBytes(e.rawName) + "\", \"host_path\": " + keyOrNull(host) +
           ", \"parent\": " + (nested ? number(e.parent) : "null") + ", \"kind\": \"" +
           kindKey(e.kind) + "\", \"deleted\": " + boolean(e.deleted) +
           ", \"attributes\": " + number(e.attributes) + ", \"flags\": " + flags(e.flags) +
           ", \"load_address\": " + numberOrNull(e.loadAddress) +
           ", \"run_address\": " + numberOrNull(e.runAddress) + ", \"date\": " + keyOrNull(date) +
           ", \"size\": " + number(e.size) + ", \"stated_size\": " + numberOrNull(e.statedSize) +
           ", \"start_cluster\": " + numberOrNull(e.startCluster) +
           ", \"chain\": " + chain(e.chain) + ", \"entry_sector\": " + sector(e.entrySector) +
           ", \"entry_offset\": " + numberOrNull(e.entryOffset) + ", " +
           findings(e.findings, listing.findingsShown(index), listing.volume()) + "}";
}

std::string space(const files::Space& s) {
    return "{\"clusters\": " + number(s.clusters) +
           ", \"free_clusters\": " + number(s.freeClusters) +
           ", \"reserved_clusters\": " + number(s.reservedClusters) +
           ", \"cluster_bytes\": " + number(s.clusterBytes) +
           ", \"free_bytes\": " + number(s.freeBytes) + "}";
}

// The sectors of each cluster the entries' chains take, once each, as runs
// [c, h, r, count] of sectors that follow one another by R on one track: a
// cluster is mostly one run, and a disk has at most a few thousand.
std::string clusterSectors(const Listing& listing, const std::vector<int>& entries,
                           std::size_t budget) {
    // Gathers every chain's clusters, then sorts them and drops duplicates. A cluster that
    // cross-linked entries share is therefore written once, in cluster order rather than entry
    // order.
    const files::Volume& volume = listing.volume();
    std::vector<int> clusters;
    for (const int index : entries) {
        const std::vector<int>& chain = volume.entry(index).chain;
        clusters.insert(clusters.end(), chain.begin(), chain.end());
    }
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    std::string out = "[";
    std::size_t written = 0;
    for (const int cluster : clusters) {
        std::string text = std::string(written > 0 ? ", " : "") +
                           "{\"cluster\": " + number(cluster) + ", \"sectors\": [";
        const int count = volume.clusterSectorCount(cluster);
        // Groups the cluster's sectors into runs. A run goes on while the cylinder and head stay
        // the same and R rises by exactly one per sector. Sectors (2,0,5), (2,0,6), (2,0,7),
        // (3,0,1) give [2, 0, 5, 3] and [3, 0, 1, 1].
        for (int k = 0; k < count;) {
            const SectorId first = volume.clusterSector(cluster, k);
            int run = 1;
            for (; k + run < count; ++run) {
                const SectorId next = volume.clusterSector(cluster, k + run);
                if (next.c != first.c || next.h != first.h || next.r != first.r + run) {
                    break;
                }
            }
            // The test on k == 0 places the separator between runs inside this cluster's "sectors"
            // array. The separator between clusters depends on `written` instead.
            text += std::string(k == 0 ? "" : ", ") + "[" + number(first.c) + ", " +
                    number(first.h) + ", " + number(first.r) + ", " + number(run) + "]";
            k += run;
        }
        text += "]}";
        // A cluster's object goes in whole or not at all. The first one that does not fit ends the
        // loop, so a smaller cluster after it is not tried, and every cluster from that one on is
        // counted as left off.
        if (out.size() + text.size() > budget) {
            break;
        }
        out += text;
        ++written;
    }
    return out + "], \"cluster_sectors_left_off\": " +
           number(static_cast<std::int64_t>(clusters.size() - written));
}

}  // namespace

void writeJsonListing(const Listing& listing, std::string& out, std::size_t budget) {
    // The budget covers only the bytes this call appends, counted from `start`.
    const std::size_t start = out.size();
    const files::Volume& volume = listing.volume();
    const files::Detection& d = volume.detection();
    const bool opened = listing.opened();
    // The format fields are filled only for an opened volume, and "closest" only for one that did
    // not open. "forced" and "guess" are false when nothing opened, whatever the detection holds.
    out += "{\"system\": \"" + std::string(opened ? files::systemKey(d.system) : "none") +
           "\", \"format\": " + keyOrNull(opened ? d.format : "") +
           ", \"format_name\": " + keyOrNull(opened ? d.formatName : "") +
           ", \"forced\": " + boolean(opened && d.forced) +
           ", \"guess\": " + boolean(opened && d.guess) +
           ", \"closest\": " + keyOrNull(opened ? "" : d.closest) +
           ", \"closest_name\": " + keyOrNull(opened ? "" : formatNameOf(d.closest)) +
           ", \"clues\": [";
    // The detection's clues are written whether or not the volume opened, so a failed detection
    // still shows which checks held.
    for (std::size_t k = 0; k < d.clues.size(); ++k) {
        out += (k == 0 ? "" : ", ") + clue(d.clues[k]);
    }
    out += "], \"deleted_listed\": " + boolean(listing.deletedListed());
    // No file system: every later field gets its empty value, keeping the same keys as the opened
    // case.
    if (!opened) {
        out +=
            ", \"space\": null, \"findings\": [], \"findings_left_off\": 0, \"entries\": [], "
            "\"entries_left_off\": 0, \"counts\": {\"files\": 0, \"bytes\": 0, \"directories\": "
            "0, \"deleted\": 0}, \"cluster_sectors\": [], \"cluster_sectors_left_off\": 0}";
        return;
    }
    // The volume's own findings come first, using the share the listing set aside for index -1.
    out += ", \"space\": " + space(volume.space()) + ", " +
           findings(volume.findings(), listing.findingsShown(-1), volume) + ", \"entries\": [";
    std::vector<int> written;
    // Entries are written in listing order. Only the indices actually written are kept, and the
    // cluster sectors are built from those alone.
    for (const int index : listing.entries()) {
        std::string text = (written.empty() ? "" : ", ") + entry(listing, index);
        // The first entry that would push the object past the budget stops the loop. Later entries
        // are not tried, even if they are shorter.
        if (out.size() - start + text.size() > budget) {
            break;
        }
        out += text;
        written.push_back(index);
    }
    // Counts the entries that were taken but not written, out of all the entries the patterns
    // took.
    out += "], \"entries_left_off\": " +
           number(static_cast<std::int64_t>(listing.entries().size() - written.size()));
    // The counts add up every entry taken, including any left off by the budget.
    const Counts& c = listing.counts();
    out += ", \"counts\": {\"files\": " + number(c.files) + ", \"bytes\": " + number(c.bytes) +
           ", \"directories\": " + number(c.directories) + ", \"deleted\": " + number(c.deleted) +
           "}, \"cluster_sectors\": " + clusterSectors(listing, written, budget) + "}";
}

}  // namespace vantrex::files_tool
