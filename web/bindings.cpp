// The page's way into the reader: one image held in the WebAssembly heap and
// what the page shows of it (its disks, a disk's sector map, vantrex's plan
// check and the sixteen output files), worked out by the same code as the
// command and vantrex-info. Reports go to JavaScript as JSON text, so the
// page only draws them.
//
// Entry surface (embind), all of it:
//   new Module.Image(bytes)   copies a Uint8Array; never fails on content
//   image.summary()           JSON {size, sizeCode, disks: [...], plan: [...]}
//   image.map(disk)           JSON {disk, columns: [R...], rows: [{track, cells, list}]}
//   image.outputFile(output)  Uint8Array, output 0 DRIVER.BIN, 1..15 MDATn
//   image.delete()            frees the copy
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inspection.h"
#include "json_report.h"
#include "name_text.h"
#include "plan.h"
#include "plan_table.h"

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

// The kinds the page colours by.
constexpr const char* kPresent = "present";
constexpr const char* kMissing = "missing";
constexpr const char* kDuplicate = "duplicate";
constexpr const char* kSize = "size";  // data size other than 128 << N
constexpr const char* kCut = "cut";    // cut short by the end of the file

// A cell shows the most telling of its records' kinds.
int weight(const char* kind) {
    if (kind == kCut) return 4;
    if (kind == kSize) return 3;
    if (kind == kDuplicate) return 2;
    if (kind == kPresent) return 1;
    return 0;
}

const char* kindOf(const info::RecordEntry& entry) {
    if (entry.cut) return kCut;
    if (entry.oddSize) return kSize;
    if (entry.duplicate || entry.times > 1) return kDuplicate;
    return kPresent;
}

class WebImage {
public:
    // Keeps a copy of the image, read in place by the reader.
    explicit WebImage(const emscripten::val& bytes) : bytes_(copiedLength(bytes)) {
        emscripten::val(emscripten::typed_memory_view(bytes_.size(), bytes_.data()))
            .call<void>("set", bytes);
        image_.open(bytes_.data(), bytes_.size());
    }

    std::string summary() {
        Json json;
        json.open('{').key("size").number(static_cast<std::int64_t>(bytes_.size()));
        json.key("sizeCode").number(plan::kSizeCode);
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

    // The disk's tracks by sector number. A fresh inspection each time, so
    // that the disk's own tracks are listed, not taken as joining an
    // earlier disk's.
    std::string map(int disk) {
        Json json;
        json.open('{').key("disk").number(disk);
        std::vector<info::TrackSummary> tracks;
        info::Inspector inspector(image_);
        const bool readable = inspector.tracks(disk, [&](const info::TrackSummary& track) {
            tracks.push_back(track);
            return true;
        });
        if (!readable) {
            json.key("columns").open('[').close(']').key("rows").open('[').close(']');
            return json.close('}').take();
        }
        std::set<int> columns;
        for (int r = plan::kFirstSector; r <= plan::kLastSector; ++r) {
            columns.insert(r);
        }
        // The rows run at least over every track the plan reads.
        int lastRow = lastPlanTrack();
        for (const info::TrackSummary& track : tracks) {
            lastRow = std::max(lastRow, track.track);
            for (const info::RecordEntry& entry : track.entries) {
                columns.insert(entry.record.id.r);
            }
        }
        json.key("columns").open('[');
        for (const int r : columns) {
            json.number(r);
        }
        json.close(']').key("rows").open('[');
        auto next = tracks.begin();
        for (int track = 0; track <= lastRow; ++track) {
            const bool listed = next != tracks.end() && next->track == track;
            writeRow(json, track, listed ? &*next : nullptr, columns);
            next += listed ? 1 : 0;
        }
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
        // A copy that JavaScript owns, not a view that a heap resize would detach.
        return emscripten::val::global("Uint8Array")
            .new_(emscripten::typed_memory_view(buffer.size(), buffer.data()));
    }

private:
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
        json.key("readable").boolean(disk.readable);
        if (disk.readable) {
            json.key("size").number(disk.size).key("mediaType").number(disk.mediaType);
            json.key("name").text(info::nameText(disk.name));
            json.key("nameHex").text(info::hexBytes(disk.name));
            json.key("holdsRecords").boolean(holdsRecords(disk.index));
        }
        json.close('}');
    }

    // The track index of the last sector a window covers.
    int lastPlanTrack() {
        int last = 0;
        for (int output = 0; output < plan::kOutputCount; ++output) {
            for (const Segment& segment : segments(plan::planWindow(output))) {
                last = std::max(last, segment.track);
            }
        }
        return last;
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
        json.key("length").number(window.length).key("delivered").number(end.delivered);
        json.key("held").number(end.held).key("stopKind").text(info::stopName(end.stop));
        json.key("stop");
        if (summary.isShort()) {
            const SectorId& id = end.at.id;
            json.open('{').key("track").number(end.at.track).key("c").number(id.c);
            json.key("h").number(id.h).key("r").number(id.r).key("n").number(id.n).close('}');
        } else {
            json.null();
        }
        json.key("segments").open('[');
        for (const Segment& segment : segments(window)) {
            json.open('{').key("track").number(segment.track).key("from").number(segment.from);
            json.key("to").number(segment.to).close('}');
        }
        json.close(']').close('}');
    }

    // A row: the kind of each column's cell, then the listed entries as
    // [C, H, R, N, kind, bytes held, data size, 128 << N or null, times], in
    // stored order.
    static void writeRow(Json& json, int track, const info::TrackSummary* summary,
                         const std::set<int>& columns) {
        json.open('{').key("track").number(track);
        json.key("records").number(summary != nullptr ? summary->records : 0);
        json.key("listed").number(summary != nullptr ? summary->listedRecords : 0);
        json.key("joins");
        if (summary != nullptr && summary->joins) {
            json.open('{').key("disk").number(summary->joined.disk);
            json.key("track").number(summary->joined.track);
            json.key("record").number(summary->joined.record).close('}');
        } else {
            json.null();
        }
        const std::vector<info::RecordEntry> none;
        const std::vector<info::RecordEntry>& entries =
            summary != nullptr ? summary->entries : none;
        json.key("cells").open('[');
        for (const int r : columns) {
            const char* kind = kMissing;
            for (const info::RecordEntry& entry : entries) {
                if (entry.record.id.r == r && weight(kindOf(entry)) > weight(kind)) {
                    kind = kindOf(entry);
                }
            }
            json.text(kind);
        }
        json.close(']').key("list").open('[');
        for (const info::RecordEntry& entry : entries) {
            const SectorRecord& record = entry.record;
            const SectorId& id = record.id;
            json.open('[').number(id.c).number(id.h).number(id.r).number(id.n).text(kindOf(entry));
            json.number(record.dataHeld).number(record.dataSize);
            const int expected = DiskImage::sectorLength(id.n);
            if (expected > 0) {
                json.number(expected);
            } else {
                json.null();
            }
            json.number(entry.times).close(']');
        }
        json.close(']').close('}');
    }

    // The length of the image to copy; a JavaScript RangeError for one that
    // the WebAssembly memory could not hold, rather than a copy of part.
    static std::size_t copiedLength(const emscripten::val& bytes) {
        const double length = bytes["length"].as<double>();
        if (!(length >= 0 && length <= kMaxCopied)) {
            emscripten::val::global("RangeError")
                .new_(std::string("the image is larger than the reader's memory"))
                .throw_();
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
        .function("outputFile", &vantrex::WebImage::outputFile);
    emscripten::constant("outputCount", vantrex::plan::kOutputCount);
}
