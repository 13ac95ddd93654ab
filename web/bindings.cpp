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

#include "extraction.h"
#include "extraction_plan.h"
#include "name_text.h"
#include "plan_check.h"
#include "sector_id.h"

using vantrex::DiskImage;

namespace {

// A record's data size field is 16 bits: zeros this long after the image
// complete any record that the end of the file cut short.
constexpr std::size_t kPadding = 0x10000 + 16;

// The memory the module may grow to is 1 GiB (MAXIMUM_MEMORY in
// CMakeLists.txt); the page itself takes images up to 256 MiB.
constexpr double kMaxCopied = (1u << 30) - kPadding;

// Each track's first records are drawn; a lookup walks the track from its
// start, so checking every record of a hostile 65,535-record track would
// take minutes. No real track comes near this.
constexpr int kMaxDrawnRecords = 256;

// listSectorIds gives four bytes per record, C H R N, and walks at most
// 65,535 records.
constexpr int kIdSize = 4;
constexpr int kIdC = 0;
constexpr int kIdH = 1;
constexpr int kIdR = 2;
constexpr int kIdN = 3;
constexpr int kMaxListed = 0xFFFF;

// 128 << N above this exceeds what a 16-bit data size can hold, so such a
// sector can never be whole; its probe still takes one byte past that limit.
constexpr int kLargestWholeSizeCode = 8;
constexpr int kProbeSize = 0x10000 + 1;

struct Id {
    int c, h, r, n;
    bool operator==(const Id& other) const {
        return c == other.c && h == other.h && r == other.r && n == other.n;
    }
};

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
    void string(std::string_view value) {
        constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (const char ch : value) {
            const auto byte = static_cast<unsigned char>(ch);
            if (ch == '"' || ch == '\\') {
                out_ += '\\';
                out_ += ch;
            } else if (byte < 0x20) {
                out_ += "\\u00";
                out_ += kHex[byte >> 4];
                out_ += kHex[byte & 0x0F];
            } else {
                out_ += ch;
            }
        }
        out_ += '"';
    }

    std::string out_;
    bool fresh_ = true;
};

// One record of a track as the map draws it.
struct Record {
    Id id;
    const char* kind;
    int bytes = 0;      // what a lookup delivers, up to one byte past 128 << N
    int expected = -1;  // 128 << N, or -1 when no 16-bit data size can hold it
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

class WebImage {
public:
    // Keeps a copy of the image followed by kPadding zeros. `image_` reads
    // the copy as the file it came from; `padded_` reads the same bytes with
    // the zeros after them, so a record that delivers more there than in
    // `image_` is one the end of the file cut short.
    explicit WebImage(const emscripten::val& bytes) : size_(copiedLength(bytes)) {
        bytes_.resize(size_ + kPadding);
        emscripten::val(emscripten::typed_memory_view(size_, bytes_.data()))
            .call<void>("set", bytes);
        image_.open(bytes_.data(), size_);
        padded_.open(bytes_.data(), bytes_.size());
        listing_.resize(static_cast<std::size_t>(kMaxListed) * kIdSize);
        probe_.resize(kProbeSize);
    }

    std::string summary() {
        Json json;
        json.open('{').key("size").number(static_cast<std::int64_t>(size_));
        json.key("sizeCode").number(plan::kSizeCode);
        json.key("disks").open('[');
        for (int disk = 0; disk < image_.diskCount(); ++disk) {
            writeDisk(json, disk);
        }
        json.close(']').key("plan").open('[');
        for (int output = 0; output < plan::kOutputCount; ++output) {
            writeWindow(json, output);
        }
        json.close(']').close('}');
        return json.take();
    }

    std::string map(int disk) {
        Json json;
        json.open('{').key("disk").number(disk);
        if (!image_.selectDisk(disk) || !padded_.selectDisk(disk)) {
            json.key("columns").open('[').close(']').key("rows").open('[').close(']');
            return json.close('}').take();
        }
        std::vector<std::vector<Record>> tracks(DiskImage::kTrackCount);
        std::vector<int> counts(DiskImage::kTrackCount, 0);
        std::set<int> columns;
        for (int r = plan::kFirstSector; r <= plan::kLastSector; ++r) {
            columns.insert(r);
        }
        // The rows run at least over every track the plan reads.
        int lastRow = lastPlanTrack();
        for (int track = 0; track < DiskImage::kTrackCount; ++track) {
            counts[track] = listTrack(track, tracks[track]);
            if (counts[track] > 0) {
                lastRow = std::max(lastRow, track);
            }
            for (const Record& record : tracks[track]) {
                columns.insert(record.id.r);
            }
        }
        json.key("columns").open('[');
        for (const int r : columns) {
            json.number(r);
        }
        json.close(']').key("rows").open('[');
        for (int track = 0; track <= lastRow; ++track) {
            writeRow(json, track, counts[track], tracks[track], columns);
        }
        json.close(']').close('}');
        return json.take();
    }

    // The output's bytes exactly as vantrex writes them.
    emscripten::val outputFile(int output) {
        if (output < 0 || output >= plan::kOutputCount) {
            return emscripten::val::null();
        }
        const Window window = planWindow(output);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window.length));
        prepareForExtraction(image_);
        readWindow(image_, window, buffer.data());
        // A copy that JavaScript owns, not a view that a heap resize would detach.
        return emscripten::val::global("Uint8Array")
            .new_(emscripten::typed_memory_view(buffer.size(), buffer.data()));
    }

private:
    // Whether any track of the disk lists a record: listing one ID per
    // track is enough, however long a track's walk would be.
    bool holdsRecords(int disk) {
        if (!image_.selectDisk(disk)) {
            return false;
        }
        std::uint8_t id[kIdSize];
        for (int track = 0; track < DiskImage::kTrackCount; ++track) {
            if (image_.listSectorIds(track, id, kIdSize) > 0) {
                return true;
            }
        }
        return false;
    }

    void writeDisk(Json& json, int disk) {
        json.open('{').key("index").number(disk).key("offset").number(image_.diskOffset(disk));
        const bool readable = image_.selectDisk(disk);
        json.key("readable").boolean(readable);
        if (readable) {
            const std::string_view name = image_.diskName();
            json.key("size").number(image_.diskSize()).key("mediaType").number(image_.mediaType());
            json.key("name").text(nameText(name)).key("nameHex").text(hexBytes(name));
            json.key("holdsRecords").boolean(holdsRecords(disk));
        }
        json.close('}');
    }

    static int lastPlanTrack() {
        int last = 0;
        for (int output = 0; output < plan::kOutputCount; ++output) {
            for (const auto& segment : segments(planWindow(output))) {
                last = std::max(last, segment.track);
            }
        }
        return last;
    }

    // The sectors a window covers, one piece per track, stepping as a run
    // does: after the last sector number comes the first of the next track.
    struct Segment {
        int track, from, to;
    };
    static std::vector<Segment> segments(const Window& window) {
        constexpr int kSectorLength = kBaseSectorLength << plan::kSizeCode;
        const int sectors = (window.length + kSectorLength - 1) / kSectorLength;
        std::vector<Segment> pieces;
        int track = window.track;
        int r = window.r;
        for (int done = 0; done < sectors;) {
            const int count = std::min(plan::kLastSector - r + 1, sectors - done);
            pieces.push_back(Segment{track, r, r + count - 1});
            done += count;
            ++track;
            r = plan::kFirstSector;
        }
        return pieces;
    }

    void writeWindow(Json& json, int output) {
        const WindowCheck check = checkWindow(image_, output);
        const Window& window = check.window;
        json.open('{').key("file").text(window.name).key("track").number(window.track);
        json.key("c").number(window.c).key("h").number(window.h).key("r").number(window.r);
        json.key("length").number(window.length).key("delivered").number(check.delivered);
        json.key("stop");
        if (check.isShort) {
            json.open('{').key("track").number(check.missingTrack).key("c").number(check.missing.c);
            json.key("h").number(check.missing.h).key("r").number(check.missing.r);
            json.key("n").number(check.missing.n).close('}');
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

    // Lists the track and works out the kind of each of its first records;
    // returns how many records the track lists in all.
    int listTrack(int track, std::vector<Record>& records) {
        const int count =
            image_.listSectorIds(track, listing_.data(), static_cast<int>(listing_.size())) /
            kIdSize;
        const int drawn = std::min(count, kMaxDrawnRecords);
        for (int i = 0; i < drawn; ++i) {
            const std::uint8_t* entry = listing_.data() + static_cast<std::size_t>(i) * kIdSize;
            records.push_back(
                Record{Id{entry[kIdC], entry[kIdH], entry[kIdR], entry[kIdN]}, kPresent});
        }
        for (int i = 0; i < drawn; ++i) {
            classify(track, records, i);
        }
        return count;
    }

    void classify(int track, std::vector<Record>& records, int i) {
        Record& record = records[static_cast<std::size_t>(i)];
        const auto same = [&](const Record& other) { return other.id == record.id; };
        const auto begin = records.begin();
        const Id& id = record.id;
        if (id.n <= kLargestWholeSizeCode) {
            record.expected = kBaseSectorLength << id.n;
        }
        // A lookup finds the first record of an ID; later ones are never read.
        if (std::any_of(begin, begin + i, same)) {
            record.kind = kDuplicate;
            return;
        }
        const int capacity = record.expected >= 0 ? record.expected + 1 : kProbeSize;
        record.bytes = image_.readSector(track, id.c, id.h, id.r, id.n, probe_.data(), capacity);
        const int completed =
            padded_.readSector(track, id.c, id.h, id.r, id.n, probe_.data(), capacity);
        if (completed > record.bytes) {
            record.kind = kCut;
        } else if (record.bytes != record.expected) {
            record.kind = kSize;
        } else if (std::count_if(begin, records.end(), same) > 1) {
            record.kind = kDuplicate;
        }
    }

    // A row: the kind of each column's cell, then the drawn records as
    // [C, H, R, N, kind, bytes delivered, 128 << N or null], in stored order.
    static void writeRow(Json& json, int track, int count, const std::vector<Record>& records,
                         const std::set<int>& columns) {
        json.open('{').key("track").number(track).key("records").number(count);
        json.key("cells").open('[');
        for (const int r : columns) {
            const char* kind = kMissing;
            for (const Record& record : records) {
                if (record.id.r == r && weight(record.kind) > weight(kind)) {
                    kind = record.kind;
                }
            }
            json.text(kind);
        }
        json.close(']').key("list").open('[');
        for (const Record& record : records) {
            const Id& id = record.id;
            json.open('[').number(id.c).number(id.h).number(id.r).number(id.n).text(record.kind);
            json.number(record.bytes);
            if (record.expected >= 0) {
                json.number(record.expected);
            } else {
                json.null();
            }
            json.close(']');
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

    std::size_t size_;
    std::vector<std::uint8_t> bytes_;
    DiskImage image_;
    DiskImage padded_;
    std::vector<std::uint8_t> listing_;
    std::vector<std::uint8_t> probe_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(vantrex) {
    emscripten::class_<WebImage>("Image")
        .constructor<const emscripten::val&>()
        .function("summary", &WebImage::summary)
        .function("map", &WebImage::map)
        .function("outputFile", &WebImage::outputFile);
    emscripten::constant("outputCount", plan::kOutputCount);
}
