/*
 * Compares the files of two disks when both hold the same file system. compare opens a volume on
 * each image, charges each listing's cost to that image's budget, and then merges the live files
 * of both, sorted by path, into pairs and into files that only one side holds. compareFile reads
 * each pair into the reused buffers fileA_ and fileB_, charges the bytes read to each image, and
 * counts the pair as same or different. listable checks every path put in the result against the
 * disk's room and the whole comparison's room. The budgets are members, so they carry across every
 * disk this object compares.
 */
#include "disk_files.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "disk_listing.h"
#include "inspection.h"
#include "listing.h"

namespace vantrex::info {

namespace {

// The live entries of an open volume that hold bytes, sorted by path (equal
// paths in the volume's order).
std::vector<int> filesByPath(const files::Volume& volume) {
    std::vector<int> indexes;
    for (int i = 0; i < volume.entryCount(); ++i) {
        const files::Entry& entry = volume.entry(i);
        if (!entry.deleted && files_tool::holdsBytes(entry)) {
            indexes.push_back(i);
        }
    }
    // A stable sort keeps equal paths in the volume's order, so the merge below pairs the n-th
    // file of a path in A with the n-th file of that path in B.
    std::stable_sort(indexes.begin(), indexes.end(), [&volume](int x, int y) {
        return volume.entry(x).path < volume.entry(y).path;
    });
    return indexes;
}

// What the volume's listing cost, in entries and findings.
std::int64_t listingSize(const files::Volume& volume) {
    std::int64_t size = static_cast<std::int64_t>(volume.findings().size());
    for (int i = 0; i < volume.entryCount(); ++i) {
        // Each entry costs one plus its own findings: 10 entries with 3 findings among them, plus
        // 2 volume findings, give 15.
        size += 1 + static_cast<std::int64_t>(volume.entry(i).findings.size());
    }
    return size;
}

// The first byte at which two files differ: where the shorter ends when it
// is the other's start; -1 when they are the same.
std::int64_t firstDifference(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    const auto mismatch =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
    // A mismatch inside the common prefix gives its position. Otherwise the files agree as far as
    // the shorter goes, so files of 100 and 120 bytes that agree for 100 give 100.
    if (mismatch.first != a.begin() + static_cast<std::ptrdiff_t>(common)) {
        return mismatch.first - a.begin();
    }
    return a.size() == b.size() ? -1 : static_cast<std::int64_t>(common);
}

}  // namespace

DiskFiles VolumeFiles::compare(DiskImage& a, DiskImage& b) {
    DiskFiles result;
    // The budget is checked before any volume is opened, so a listing that starts under the budget
    // may pass it by one disk's cost.
    if (listed_.a >= kVolumeListingBudget || listed_.b >= kVolumeListingBudget) {
        result.budgetSpent = true;
        return result;
    }
    files::Volume volumeA;
    files::Volume volumeB;
    const bool openA = volumeA.open(a);
    throwIfOutOfMemory(volumeA);
    const bool openB = volumeB.open(b);
    throwIfOutOfMemory(volumeB);
    // The cost is charged whether or not the file comparison goes on below.
    listed_.a += listingSize(volumeA);
    listed_.b += listingSize(volumeB);
    const files::Detection& detectionA = volumeA.detection();
    const files::Detection& detectionB = volumeB.detection();
    result.systems = {files::systemKey(detectionA.system), files::systemKey(detectionB.system)};
    result.formats = {detectionA.format, detectionB.format};
    result.formatNames = {detectionA.formatName, detectionB.formatName};
    // Systems, formats and format names are reported even when no file comparison follows;
    // compared then stays false.
    if (!openA || !openB || detectionA.system != detectionB.system) {
        return result;
    }
    result.compared = true;
    const std::vector<int> sortedA = filesByPath(volumeA);
    const std::vector<int> sortedB = filesByPath(volumeB);
    std::vector<std::pair<int, int>> pairs;
    Both<std::vector<int>> onlyIn;
    std::size_t i = 0;
    std::size_t j = 0;
    // This is a merge of two sorted lists. The side with the smaller path, or the only side left,
    // advances alone, and equal paths advance together as a pair.
    while (i < sortedA.size() || j < sortedB.size()) {
        const std::string* pathA = i < sortedA.size() ? &volumeA.entry(sortedA[i]).path : nullptr;
        const std::string* pathB = j < sortedB.size() ? &volumeB.entry(sortedB[j]).path : nullptr;
        if (pathB == nullptr || (pathA != nullptr && *pathA < *pathB)) {
            onlyIn.a.push_back(sortedA[i++]);
        } else if (pathA == nullptr || *pathB < *pathA) {
            onlyIn.b.push_back(sortedB[j++]);
        } else {
            pairs.emplace_back(sortedA[i++], sortedB[j++]);
        }
    }
    // Listed in each volume's own order, as its directory holds them.
    std::sort(pairs.begin(), pairs.end());
    // Sorting the entry indexes puts the listed results back in directory order.
    std::sort(onlyIn.a.begin(), onlyIn.a.end());
    std::sort(onlyIn.b.begin(), onlyIn.b.end());
    // Each disk gets its own room of kMaxListedEntries. Differing pairs spend it first, then files
    // held alone in A, then in B.
    int diskLeft = kMaxListedEntries;
    for (const auto& [indexA, indexB] : pairs) {
        compareFile(volumeA, indexA, volumeB, indexB, result, diskLeft);
    }
    // These counts include files that listable leaves out of the lists.
    result.onlyInCount = {static_cast<int>(onlyIn.a.size()), static_cast<int>(onlyIn.b.size())};
    for (const int index : onlyIn.a) {
        if (listable(result, diskLeft)) {
            result.onlyIn.a.push_back(volumeA.entry(index).path);
        }
    }
    for (const int index : onlyIn.b) {
        if (listable(result, diskLeft)) {
            result.onlyIn.b.push_back(volumeB.entry(index).path);
        }
    }
    return result;
}

bool VolumeFiles::listable(DiskFiles& result, int& diskLeft) {
    // Both rooms are spent together. When either is empty, the entry goes to leftOff and neither
    // room is spent.
    if (diskLeft > 0 && listingLeft_ > 0) {
        --diskLeft;
        --listingLeft_;
        return true;
    }
    ++result.leftOff;
    return false;
}

void VolumeFiles::compareFile(files::Volume& volumeA, int indexA, files::Volume& volumeB,
                              int indexB, DiskFiles& result, int& diskLeft) {
    const Both<std::int64_t> sizes = {volumeA.entry(indexA).size, volumeB.entry(indexB).size};
    // Comparing against the budget less the bytes used avoids overflowing a sum. A file that would
    // pass either image's budget is counted as notCompared and is not read.
    if (sizes.a > kFileByteBudget - bytes_.a || sizes.b > kFileByteBudget - bytes_.b) {
        ++result.notCompared;
        return;
    }
    const bool wholeA = volumeA.read(indexA, fileA_).whole;
    throwIfOutOfMemory(volumeA);
    const bool wholeB = volumeB.read(indexB, fileB_).whole;
    throwIfOutOfMemory(volumeB);
    // The budget is charged with the bytes actually read, not the entry's stated size.
    bytes_.a += static_cast<std::int64_t>(fileA_.size());
    bytes_.b += static_cast<std::int64_t>(fileB_.size());
    FileDifference difference;
    difference.firstDifference = firstDifference(fileA_, fileB_);
    difference.whole = {wholeA, wholeB};
    // Read in part on both sides alike, a file is as the other: where its
    // sectors are damaged, the sector comparison tells how.
    if (difference.firstDifference < 0 && wholeA == wholeB) {
        ++result.same;
        return;
    }
    ++result.differCount;
    // differCount counts every differing file; only files that listable lets through carry their
    // path and sizes.
    if (listable(result, diskLeft)) {
        difference.path = volumeA.entry(indexA).path;
        difference.sizes = {static_cast<std::int64_t>(fileA_.size()),
                            static_cast<std::int64_t>(fileB_.size())};
        result.differ.push_back(std::move(difference));
    }
}

}  // namespace vantrex::info
