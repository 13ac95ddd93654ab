#include "inspection.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "plan_table.h"

namespace vantrex::info {

namespace {

bool isZeroHeader(const SectorRecord& record) {
    return record.id == SectorId{} && record.sectorCount == 0 && record.dataSize == 0;
}

bool sameEntry(const SectorRecord& a, const SectorRecord& b) {
    return a.id == b.id && a.dataSize == b.dataSize && a.dataHeld == b.dataHeld;
}

// All four parts of an ID (each a byte when read from a record) in one
// number, for sorting.
std::uint32_t idKey(const SectorId& id) {
    return (static_cast<std::uint32_t>(id.c) << 24) | (static_cast<std::uint32_t>(id.h) << 16) |
           (static_cast<std::uint32_t>(id.r) << 8) | static_cast<std::uint32_t>(id.n);
}

RecordEntry entryOf(const SectorRecord& record) {
    RecordEntry entry;
    entry.record = record;
    const int length = DiskImage::sectorLength(record.id.n);
    entry.oddSize = length == 0 || record.dataSize != length;
    entry.cut = record.dataHeld < record.dataSize;
    return entry;
}

// Marks the entries whose ID is listed more than once and lists those IDs
// in the order they first occur.
void findDuplicates(TrackSummary& summary) {
    std::vector<RecordEntry>& entries = summary.entries;
    std::vector<std::pair<std::uint32_t, std::size_t>> sorted;  // (ID, entry), equal IDs together
    sorted.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        sorted.emplace_back(idKey(entries[i].record.id), i);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<std::size_t, int>> groups;  // (first entry, times)
    for (std::size_t at = 0; at < sorted.size();) {
        std::size_t end = at;
        int times = 0;
        while (end < sorted.size() && sorted[end].first == sorted[at].first) {
            times += entries[sorted[end].second].times;
            ++end;
        }
        if (times > 1) {
            for (std::size_t i = at; i < end; ++i) {
                entries[sorted[i].second].duplicate = true;
            }
            groups.emplace_back(sorted[at].second, times);
        }
        at = end;
    }
    std::sort(groups.begin(), groups.end());
    for (const auto& [first, times] : groups) {
        summary.duplicates.push_back(Duplicate{entries[first].record.id, times});
    }
}

void findRegularRun(TrackSummary& summary) {
    if (summary.entries.empty() || summary.listingCut()) {
        return;
    }
    const SectorId first = summary.entries.front().record.id;
    for (std::size_t i = 0; i < summary.entries.size(); ++i) {
        const RecordEntry& entry = summary.entries[i];
        const SectorId& id = entry.record.id;
        if (entry.times != 1 || id.c != first.c || id.h != first.h || id.n != first.n ||
            id.r != first.r + static_cast<int>(i)) {
            return;
        }
    }
    summary.regular = true;
    summary.run = RegularRun{first.c, first.h, first.n, first.r,
                             first.r + static_cast<int>(summary.entries.size()) - 1};
}

}  // namespace

Inspector::Inspector(DiskImage& image)
    : image_(image), windowBuffer_(static_cast<std::size_t>(plan::kLargestWindow)) {}

DiskSummary Inspector::disk(int index) {
    DiskSummary summary;
    summary.index = index;
    summary.offset = image_.diskOffset(index);
    for (int earlier = 0; earlier < index; ++earlier) {
        if (image_.diskOffset(earlier) == summary.offset) {
            summary.sameAs = earlier;
            break;
        }
    }
    summary.readable = image_.selectDisk(index);
    summary.size = image_.diskSize();
    summary.mediaType = image_.mediaType();
    summary.name = image_.diskName();
    return summary;
}

bool Inspector::tracks(int index, const std::function<bool(const TrackSummary&)>& visit) {
    if (!image_.selectDisk(index)) {
        return false;
    }
    DiskWalk diskWalk;
    diskWalk.disk = index;
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        const TrackSummary summary = walk(diskWalk, track);
        if ((summary.records > 0 || summary.joins) && !visit(summary)) {
            break;
        }
    }
    return true;
}

TrackSummary Inspector::walk(DiskWalk& diskWalk, int track) {
    TrackSummary summary;
    summary.track = track;
    bool allZero = true;
    image_.forEachRecord(track, [&](const SectorRecord& record) {
        // A walk's records lie at rising offsets, so only another walk can
        // have passed this one.
        if (diskWalk.seen.find(record.offset, summary.joined)) {
            summary.joins = true;
            return false;
        }
        if (diskWalk.walked >= kWalkBudget && summary.records >= kMaxListedEntries) {
            summary.countStopped = true;
            return false;
        }
        diskWalk.seen.add(record.offset, SeenRecords::Place{diskWalk.disk, track, summary.records});
        ++diskWalk.walked;
        ++summary.records;
        allZero = allZero && isZeroHeader(record);
        // Only while every record so far is listed: a cut listing stays cut.
        if (summary.listedRecords + 1 == summary.records) {
            if (!summary.entries.empty() && sameEntry(summary.entries.back().record, record)) {
                ++summary.entries.back().times;
                ++summary.listedRecords;
            } else if (summary.entries.size() < static_cast<std::size_t>(kMaxListedEntries)) {
                summary.entries.push_back(entryOf(record));
                ++summary.listedRecords;
            }
        }
        return true;
    });
    summary.zeroFilled = summary.records > 0 && allZero;
    findDuplicates(summary);
    findRegularRun(summary);
    return summary;
}

WindowSummary Inspector::window(int output) {
    WindowSummary summary;
    summary.window = plan::planWindow(output);
    plan::readWindow(image_, summary.window, windowBuffer_.data(), summary.end);
    return summary;
}

const char* stopName(RunEnd::Stop stop) {
    switch (stop) {
        case RunEnd::Stop::kComplete:
            return "complete";
        case RunEnd::Stop::kNotFound:
            return "not_found";
        case RunEnd::Stop::kShortSector:
            return "short_sector";
        case RunEnd::Stop::kCut:
            return "cut_by_end";
        case RunEnd::Stop::kReadError:
            return "read_error";
        case RunEnd::Stop::kBadSizeCode:
            return "bad_size_code";
    }
    return "unknown";
}

}  // namespace vantrex::info
