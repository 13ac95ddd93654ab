// The volume: detection over every system's layouts, then the listing and
// reading that all systems share.
#include <algorithm>
#include <cstring>
#include <new>

#include "file_system.h"

namespace vantrex::files {
namespace {

// The system descriptors in a fixed order. That order numbers the formats for formatAt and breaks
// ties in detect, where the earlier layout stays.
constexpr FileSystem (*kSystems[])() = {fat8System, huBasicSystem, fBasicSystem, fat12System,
                                        cpmSystem};
constexpr int kSystemCount = static_cast<int>(sizeof kSystems / sizeof kSystems[0]);

struct FormatRef {
    int system = -1;
    int format = -1;
};

// The layouts in their fixed order: every format of the first system, then
// the next system's.
FormatRef formatAt(int index) {
    // A negative index names no format; neither does one past the last system's formats.
    if (index < 0) {
        return {};
    }
    // Subtracts each system's format count in turn. If the first system has 3 formats, index 4
    // gives system 1, format 1.
    for (int s = 0; s < kSystemCount; ++s) {
        const FileSystem system = kSystems[s]();
        if (index < system.formatCount) {
            return {s, index};
        }
        index -= system.formatCount;
    }
    return {};
}

// Under stable_sort this puts the failed clues first, each group keeping its order.
bool failedClueFirst(const Clue& a, const Clue& b) { return !a.held && b.held; }

// Is probe a better answer than best? A sure fit beats a guess, more checks
// held (by weight) beat fewer, and on a tie the earlier layout stays.
bool better(const Probe& probe, const Probe& best, bool haveBest) {
    if (!haveBest) {
        return true;
    }
    if (probe.fits != best.fits) {
        return probe.fits;
    }
    if (probe.guess != best.guess) {
        return !probe.guess;
    }
    // An equal score returns false, so the probe found first stays best.
    return probe.score > best.score;
}

// The bytes a sector gives a file: its size code's, or the system's sector
// size for one that is missing or whose size code has no length.
std::int64_t sectorBytesOf(const SectorMap& disk, const Layout& layout, const SectorKey& key) {
    return disk.length(key, layout.sectorBytes);
}

// The bytes the sectors of a chain give a file, and its last sector (null
// when it has none); each cluster's whole sectors are counted once.
class ChainBytes {
public:
    // One counter serves all of a volume's entries: each cluster's whole-sector total is summed
    // once and reused by every chain through it.
    ChainBytes(const SectorMap& disk, const Layout& layout)
        : disk_(disk), layout_(layout), whole_(layout.sectors.size(), -1) {}

    // Out-of-range clusters are skipped. Only the chain's final cluster is cut to lastUsed
    // sectors. For clusters {4,7}, lastUsed 2, and cluster 7 of four 256-byte sectors, the result
    // is whole(4) plus 512. last points into layout_.sectors.
    std::int64_t of(const std::vector<int>& clusters, int lastUsed, const SectorKey*& last) {
        std::int64_t bytes = 0;
        last = nullptr;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const int cluster = clusters[i];
            if (cluster < 0 || cluster >= static_cast<int>(layout_.sectors.size())) {
                continue;
            }
            const ClusterSectors::Span sectors = layout_.sectors[static_cast<std::size_t>(cluster)];
            std::size_t take = sectors.size();
            if (i + 1 == clusters.size() && lastUsed > 0) {
                take = std::min(take, static_cast<std::size_t>(lastUsed));
            }
            if (take == sectors.size()) {
                bytes += whole(cluster, sectors);
            } else {
                for (std::size_t k = 0; k < take; ++k) {
                    bytes += sectorBytesOf(disk_, layout_, sectors[k]);
                }
            }
            if (take > 0) {
                last = &sectors[take - 1];
            }
        }
        return bytes;
    }

private:
    std::int64_t whole(int cluster, const ClusterSectors::Span& sectors) {
        std::int64_t& bytes = whole_[static_cast<std::size_t>(cluster)];
        // -1 marks an uncounted cluster. A cluster whose sectors sum to 0 is stored as 0 and not
        // counted again.
        if (bytes < 0) {
            bytes = 0;
            for (const SectorKey& key : sectors) {
                bytes += sectorBytesOf(disk_, layout_, key);
            }
        }
        return bytes;
    }

    const SectorMap& disk_;
    const Layout& layout_;
    std::vector<std::int64_t> whole_;  // per cluster, -1 until counted
};

// The sectors of a chain, the last cluster's cut to the sectors it uses.
std::vector<SectorKey> chainSectors(const Layout& layout, const std::vector<int>& clusters,
                                    int lastUsed) {
    // Follows the same skip and cut rules as ChainBytes::of, so these keys match the bytes counted
    // for the size. The first pass only sizes the reservation.
    std::vector<SectorKey> keys;
    std::size_t count = 0;
    for (const int cluster : clusters) {
        if (cluster >= 0 && cluster < static_cast<int>(layout.sectors.size())) {
            count += layout.sectors[static_cast<std::size_t>(cluster)].size();
        }
    }
    keys.reserve(count);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const int cluster = clusters[i];
        if (cluster < 0 || cluster >= static_cast<int>(layout.sectors.size())) {
            continue;
        }
        const ClusterSectors::Span sectors = layout.sectors[static_cast<std::size_t>(cluster)];
        std::size_t take = sectors.size();
        if (i + 1 == clusters.size() && lastUsed > 0) {
            take = std::min(take, static_cast<std::size_t>(lastUsed));
        }
        keys.insert(keys.end(), sectors.begin(), sectors.begin() + static_cast<long>(take));
    }
    return keys;
}

Finding finding(Finding::Kind kind, int cluster = -1, std::int64_t value = 0) {
    Finding f;
    f.kind = kind;
    f.cluster = cluster;
    f.value = value;
    return f;
}

}  // namespace

// These strings are what a forced format may name to force a whole system in detect.
const char* systemKey(System system) {
    switch (system) {
        case System::kFat8:
            return "fat8";
        case System::kHuBasic:
            return "hu-basic";
        case System::kFBasic:
            return "f-basic";
        case System::kFat12:
            return "fat12";
        case System::kCpm:
            return "cpm";
        default:
            return "none";
    }
}

const char* describe(Finding::Kind kind) {
    switch (kind) {
        case Finding::Kind::kLoop:
            return "the chain loops back";
        case Finding::Kind::kCrossLink:
            return "a cluster is also in another file's chain";
        case Finding::Kind::kOffDisk:
            return "the chain runs off the disk";
        case Finding::Kind::kBadLink:
            return "the chain meets a free, reserved or unknown table value";
        case Finding::Kind::kMissingSector:
            return "a sector is missing";
        case Finding::Kind::kSectorError:
            return "a sector carries an error status";
        case Finding::Kind::kShortSector:
            return "a sector holds fewer bytes than its size";
        case Finding::Kind::kSizeMismatch:
            return "the stated size disagrees with the chain";
        case Finding::Kind::kTooLong:
            return "the chain runs past the largest file the system holds";
        case Finding::Kind::kStartFree:
            return "the first cluster is free in the table";
        case Finding::Kind::kTablesDiffer:
            return "the copies of the allocation table differ";
        case Finding::Kind::kBadEntry:
            return "a directory entry cannot be a file";
        case Finding::Kind::kDirectoryLoop:
            return "a subdirectory leads back to a directory above it";
        case Finding::Kind::kDeletedRecovered:
            return "a deleted file: its bytes are a guess from free clusters";
        case Finding::Kind::kDeletedOverwritten:
            return "a deleted file's cluster now belongs to another file";
        case Finding::Kind::kNotFollowed:
            return "the chain was not followed further: the volume has followed as many "
                   "clusters as it follows";
        case Finding::Kind::kTooDeep:
            return "a subdirectory lies too deep: its entries are not listed";
        case Finding::Kind::kTooManyEntries:
            return "the directories hold more entries than a volume lists: the rest are not "
                   "listed";
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

const char* describeRule(const std::string& rule) {
    // Searches the systems in kSystems order; the first rule with that key wins, and an unknown
    // key gives an empty string.
    for (const auto make : kSystems) {
        const FileSystem system = make();
        for (int i = 0; i < system.ruleCount; ++i) {
            if (rule == system.rules[i].key) {
                return system.rules[i].text;
            }
        }
    }
    return "";
}

// Everything an open volume holds. build, detect and load fill disk, detection and layout; list
// then fills entries, lastUsed and space; read fills lastRead.
class VANTREX_FILES_NO_EXPORT Volume::State {
public:
    State() = default;
    explicit State(const Failure& failed) : failure(failed) {}

    static const State& fresh();
    // The state of a volume whose own state found no memory: it says so,
    // and nothing changes it.
    static State& outOfMemory();
    void list(bool withDeleted);
    void read(int index, std::vector<std::uint8_t>& bytes);

    SectorMap disk;
    Detection detection;
    Failure failure;
    Layout layout;
    FileSystem system{};
    std::vector<Entry> entries;
    std::vector<int> lastUsed;  // per entry: the sectors its last cluster uses, 0 for all
    Space space;
    FileRead lastRead;
    // Returned for an entry index out of range, so callers always get a reference.
    Entry empty;
};

namespace {

// The kinds that make a read not whole regardless of the sectors read. Sector faults are judged
// separately in read.
bool isChainFault(Finding::Kind kind) {
    switch (kind) {
        case Finding::Kind::kLoop:
        case Finding::Kind::kOffDisk:
        case Finding::Kind::kBadLink:
        case Finding::Kind::kStartFree:
        case Finding::Kind::kTooLong:
        case Finding::Kind::kDeletedRecovered:
        case Finding::Kind::kDeletedOverwritten:
        case Finding::Kind::kNotFollowed:
            return true;
        default:
            return false;
    }
}

bool holdsData(const Entry& entry) {
    return entry.kind != Entry::Kind::kDirectory && entry.kind != Entry::Kind::kVolumeLabel;
}

}  // namespace

void Volume::State::list(bool withDeleted) {
    // The entries are moved out of the items, which nothing reads after.
    std::vector<Item>& items = layout.items;
    const int clusterCount = static_cast<int>(layout.sectors.size());
    // Maps an item index to its entry index, or -1 when the item was dropped.
    std::vector<int> entryOf(items.size(), -1);
    std::vector<const Item*> sources;
    entries.reserve(items.size());
    sources.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        const int parent = item.entry.parent;
        if (item.entry.deleted && !withDeleted) {
            continue;
        }
        // An item is dropped when its parent index is not earlier than its own, or its parent was
        // dropped. The children of a skipped deleted directory thus vanish, and no parent link can
        // form a cycle.
        if (parent >= static_cast<int>(i) ||
            (parent >= 0 && entryOf[static_cast<std::size_t>(parent)] < 0)) {
            continue;
        }
        entryOf[i] = static_cast<int>(entries.size());
        entries.push_back(std::move(item.entry));
        Entry& entry = entries.back();
        // Remapped from item index to entry index. The parent is earlier, so its path is already
        // complete.
        entry.parent = parent < 0 ? -1 : entryOf[static_cast<std::size_t>(parent)];
        // A system may place a root entry itself (CP/M's "0:NAME.EXT").
        if (entry.parent >= 0) {
            const std::string& above = entries[static_cast<std::size_t>(entry.parent)].path;
            entry.path.reserve(above.size() + 1 + entry.name.size());
            entry.path = above;
            entry.path += '/';
            entry.path += entry.name;
        } else if (entry.path.empty()) {
            entry.path = entry.name;
        }
        // Rebuilt below, from the item's block list or from the table.
        entry.chain.clear();
        // Parallel to entries. Items is not resized after this, so the pointers stay valid.
        sources.push_back(&item);
    }
    lastUsed.assign(entries.size(), 0);

    // The chains of the live entries, and who owns each cluster. All the
    // chains together take at most kMaxTotalBytes' worth of clusters.
    const std::int64_t bound = kMaxTotalBytes / std::max(layout.clusterBytes, 1);
    std::int64_t followed = 0;
    const auto cut = [&](Entry& entry, int cluster) {
        entry.findings.push_back(finding(Finding::Kind::kNotFollowed, cluster, bound));
    };
    std::vector<int> owner(static_cast<std::size_t>(clusterCount), -1);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        Entry& entry = entries[e];
        const Item& item = *sources[e];
        if (entry.deleted) {
            continue;
        }
        // For block lists, the first block off the disk ends the chain with kOffDisk, its value
        // the block.
        if (item.hasBlocks) {
            for (const int block : item.blocks) {
                if (block < 0 || block >= clusterCount) {
                    entry.findings.push_back(finding(Finding::Kind::kOffDisk, -1, block));
                    break;
                }
                if (followed == bound) {
                    cut(entry, block);
                    break;
                }
                entry.chain.push_back(block);
                ++followed;
            }
        } else if (entry.startCluster >= 0 && entry.kind != Entry::Kind::kVolumeLabel) {
            // The walk gets only the budget left; a cutAt of 0 or more is where it stopped for the
            // budget.
            Walk walk = walkChain(layout.table, entry.startCluster, bound - followed);
            entry.chain = std::move(walk.clusters);
            followed += static_cast<std::int64_t>(entry.chain.size());
            lastUsed[e] = walk.lastUsed;
            entry.findings.insert(entry.findings.end(), walk.findings.begin(), walk.findings.end());
            if (walk.cutAt >= 0) {
                cut(entry, walk.cutAt);
            }
        }
        // The first live entry to claim a cluster owns it. Each later claimant, and the owner, get
        // a kCrossLink naming the other. A cluster repeated within one chain is not reported here.
        for (const int cluster : entry.chain) {
            int& first = owner[static_cast<std::size_t>(cluster)];
            if (first < 0) {
                first = static_cast<int>(e);
            } else if (first != static_cast<int>(e)) {
                entry.findings.push_back(finding(Finding::Kind::kCrossLink, cluster, first));
                entries[static_cast<std::size_t>(first)].findings.push_back(
                    finding(Finding::Kind::kCrossLink, cluster, static_cast<std::int64_t>(e)));
            }
        }
    }

    // What can still be read of the deleted ones: their clusters from the
    // first on, as long as they are free and as many as the size needs.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        Entry& entry = entries[e];
        const Item& item = *sources[e];
        if (!entry.deleted || !holdsData(entry)) {
            continue;
        }
        // The blocks listed, or the clusters from the first on, as many as
        // the size needs.
        std::int64_t wanted = 0;
        if (item.hasBlocks) {
            wanted = static_cast<std::int64_t>(item.blocks.size());
        } else if (entry.startCluster >= 0 && layout.clusterBytes > 0) {
            const std::int64_t need =
                entry.statedSize > 0
                    ? (entry.statedSize + layout.clusterBytes - 1) / layout.clusterBytes
                    : 1;
            wanted = std::min<std::int64_t>(need, clusterCount - entry.startCluster);
        }
        for (std::int64_t k = 0; k < wanted; ++k) {
            const int cluster = item.hasBlocks ? item.blocks[static_cast<std::size_t>(k)]
                                               : entry.startCluster + static_cast<int>(k);
            if (cluster < 0 || cluster >= clusterCount) {
                break;
            }
            // The live chains are all known by now. A deleted entry's guess stops at the first
            // cluster a live entry owns, naming that owner. Deleted entries claim no clusters, so
            // two of them may guess the same ones.
            const int taken = owner[static_cast<std::size_t>(cluster)];
            if (taken >= 0) {
                entry.findings.push_back(
                    finding(Finding::Kind::kDeletedOverwritten, cluster, taken));
                break;
            }
            // A table-driven guess stops at any cluster the table no longer marks free. Block
            // lists are not checked against the table.
            if (!item.hasBlocks && !layout.table.empty() &&
                layout.table[static_cast<std::size_t>(cluster)].kind != Link::Kind::kFree) {
                break;
            }
            if (followed == bound) {
                cut(entry, cluster);
                break;
            }
            entry.chain.push_back(cluster);
            ++followed;
        }
        // Added to every deleted data entry, with cluster -1 when nothing could be recovered.
        entry.findings.push_back(finding(Finding::Kind::kDeletedRecovered,
                                         entry.chain.empty() ? -1 : entry.chain.front()));
    }

    // Sizes, by each system's rule.
    std::vector<std::uint8_t> sector;
    ChainBytes counter(disk, layout);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        Entry& entry = entries[e];
        const Item& item = *sources[e];
        if (!holdsData(entry)) {
            entry.size = 0;
            continue;
        }
        const SectorKey* lastKey = nullptr;
        std::int64_t chainBytes = counter.of(entry.chain, lastUsed[e], lastKey);
        // Capped here, so sizes and reads never pass kMaxFileBytes.
        const bool tooLong = chainBytes > Volume::kMaxFileBytes;
        if (tooLong) {
            entry.findings.push_back(finding(Finding::Kind::kTooLong));
            chainBytes = Volume::kMaxFileBytes;
        }
        std::int64_t size = chainBytes;
        const bool textEnd =
            item.rule == SizeRule::kTextEnd || item.rule == SizeRule::kTextEndOrStated;
        // The size is the stated size, a negative one counting as 0. It mismatches when it asks
        // more than the chain gives, or when a live chain has more clusters than it needs. For
        // example, stated 2500 with 1024-byte clusters needs 3, so a 4-cluster chain mismatches.
        if (item.rule == SizeRule::kStated) {
            size = std::max<std::int64_t>(entry.statedSize, 0);
            const std::int64_t clusterBytes = std::max(layout.clusterBytes, 1);
            const std::int64_t needed = (size + clusterBytes - 1) / clusterBytes;
            if (size > chainBytes ||
                (!entry.deleted && static_cast<std::int64_t>(entry.chain.size()) > needed)) {
                Finding mismatch = finding(Finding::Kind::kSizeMismatch, -1, size);
                mismatch.length = chainBytes;
                entry.findings.push_back(mismatch);
            }
        } else if (textEnd && lastKey != nullptr && !tooLong) {
            // Within the bound no sector read here is longer than the file.
            const SectorKey& last = *lastKey;
            const std::int64_t lastBytes = sectorBytesOf(disk, layout, last);
            // The read's result is not checked: a missing sector reads as zeros and is searched as
            // such.
            disk.read(last, sector, static_cast<int>(lastBytes));
            const auto mark = std::find(sector.begin(), sector.end(), item.endMark);
            const std::int64_t before = chainBytes - lastBytes;
            if (mark != sector.end()) {
                size = before + (mark - sector.begin());
            } else if (item.rule == SizeRule::kTextEndOrStated && entry.statedSize > before &&
                       entry.statedSize <= chainBytes) {
                size = entry.statedSize;
            }
        }
        entry.size = std::min(size, Volume::kMaxFileBytes);
    }

    // The space: counted from the table, or as the system counted it.
    const int firstCluster = std::clamp(layout.firstCluster, 0, clusterCount);
    space.clusters = clusterCount - firstCluster;
    space.clusterBytes = layout.clusterBytes;
    space.freeClusters = 0;
    space.reservedClusters = 0;
    const std::size_t tableFrom =
        std::min(static_cast<std::size_t>(firstCluster), layout.table.size());
    for (auto link = layout.table.begin() + static_cast<long>(tableFrom);
         link != layout.table.end(); ++link) {
        if (link->kind == Link::Kind::kFree) {
            ++space.freeClusters;
        } else if (link->kind == Link::Kind::kReserved || link->kind == Link::Kind::kBad) {
            ++space.reservedClusters;
        }
    }
    // A count the system recorded itself, when 0 or more, replaces the count taken from the table.
    if (layout.freeClusters >= 0) {
        space.freeClusters = layout.freeClusters;
    }
    if (layout.reservedClusters >= 0) {
        space.reservedClusters = layout.reservedClusters;
    }
    space.freeBytes = static_cast<std::int64_t>(space.freeClusters) * layout.clusterBytes;
}

void Volume::State::read(int index, std::vector<std::uint8_t>& bytes) {
    if (index < 0 || index >= static_cast<int>(entries.size())) {
        return;
    }
    const Entry& entry = entries[static_cast<std::size_t>(index)];
    if (!holdsData(entry)) {
        return;
    }
    // The keys match the sector cut used when the size was counted.
    const std::vector<SectorKey> keys =
        chainSectors(layout, entry.chain, lastUsed[static_cast<std::size_t>(index)]);
    const std::int64_t target = std::min(entry.size, Volume::kMaxFileBytes);
    bytes.reserve(static_cast<std::size_t>(target));
    // A file that shares clusters with others, as a cross-link or a guess
    // at a deleted file does, shares its sectors' reads.
    const auto crossLink = [](const Finding& f) { return f.kind == Finding::Kind::kCrossLink; };
    // Deleted and cross-linked entries share clusters with others, so their reads may fill and use
    // the sector cache.
    const bool shared =
        entry.deleted || std::any_of(entry.findings.begin(), entry.findings.end(), crossLink);
    // Only the bytes the file takes are read: a size code may claim far
    // more than the file's bound.
    std::vector<SectorMap::Fault> faults;
    disk.readAll(keys, layout.sectorBytes, target, bytes, faults, shared);
    std::vector<Finding> found;
    bool failed = false;
    for (const SectorMap::Fault& fault : faults) {
        const SectorRead result = fault.result;
        // readAll stops at a failed read, so this is its last fault. The image's failure becomes
        // the volume's, and any sector findings gathered so far are dropped.
        if (result == SectorRead::kFailed) {
            failure = disk.image().failure();
            failed = true;
            break;
        }
        const SectorKey& key = keys[fault.index];
        const SectorInfo info = disk.info(key);
        Finding f;
        // N is -1 when no record holds that C/H/R.
        f.sector = SectorId{key.c, key.h, key.r, info.present ? info.n : -1};
        f.offset = fault.offset;
        f.length = fault.length;
        if (result == SectorRead::kMissing) {
            f.kind = Finding::Kind::kMissingSector;
        } else if (result == SectorRead::kError) {
            f.kind = Finding::Kind::kSectorError;
            f.value = info.status;
        } else {
            // The remaining result is kShort; the value is the bytes the record holds.
            f.kind = Finding::Kind::kShortSector;
            f.value = info.dataSize;
        }
        found.push_back(f);
    }
    // A read is whole only with no failure, exactly the target bytes, no sector fault, a live
    // entry, and no chain fault among the entry's findings.
    bool whole = !failed && static_cast<std::int64_t>(bytes.size()) == target && found.empty() &&
                 !entry.deleted;
    for (const Finding& f : entry.findings) {
        whole = whole && !isChainFault(f.kind);
    }
    // The entry's own findings come first, then the sector findings of this read.
    lastRead.findings = entry.findings;
    lastRead.findings.insert(lastRead.findings.end(), found.begin(), found.end());
    lastRead.size = static_cast<std::int64_t>(bytes.size());
    lastRead.whole = whole;
}

void Volume::StateDeleter::operator()(State* state) const noexcept {
    // The shared out-of-memory state is static and is never deleted.
    if (state != &State::outOfMemory()) {
        delete state;
    }
}

Volume::Volume() noexcept = default;
Volume::~Volume() = default;

// After this, state() serves the empty fresh state.
void Volume::close() { state_.reset(); }

const char* Volume::formatKey(int index) {
    const FormatRef ref = formatAt(index);
    // nullptr for an index that names no format.
    return ref.system < 0 ? nullptr : kSystems[ref.system]().formatKey(ref.format);
}

const char* Volume::formatName(int index) {
    const FormatRef ref = formatAt(index);
    return ref.system < 0 ? nullptr : kSystems[ref.system]().formatName(ref.format);
}

System Volume::formatSystem(int index) {
    const FormatRef ref = formatAt(index);
    return ref.system < 0 ? System::kNone : kSystems[ref.system]().system;
}

namespace {

// Picks the layout: the one forced, or the best fit.
bool detect(const SectorMap& disk, const char* forced, Detection& detection, FormatRef& chosen) {
    // A null or empty string detects freely.
    const bool forcing = forced != nullptr && forced[0] != '\0';
    Probe best;
    bool haveBest = false;
    // Stays false while forcing until some key matches, so an unknown forced key fails with no
    // clues.
    bool known = !forcing;
    for (int s = 0; s < kSystemCount; ++s) {
        const FileSystem system = kSystems[s]();
        // A forced key may name a whole system, all its formats taking part, or one format.
        const bool wholeSystem = forcing && std::strcmp(forced, systemKey(system.system)) == 0;
        for (int f = 0; f < system.formatCount; ++f) {
            if (forcing && !wholeSystem && std::strcmp(forced, system.formatKey(f)) != 0) {
                continue;
            }
            known = true;
            // A guess never beats a sure fit: no need to make it.
            if (haveBest && best.fits && !best.guess && system.onlyGuesses != nullptr &&
                system.onlyGuesses(f)) {
                continue;
            }
            Probe probe = system.probe(disk, f);
            if (better(probe, best, haveBest)) {
                best = std::move(probe);
                haveBest = true;
                chosen = {s, f};
            }
        }
    }
    if (!known || !haveBest) {
        return false;
    }
    const FileSystem system = kSystems[chosen.system]();
    std::stable_sort(best.clues.begin(), best.clues.end(), failedClueFirst);
    detection.clues = std::move(best.clues);
    // Without forcing, a best probe that does not fit only names the closest format, and the
    // volume does not open. A forced layout opens even when it does not fit.
    if (!best.fits && !forcing) {
        detection.closest = system.formatKey(chosen.format);
        return false;
    }
    detection.system = system.system;
    detection.format = system.formatKey(chosen.format);
    detection.formatName = system.formatName(chosen.format);
    detection.forced = forcing;
    detection.guess = best.guess;
    return true;
}

}  // namespace

bool Volume::openUpTo(DiskImage& image, const Options* given, std::size_t size) {
    Options options;
    if (given != nullptr) {
        // Copies at most `size` bytes, so a caller's shorter Options leaves the remaining fields
        // at their defaults.
        std::memcpy(static_cast<void*>(&options), given, std::min(size, sizeof options));
    }
    state_.reset(new (std::nothrow) State);
    if (!state_) {
        // The shared out-of-memory state stands in, so failure() reports it. The deleter never
        // frees it, and read leaves it untouched.
        state_.reset(&State::outOfMemory());
        return false;
    }
    State& s = *state_;
    try {
        // Only a failure that arises while indexing stops the open here; the image's own report is
        // kept.
        if (!s.disk.build(image)) {
            s.failure = image.failure();
            return false;
        }
        FormatRef chosen;
        if (!detect(s.disk, options.format, s.detection, chosen)) {
            return false;
        }
        s.system = kSystems[chosen.system]();
        s.system.load(s.disk, chosen.format, s.layout);
        s.list(options.deleted);
        // A failure while listing is recorded, but the volume still opens with what was listed.
        if (image.failed()) {
            s.failure = image.failure();
        }
    } catch (const std::bad_alloc&) {
        s.failure = Failure{Failure::Kind::kOutOfMemory, 0};
        // The entries are cleared; the detection already made stays.
        s.entries.clear();
        return false;
    }
    return true;
}

const Volume::State& Volume::State::fresh() {
    // The state of a closed volume: no entries, no failure.
    static const State state;
    return state;
}

Volume::State& Volume::State::outOfMemory() {
    static State state(Failure{Failure::Kind::kOutOfMemory, 0});
    return state;
}

const Detection& Volume::detection() const { return state().detection; }
const Failure& Volume::failure() const { return state().failure; }
int Volume::entryCount() const { return static_cast<int>(state().entries.size()); }

const Entry& Volume::entry(int index) const {
    const State& s = state();
    if (index < 0 || index >= static_cast<int>(s.entries.size())) {
        return s.empty;
    }
    return s.entries[static_cast<std::size_t>(index)];
}

const std::vector<Finding>& Volume::findings() const { return state().layout.findings; }
const Space& Volume::space() const { return state().space; }

Charset Volume::charset() const { return state().layout.charset; }

int Volume::clusterSectorCount(int cluster) const {
    const ClusterSectors& sectors = state().layout.sectors;
    if (cluster < 0 || static_cast<std::size_t>(cluster) >= sectors.size()) {
        return 0;
    }
    return static_cast<int>(sectors[static_cast<std::size_t>(cluster)].size());
}

SectorId Volume::clusterSector(int cluster, int k) const {
    // A cluster or sector index out of range gives all fields -1; a key with no record gives N -1.
    if (k < 0 || k >= clusterSectorCount(cluster)) {
        return SectorId{-1, -1, -1, -1};
    }
    const State& s = state();
    const SectorKey& key =
        s.layout.sectors[static_cast<std::size_t>(cluster)][static_cast<std::size_t>(k)];
    const SectorInfo held = s.disk.info(key);
    return SectorId{key.c, key.h, key.r, held.present ? held.n : -1};
}

const FileRead& Volume::read(int index, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // A closed or out-of-memory volume returns the fresh state's empty result and reads nothing.
    if (!state_ || state_.get() == &State::outOfMemory()) {
        return State::fresh().lastRead;
    }
    State& s = *state_;
    // Cleared first, so no findings from an earlier read leak into this one.
    s.lastRead = FileRead{};
    try {
        s.read(index, bytes);
    } catch (const std::bad_alloc&) {
        // On running out of memory the bytes are freed, the result is emptied, and the volume's
        // failure records it.
        bytes.clear();
        bytes.shrink_to_fit();
        s.lastRead = FileRead{};
        s.failure = Failure{Failure::Kind::kOutOfMemory, 0};
    }
    return s.lastRead;
}

const Volume::State& Volume::state() const { return state_ ? *state_ : State::fresh(); }

}  // namespace vantrex::files
