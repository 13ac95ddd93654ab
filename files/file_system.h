// The common interface of the file systems: each system's file tells how
// well a disk fits each of its layouts and reads a layout's tables and
// directories into a Layout; the volume does the rest (chains, sizes,
// findings, reads) the same way for every system.
#ifndef VANTREX_FILES_FILE_SYSTEM_H
#define VANTREX_FILES_FILE_SYSTEM_H

#include <vantrex/files.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sector_map.h"

namespace vantrex::files {

// What an allocation table says of one cluster.
struct Link {
    enum class Kind : std::uint8_t { kNext, kLast, kFree, kReserved, kBad };
    Kind kind = Kind::kFree;
    // kNext: the next cluster as stored (the walk checks it); kLast: the
    // sectors the cluster uses, 0 for all of them.
    int value = 0;
    int raw = 0;  // the table's value as stored
};

// How a file's size follows from its entry and chain.
enum class SizeRule {
    kStated,   // the entry's size field (statedSize), which the chain must hold
    kSectors,  // every sector the chain uses
    kTextEnd,  // the sectors, cut at the first end mark in the last one used
    // Hu-BASIC text: the first end mark in the last sector used, else the
    // size field where it falls inside that sector, else the whole chain.
    kTextEndOrStated,
};

// One directory entry as its system read it.
struct Item {
    Entry entry;  // parent is an index into Layout::items
    SizeRule rule = SizeRule::kSectors;
    std::uint8_t endMark = 0x1A;
    // Systems without a chain (CP/M) list the blocks themselves.
    bool hasBlocks = false;
    std::vector<int> blocks;
};

// The sectors of every cluster in order, all in one array: a disk has
// thousands of clusters of a few sectors each.
class ClusterSectors {
public:
    // One cluster's sectors.
    class Span {
    public:
        Span(const SectorKey* first, const SectorKey* last) : first_(first), last_(last) {}
        const SectorKey* begin() const { return first_; }
        const SectorKey* end() const { return last_; }
        std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
        bool empty() const { return first_ == last_; }
        const SectorKey& front() const { return *first_; }
        const SectorKey& operator[](std::size_t k) const { return first_[k]; }

    private:
        const SectorKey* first_;
        const SectorKey* last_;
    };

    void reserve(std::size_t clusters, std::size_t sectors) {
        starts_.reserve(clusters);
        keys_.reserve(sectors);
    }
    // Starts the next cluster, with no sectors yet.
    void addCluster() { starts_.push_back(keys_.size()); }
    // Adds a sector to the cluster started last.
    void addSector(const SectorKey& key) { keys_.push_back(key); }

    std::size_t size() const { return starts_.size(); }
    Span operator[](std::size_t cluster) const {
        const std::size_t end = cluster + 1 < starts_.size() ? starts_[cluster + 1] : keys_.size();
        return Span(keys_.data() + starts_[cluster], keys_.data() + end);
    }

private:
    std::vector<SectorKey> keys_;
    std::vector<std::size_t> starts_;  // where each cluster's sectors start in keys_
};

// A file system as read from a disk.
struct Layout {
    Charset charset = Charset::kAscii;
    int clusterCount = 0;
    int sectorBytes = 256;  // what a missing sector stands for
    int clusterBytes = 0;
    std::vector<Link> table;        // one per cluster; empty for CP/M
    ClusterSectors sectors;         // each cluster's sectors, in order
    std::vector<Item> items;        // deleted entries too
    std::vector<Finding> findings;  // of the volume itself
    // Where a system counts its space itself (CP/M); -1 counts the table.
    int freeClusters = -1;
    int reservedClusters = -1;
    // Table entries below it stand for no cluster (FAT's 0 and 1): the space
    // leaves them out.
    int firstCluster = 0;
};

// How well a disk fits one layout: the checks made, in order. It fits when
// every check that must hold held; score weighs the checks that held.
struct Probe {
    bool fits = false;
    bool guess = false;
    int score = 0;
    std::vector<Clue> clues;
};

// A rule key and its English sentence.
struct RuleText {
    const char* key;
    const char* text;
};

// One file system: its layouts and the two things it does.
struct FileSystem {
    System system;
    int formatCount;
    const char* (*formatKey)(int format);
    const char* (*formatName)(int format);
    Probe (*probe)(const SectorMap& disk, int format);
    // Reads the layout's tables and directories. Never fails: what cannot be
    // read becomes findings and fewer items.
    void (*load)(const SectorMap& disk, int format, Layout& out);
    const RuleText* rules;
    int ruleCount;
    // Whether a layout can only guess (its probes are guesses): detection
    // skips it once a layout fits for sure. Null when none does.
    bool (*onlyGuesses)(int format) = nullptr;
};

// The systems, in the order detection prefers them when two fit equally.
FileSystem fat8System();
FileSystem huBasicSystem();
FileSystem fBasicSystem();
FileSystem fat12System();
FileSystem cpmSystem();

// Adds a clue to the probe: the bytes [offset, offset + length) of `sector`
// as seen (clipped to what it holds). A check that must hold and did not
// makes the probe not fit. A clue that held adds `weight` to the score: a
// signature of many bytes tells more than a shape many systems share.
void addClue(Probe& probe, const char* rule, bool held, const SectorKey& key,
             const std::vector<std::uint8_t>& sector, int offset, int length, bool required = true,
             int weight = 1);
// A clue about no one sector, such as the disk's geometry.
void addClue(Probe& probe, const char* rule, bool held, bool required = true);

// Where the chain from `start` leads in `table`: the clusters in order, the
// sectors the last one uses (0 for all), whether it ended as the table says
// a chain ends, and what broke it. Takes at most table.size() clusters, and
// at most `limit` when that is not negative: a chain that goes on past
// them is cut, and `cutAt` is the first cluster not taken (-1 otherwise).
struct Walk {
    std::vector<int> clusters;
    int lastUsed = 0;
    bool ended = false;
    std::vector<Finding> findings;
    int cutAt = -1;
};
Walk walkChain(const std::vector<Link>& table, int start, std::int64_t limit = -1);

}  // namespace vantrex::files

#endif
