// Fuzzes the file-system layer in-process: the input is an image, opened
// from memory; every disk is read as detection decides and then as the
// layout the input's last byte names, and every entry is read. Whatever the
// sectors say, names and texts must be valid UTF-8, the tree well formed,
// chains inside the disk, and each read within the file's size and the
// layer's bound, whole only when it delivered that size.
#include <vantrex/files.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "report_check.h"

using vantrex::DiskImage;
using vantrex::fuzz::check;
namespace files = vantrex::files;

namespace {

bool utf8Valid(const std::string& text) {
    vantrex::fuzz::ReportCheck check;
    check.feed(text.data(), text.size());
    return check.utf8Valid();
}

void checkVolume(files::Volume& volume) {
    const files::Detection& detection = volume.detection();
    check(utf8Valid(detection.formatName), "the format's name is UTF-8");
    for (const files::Clue& clue : detection.clues) {
        check(files::describeRule(clue.rule)[0] != '\0', "every clue's rule has a text");
    }
    const files::Space& space = volume.space();
    check(space.freeClusters >= 0 && space.freeClusters <= space.clusters,
          "free clusters are some of the disk's");
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < volume.entryCount(); ++i) {
        const files::Entry& entry = volume.entry(i);
        check(utf8Valid(entry.name) && utf8Valid(entry.path), "names are UTF-8");
        check(entry.parent < i, "a directory comes before what it holds");
        check(entry.size >= 0 && entry.size <= files::Volume::kMaxFileBytes,
              "a size is within the layer's bound");
        check(entry.chain.size() <= static_cast<std::size_t>(space.clusters),
              "a chain holds no more clusters than the disk");
        for (const int cluster : entry.chain) {
            check(cluster >= 0 && cluster < space.clusters, "a chain stays on the disk");
        }
        const files::FileRead& read = volume.read(i, bytes);
        check(read.size == static_cast<std::int64_t>(bytes.size()), "a read says what it gave");
        check(read.size <= entry.size, "a read gives no more than the file's size");
        check(!read.whole || read.size == entry.size, "a whole read gave the whole file");
        for (const files::Finding& finding : read.findings) {
            check(files::describe(finding.kind)[0] != '\0', "every finding has a text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DiskImage image;
    if (!image.open(data, size)) {
        return 0;
    }
    int formats = 0;
    while (files::Volume::formatKey(formats) != nullptr) {
        ++formats;
    }
    const int forced = size > 0 && formats > 0 ? data[size - 1] % formats : 0;
    for (int disk = 0; disk < image.diskCount() && disk < 4; ++disk) {
        if (!image.selectDisk(disk)) {
            continue;
        }
        files::Volume detected;
        files::Options options;
        options.deleted = true;
        if (detected.open(image, options)) {
            check(detected.detection().system != files::System::kNone,
                  "an open volume names its system");
        }
        checkVolume(detected);
        files::Volume chosen;
        options.format = files::Volume::formatKey(forced);
        chosen.open(image, options);
        checkVolume(chosen);
    }
    return 0;
}
