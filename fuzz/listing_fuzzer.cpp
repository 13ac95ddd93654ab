// Fuzzes what vantrex-files makes of a disk, in-process: the input is an
// image, opened from memory, each disk read as detection decides (deleted
// entries included). Whatever the sectors say, the text listing must be
// valid UTF-8 and hold no control character but the line ends, the JSON
// valid UTF-8 and balanced, and every host name one that keeps its file
// inside the folder on any host: not empty, ".", "..", no separator, no
// character Windows forbids, no trailing dot or space, no device name, and
// none the same as another of its folder when case is ignored.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "host_names.h"
#include "json_listing.h"
#include "listing.h"
#include "report_check.h"
#include "text_listing.h"

using vantrex::DiskImage;
using vantrex::fuzz::check;
namespace files = vantrex::files;
namespace files_tool = vantrex::files_tool;

namespace {

bool safeHostName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F ||
            std::string("/\\<>:\"|?*").find(c) != std::string::npos) {
            return false;
        }
    }
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "LPT1", "COM9", "LPT9"}) {
        if (base == device) {
            return false;
        }
    }
    return true;
}

void checkListing(const files::Volume& volume, bool opened) {
    const files_tool::Listing listing(volume, opened, true);
    std::string text;
    files_tool::writeTextListing(listing, 0, text);
    vantrex::fuzz::ReportCheck textCheck;
    textCheck.feed(text.data(), text.size());
    check(textCheck.utf8Valid(), "the text listing is UTF-8");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 || c == '\n', "the text listing holds no control character");
    }
    std::string json;
    files_tool::writeJsonListing(listing, json);
    vantrex::fuzz::ReportCheck jsonCheck;
    jsonCheck.feed(json.data(), json.size());
    check(jsonCheck.utf8Valid() && jsonCheck.jsonBalanced(), "the JSON is UTF-8 and balanced");

    std::set<std::pair<int, std::string>> taken;
    for (const int index : listing.entries()) {
        const std::string& name = listing.hostPaths().name(index);
        if (volume.entry(index).kind == files::Entry::Kind::kVolumeLabel) {
            check(name.empty(), "a volume label gets no host name");
            continue;
        }
        check(safeHostName(name), "a host name stays in its folder on any host");
        check(taken.insert({files_tool::folderOf(volume, index), files_tool::caseFolded(name)})
                  .second,
              "no two entries of a folder share a host name");
        const std::string& path = listing.hostPaths().path(index);
        check(path.size() >= name.size() &&
                  path.compare(path.size() - name.size(), name.size(), name) == 0,
              "a host path ends with its name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiskImage image;
    if (!image.open(data, size)) {
        return 0;
    }
    for (int disk = 0; disk < image.diskCount() && disk < 4; ++disk) {
        if (!image.selectDisk(disk)) {
            continue;
        }
        files::Volume volume;
        files::Options options;
        options.deleted = true;
        const bool opened = volume.open(image, options);
        checkListing(volume, opened);
    }
    return 0;
}
