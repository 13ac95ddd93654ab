// vantrex-info's inspection in-process, through both report writers: what
// the text and the JSON say of crafted images, opened from a file and from
// memory alike.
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
    std::vector<std::string> lines;  // of the text report of disk 0
    JsonValue json;
};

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

Reports reportsOf(DiskImage& image) {
    Reports reports;
    std::istringstream text(written(
        [&](vantrex::info::ReportSink& sink) { vantrex::info::writeTextReport(image, 0, sink); }));
    for (std::string line; std::getline(text, line);) {
        reports.lines.push_back(line);
    }
    reports.json = JsonParser::parse(written(
        [&](vantrex::info::ReportSink& sink) { vantrex::info::writeJsonReport(image, sink); }));
    return reports;
}

bool hasLine(const Reports& reports, const std::string& line) {
    return std::find(reports.lines.begin(), reports.lines.end(), line) != reports.lines.end();
}

std::string allLines(const Reports& reports) {
    std::string text;
    for (const std::string& line : reports.lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<std::int64_t> numbers(const JsonValue& array) {
    std::vector<std::int64_t> values;
    for (const JsonValue& item : array.items) {
        values.push_back(item.number);
    }
    return values;
}

// A disk of two standard tracks whose track 0 records are changed by `edit`.
Bytes twoTracks(const std::function<void(builder::Record&)>& edit, std::uint8_t writeProtect = 0) {
    Track first = builder::standardTrack(0);
    for (builder::Record& record : first) {
        edit(record);
    }
    return Disk()
        .name("FLAGS")
        .writeProtect(writeProtect)
        .track(0, first)
        .track(1, builder::standardTrack(1))
        .bytes();
}

constexpr const char* kPlainTrack0 = "  track   0: 16 records, C 0 H 0 R 1-16 N 1 (256 B)";
constexpr const char* kDiskLine = "disk 0: offset 0, size 9392, name \"FLAGS\", media 0x00 (2D)";

// One value of one flag byte, on R5 alone and on every record of track 0.
struct FlagCase {
    const char* what;
    int density;
    int deleted;
    int status;
    const char* text;  // how the text names it; nullptr for a value left unsaid
    const char* list;  // the JSON list of positions that holds it, or nullptr
};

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

constexpr const char* kFlagLists[] = {"single_density", "undefined_density", "deleted",
                                      "undefined_deleted_mark", "status_not_normal"};

class RecordFlags : public ::testing::TestWithParam<Source> {
protected:
    Reports reports(const Bytes& bytes) {
        EXPECT_TRUE(source_.open(image_, bytes));
        return reportsOf(image_);
    }

    ImageSource source_{GetParam()};
    DiskImage image_;
};

TEST_P(RecordFlags, EachValueIsNamedWhereTheLayoutDefinesItAndShownRawOtherwise) {
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.what);
        const auto flag = [&c](builder::Record& record) {
            record.density = static_cast<std::uint8_t>(c.density);
            record.deleted = static_cast<std::uint8_t>(c.deleted);
            record.status = static_cast<std::uint8_t>(c.status);
        };
        const Reports one = reports(twoTracks([&](builder::Record& record) {
            if (record.r == 5) {
                flag(record);
            }
        }));
        const Reports all = reports(twoTracks(flag));
        const std::string plain = kPlainTrack0;
        EXPECT_TRUE(
            hasLine(one, c.text == nullptr ? plain : plain + " -- " + c.text + " (0,0,5,1)"))
            << allLines(one);
        EXPECT_TRUE(
            hasLine(all, c.text == nullptr ? plain : plain + " -- " + c.text + ": all 16 records"))
            << allLines(all);
        // The other track reads as it would without the flag.
        EXPECT_TRUE(hasLine(one, "  track   1: 16 records, C 0 H 1 R 1-16 N 1 (256 B)"));

        const JsonValue& track = one.json["disks"][0]["tracks"][0];
        EXPECT_EQ(track["densities"][4].number, c.density);
        EXPECT_EQ(track["deleted_marks"][4].number, c.deleted);
        EXPECT_EQ(track["statuses"][4].number, c.status);
        EXPECT_EQ(track["ids"].size(), 16u);
        for (const char* list : kFlagLists) {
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
    const struct {
        int value;
        std::string suffix;
    } cases[] = {{0x00, ""},
                 {DiskImage::kWriteProtected, ", write-protected"},
                 {0x05, ", write-protect byte 0x05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Reports reports =
            this->reports(twoTracks([](builder::Record&) {}, static_cast<std::uint8_t>(c.value)));
        EXPECT_TRUE(hasLine(reports, kDiskLine + c.suffix)) << allLines(reports);
        EXPECT_EQ(reports.json["disks"][0]["write_protect"].number, c.value);
        EXPECT_TRUE(hasLine(reports, kPlainTrack0));
    }
}

// Two flags on one record, a flag on a run of repeats, and flags that differ
// between otherwise equal records, which therefore stay apart.
TEST_P(RecordFlags, FlagsFoldLikeTheRepeats) {
    Track track = builder::standardTrack(0);
    track[2].status = SectorRecord::kStatusDataCrcError;
    track[2].deleted = SectorRecord::kDeletedData;
    track.insert(track.begin() + 3, 2, track[2]);
    track.insert(track.begin() + 7, track[6]);
    track[7].density = SectorRecord::kSingleDensity;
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
    const JsonValue& json = reports.json["disks"][0]["tracks"][0];
    EXPECT_EQ(numbers(json["deleted"]), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(numbers(json["status_not_normal"]), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(numbers(json["single_density"]), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(numbers(json["densities"]),
              (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Sources, RecordFlags, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

}  // namespace
