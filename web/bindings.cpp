// The page's way into the reader: one image held in the WebAssembly heap and
// what the page shows of it (its disks, a disk's tracks, vantrex's plan
// check, the sixteen output files, any bytes of the image and its comparison
// with another), worked out by the same code as the command and
// vantrex-info. Reports go to JavaScript as JSON text under vantrex-info's
// names, so the page only draws them.
//
// Entry surface (embind), all of it:
//   new Module.Image(bytes)       copies a Uint8Array; never fails on content
//   image.summary()               JSON {size, disks: [...], plan: [...]}
//   image.map(disk)               JSON {disk, tracks: [...]}
//   image.outputFile(output)      Uint8Array, output 0 DRIVER.BIN, 1..15 MDATn
//   image.bytes(offset, length)   Uint8Array, the image's bytes there (fewer
//                                 where the image ends)
//   image.compare(other)          JSON, this image (A) compared with other (B)
//                                 as `vantrex-info --compare A B --json` has it
//   image.delete()                frees the copy
//   Module.outputCount, Module.recordHeaderSize (a record's data follows its
//   header, which stands at the record's offset)
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comparison.h"
#include "comparison_report.h"
#include "d88_layout.h"
#include "inspection.h"
#include "json_report.h"
#include "name_text.h"
#include "plan.h"
#include "plan_table.h"
#include "report_sink.h"

namespace vantrex {
namespace {

// The memory the module may grow to is 1 GiB (MAXIMUM_MEMORY in
// CMakeLists.txt); the page itself takes images up to 256 MiB.
constexpr double kMaxCopied = 1u << 30;

// Minimal JSON text: the reports hold only numbers, booleans, null and
// strings that nameText has already made valid UTF-8.
class Json {
public:
    Json& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    Json& key(std::string_view name) {
        separate();
        string(name);
        out_ += ':';
        fresh_ = true;
        return *this;
    }
    Json& number(std::int64_t value) {
        separate();
        out_ += std::to_string(value);
        return *this;
    }
    Json& boolean(bool value) {
        separate();
        out_ += value ? "true" : "false";
        return *this;
    }
    Json& null() {
        separate();
        out_ += "null";
        return *this;
    }
    Json& text(std::string_view value) {
        separate();
        string(value);
        return *this;
    }
    Json& open(char bracket) {
        separate();
        out_ += bracket;
        fresh_ = true;
        return *this;
    }
    Json& close(char bracket) {
        out_ += bracket;
        fresh_ = false;
        return *this;
    }
    std::string take() { return std::move(out_); }

private:
    void separate() {
        if (!fresh_) {
            out_ += ',';
        }
        fresh_ = false;
    }
    void string(std::string_view value) { out_ += info::jsonString(value); }

    std::string out_;
    bool fresh_ = true;
};

class WebImage {
public:
    // Keeps a copy of the image, read in place by the reader.
    explicit WebImage(const emscripten::val& bytes) : bytes_(copiedLength(bytes)) {
        emscripten::val(emscripten::typed_memory_view(bytes_.size(), bytes_.data()))
            .call<void>("set", bytes);
        image_.open(bytes_.data(), bytes_.size());
    }

    // The disks and the plan check, as vantrex-info's JSON report has them,
    // with what only the page needs besides: whether a disk's header could
    // be read and leads to a record, and each window's size code and the
    // pieces of tracks it covers.
    std::string summary() {
        Json json;
        json.open('{').key("size").number(static_cast<std::int64_t>(bytes_.size()));
        info::Inspector inspector(image_);
        json.key("disks").open('[');
        for (int disk = 0; disk < image_.diskCount(); ++disk) {
            writeDisk(json, inspector.disk(disk));
        }
        json.close(']').key("plan").open('[');
        for (int output = 0; output < plan::kOutputCount; ++output) {
            writeWindow(json, inspector.window(output));
        }
        json.close(']').close('}');
        return json.take();
    }

    // The disk's tracks that list a record or join another, as vantrex-info's
    // JSON report lists them, with each entry's offset and flag bytes. A
    // fresh inspection each time, so that the disk's own tracks are listed,
    // not taken as joining an earlier disk's.
    std::string map(int disk) {
        Json json;
        json.open('{').key("disk").number(disk).key("tracks").open('[');
        info::Inspector inspector(image_);
        inspector.tracks(disk, [&](const info::TrackSummary& track) {
            writeTrack(json, track);
            return true;
        });
        json.close(']').close('}');
        return json.take();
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
        const info::Comparison comparison = info::compareImages(a, b);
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

private:
    [[noreturn]] static void throwError(const char* type, const char* message) {
        emscripten::val::global(type).new_(std::string(message)).throw_();
    }

    // A copy that JavaScript owns, not a view that a heap resize would detach.
    static emscripten::val copied(const std::uint8_t* data, std::size_t size) {
        return emscripten::val::global("Uint8Array")
            .new_(emscripten::typed_memory_view(size, data));
    }

    // Whether any track of the disk lists a record: one record of one track
    // is enough, however long a track's walk would be.
    bool holdsRecords(int disk) {
        if (!image_.selectDisk(disk)) {
            return false;
        }
        for (int track = 0; track < DiskImage::kTrackCount; ++track) {
            if (image_.forEachRecord(track, [](const SectorRecord&) { return false; }) > 0) {
                return true;
            }
        }
        return false;
    }

    void writeDisk(Json& json, const info::DiskSummary& disk) {
        json.open('{').key("index").number(disk.index).key("offset").number(disk.offset);
        json.key("size").number(disk.size).key("media_type").number(disk.mediaType);
        json.key("name").text(info::nameText(disk.name));
        json.key("name_hex").text(info::hexBytes(disk.name));
        json.key("same_as");
        if (disk.sameAs >= 0) {
            json.number(disk.sameAs);
        } else {
            json.null();
        }
        json.key("readable").boolean(disk.readable);
        json.key("holds_records").boolean(disk.readable && holdsRecords(disk.index));
        json.close('}');
    }

    // The sectors a window covers, one piece per track, stepping as a run
    // does.
    struct Segment {
        int track, from, to;
    };
    std::vector<Segment> segments(const plan::Window& window) {
        const int sectorLength = DiskImage::sectorLength(plan::kSizeCode);
        const int sectors = (window.length + sectorLength - 1) / sectorLength;
        image_.setSectorRange(plan::kFirstSector, plan::kLastSector);
        std::vector<Segment> pieces;
        SectorPlace place{window.track, SectorId{window.c, window.h, window.r, plan::kSizeCode}};
        for (int done = 0; done < sectors; ++done) {
            if (pieces.empty() || pieces.back().track != place.track) {
                pieces.push_back(Segment{place.track, place.id.r, place.id.r});
            }
            pieces.back().to = place.id.r;
            place = image_.nextSector(place);
        }
        return pieces;
    }

    void writeWindow(Json& json, const info::WindowSummary& summary) {
        const plan::Window& window = summary.window;
        const RunEnd& end = summary.end;
        json.open('{').key("file").text(window.name).key("track").number(window.track);
        json.key("c").number(window.c).key("h").number(window.h).key("r").number(window.r);
        json.key("n").number(plan::kSizeCode);
        json.key("length").number(window.length).key("delivered").number(end.delivered);
        json.key("missing");
        if (summary.isShort()) {
            const SectorId& id = end.at.id;
            json.open('{').key("track").number(end.at.track).key("c").number(id.c);
            json.key("h").number(id.h).key("r").number(id.r).key("n").number(id.n).close('}');
        } else {
            json.null();
        }
        json.key("held").number(end.held).key("stop").text(info::stopName(end.stop));
        json.key("segments").open('[');
        for (const Segment& segment : segments(window)) {
            json.open('{').key("track").number(segment.track).key("from").number(segment.from);
            json.key("to").number(segment.to).close('}');
        }
        json.close(']').close('}');
    }

    // One number per entry.
    template <typename Value>
    static void writeEach(Json& json, const info::TrackSummary& track, Value value) {
        json.open('[');
        for (const info::RecordEntry& entry : track.entries) {
            json.number(value(entry));
        }
        json.close(']');
    }

    // The positions of the entries that have a finding.
    template <typename Has>
    static void writeWhere(Json& json, const info::TrackSummary& track, Has has) {
        json.open('[');
        for (std::size_t i = 0; i < track.entries.size(); ++i) {
            if (has(track.entries[i])) {
                json.number(static_cast<std::int64_t>(i));
            }
        }
        json.close(']');
    }

    // A track as vantrex-info's JSON report writes it, and each entry's
    // offset (of its first record's header) and density, deleted-data and
    // status bytes as stored.
    static void writeTrack(Json& json, const info::TrackSummary& track) {
        json.open('{').key("track").number(track.track).key("ids").open('[');
        for (const info::RecordEntry& entry : track.entries) {
            const SectorId& id = entry.record.id;
            json.open('[').number(id.c).number(id.h).number(id.r).number(id.n);
            if (entry.times > 1) {
                json.number(entry.times);
            }
            json.close(']');
        }
        json.close(']').key("records").number(track.records);
        json.key("listed").number(track.listedRecords).key("sizes");
        writeEach(json, track, [](const info::RecordEntry& e) { return e.record.dataSize; });
        json.key("held");
        writeEach(json, track, [](const info::RecordEntry& e) { return e.record.dataHeld; });
        json.key("duplicates");
        writeWhere(json, track, [](const info::RecordEntry& e) { return e.duplicate; });
        json.key("odd_sizes");
        writeWhere(json, track, [](const info::RecordEntry& e) { return e.oddSize; });
        json.key("cut_by_end");
        writeWhere(json, track, [](const info::RecordEntry& e) { return e.cut; });
        json.key("zero_filled").boolean(track.zeroFilled).key("joins");
        if (track.joins) {
            json.open('{').key("disk").number(track.joined.disk);
            json.key("track").number(track.joined.track);
            json.key("record").number(track.joined.record).close('}');
        } else {
            json.null();
        }
        json.key("counting_stopped").boolean(track.countStopped).key("offsets");
        writeEach(json, track, [](const info::RecordEntry& e) { return e.record.offset; });
        json.key("density");
        writeEach(json, track, [](const info::RecordEntry& e) { return e.record.density; });
        json.key("deleted");
        writeEach(json, track, [](const info::RecordEntry& e) { return e.record.deleted; });
        json.key("status");
        writeEach(json, track, [](const info::RecordEntry& e) { return e.record.status; });
        json.close('}');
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
};

}  // namespace
}  // namespace vantrex

EMSCRIPTEN_BINDINGS(vantrex) {
    emscripten::class_<vantrex::WebImage>("Image")
        .constructor<const emscripten::val&>()
        .function("summary", &vantrex::WebImage::summary)
        .function("map", &vantrex::WebImage::map)
        .function("outputFile", &vantrex::WebImage::outputFile)
        .function("bytes", &vantrex::WebImage::bytes)
        .function("compare", &vantrex::WebImage::compare);
    emscripten::constant("outputCount", vantrex::plan::kOutputCount);
    emscripten::constant("recordHeaderSize", vantrex::d88::kRecordHeaderSize);
}
