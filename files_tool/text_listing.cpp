/*
 * Writes the plain-text listing of one disk into a caller's string. It starts with the detection
 * line and a line per clue. If the volume opened, it goes on with the volume's findings, a column
 * header, then a line per listed entry with that entry's findings beneath it. It ends with a
 * counts line. writeTextListing calls the detection and counts writers at its start and end, and
 * stops after detection when nothing opened. The helpers turn clues, flags, addresses and
 * attributes into fixed-width column text.
 */
#include "text_listing.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "finding_text.h"
#include "utf8_text.h"

namespace vantrex::files_tool {
namespace {

// The bytes a clue shows; the rest are counted.
constexpr std::size_t kClueBytesShown = 16;
// Letter k stands for bit kFlags[k]; flagLetters prints the letter when the bit is set and '-'
// when not, so the two arrays must stay in the same order.
constexpr char kFlagLetters[] = "rhsapvk";  // in the order of kFlags

#ifdef __GNUC__
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string formatted(const char* format, ...) {
    // vsnprintf writes at most 511 characters plus the terminator; longer output is cut at that
    // length.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string layoutText(const std::string& key) {
    const std::string name = formatNameOf(key);
    // With a known name, e.g. "name (key)"; with no name, the key alone.
    return name.empty() ? key : name + " (" + key + ")";
}

std::string clueLine(const files::Clue& clue) {
    std::string line = clue.held ? "  + " : "  - ";
    const std::string text = files::describeRule(clue.rule);
    // When the rule has no description, only its shown text is printed; otherwise the description
    // is followed by the rule in brackets.
    line += text.empty() ? shownText(clue.rule) : text + " [" + shownText(clue.rule) + "]";
    // A negative c means the clue has no sector; a byte offset is printed only along with a
    // sector.
    if (clue.sector.c >= 0) {
        line += ": " + sectorText(clue.sector);
        if (clue.offset >= 0) {
            line += " byte " + std::to_string(clue.offset);
        }
    }
    if (!clue.bytes.empty()) {
        // After a sector the bytes follow a colon; with no sector they are labelled "bytes".
        line += clue.sector.c >= 0 ? ":" : ": bytes";
        for (std::size_t k = 0; k < clue.bytes.size() && k < kClueBytesShown; ++k) {
            line += formatted(" %02x", clue.bytes[k]);
        }
        // For 20 bytes, 16 are shown in hex and then " ... (20 bytes)".
        if (clue.bytes.size() > kClueBytesShown) {
            line += " ... (" + std::to_string(clue.bytes.size()) + " bytes)";
        }
    }
    return line + "\n";
}

}  // namespace

void writeTextDetection(const Listing& listing, int disk, std::string& out) {
    const files::Detection& detection = listing.volume().detection();
    out += "disk " + std::to_string(disk) + ": ";
    if (!listing.opened()) {
        out += "no file system";
        // Even with no closest layout, the loop below still prints whatever clues detection kept.
        if (!detection.closest.empty()) {
            out += "; the closest is " + layoutText(detection.closest) + ", by these checks";
        }
        out += "\n";
    } else {
        out +=
            std::string(files::systemKey(detection.system)) + ", " +
            (detection.formatName.empty() ? detection.format
                                          : detection.formatName + " (" + detection.format + ")");
        // Forced wins over a guess, which wins over detection by sectors.
        out += detection.forced  ? ", forced"
               : detection.guess ? ", a guess: no layout fits for sure"
                                 : ", found by its sectors";
        out += "\n";
    }
    for (const files::Clue& clue : detection.clues) {
        out += clueLine(clue);
    }
}

namespace {

// The first `shown` findings, and a line that counts the rest.
void writeFindings(const std::vector<files::Finding>& findings, std::size_t shown,
                   const files::Volume& volume, const char* indent, std::string& out) {
    for (std::size_t k = 0; k < findings.size() && k < shown; ++k) {
        out += std::string(indent) + "! " + findingText(findings[k], volume) + "\n";
    }
    // For 5 findings with 3 shown, this adds "! and 2 findings more".
    if (findings.size() > shown) {
        out += std::string(indent) + "! and " + std::to_string(findings.size() - shown) +
               " findings more\n";
    }
}

std::string typeWord(files::Entry::Kind kind) {
    switch (kind) {
        case files::Entry::Kind::kMachineCode:
            return "machine";
        case files::Entry::Kind::kVolumeLabel:
            return "label";
        default:
            // Every other kind uses its key text.
            return kindKey(kind);
    }
}

std::string flagLetters(int flags) {
    std::string letters;
    for (int k = 0; k < kFlagCount; ++k) {
        letters += (flags & kFlags[k]) != 0 ? kFlagLetters[k] : '-';
    }
    return letters;
}

// A negative value prints "-"; otherwise four uppercase hex digits, e.g. 6656 becomes "1A00".
std::string address(int value) { return value < 0 ? "-" : formatted("%04X", value); }

// F-BASIC keeps three attribute bytes, CP/M eleven bits, the others one byte.
std::string attributeText(const Listing& listing, int attributes) {
    // Prints the low byte first: 0x030201 becomes "010203".
    if (listing.volume().detection().system == files::System::kFBasic) {
        return formatted("%02X%02X%02X", attributes & 0xFF, (attributes >> 8) & 0xFF,
                         (attributes >> 16) & 0xFF);
    }
    // Only two digits wide for values up to 0xFF; larger values print more digits.
    return formatted("%02X", static_cast<unsigned>(attributes));
}

std::string plural(std::int64_t count, const char* one, const char* many) {
    // Picks the singular only for exactly 1: "1 file", but "0 files".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void writeTextListing(const Listing& listing, int disk, std::string& out) {
    writeTextDetection(listing, disk, out);
    if (!listing.opened()) {
        return;
    }
    const files::Volume& volume = listing.volume();
    // -1 asks for the limit on the volume's own findings, just as an entry index asks for that
    // entry's limit.
    writeFindings(volume.findings(), listing.findingsShown(-1), volume, "  ", out);

    // All entries are scanned first so that the DATE header and every row agree on whether the
    // column exists.
    bool dates = false;
    for (const int index : listing.entries()) {
        dates = dates || !dateText(volume.entry(index).date).empty();
    }
    const std::string dateHead = dates ? formatted("  %-19s", "DATE") : "";
    out += formatted("  %9s", "SIZE") + dateHead +
           formatted("  %-9s %-6s %-7s %-6s %-6s %5s  %s\n", "TYPE", "ATTR", "FLAGS", "LOAD", "RUN",
                     "START", "PATH");
    for (const int index : listing.entries()) {
        const files::Entry& entry = volume.entry(index);
        const std::string date = dateText(entry.date);
        std::string line = formatted("  %9lld", static_cast<long long>(entry.size));
        if (dates) {
            line += formatted("  %-19s", date.empty() ? "-" : date.c_str());
        }
        line += formatted(
            "  %-9s %-6s %-7s %-6s %-6s %5s  ", typeWord(entry.kind).c_str(),
            attributeText(listing, entry.attributes).c_str(), flagLetters(entry.flags).c_str(),
            address(entry.loadAddress).c_str(), address(entry.runAddress).c_str(),
            entry.startCluster < 0 ? "-" : std::to_string(entry.startCluster).c_str());
        if (entry.deleted) {
            line += "(deleted) ";
        }
        const std::string path = shownText(entry.path);
        line += path;
        if (entry.kind == files::Entry::Kind::kDirectory) {
            line += "/";
        }
        const std::string& host = listing.hostPaths().path(index);
        // The path on the host is shown only when it is set and differs from the disk path.
        if (!host.empty() && host != entry.path) {
            line += "  -> " + shownText(host);
        }
        out += line + "\n";
        // The deep indent puts an entry's findings under the columns and not under the path.
        writeFindings(entry.findings, listing.findingsShown(index), volume, "             ", out);
    }
    writeTextCounts(listing, out);
}

void writeTextCounts(const Listing& listing, std::string& out) {
    const Counts& counts = listing.counts();
    const files::Space& space = listing.volume().space();
    out += "  " + plural(counts.files, "file", "files") + " (" +
           plural(counts.bytes, "byte", "bytes") + "), " +
           plural(counts.directories, "directory", "directories") + ", " +
           std::to_string(counts.deleted) + " deleted; " + std::to_string(space.freeClusters) +
           " of " + plural(space.clusters, "cluster", "clusters") + " free (" +
           plural(space.freeBytes, "byte", "bytes") + "), " +
           std::to_string(space.reservedClusters) + " reserved, " +
           plural(space.clusterBytes, "byte", "bytes") + " each\n";
}

}  // namespace vantrex::files_tool
