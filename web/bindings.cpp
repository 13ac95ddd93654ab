// The page's way into the reader: one image held in the WebAssembly heap,
// vantrex-info's JSON report of it, the sixteen output files, any bytes of
// the image and its comparison with another, worked out by the same code as
// the command and vantrex-info. The reports are the very texts
// `vantrex-info --json --disk N` and `vantrex-info --compare A B --json`
// write for the same bytes, so the page draws what the command reports.
//
// Entry surface (embind), all of it:
//   new Module.Image(bytes)       copies a Uint8Array; never fails on content
//   image.report(disk)            JSON text: every disk, the plan check, and
//                                 the tracks of disk `disk`
//   image.outputFile(output)      Uint8Array, output 0 DRIVER.BIN, 1..15 MDATn
//   image.bytes(offset, length)   Uint8Array, the image's bytes there (fewer
//                                 where the image ends)
//   image.opens()                 whether a disk of the image can be selected
//                                 and leads to a record (the report's
//                                 readable and holds_records), without a
//                                 report: how a zip's files are tried
//   image.compare(other)          JSON, this image (A) compared with other (B)
//                                 as `vantrex-info --compare A B --json` has it
//   image.readFile(disk, index)   {bytes: Uint8Array, whole, findings}: entry
//                                 `index` of disk `disk`'s listing read by the
//                                 file-system library, as `vantrex-files -x`
//                                 writes it; whole when no finding spoils it,
//                                 findings as the listing's JSON has them
//                                 ({kind, text, cluster, sector, offset,
//                                 length, value}); null for a disk without a
//                                 file system or an entry with no bytes
//   image.characters(disk, bytes) Uint32Array: per byte of `bytes`, the code
//                                 point of the character it starts in the
//                                 character set of the disk's file system, 0
//                                 for none, Module.secondByte for the second
//                                 byte of a pair; null without a file system
//   image.delete()                frees the copy
//   Module.outputCount, Module.recordHeaderSize (a record's data follows its
//   header, which stands at the record's offset)
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comparison.h"
#include "comparison_report.h"
#include "d88_layout.h"
#include "disk_files.h"
#include "finding_text.h"
#include "image_bytes.h"
#include "inspection.h"
#include "json_report.h"
#include "plan.h"
#include "plan_table.h"
#include "report_sink.h"

namespace vantrex {
namespace {

// The memory the module may grow to is 1 GiB (MAXIMUM_MEMORY in
// CMakeLists.txt); the page itself takes images up to 256 MiB.
constexpr double kMaxCopied = 1u << 30;

// What characters() gives for the second byte of a two-byte character: no
// code point is this large.
constexpr std::uint32_t kSecondByte = 0xFFFFFFFFu;

// One disk's file system, read the way the report's listing reads it
// (default options): a reader of its own with the disk selected, which the
// volume needs for as long as it reads.
struct DiskVolume {
    DiskImage image;
    files::Volume volume;
    bool opened = false;
};

class WebImage {
public:
    // Keeps a copy of the image, read in place by the reader.
    explicit WebImage(const emscripten::val& bytes) : bytes_(copiedLength(bytes)) {
        emscripten::val(emscripten::typed_memory_view(bytes_.size(), bytes_.data()))
            .call<void>("set", bytes);
        image_.open(bytes_.data(), bytes_.size());
    }

    // vantrex-info's JSON report with the tracks of disk `disk`, the image's
    // own bytes at hand for what the reader does not show.
    std::string report(int disk) {
        std::string text;
        info::ReportSink sink([&text](const char* data, std::size_t size) {
            text.append(data, size);
            return true;
        });
        info::writeJsonReport(image_, sink, disk,
                              info::bytesInMemory(bytes_.data(), bytes_.size()));
        sink.flush();
        return text;
    }

    // The output's bytes exactly as vantrex writes them.
    emscripten::val outputFile(int output) {
        if (output < 0 || output >= plan::kOutputCount) {
            return emscripten::val::null();
        }
        const plan::Window window = plan::planWindow(output);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window.length));
        plan::readWindow(image_, window, buffer.data());
        return copied(buffer.data(), buffer.size());
    }

    // length bytes of the image from offset on, or as many as it holds there.
    emscripten::val bytes(double offset, double length) {
        const double size = static_cast<double>(bytes_.size());
        if (!(offset >= 0 && offset <= size && length >= 0)) {
            return copied(nullptr, 0);
        }
        const auto from = static_cast<std::size_t>(offset);
        const auto count = static_cast<std::size_t>(std::min(length, size - offset));
        return copied(bytes_.data() + from, count);
    }

    // Whether the image opens as a D88 image: a disk it can select that
    // leads to a record, as the report would say, found without writing it.
    bool opens() {
        info::Inspector inspector(image_);
        for (int disk = 0; disk < image_.diskCount(); ++disk) {
            const info::DiskSummary summary = inspector.disk(disk);
            if (summary.readable && summary.holdsRecords) {
                return true;
            }
        }
        return false;
    }

    // vantrex-info's comparison of this image (A) with other (B), the same
    // JSON text as `vantrex-info --compare A B --json` writes. Each image is
    // read by a reader of its own, so that the disks and ranges the
    // comparison selects leave this object's reader as it was, and an image
    // compared with itself is read twice. A JavaScript Error, never a
    // report, when either image could not be read through.
    std::string compare(const WebImage& other) const {
        DiskImage a;
        DiskImage b;
        if (!a.open(bytes_.data(), bytes_.size()) ||
            !b.open(other.bytes_.data(), other.bytes_.size())) {
            throwError("Error", "an image of the comparison could not be opened");
        }
        info::VolumeFiles volumeFiles;
        const info::Comparison comparison = info::compareImages(a, b, &volumeFiles);
        if (a.failed() || b.failed()) {
            throwError("Error", "an image of the comparison could not be read");
        }
        std::string text;
        info::ReportSink sink([&text](const char* data, std::size_t size) {
            text.append(data, size);
            return true;
        });
        info::writeJsonComparison(comparison, sink);
        sink.flush();
        return text;
    }

    // Entry `index` of disk `disk`'s listing, read as vantrex-files -x reads
    // it; null where there is no such file.
    emscripten::val readFile(int disk, int index) {
        DiskVolume* files = filesOf(disk);
        if (files == nullptr || index < 0 || index >= files->volume.entryCount()) {
            return emscripten::val::null();
        }
        const files::Entry::Kind kind = files->volume.entry(index).kind;
        if (kind == files::Entry::Kind::kDirectory || kind == files::Entry::Kind::kVolumeLabel) {
            return emscripten::val::null();
        }
        std::vector<std::uint8_t> bytes;
        const files::FileRead& read = files->volume.read(index, bytes);
        emscripten::val findings = emscripten::val::array();
        for (const files::Finding& finding : read.findings) {
            findings.call<void>("push", findingObject(finding, files->volume));
        }
        emscripten::val result = emscripten::val::object();
        result.set("bytes", copied(bytes.data(), bytes.size()));
        result.set("whole", read.whole);
        result.set("findings", findings);
        return result;
    }

    // The characters of `bytes` in the character set of disk `disk`'s file
    // system, one code point per byte; null for a disk without one.
    emscripten::val characters(int disk, const emscripten::val& bytes) {
        DiskVolume* files = filesOf(disk);
        if (files == nullptr) {
            return emscripten::val::null();
        }
        std::vector<std::uint8_t> data(copiedLength(bytes));
        emscripten::val(emscripten::typed_memory_view(data.size(), data.data()))
            .call<void>("set", bytes);
        const files::Charset charset = files->volume.charset();
        std::vector<std::uint32_t> codes(data.size(), 0);
        std::size_t at = 0;
        while (at < data.size()) {
            int length = 1;
            codes[at] = files::decodeCharacter(charset, data.data(), data.size(), at, length);
            if (length == 2) {
                codes[at + 1] = kSecondByte;
            }
            at += static_cast<std::size_t>(length > 0 ? length : 1);
        }
        return emscripten::val::global("Uint32Array")
            .new_(emscripten::typed_memory_view(codes.size(), codes.data()));
    }

private:
    // Disk `disk`'s file system, opened on first use; null for a disk that
    // cannot be selected or holds none.
    DiskVolume* filesOf(int disk) {
        if (disk < 0 || disk >= image_.diskCount()) {
            return nullptr;
        }
        const auto at = static_cast<std::size_t>(disk);
        if (files_.size() <= at) {
            files_.resize(at + 1);
        }
        if (!files_[at]) {
            files_[at] = std::make_unique<DiskVolume>();
            DiskVolume& opened = *files_[at];
            opened.opened = opened.image.open(bytes_.data(), bytes_.size()) &&
                            opened.image.selectDisk(disk) && opened.volume.open(opened.image);
        }
        return files_[at]->opened ? files_[at].get() : nullptr;
    }

    static emscripten::val findingObject(const files::Finding& finding,
                                         const files::Volume& volume) {
        emscripten::val object = emscripten::val::object();
        object.set("kind", std::string(files_tool::findingKey(finding.kind)));
        object.set("text", files_tool::findingText(finding, volume));
        object.set("cluster", orNull(finding.cluster));
        if (finding.sector.c < 0) {
            object.set("sector", emscripten::val::null());
        } else {
            emscripten::val sector = emscripten::val::object();
            sector.set("c", finding.sector.c);
            sector.set("h", finding.sector.h);
            sector.set("r", finding.sector.r);
            sector.set("n", orNull(finding.sector.n));
            object.set("sector", sector);
        }
        object.set("offset", orNull(finding.offset));
        object.set("length", static_cast<double>(finding.length));
        object.set("value", static_cast<double>(finding.value));
        return object;
    }

    // A number, or null where the library says -1 for none.
    static emscripten::val orNull(std::int64_t value) {
        return value < 0 ? emscripten::val::null() : emscripten::val(static_cast<double>(value));
    }

    [[noreturn]] static void throwError(const char* type, const char* message) {
        emscripten::val::global(type).new_(std::string(message)).throw_();
    }

    // A copy that JavaScript owns, not a view that a heap resize would detach.
    static emscripten::val copied(const std::uint8_t* data, std::size_t size) {
        return emscripten::val::global("Uint8Array")
            .new_(emscripten::typed_memory_view(size, data));
    }

    // The length of the image to copy; a JavaScript RangeError for one that
    // the WebAssembly memory could not hold, rather than a copy of part.
    static std::size_t copiedLength(const emscripten::val& bytes) {
        const double length = bytes["length"].as<double>();
        if (!(length >= 0 && length <= kMaxCopied)) {
            throwError("RangeError", "the image is larger than the reader's memory");
        }
        return static_cast<std::size_t>(length);
    }

    std::vector<std::uint8_t> bytes_;
    DiskImage image_;
    std::vector<std::unique_ptr<DiskVolume>> files_;
};

}  // namespace
}  // namespace vantrex

EMSCRIPTEN_BINDINGS(vantrex) {
    emscripten::class_<vantrex::WebImage>("Image")
        .constructor<const emscripten::val&>()
        .function("report", &vantrex::WebImage::report)
        .function("outputFile", &vantrex::WebImage::outputFile)
        .function("bytes", &vantrex::WebImage::bytes)
        .function("opens", &vantrex::WebImage::opens)
        .function("compare", &vantrex::WebImage::compare)
        .function("readFile", &vantrex::WebImage::readFile)
        .function("characters", &vantrex::WebImage::characters);
    emscripten::constant("outputCount", vantrex::plan::kOutputCount);
    emscripten::constant("secondByte", vantrex::kSecondByte);
    emscripten::constant("recordHeaderSize", vantrex::d88::kRecordHeaderSize);
}
