// The pieces every system shares: clues and the walk along a chain of
// clusters.
#include <algorithm>

#include "file_system.h"

namespace vantrex::files {

void addClue(Probe& probe, const char* rule, bool held, const SectorKey& key,
             const std::vector<std::uint8_t>& sector, int offset, int length, bool required,
             int weight) {
    Clue clue;
    clue.rule = rule;
    clue.held = held;
    clue.sector = SectorId{key.c, key.h, key.r, -1};
    clue.offset = offset;
    const int size = static_cast<int>(sector.size());
    const int from = std::clamp(offset, 0, size);
    const int to = std::clamp(offset + length, from, size);
    clue.bytes.assign(sector.begin() + from, sector.begin() + to);
    probe.clues.push_back(std::move(clue));
    if (held) {
        probe.score += weight;
    } else if (required) {
        probe.fits = false;
    }
}

void addClue(Probe& probe, const char* rule, bool held, bool required) {
    Clue clue;
    clue.rule = rule;
    clue.held = held;
    probe.clues.push_back(std::move(clue));
    if (held) {
        ++probe.score;
    } else if (required) {
        probe.fits = false;
    }
}

namespace {

// The clusters a walk from `start` (on the table) takes before the chain
// ends or breaks, if it does within `most` clusters; -1 when it goes on.
int linksBeforeEnd(const std::vector<Link>& table, int start, int most) {
    const int count = static_cast<int>(table.size());
    int cluster = start;
    for (int steps = 0; steps < most; ++steps) {
        const Link& link = table[static_cast<std::size_t>(cluster)];
        if (link.kind == Link::Kind::kFree || link.kind == Link::Kind::kReserved ||
            link.kind == Link::Kind::kBad) {
            return steps;
        }
        if (link.kind == Link::Kind::kLast || link.value < 0 || link.value >= count) {
            return steps + 1;
        }
        cluster = link.value;
    }
    return -1;
}

}  // namespace

Walk walkChain(const std::vector<Link>& table, int start, std::int64_t limit) {
    Walk walk;
    const int count = static_cast<int>(table.size());
    auto broken = [&](Finding::Kind kind, int cluster, std::int64_t value) {
        Finding finding;
        finding.kind = kind;
        finding.cluster = cluster;
        finding.value = value;
        walk.findings.push_back(finding);
    };
    if (start < 0 || start >= count) {
        broken(Finding::Kind::kOffDisk, -1, start);
        return walk;
    }
    if (table[static_cast<std::size_t>(start)].kind == Link::Kind::kFree) {
        broken(Finding::Kind::kStartFree, start, table[static_cast<std::size_t>(start)].raw);
        return walk;
    }
    // No chain takes more clusters than the table has without taking one
    // twice: a chain that ends within them visited none twice, as a second
    // visit would go round for ever. So the walk notes what it has seen
    // only when it must tell where a chain that did not end loops.
    const std::size_t most =
        limit < 0 ? table.size() : std::min(static_cast<std::size_t>(limit), table.size());
    const int length = linksBeforeEnd(table, start, static_cast<int>(most));
    const bool noting = length < 0;
    std::vector<bool> seen(noting ? table.size() : 0, false);
    walk.clusters.reserve(noting ? most : static_cast<std::size_t>(length));
    int cluster = start;
    for (;;) {
        if (limit >= 0 && walk.clusters.size() >= static_cast<std::size_t>(limit)) {
            walk.cutAt = cluster;
            return walk;
        }
        const Link& link = table[static_cast<std::size_t>(cluster)];
        if (link.kind == Link::Kind::kFree || link.kind == Link::Kind::kReserved ||
            link.kind == Link::Kind::kBad) {
            broken(Finding::Kind::kBadLink, cluster, link.raw);
            return walk;
        }
        if (noting) {
            seen[static_cast<std::size_t>(cluster)] = true;
        }
        walk.clusters.push_back(cluster);
        if (link.kind == Link::Kind::kLast) {
            walk.lastUsed = link.value;
            walk.ended = true;
            return walk;
        }
        if (link.value < 0 || link.value >= count) {
            broken(Finding::Kind::kOffDisk, cluster, link.value);
            return walk;
        }
        if (noting && seen[static_cast<std::size_t>(link.value)]) {
            Finding finding;
            finding.kind = Finding::Kind::kLoop;
            finding.cluster = link.value;
            finding.value = cluster;
            walk.findings.push_back(finding);
            return walk;
        }
        cluster = link.value;
    }
}

}  // namespace vantrex::files
