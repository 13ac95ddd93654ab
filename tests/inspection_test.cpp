// vantrex-info's inspection in-process, through both report writers: what
// the text and the JSON say of crafted images, opened from a file and from
// memory alike.
#include "inspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_layout.h"
#include "image_source.h"
#include "json_report.h"
#include "json_value.h"
#include "report_sink.h"
#include "text_report.h"

namespace builder = vantrex::builder;
namespace d88 = vantrex::d88;
using builder::Bytes;
using builder::Disk;
using builder::Track;
using vantrex::DiskImage;
using vantrex::SectorRecord;

namespace {

// Both reports of one image, as a user would get them.
struct Reports {
    // Lines are split at newlines by std::getline, which drops each newline, so the entries
    // compare against whole lines without one.
    std::vector<std::string> lines;  // of the text report of disk 0
    // Unlike lines, this is parsed from the JSON report of every disk, so places on disk 1 can be
    // checked here.
    JsonValue json;
};

// Runs `write` against a sink whose callback appends to one string and always reports success. The
// string is returned only after flush, so it also holds whatever flush hands to the callback. A
// failed flush is only recorded, not fatal, and the text gathered so far is still returned.
std::string written(const std::function<void(vantrex::info::ReportSink&)>& write) {
    std::string text;
    vantrex::info::ReportSink sink([&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    write(sink);
    EXPECT_TRUE(sink.flush());
    return text;
}

// The reports of the open image, whose bytes are `bytes`.
Reports reportsOf(DiskImage& image, const Bytes& bytes) {
    // Both writers get this in-memory view of `bytes`, whichever way `image` was opened. The two
    // Source parameters therefore differ only in how the image was opened.
    const vantrex::info::ImageBytes own = vantrex::info::bytesInMemory(bytes.data(), bytes.size());
    Reports reports;
    // Only disk 0's text is kept; findings about other disks must be looked for in the JSON.
    std::istringstream text(written([&](vantrex::info::ReportSink& sink) {
        vantrex::info::writeTextReport(image, 0, sink, own);
    }));
    for (std::string line; std::getline(text, line);) {
        reports.lines.push_back(line);
    }
    // kEveryDisk asks for all disks, so the JSON carries more than the text lines do.
    reports.json = JsonParser::parse(written([&](vantrex::info::ReportSink& sink) {
        vantrex::info::writeJsonReport(image, sink, vantrex::info::kEveryDisk, own);
    }));
    return reports;
}

// The match is exact, so a line with any extra clause fails; for that reason the tests spell out
// whole lines.
bool hasLine(const Reports& reports, const std::string& line) {
    return std::find(reports.lines.begin(), reports.lines.end(), line) != reports.lines.end();
}

// Rejoins the lines only so that a failed expectation can print the whole text report.
std::string allLines(const Reports& reports) {
    std::string text;
    for (const std::string& line : reports.lines) {
        text += line + "\n";
    }
    return text;
}

// Reads the number of each array item, turning a JSON list of positions into a vector that
// compares directly with an expected one.
std::vector<std::int64_t> numbers(const JsonValue& array) {
    std::vector<std::int64_t> values;
    for (const JsonValue& item : array.items) {
        values.push_back(item.number);
    }
    return values;
}

// A disk of two standard tracks whose track 0 records are changed by `edit`.
Bytes twoTracks(const std::function<void(builder::Record&)>& edit, std::uint8_t writeProtect = 0) {
    // Only track 0 is edited; track 1 stays standard and serves as the control line the flag test
    // checks.
    Track first = builder::standardTrack(0);
    for (builder::Record& record : first) {
        edit(record);
    }
    // The name "FLAGS" and the two tracks are what kDiskLine spells out, including its size of
    // 9392.
    return Disk()
        .name("FLAGS")
        .writeProtect(writeProtect)
        .track(0, first)
        .track(1, builder::standardTrack(1))
        .bytes();
}

// The unflagged line of track 0: sixteen IDs R1 to R16 on C 0 H 0, all with N 1, i.e. 256-byte
// records.
constexpr const char* kPlainTrack0 = "  track   0: 16 records, C 0 H 0 R 1-16 N 1 (256 B)";
// 9392 is one disk header plus 32 records, each of a record header and 256 data bytes. With D88's
// 688-byte disk header and 16-byte record header, that is 688 + 32 × 272.
constexpr const char* kDiskLine = "disk 0: offset 0, size 9392, name \"FLAGS\", media 0x00 (2D)";

// One value of one flag byte, on R5 alone and on every record of track 0.
struct FlagCase {
    // Used only as the SCOPED_TRACE label of the case.
    const char* what;
    // Written to every edited record's density byte; the JSON's densities array must echo it raw.
    int density;
    int deleted;
    int status;
    const char* text;  // how the text names it; nullptr for a value left unsaid
    const char* list;  // the JSON list of positions that holds it, or nullptr
};

// Double and high density appear in neither text nor lists. The values 0x22, 0x05 and 0x42 lie
// outside the constants and must be printed raw in hex. Every status value, named or not, lands in
// the one status_not_normal list.
const FlagCase kFlagCases[] = {
    {"double density", SectorRecord::kDoubleDensity, 0, 0, nullptr, nullptr},
    {"single density", SectorRecord::kSingleDensity, 0, 0, "single density", "single_density"},
    {"high density", SectorRecord::kHighDensity, 0, 0, nullptr, nullptr},
    {"undefined density", 0x22, 0, 0, "density byte 0x22", "undefined_density"},
    {"deleted", 0, SectorRecord::kDeletedData, 0, "deleted", "deleted"},
    {"undefined deleted mark", 0, 0x05, 0, "deleted-mark byte 0x05", "undefined_deleted_mark"},
    {"status deleted data", 0, 0, SectorRecord::kStatusDeletedData, "deleted data",
     "status_not_normal"},
    {"status ID CRC error", 0, 0, SectorRecord::kStatusIdCrcError, "ID CRC error",
     "status_not_normal"},
    {"status data CRC error", 0, 0, SectorRecord::kStatusDataCrcError, "data CRC error",
     "status_not_normal"},
    {"status no address mark", 0, 0, SectorRecord::kStatusNoAddressMark, "no address mark",
     "status_not_normal"},
    {"status no data mark", 0, 0, SectorRecord::kStatusNoDataMark, "no data mark",
     "status_not_normal"},
    {"undefined status", 0, 0, 0x42, "status 0x42", "status_not_normal"},
};

// Every position list the flag test checks. Each case must leave all but its own list (if any)
// empty, so one flag cannot leak into another's list.
constexpr const char* kFlagLists[] = {"single_density", "undefined_density", "deleted",
                                      "undefined_deleted_mark", "status_not_normal"};

// Runs each test twice, opening through ImageSource from a file or from memory. The same DiskImage
// member is reopened for every image a test builds.
class RecordFlags : public ::testing::TestWithParam<Source> {
protected:
    // A failed open is recorded but not fatal, so the reports are still written from whatever the
    // image holds.
    Reports reports(const Bytes& bytes) {
        EXPECT_TRUE(source_.open(image_, bytes));
        return reportsOf(image_, bytes);
    }

    // Initialised from GetParam() in the member initialiser, which is valid because the fixture is
    // built per parameter.
    ImageSource source_{GetParam()};
    DiskImage image_;
};

TEST_P(RecordFlags, EachValueIsNamedWhereTheLayoutDefinesItAndShownRawOtherwise) {
    // For each value, two images are built: one with the flag on R5 only and one with it on all
    // sixteen records of track 0.
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.what);
        const auto flag = [&c](builder::Record& record) {
            record.density = static_cast<std::uint8_t>(c.density);
            record.deleted = static_cast<std::uint8_t>(c.deleted);
            record.status = static_cast<std::uint8_t>(c.status);
        };
        const Reports one = reports(twoTracks([&](builder::Record& record) {
            // R5 is the fifth record, so it sits at position 4 in the JSON arrays and is shown as
            // (0,0,5,1) in the text.
            if (record.r == 5) {
                flag(record);
            }
        }));
        const Reports all = reports(twoTracks(flag));
        const std::string plain = kPlainTrack0;
        // One flagged record is named by its ID after " -- ". When all sixteen share the flag, the
        // line says ": all 16 records" instead of listing IDs. A value the text leaves unsaid
        // keeps the plain line.
        EXPECT_TRUE(
            hasLine(one, c.text == nullptr ? plain : plain + " -- " + c.text + " (0,0,5,1)"))
            << allLines(one);
        EXPECT_TRUE(
            hasLine(all, c.text == nullptr ? plain : plain + " -- " + c.text + ": all 16 records"))
            << allLines(all);
        // The other track reads as it would without the flag.
        EXPECT_TRUE(hasLine(one, "  track   1: 16 records, C 0 H 1 R 1-16 N 1 (256 B)"));

        // The raw byte arrays hold every record's value, including unnamed ones such as double
        // density. Index 4 is R5.
        const JsonValue& track = one.json["disks"][0]["tracks"][0];
        EXPECT_EQ(track["densities"][4].number, c.density);
        EXPECT_EQ(track["deleted_marks"][4].number, c.deleted);
        EXPECT_EQ(track["statuses"][4].number, c.status);
        // A flag never drops a record: all sixteen IDs stay listed.
        EXPECT_EQ(track["ids"].size(), 16u);
        for (const char* list : kFlagLists) {
            // Only the case's own list may hold anything: {4} when R5 alone is flagged, sixteen
            // positions when all are, and nothing in every other list.
            const bool holds = c.list != nullptr && std::string(c.list) == list;
            EXPECT_EQ(numbers(track[list]),
                      holds ? std::vector<std::int64_t>{4} : std::vector<std::int64_t>{})
                << list;
            EXPECT_EQ(numbers(all.json["disks"][0]["tracks"][0][list]).size(), holds ? 16u : 0u)
                << list;
        }
    }
}

TEST_P(RecordFlags, WriteProtectIsToldOnTheDiskLine) {
    // 0x00 adds nothing to the disk line, kWriteProtected is named, and 0x05 is shown raw. The
    // JSON carries the raw byte in all three cases.
    const struct {
        int value;
        std::string suffix;
    } cases[] = {{0x00, ""},
                 {DiskImage::kWriteProtected, ", write-protected"},
                 {0x05, ", write-protect byte 0x05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The local named reports is already in scope in its own initialiser, so the member
        // function must be reached through this->.
        const Reports reports =
            this->reports(twoTracks([](builder::Record&) {}, static_cast<std::uint8_t>(c.value)));
        EXPECT_TRUE(hasLine(reports, kDiskLine + c.suffix)) << allLines(reports);
        EXPECT_EQ(reports.json["disks"][0]["write_protect"].number, c.value);
        // The write-protect byte never changes the track lines.
        EXPECT_TRUE(hasLine(reports, kPlainTrack0));
    }
}

// Two flags on one record, a flag on a run of repeats, and flags that differ
// between otherwise equal records, which therefore stay apart.
TEST_P(RecordFlags, FlagsFoldLikeTheRepeats) {
    // R3 gets two flags at once and is then copied twice after itself, giving three equal records
    // at positions 2 to 4.
    Track track = builder::standardTrack(0);
    track[2].status = SectorRecord::kStatusDataCrcError;
    track[2].deleted = SectorRecord::kDeletedData;
    track.insert(track.begin() + 3, 2, track[2]);
    // After the first insert, position 6 holds R5; its copy goes to position 7 and then alone gets
    // single density. The two R5 records now differ and must not fold, for 19 records in all.
    track.insert(track.begin() + 7, track[6]);
    track[7].density = SectorRecord::kSingleDensity;
    // Each record states 19, so the walk reads all 19 records rather than stopping at the standard
    // count of 16.
    for (builder::Record& record : track) {
        record.sectorCount = static_cast<int>(track.size());
    }
    const Reports reports = this->reports(Disk().name("FLAGS").track(0, track).bytes());
    EXPECT_TRUE(hasLine(reports,
                        u8"  track   0: 19 records, IDs (C,H,R,N) (0,0,1,1) (0,0,2,1) (0,0,3,1) "
                        u8"\u00D73 (0,0,4,1) (0,0,5,1) (0,0,5,1) (0,0,6,1) (0,0,7,1) (0,0,8,1) "
                        u8"(0,0,9,1) (0,0,10,1) (0,0,11,1) (0,0,12,1) (0,0,13,1) (0,0,14,1) "
                        u8"(0,0,15,1) (0,0,16,1) -- duplicate (0,0,3,1) x3 (only the first is "
                        u8"read); duplicate (0,0,5,1) x2 (only the first is read); deleted "
                        u8"(0,0,3,1) \u00D73; data CRC error (0,0,3,1) \u00D73; single density "
                        u8"(0,0,5,1)"))
        << allLines(reports);
    // JSON positions count folded entries, not records. R3 ×3 is entry 2, the first R5 is entry 4,
    // and the single-density R5 is entry 5.
    const JsonValue& json = reports.json["disks"][0]["tracks"][0];
    EXPECT_EQ(numbers(json["deleted"]), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(numbers(json["status_not_normal"]), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(numbers(json["single_density"]), (std::vector<std::int64_t>{5}));
    // Seventeen entries: 19 records, less the two folded into the R3 run. The 0x40 at entry 5 is
    // the single-density byte set above.
    EXPECT_EQ(numbers(json["densities"]),
              (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Sources, RecordFlags, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

// A record of N 1: its header plus 256 data bytes. A standard track is sixteen of them back to
// back.
constexpr int kRecordSize = d88::kRecordHeaderSize + 256;
constexpr int kTrackSize = 16 * kRecordSize;

// A double-sided disk of `tracks` standard tracks, track `index` replaced.
Disk diskWith(int tracks, int index = -1, const Track& replacement = {}) {
    Disk disk;
    disk.name("FIND");
    for (int t = 0; t < tracks; ++t) {
        disk.track(t, t == index ? replacement : builder::standardTrack(t));
    }
    return disk;
}

// Applies `edit` to a copy of the standard track and returns the copy, for use as a diskWith
// replacement.
Track standardWith(int trackIndex, const std::function<void(Track&)>& edit) {
    Track track = builder::standardTrack(trackIndex);
    edit(track);
    return track;
}

// The place a finding is told of: the image (disk -1), a disk (track -1)
// or a track.
struct Place {
    // Both fields default to -1, so a Place written as {} means the image itself.
    int disk = -1;
    int track = -1;
};

// The JSON object of a place.
const JsonValue* jsonOf(const JsonValue& json, const Place& place) {
    if (place.disk < 0) {
        return &json;
    }
    if (static_cast<std::size_t>(place.disk) >= json["disks"].size()) {
        return nullptr;
    }
    const JsonValue& disk = json["disks"][static_cast<std::size_t>(place.disk)];
    if (place.track < 0) {
        return &disk;
    }
    for (const JsonValue& track : disk["tracks"].items) {
        if (track["track"].number == place.track) {
            return &track;
        }
    }
    return nullptr;
}

// A null object counts as not naming the finding. The sound image may lack the place entirely, as
// disk 1 is missing without the trailing zeros.
bool named(const JsonValue* object, const std::string& finding) {
    if (object == nullptr) {
        return false;
    }
    for (const JsonValue& name : (*object)["findings"].items) {
        if (name.text == finding) {
            return true;
        }
    }
    return false;
}

// One finding: an image that has it and one alike without it; the line of
// its place and the words on it; its name and its field in JSON.
struct FindingCase {
    const char* name;  // as the JSON names it
    // Builds the image that has the finding; `sound` builds a like image without it, so the
    // finding is the only difference.
    std::function<Bytes()> faulty;
    std::function<Bytes()> sound;
    Place place;
    std::string linePrefix;                            // the line of its place starts with this
    std::string words;                                 // and holds these
    std::function<void(const JsonValue&)> checkField;  // of the place's JSON object
};

const std::vector<FindingCase>& findingCases() {
    // Built once and shared by test generation and every test run. Several cases share a name,
    // which is why the test names add the index.
    static const std::vector<FindingCase> cases = {
        {"trailing_bytes",
         [] {
             // The 300 zero bytes follow a 9392-byte disk, so the leftover starts at offset 9392;
             // they are told as trailing rather than as a disk.
             return builder::concat({diskWith(2).bytes(), Bytes(300, 0)});
         },
         [] { return diskWith(2).bytes(); },
         {},
         "after the disks: ",
         "300 bytes at offset 9392 that make no disk, all zero (padding)",
         [](const JsonValue& json) {
             EXPECT_EQ(json["trailing"]["offset"].number, 9392);
             EXPECT_EQ(json["trailing"]["bytes"].number, 300);
             EXPECT_TRUE(json["trailing"]["all_zero"].boolean);
         }},
        {"trailing_bytes",
         [] {
             return builder::concat({diskWith(2).bytes(), Bytes(300, 0xAB)});
         },
         [] { return diskWith(2).bytes(); },
         {},
         "after the disks: ",
         "300 bytes at offset 9392 that make no disk, not all zero",
         [](const JsonValue& json) {
             // Checking the kind first makes sure the false below comes from a real boolean and
             // not from a value of another kind.
             EXPECT_EQ(json["trailing"]["all_zero"].kind, JsonValue::Kind::kBool);
             EXPECT_FALSE(json["trailing"]["all_zero"].boolean);
         }},
        // A D88 followed by zeros enough for a disk header: a header of
        // size 0, which the reader finds 63 times, named once.
        {"zero_size",
         [] {
             // The sound image has only disk 0, so the Place {1, -1} resolves to null there and
             // the finding is absent.
             return builder::concat({diskWith(2).bytes(), Bytes(1000, 0)});
         },
         [] { return diskWith(2).bytes(); },
         {1, -1},
         "disk 1: offset 9392, size 0, name \"\", media 0x00 (2D)",
         " -- a header only: its size field is 0",
         [](const JsonValue& disk) { EXPECT_EQ(disk["size"].number, 0); }},
        {"size_past_image_end",
         [] { return diskWith(2).diskSize(9392 + 5000).bytes(); },
         [] { return diskWith(2).bytes(); },
         {0, -1},
         "disk 0: offset 0, size 14392",
         " -- its size runs 5000 bytes past the end of the image",
         [](const JsonValue& disk) { EXPECT_EQ(disk["size_past_image_end"].number, 5000); }},
        {"not_read",
         [] { return diskWith(2).trackOffset(5, 100000).bytes(); },
         [] { return diskWith(2).bytes(); },
         {0, 5},
         "  track   5: ",
         "not read, its offset 100000 lies past the disk's size",
         [](const JsonValue& track) {
             // An unread track lists no IDs and has a null start.
             EXPECT_EQ(track["not_read"]["offset"].number, 100000);
             EXPECT_EQ(track["not_read"]["reason"].text, "past_disk_size");
             EXPECT_EQ(track["ids"].size(), 0u);
             EXPECT_TRUE(track["start"].isNull());
         }},
        {"not_read",
         [] { return diskWith(2).trackOffset(5, 0x80000000u).bytes(); },
         [] { return diskWith(2).bytes(); },
         {0, 5},
         "  track   5: ",
         "not read, its offset 2147483648 is 2 GiB or more",
         [](const JsonValue& track) {
             // 0x80000000 is exactly 2147483648, the first offset on the 2 GiB side of the
             // boundary.
             EXPECT_EQ(track["not_read"]["reason"].text, "offset_beyond_2_gib");
         }},
        {"not_read",
         [] { return diskWith(2).diskSize(20000).trackOffset(5, 15000).bytes(); },
         [] { return diskWith(2).diskSize(20000).bytes(); },
         {0, 5},
         "  track   5: ",
         "not read, no whole record header stands at its offset 15000",
         [](const JsonValue& track) {
             // The offset 15000 lies inside the declared size of 20000 but past the 9392 bytes the
             // image holds. The sound image declares 20000 too, so only the track offset differs.
             EXPECT_EQ(track["not_read"]["reason"].text, "past_image_end");
         }},
        // Track 2 starts at the disk header's byte 1, inside the name.
        {"starts_in_header",
         [] { return diskWith(2).name("XABCDEFGHIJKLMNO").trackOffset(2, 1).bytes(); },
         [] { return diskWith(2).name("XABCDEFGHIJKLMNO").bytes(); },
         {0, 2},
         "  track   2: ",
         "starts inside the disk header, at its byte 1",
         [](const JsonValue& track) {
             // The sound image carries the same sixteen-character name, so the name alone does not
             // raise the finding.
             EXPECT_TRUE(track["starts_in_header"].boolean);
             EXPECT_EQ(track["start"].number, 1);
         }},
        {"duplicates",
         [] { return diskWith(2, 1, standardWith(1, [](Track& t) { t[5].r = 3; })).bytes(); },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: ",
         " -- duplicate (0,1,3,1) x2 (only the first is read)",
         [](const JsonValue& track) {
             // Record index 5 now states R3 like index 2. Both positions are listed, while the
             // text names the ID once with its count.
             EXPECT_EQ(numbers(track["duplicates"]), (std::vector<std::int64_t>{2, 5}));
         }},
        {"odd_sizes",
         [] {
             return diskWith(2, 1, standardWith(1, [](Track& t) { t[3].data.resize(300); }))
                 .bytes();
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: ",
         " -- (0,1,4,1) holds more than 256 B",
         [](const JsonValue& track) {
             // Record index 3 is R4, whose data now holds 300 bytes instead of 256.
             EXPECT_EQ(numbers(track["odd_sizes"]), (std::vector<std::int64_t>{3}));
         }},
        {"cut_by_end",
         [] {
             Bytes image = diskWith(2).bytes();
             // Cutting 56 bytes from the end takes them from track 1's R16: 256 − 56 = 200 bytes
             // held, at position 15.
             image.resize(image.size() - 56);
             return image;
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: ",
         " -- (0,1,16,1) reads 200 of 256 B, cut by the end of the image",
         [](const JsonValue& track) {
             EXPECT_EQ(numbers(track["cut_by_end"]), (std::vector<std::int64_t>{15}));
             EXPECT_EQ(track["held"][15].number, 200);
         }},
        {"zero_filled",
         [] {
             Track zeros(16);
             for (builder::Record& record : zeros) {
                 // r and n are zeroed explicitly because a default Record gives both as 1, as the
                 // Duplicates test's expected IDs show.
                 record = builder::Record{};
                 record.r = 0;
                 record.n = 0;
                 record.sectorCount = 0;
             }
             return diskWith(2, 1, zeros).bytes();
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: ",
         " -- zero-filled record headers",
         [](const JsonValue& track) { EXPECT_TRUE(track["zero_filled"].boolean); }},
        // R5 states 20 where the others state 16: the walk still ends at R16.
        {"counts_differ",
         [] {
             return diskWith(2, 1, standardWith(1, [](Track& t) { t[4].sectorCount = 20; }))
                 .bytes();
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: 16 records, C 0 H 1 R 1-16 N 1 (256 B)",
         " -- sector counts differ: 16 and 20",
         [](const JsonValue& track) {
             // Record index 4 is R5. The counts array keeps each record's stated count, so entry 0
             // still holds 16.
             EXPECT_EQ(track["counts"][4].number, 20);
             EXPECT_EQ(track["counts"][0].number, 16);
         }},
        // R6 states 0: a lookup stops there, and finds none of R6..R16.
        {"lookup_stops",
         [] {
             // Record index 5 is R6, so the stop is reported at entry 5.
             return diskWith(2, 1, standardWith(1, [](Track& t) { t[5].sectorCount = 0; })).bytes();
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: ",
         "a lookup stops at (0,1,6,1), whose sector count is 0",
         [](const JsonValue& track) { EXPECT_EQ(track["lookup_stops"]["entry"].number, 5); }},
        // The image ends after track 1's R12.
        {"ends_early",
         [] {
             Bytes image = diskWith(2).bytes();
             // Four whole records off the end leave track 1 with R1 to R12, 12 of the 16 its
             // records state.
             image.resize(image.size() - 4 * kRecordSize);
             return image;
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: 12 records, C 0 H 1 R 1-12 N 1 (256 B)",
         " -- its walk ends after 12 of 16 records: the image ends there",
         [](const JsonValue& track) {
             EXPECT_EQ(track["ends_early"]["records"].number, 12);
             EXPECT_EQ(track["ends_early"]["count"].number, 16);
             EXPECT_TRUE(track["ends_early"]["image_ends"].boolean);
         }},
        // R12 states 12, so that the walk ends there.
        {"ends_early",
         [] {
             // Record index 11 is R12. It states 12, so the walk stops after it although the image
             // goes on, and image_ends is false.
             return diskWith(2, 1, standardWith(1, [](Track& t) { t[11].sectorCount = 12; }))
                 .bytes();
         },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: 12 records, C 0 H 1 R 1-12 N 1 (256 B)",
         "; its walk ends after 12 of 16 records, at a record stating 12",
         [](const JsonValue& track) { EXPECT_FALSE(track["ends_early"]["image_ends"].boolean); }},
        // The disk's size leaves out the last 100 bytes of its last record.
        {"past_disk_end",
         [] { return diskWith(2).diskSize(9392 - 100).bytes(); },
         [] { return diskWith(2).bytes(); },
         {0, 1},
         "  track   1: ",
         " -- (0,1,16,1) runs past the disk's end into the bytes after the disks",
         [](const JsonValue& track) {
             // Nothing starts a disk in the 100 bytes past the declared size, so into_disk is
             // null. The image still holds them, so past_image_end is false.
             EXPECT_EQ(track["past_disk_end"]["entry"].number, 15);
             EXPECT_TRUE(track["past_disk_end"]["into_disk"].isNull());
             EXPECT_FALSE(track["past_disk_end"]["past_image_end"].boolean);
         }},
        // Disk 0's size ends inside its first record, where disk 1 begins.
        {"past_disk_end",
         [] { return builder::concat({diskWith(2).diskSize(d88::kDiskHeaderSize + 100).bytes()}); },
         [] { return diskWith(2).bytes(); },
         {0, 0},
         "  track   0: ",
         " -- (0,0,1,1) runs past the disk's end into disk 1",
         [](const JsonValue& track) {
             // The reader finds a second disk where disk 0's declared size ends, 100 bytes into
             // track 0's first record. That record is reported as running into disk 1.
             EXPECT_EQ(track["past_disk_end"]["entry"].number, 0);
             EXPECT_EQ(track["past_disk_end"]["into_disk"].number, 1);
         }},
        {"runs_on",
         [] {
             // Track 7 loses R7 but each of its records still states 16. The walk takes one more
             // record from the start of track 8.
             return diskWith(10, 7, standardWith(7, [](Track& t) { t.erase(t.begin() + 6); }))
                 .bytes();
         },
         [] { return diskWith(10).bytes(); },
         {0, 7},
         "  track   7: 15 records, ",
         ", runs on into track 8 for 1 record (its count says 16)",
         [](const JsonValue& track) { EXPECT_EQ(track["runs_on"]["track"].number, 8); }},
        {"joins",
         [] { return diskWith(4).trackOffset(3, d88::kDiskHeaderSize + kTrackSize).bytes(); },
         [] { return diskWith(4).bytes(); },
         {0, 3},
         "  track   3: 0 records",
         ", joins track 1 at its first record",
         [](const JsonValue& track) {
             EXPECT_EQ(track["joins"]["track"].number, 1);
             EXPECT_EQ(track["joins"]["through"].number, 16);
         }},
    };
    return cases;
}

// Lets gtest print a case by its JSON name instead of its raw bytes in failure messages.
void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

class Findings : public ::testing::TestWithParam<FindingCase> {};

// The finding shows on its place's line and in its place's JSON, by name
// and by field; the image without the fault shows neither.
TEST_P(Findings, AreToldWhereTheyAreAndOnlyThere) {
    const FindingCase& c = GetParam();
    // Each case runs twice: the faulty image must tell the finding, and the sound one must not.
    for (const bool faulty : {true, false}) {
        SCOPED_TRACE(faulty ? "with the fault" : "without it");
        const Bytes bytes = faulty ? c.faulty() : c.sound();
        DiskImage image;
        // Opened from memory only; the file path is covered by RecordFlags.
        ASSERT_TRUE(image.open(bytes.data(), bytes.size()));
        const Reports reports = reportsOf(image, bytes);
        bool told = false;
        for (const std::string& line : reports.lines) {
            // rfind at position 0 is a starts-with test. The prefix picks out the place's line, so
            // the same words on another line do not count.
            told = told ||
                   (line.rfind(c.linePrefix, 0) == 0 && line.find(c.words) != std::string::npos);
        }
        EXPECT_EQ(told, faulty) << allLines(reports);
        const JsonValue* object = jsonOf(reports.json, c.place);
        EXPECT_EQ(named(object, c.name), faulty);
        if (faulty) {
            // The assertion stops the test before a null object could be dereferenced by
            // checkField.
            ASSERT_NE(object, nullptr);
            c.checkField(*object);
        }
    }
}

// IDs whose C and H bytes are 128 or more are told apart, and duplicates are
// named in the order they first occur, whatever their IDs.
TEST(Duplicates, HighBytesAndTheOrderTheyOccurIn) {
    Track track;
    // (200,200) occurs at 0 and 5 and (72,0) at 1 and 4. (200,72) and (72,200) swap their bytes
    // and stay distinct.
    const std::uint8_t ids[][2] = {{200, 200}, {72, 0}, {200, 72}, {72, 200}, {72, 0}, {200, 200}};
    for (const auto& [c, h] : ids) {
        builder::Record record;
        record.c = c;
        record.h = h;
        // Each record states the six the track holds, so the walk reads them all.
        record.sectorCount = static_cast<int>(std::size(ids));
        record.data = builder::sectorData(0, 1);
        track.push_back(record);
    }
    const Bytes bytes = Disk().track(0, track).bytes();
    DiskImage image;
    ASSERT_TRUE(image.open(bytes.data(), bytes.size()));
    const Reports reports = reportsOf(image, bytes);
    // (200,200) is named first because its first occurrence comes first. This holds although the
    // second (72,0) at position 4 comes before the second (200,200) at position 5.
    EXPECT_TRUE(hasLine(reports,
                        "  track   0: 6 records, IDs (C,H,R,N) (200,200,1,1) (72,0,1,1) "
                        "(200,72,1,1) (72,200,1,1) (72,0,1,1) (200,200,1,1) -- duplicate "
                        "(200,200,1,1) x2 (only the first is read); duplicate (72,0,1,1) x2 "
                        "(only the first is read)"))
        << allLines(reports);
    // The positions of every record in a duplicate pair, in track order.
    EXPECT_EQ(numbers(reports.json["disks"][0]["tracks"][0]["duplicates"]),
              (std::vector<std::int64_t>{0, 1, 4, 5}));
}

// A place made without values is track 0 with a zero ID; a window over an
// image without disks stops where the window starts, not there.
TEST(Windows, StopWhereTheyStartOnAnImageWithoutDisks) {
    const vantrex::SectorPlace nowhere;
    EXPECT_EQ(nowhere.track, 0);
    EXPECT_EQ(nowhere.id, vantrex::SectorId{});
    // An image of 100 zero bytes that holds no disk; opening it must still succeed.
    const Bytes bytes(100, 0);
    DiskImage image;
    ASSERT_TRUE(image.open(bytes.data(), bytes.size()));
    vantrex::info::Inspector inspector(image);
    // Window 1's end must land on its own place, unlike the default place of track 0 with a zero
    // ID checked above.
    const vantrex::info::WindowSummary window = inspector.window(1);
    EXPECT_TRUE(window.isShort());
    EXPECT_EQ(window.end.at.track, 6);
    EXPECT_EQ(window.end.at.id, (vantrex::SectorId{3, 0, 9, 1}));
    ASSERT_EQ(window.segments.size(), 2u);
    EXPECT_EQ(window.segments[1].track, 7);
    EXPECT_EQ(window.segments[1].to, 8);
}

// Names join the finding name and the case index, since names such as not_read repeat.
INSTANTIATE_TEST_SUITE_P(Images, Findings, ::testing::ValuesIn(findingCases()),
                         [](const ::testing::TestParamInfo<FindingCase>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

}  // namespace
