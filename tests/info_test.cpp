// vantrex-info run as a user runs it: its text and JSON reports on built
// images, its exit statuses and messages; and the decoding of disk names.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_layout.h"
#include "expected_outputs.h"
#include "hostile_images.h"
#include "inspection.h"
#include "json_report.h"
#include "json_value.h"
#include "name_text.h"
#include "report_sink.h"
#include "report_size.h"
#include "run_command.h"
#include "scratch_dir.h"
#include "text_report.h"

namespace d88 = vantrex::d88;
using vantrex::info::hexBytes;
using vantrex::info::nameText;
using vantrex::info::quotedNameText;
namespace builder = vantrex::builder;

using builder::Bytes;
using builder::Disk;
using builder::Track;

namespace {

const std::string kExe = VANTREX_INFO_EXE;
constexpr int kSectorSize = 256;
constexpr int kRecordSize = d88::kRecordHeaderSize + kSectorSize;
constexpr int kTrackSize = 16 * kRecordSize;

const std::string kUsage =
    "Usage: vantrex-info [--json] [--disk N] IMAGE\n"
    "       vantrex-info --compare [--json] IMAGE_A IMAGE_B\n";

// A double-sided disk of `tracks` standard tracks, some of them replaced.
Disk diskWith(const std::string& name, int tracks, const std::vector<std::pair<int, Track>>& odd) {
    Disk disk;
    disk.name(name);
    for (int t = 0; t < tracks; ++t) {
        Track track = builder::standardTrack(t);
        for (const auto& [index, replacement] : odd) {
            if (index == t) {
                track = replacement;
            }
        }
        disk.track(t, track);
    }
    return disk;
}

void setSectorCount(Track& track) {
    for (builder::Record& record : track) {
        record.sectorCount = static_cast<int>(track.size());
    }
}

// Track 2 stored backwards, tracks 7, 11 and 14 without R2, R1 and R3,
// track 9 with R5 twice, R3 of track 10 holding 128 bytes and R1 of track 12
// holding 300.
Bytes oddImage() {
    Track backwards = builder::standardTrack(2);
    std::reverse(backwards.begin(), backwards.end());
    Track missing = builder::standardTrack(7);
    missing.erase(missing.begin() + 1);
    setSectorCount(missing);
    Track noFirst = builder::standardTrack(11);
    noFirst.erase(noFirst.begin());
    setSectorCount(noFirst);
    Track noThird = builder::standardTrack(14);
    noThird.erase(noThird.begin() + 2);
    setSectorCount(noThird);
    Track duplicate = builder::standardTrack(9);
    duplicate.push_back(duplicate[4]);
    setSectorCount(duplicate);
    Track shortData = builder::standardTrack(10);
    shortData[2].data.resize(128);
    Track longData = builder::standardTrack(12);
    longData[0].data = builder::sectorData(12, 1, 300);
    return diskWith("ODD", 20,
                    {{2, backwards},
                     {7, missing},
                     {9, duplicate},
                     {10, shortData},
                     {11, noFirst},
                     {12, longData},
                     {14, noThird}})
        .bytes();
}

// A 20-track disk cut 100 bytes into the data of track 7's R5.
Bytes truncatedImage() {
    Bytes image = builder::standardDisk("CUT", 20).bytes();
    image.resize(d88::kDiskHeaderSize + 7 * kTrackSize + 4 * kRecordSize + d88::kRecordHeaderSize +
                 100);
    return image;
}

// Katakana, half-width katakana, a backslash, an NEC symbol, a lead byte
// without its trail and a control byte.
const std::string kJapaneseName = "\x83\x51\x81\x5B\x83\x80\x20\xB1\xB2\x5C\x87\x40\x81\x20\x01";
const std::string kJapaneseText = u8"ゲーム ｱｲ\\\\①\\x81 \\x01";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string tuples(int c, int h, const std::vector<int>& rs) {
    std::string text;
    for (int r : rs) {
        text +=
            " (" + std::to_string(c) + "," + std::to_string(h) + "," + std::to_string(r) + ",1)";
    }
    return text;
}

std::vector<int> rangeOf(int from, int to, int step = 1) {
    std::vector<int> values;
    for (int v = from; step > 0 ? v <= to : v >= to; v += step) {
        values.push_back(v);
    }
    return values;
}

// One image, the lines its text report must hold, and checks of its JSON.
struct ReportCase {
    const char* name;
    std::function<Bytes()> image;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    std::vector<std::string> absentLines;  // no line starts with any of these
    std::function<void(const JsonValue&)> checkJson;
};

// The sector where a run stopped, as the JSON gives it.
void expectMissing(const JsonValue& entry, int track, int c, int h, int r) {
    const JsonValue& missing = entry["missing"];
    ASSERT_FALSE(missing.isNull()) << entry["file"].text;
    EXPECT_EQ(missing.keys(), (std::vector<std::string>{"track", "c", "h", "r", "n"}));
    EXPECT_EQ(missing["track"].number, track);
    EXPECT_EQ(missing["c"].number, c);
    EXPECT_EQ(missing["h"].number, h);
    EXPECT_EQ(missing["r"].number, r);
    EXPECT_EQ(missing["n"].number, 1);
}

void expectDelivered(const JsonValue& plan, const std::vector<int>& delivered) {
    ASSERT_EQ(plan.size(), delivered.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(plan[i]["delivered"].number, delivered[i]) << kOutputs[i].name;
        EXPECT_EQ(plan[i]["missing"].isNull(), delivered[i] == kOutputs[i].length)
            << kOutputs[i].name;
    }
}

// An array of numbers, as numbers.
std::vector<std::int64_t> numbers(const JsonValue& array) {
    std::vector<std::int64_t> values;
    for (const JsonValue& item : array.items) {
        values.push_back(item.number);
    }
    return values;
}

// Where a track's walk joined another's, as the JSON gives it.
void expectJoin(const JsonValue& track, int disk, int joinedTrack, int record) {
    const JsonValue& joins = track["joins"];
    ASSERT_FALSE(joins.isNull()) << track["track"].number;
    EXPECT_EQ(joins.keys(), (std::vector<std::string>{"disk", "track", "record", "at", "through"}));
    EXPECT_EQ(joins["disk"].number, disk);
    EXPECT_EQ(joins["track"].number, joinedTrack);
    EXPECT_EQ(joins["record"].number, record);
}

// Where a track's walk ran on into another track's records, as the JSON
// gives it.
void expectRunOn(const JsonValue& track, int into, int records, int count) {
    const JsonValue& runsOn = track["runs_on"];
    ASSERT_FALSE(runsOn.isNull()) << track["track"].number;
    EXPECT_EQ(runsOn.keys(), (std::vector<std::string>{"track", "records", "count"}));
    EXPECT_EQ(runsOn["track"].number, into);
    EXPECT_EQ(runsOn["records"].number, records);
    EXPECT_EQ(runsOn["count"].number, count);
}

// Track 4 of a 20-track disk holds its R1 three times over, then R2..R16;
// track 5 holds its R2 twice in a row.
Bytes repeatedIdImage() {
    Track repeated = builder::standardTrack(4);
    repeated.insert(repeated.begin(), 2, repeated.front());
    setSectorCount(repeated);
    Track pair = builder::standardTrack(5);
    pair.insert(pair.begin() + 1, pair[1]);
    setSectorCount(pair);
    return diskWith("REPEAT", 20, {{4, repeated}, {5, pair}}).bytes();
}

// Track 7 lacks its R7 while its records still say 16, so that its walk
// runs on into track 8's first record.
Bytes overrunImage() {
    Track lacking = builder::standardTrack(7);
    lacking.erase(lacking.begin() + 6);
    return diskWith("OVERRUN", 20, {{7, lacking}}).bytes();
}

// Track 5's table entry names track 4's R4: its walk goes through track 4's
// R4..R16 and on into the three records that follow track 4 in the image.
Bytes startInsideImage() {
    constexpr int kTrack4R4 = d88::kDiskHeaderSize + 4 * kTrackSize + 3 * kRecordSize;
    return diskWith("INSIDE", 20, {}).trackOffset(5, kTrack4R4).bytes();
}

// Track 1 is laid out first: one record whose data size carries its walk
// over track 0's R1 and R2 onto R3, a record no track starts at. Track 0's
// records say 4, so its walk ends at R4; track 1's say 5, so its walk goes
// on to the record laid out after track 0's R4, which only it reaches.
Bytes joinedWalkImage() {
    Track track0;
    for (std::uint8_t r = 1; r <= 5; ++r) {
        builder::Record record;
        record.r = r;
        record.sectorCount = 4;
        record.data = builder::sectorData(0, r);
        track0.push_back(record);
    }
    builder::Record jump;
    jump.h = 1;
    jump.sectorCount = 5;
    jump.dataSize = 2 * kRecordSize;
    return Disk().name("JOINED").track(1, {jump}).track(0, track0).bytes();
}

// Track 1 is laid out first: one record whose count lets its walk run on
// into track 0, a chain that spends all but ten of the disk's walk budget.
// Track 0 is walked first, whole; track 1's walk stops counting while it
// runs on, after a listing's worth of records.
Bytes runOnIntoTrack0Image() {
    Track chain = builder::fillerRecords(vantrex::info::kWalkBudget - 10, 0);
    setSectorCount(chain);
    builder::Record first;
    first.h = 1;
    first.sectorCount = builder::kLongestChain;
    first.data = builder::sectorData(1, 1);
    return Disk().name("INTO 0").track(1, {first}).track(0, chain).bytes();
}

// 62 disks of a header only, then a header whose size field is 0: the disk
// after it, the 64th and last, starts where it does.
Bytes lastDiskTheSameImage() {
    std::vector<Bytes> disks(62, Disk().name("EMPTY").bytes());
    disks.push_back(Disk().name("ZERO").diskSize(0).bytes());
    return builder::concat(disks);
}

// One disk with every finding a disk's tracks can have but those of an
// image cut short, and write-protected; then 1,000 zero bytes, which read as
// a disk header of size 0 and make no disk.
Bytes everyFindingImage() {
    const auto edited = [](int t, const std::function<void(Track&)>& edit) {
        Track track = builder::standardTrack(t);
        edit(track);
        return track;
    };
    Track zeros(16);
    for (builder::Record& record : zeros) {
        record.r = 0;
        record.n = 0;
        record.sectorCount = 0;
    }
    Disk disk;
    disk.name("EVERY FINDING").writeProtect(vantrex::DiskImage::kWriteProtected);
    disk.track(0, edited(0, [](Track& t) {
                   t.push_back(t[4]);
                   setSectorCount(t);
               }));
    disk.track(1, edited(1, [](Track& t) {
                   t[1].density = vantrex::SectorRecord::kSingleDensity;
                   t[2].data.resize(128);
                   t[3].status = vantrex::SectorRecord::kStatusDataCrcError;
                   t[4].deleted = vantrex::SectorRecord::kDeletedData;
                   t[4].status = vantrex::SectorRecord::kStatusDeletedData;
               }));
    disk.track(2, edited(2, [](Track& t) { t[4].sectorCount = 20; }));
    disk.track(3, edited(3, [](Track& t) { t[5].sectorCount = 0; }));
    disk.track(4, edited(4, [](Track& t) { t[11].sectorCount = 12; }));
    disk.track(5, edited(5, [](Track& t) { t.erase(t.begin() + 6); }));
    disk.track(6, builder::standardTrack(6));
    disk.track(8, zeros);
    disk.track(9, builder::standardTrack(9));
    disk.track(13, edited(13, [](Track& t) { t[7].dataSize = 0xFFFF; }));
    // Track 10 starts on the zeroed tail of the track table.
    constexpr int kInsideTheTable = d88::kTrackTableOffset + 20 * d88::kTrackEntrySize;
    disk.trackOffset(10, kInsideTheTable).trackOffset(11, 0x100000).trackOffset(12, 0x80000000u);
    Bytes image = disk.bytes();
    // Track 7 starts where track 6 does.
    const std::size_t entry6 = d88::kTrackTableOffset + 6 * d88::kTrackEntrySize;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(entry6), d88::kTrackEntrySize,
                image.begin() + static_cast<std::ptrdiff_t>(entry6 + d88::kTrackEntrySize));
    return builder::concat({image, Bytes(1000, 0)});
}

// The sample image of the demo cut after 31,000 bytes, as the README's cut.d88.
Bytes cutSampleImage() {
    Bytes image = builder::standardDisk("VANTREX SAMPLE").bytes();
    image.resize(31000);
    return image;
}

std::vector<int> fullPlan() {
    std::vector<int> lengths;
    for (const Output& output : kOutputs) {
        lengths.push_back(output.length);
    }
    return lengths;
}

const std::vector<ReportCase>& reportCases() {
    static const std::vector<ReportCase> cases = {
        {"FullImage",
         [] { return builder::standardDisk("FULL", 20).bytes(); },
         {},
         {"disk 0: offset 0, size 87728, name \"FULL\", media 0x00 (2D)",
          "  track   0: 16 records, C 0 H 0 R 1-16 N 1 (256 B)",
          "  track  19: 16 records, C 9 H 1 R 1-16 N 1 (256 B)",
          "  DRIVER.BIN track   2 C 1 H 0 R 9: 4608 of 4608",
          "  MDAT15     track  17 C 8 H 1 R 9: 4096 of 4096"},
         {},
         [](const JsonValue& json) {
             ASSERT_EQ(json["disks"].size(), 1u);
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 20u);
             for (std::size_t t = 0; t < tracks.size(); ++t) {
                 EXPECT_EQ(tracks[t]["track"].number, static_cast<std::int64_t>(t));
                 const JsonValue& ids = tracks[t]["ids"];
                 ASSERT_EQ(ids.size(), 16u);
                 for (std::size_t i = 0; i < ids.size(); ++i) {
                     ASSERT_EQ(ids[i].size(), 4u);
                     EXPECT_EQ(ids[i][0].number, static_cast<std::int64_t>(t >> 1));
                     EXPECT_EQ(ids[i][1].number, static_cast<std::int64_t>(t & 1));
                     EXPECT_EQ(ids[i][2].number, static_cast<std::int64_t>(i + 1));
                     EXPECT_EQ(ids[i][3].number, 1);
                 }
             }
             expectDelivered(json["plan"], fullPlan());
             // The driver's window covers R9..R16 of track 2, R1..R10 of 3.
             const JsonValue& segments = json["plan"][0]["segments"];
             ASSERT_EQ(segments.size(), 2u);
             EXPECT_EQ(segments[0]["track"].number, 2);
             EXPECT_EQ(segments[0]["from"].number, 9);
             EXPECT_EQ(segments[0]["to"].number, 16);
             EXPECT_EQ(segments[1]["track"].number, 3);
             EXPECT_EQ(segments[1]["from"].number, 1);
             EXPECT_EQ(segments[1]["to"].number, 10);
             EXPECT_EQ(json["plan"][0]["n"].number, 1);
             EXPECT_EQ(numbers(json["disks"][0]["columns"]).size(), 16u);
             EXPECT_EQ(tracks[1]["offsets"][0].number, 688 + kTrackSize);
         }},
        {"ShuffledMissingAndOddSectors",
         oddImage,
         {},
         {"  track   2: 16 records, IDs (C,H,R,N)" + tuples(1, 0, rangeOf(16, 1, -1)),
          "  track   7: 15 records, IDs (C,H,R,N)" + tuples(3, 1, {1}) +
              tuples(3, 1, rangeOf(3, 16)),
          "  track   9: 17 records, IDs (C,H,R,N)" + tuples(4, 1, rangeOf(1, 16)) +
              tuples(4, 1, {5}) + " -- duplicate (4,1,5,1) x2 (only the first is read)",
          "  track  10: 16 records, C 5 H 0 R 1-16 N 1 (256 B) -- (5,0,3,1) reads 128 of 256 B",
          "  track  12: 16 records, C 6 H 0 R 1-16 N 1 (256 B) -- (6,0,1,1) holds more than "
          "256 B",
          "  DRIVER.BIN track   2 C 1 H 0 R 9: 4608 of 4608",
          "  MDAT1      track   6 C 3 H 0 R 9: 2304 of 4096, stopped at track 7 C 3 H 1 R 2 N 1",
          "  MDAT5      track   9 C 4 H 1 R 1: 4096 of 4096",
          "  MDAT6      track  10 C 5 H 0 R 1: 512 of 4096 (640 held), stopped at track 10 C 5 H 0 "
          "R "
          "3 N 1",
          "  track  11: 15 records, C 5 H 1 R 2-16 N 1 (256 B)",
          "  MDAT7      track  10 C 5 H 0 R 9: 2048 of 4096, stopped at track 11 C 5 H 1 R 1 N 1",
          "  MDAT9      track  12 C 6 H 0 R 9: 4096 of 4096",
          "  MDAT10     track  13 C 6 H 1 R 9: 2560 of 4096, stopped at track 14 C 7 H 0 R 3 N 1",
          "  MDAT11     track  14 C 7 H 0 R 9: 4096 of 4096"},
         {},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 20u);
             EXPECT_EQ(tracks[2]["ids"][0][2].number, 16);
             EXPECT_EQ(tracks[7]["ids"].size(), 15u);
             EXPECT_EQ(tracks[7]["ids"][1][2].number, 3);
             ASSERT_EQ(tracks[9]["ids"].size(), 17u);
             EXPECT_EQ(tracks[9]["ids"][16][2].number, 5);
             std::vector<int> delivered = fullPlan();
             delivered[1] = 2304;
             delivered[6] = 512;
             delivered[7] = 2048;
             delivered[10] = 2560;
             expectDelivered(json["plan"], delivered);
             expectMissing(json["plan"][1], 7, 3, 1, 2);
             expectMissing(json["plan"][6], 10, 5, 0, 3);
             expectMissing(json["plan"][7], 11, 5, 1, 1);
             expectMissing(json["plan"][10], 14, 7, 0, 3);
             // The findings of the text report, by position in "ids".
             EXPECT_EQ(numbers(tracks[9]["duplicates"]), (std::vector<std::int64_t>{4, 16}));
             EXPECT_EQ(numbers(tracks[10]["odd_sizes"]), (std::vector<std::int64_t>{2}));
             EXPECT_EQ(tracks[10]["sizes"][2].number, 128);
             EXPECT_EQ(numbers(tracks[12]["odd_sizes"]), (std::vector<std::int64_t>{0}));
             EXPECT_EQ(tracks[12]["sizes"][0].number, 300);
             EXPECT_EQ(tracks[12]["held"][0].number, 300);
             EXPECT_EQ(tracks[2]["duplicates"].size() + tracks[2]["odd_sizes"].size() +
                           tracks[2]["cut_by_end"].size(),
                       0u);
             EXPECT_EQ(json["plan"][6]["held"].number, 640);
             EXPECT_EQ(json["plan"][6]["stop"].text, "short_sector");
         }},
        {"TwoDisks",
         [] {
             return builder::concat({builder::standardDisk("ONE", 4).bytes(),
                                     builder::standardDisk("TWO", 18).mediaType(0x10).bytes()});
         },
         {"--disk", "1"},
         {"disk 0: offset 0, size 18096, name \"ONE\", media 0x00 (2D)",
          "disk 1: offset 18096, size 79024, name \"TWO\", media 0x10 (2DD)",
          "tracks of disk 1 (track index: records, sector IDs):",
          "  track  17: 16 records, C 8 H 1 R 1-16 N 1 (256 B)",
          "  DRIVER.BIN track   2 C 1 H 0 R 9: 4608 of 4608",
          "  MDAT1      track   6 C 3 H 0 R 9: 0 of 4096, stopped at track 6 C 3 H 0 R 9 N 1"},
         {},
         [](const JsonValue& json) {
             const JsonValue& disks = json["disks"];
             ASSERT_EQ(disks.size(), 2u);
             EXPECT_EQ(disks[1]["index"].number, 1);
             EXPECT_EQ(disks[1]["offset"].number, 18096);
             EXPECT_EQ(disks[1]["size"].number, 79024);
             EXPECT_EQ(disks[1]["media_type"].number, 0x10);
             EXPECT_EQ(disks[1]["name"].text, "TWO");
             // With --disk 1 the tracks of disk 1 only, as in the text.
             EXPECT_EQ(json["tracks_of"].number, 1);
             EXPECT_EQ(disks[0]["tracks"].size(), 0u);
             EXPECT_EQ(disks[1]["tracks"].size(), 18u);
             // The plan reads disk 0 only.
             std::vector<int> delivered(16, 0);
             delivered[0] = 4608;
             expectDelivered(json["plan"], delivered);
             expectMissing(json["plan"][1], 6, 3, 0, 9);
         }},
        {"ShiftJisName",
         [] { return Disk().name(kJapaneseName).mediaType(0x20).bytes(); },
         {},
         {"disk 0: offset 0, size 688, name \"" + kJapaneseText + "\", media 0x20 (2HD)",
          "  no track lists a record"},
         {},
         [](const JsonValue& json) {
             const JsonValue& disk = json["disks"][0];
             EXPECT_EQ(disk["name"].text, kJapaneseText);
             EXPECT_EQ(disk["name_hex"].text, "8351815b838020b1b25c8740812001");
             EXPECT_EQ(disk["media_type"].number, 0x20);
             EXPECT_EQ(disk["tracks"].size(), 0u);
             expectDelivered(json["plan"], std::vector<int>(16, 0));
         }},
        {"UserDefinedCharactersAndAnUnknownMediaType",
         [] { return Disk().name("\xF0\x40\xFA\x40\xA1\xDF").mediaType(0x25).bytes(); },
         {},
         {u8"disk 0: offset 0, size 688, name \"\\xF0@ⅰ｡ﾟ\", media 0x25"},
         {},
         [](const JsonValue& json) {
             EXPECT_EQ(json["disks"][0]["name"].text, u8"\\xF0@ⅰ｡ﾟ");
             EXPECT_EQ(json["disks"][0]["media_type"].number, 0x25);
         }},
        {"TruncatedImage",
         truncatedImage,
         {},
         // The disk's size, its last track's walk and the tracks the image
         // no longer holds tell where it ends.
         {"disk 0: offset 0, size 87728, name \"CUT\", media 0x00 (2D) -- its size runs 55372 "
          "bytes past the end of the image",
          "  track   7: 5 records, C 3 H 1 R 1-5 N 1 (256 B) -- (3,1,5,1) reads 100 of 256 B, cut "
          "by the end of the image; its walk ends after 5 of 16 records: the image ends there",
          "  tracks 8-19: not read, the image ends before their offsets",
          "  MDAT1      track   6 C 3 H 0 R 9: 3072 of 4096 (3172 held), stopped at track 7 C 3 H "
          "1 "
          "R 5 N 1",
          "  MDAT2      track   7 C 3 H 1 R 9: 0 of 4096, stopped at track 7 C 3 H 1 R 9 N 1"},
         {"  track   8: 16 records, C 4 H 0 R 1-16 N 1 (256 B)"},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 20u);
             EXPECT_EQ(tracks[7]["ids"].size(), 5u);
             EXPECT_EQ(json["disks"][0]["size_past_image_end"].number, 55372);
             EXPECT_EQ(tracks[8]["not_read"]["reason"].text, "past_image_end");
             EXPECT_EQ(tracks[8]["not_read"]["offset"].number, 688 + 8 * kTrackSize);
             EXPECT_EQ(tracks[8]["ids"].size(), 0u);
             EXPECT_EQ(tracks[7]["ends_early"]["records"].number, 5);
             EXPECT_TRUE(tracks[7]["ends_early"]["image_ends"].boolean);
             std::vector<int> delivered(16, 0);
             delivered[0] = 4608;
             delivered[1] = 3072;
             expectDelivered(json["plan"], delivered);
             expectMissing(json["plan"][1], 7, 3, 1, 5);
             expectMissing(json["plan"][2], 7, 3, 1, 9);
             EXPECT_EQ(numbers(tracks[7]["cut_by_end"]), (std::vector<std::int64_t>{4}));
             EXPECT_EQ(tracks[7]["held"][4].number, 100);
             EXPECT_EQ(tracks[7]["sizes"][4].number, 256);
             EXPECT_EQ(json["plan"][1]["held"].number, 3172);
             EXPECT_EQ(json["plan"][1]["stop"].text, "cut_by_end");
             EXPECT_EQ(json["plan"][2]["held"].number, 0);
             EXPECT_EQ(json["plan"][2]["stop"].text, "not_found");
         }},
        {"ZeroFilledHeaders",
         vantrex::builder::hostile::zeroFilledTracks,
         {},
         {"  track  79: 16 records, C 39 H 1 R 1-16 N 1 (256 B)",
          // Each track's walk lists the zeros up to the next track's start
          // and runs on through the rest.
          u8"  track  80: 352 records, IDs (C,H,R,N) (0,0,0,0) \u00D7352, runs on into track 81 "
          u8"for 1056 records (its count says 0) -- zero-filled record headers",
          u8"  track  81: 352 records, IDs (C,H,R,N) (0,0,0,0) \u00D7352, runs on into track 82 "
          u8"for 704 records (its count says 0) -- zero-filled record headers",
          u8"  track  83: 352 records, IDs (C,H,R,N) (0,0,0,0) \u00D7352 -- zero-filled record "
          u8"headers"},
         {},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 84u);
             EXPECT_FALSE(tracks[79]["zero_filled"].boolean);
             EXPECT_TRUE(tracks[79]["joins"].isNull());
             EXPECT_TRUE(tracks[79]["runs_on"].isNull());
             for (int i = 0; i < 4; ++i) {
                 const JsonValue& zeros = tracks[static_cast<std::size_t>(80 + i)];
                 ASSERT_EQ(zeros["ids"].size(), 1u);
                 EXPECT_EQ(numbers(zeros["ids"][0]), (std::vector<std::int64_t>{0, 0, 0, 0, 352}));
                 EXPECT_EQ(zeros["records"].number, 352);
                 EXPECT_EQ(zeros["listed"].number, 352);
                 EXPECT_TRUE(zeros["zero_filled"].boolean);
                 EXPECT_EQ(numbers(zeros["sizes"]), (std::vector<std::int64_t>{0}));
                 EXPECT_TRUE(zeros["joins"].isNull());
                 if (i < 3) {
                     expectRunOn(zeros, 81 + i, 352 * (3 - i), 0);
                 } else {
                     EXPECT_TRUE(zeros["runs_on"].isNull());
                 }
             }
         }},
        {"RepeatedIdsShownOnce",
         repeatedIdImage,
         {},
         {u8"  track   4: 18 records, IDs (C,H,R,N) (2,0,1,1) \u00D73" +
              tuples(2, 0, rangeOf(2, 16)) + " -- duplicate (2,0,1,1) x3 (only the first is read)",
          u8"  track   5: 17 records, IDs (C,H,R,N) (2,1,1,1) (2,1,2,1) \u00D72" +
              tuples(2, 1, rangeOf(3, 16)) + " -- duplicate (2,1,2,1) x2 (only the first is read)"},
         {},
         [](const JsonValue& json) {
             const JsonValue& track = json["disks"][0]["tracks"][4];
             ASSERT_EQ(track["ids"].size(), 16u);
             EXPECT_EQ(numbers(track["ids"][0]), (std::vector<std::int64_t>{2, 0, 1, 1, 3}));
             EXPECT_EQ(numbers(track["ids"][1]), (std::vector<std::int64_t>{2, 0, 2, 1}));
             EXPECT_EQ(track["records"].number, 18);
             EXPECT_EQ(track["listed"].number, 18);
             EXPECT_EQ(numbers(track["duplicates"]), (std::vector<std::int64_t>{0}));
         }},
        {"DisksAtOneOffsetDescribedOnce",
         vantrex::builder::hostile::diskSizeZero,
         {"--disk", "63"},
         // One line for the 63 disks the reader finds at the same offset.
         {"disk 0: offset 0, size 0, name \"HOSTILE\", media 0x00 (2D) -- a header only: its "
          "size field is 0",
          "disks 1-63: offset 0, the same disk as disk 0",
          "tracks of disk 63 (track index: records, sector IDs):",
          "  tracks 0-18: not read, their offsets lie past the disk's size"},
         {"disk 1: offset 0, size 0", "disk 1:", "disk 63:"},
         [](const JsonValue& json) {
             const JsonValue& disks = json["disks"];
             ASSERT_EQ(disks.size(), 64u);
             EXPECT_TRUE(disks[0]["same_as"].isNull());
             EXPECT_EQ(numbers(disks[0]["findings"]).size(), 1u);
             EXPECT_EQ(disks[0]["findings"][0].text, "zero_size");
             for (std::size_t i = 1; i < disks.size(); ++i) {
                 // Disk 0, not null: a number.
                 EXPECT_EQ(disks[i]["same_as"].kind, JsonValue::Kind::kNumber);
                 EXPECT_EQ(disks[i]["same_as"].number, 0);
                 EXPECT_EQ(disks[i]["name"].text, "HOSTILE");
             }
             // --disk 63 lists that disk's tracks: none is read.
             EXPECT_EQ(disks[62]["tracks"].size(), 0u);
             const JsonValue& tracks = disks[63]["tracks"];
             ASSERT_EQ(tracks.size(), 19u);
             EXPECT_EQ(tracks[18]["not_read"]["reason"].text, "past_disk_size");
             EXPECT_EQ(json["trailing"]["offset"].number, 0);
             EXPECT_EQ(json["trailing"]["bytes"].number, json["image_size"].number);
             EXPECT_FALSE(json["trailing"]["all_zero"].boolean);
         }},
        // Entries 160..163 hold the first record's header bytes.
        {"TableOf160Entries",
         [] { return vantrex::builder::hostile::shortTrackTable(20); },
         {},
         {"  track   0: 16 records, C 0 H 0 R 1-16 N 1 (256 B)",
          "  track  19: 16 records, C 9 H 1 R 1-16 N 1 (256 B)",
          "  DRIVER.BIN track   2 C 1 H 0 R 9: 4608 of 4608"},
         {"  track  20", "  track 16"},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 20u);
             EXPECT_EQ(tracks[19]["track"].number, 19);
             EXPECT_EQ(tracks[0]["ids"].size(), 16u);
             expectDelivered(json["plan"], fullPlan());
         }},
        {"CutSampleAsInTheReadme",
         cutSampleImage,
         {},
         {"  track   6: 16 records, C 3 H 0 R 1-16 N 1 (256 B) -- (3,0,16,1) reads 104 of 256 B, "
          "cut "
          "by the end of the image",
          "  MDAT1      track   6 C 3 H 0 R 9: 1792 of 4096 (1896 held), stopped at track 6 C 3 H "
          "0 "
          "R 16 N 1",
          "  MDAT2      track   7 C 3 H 1 R 9: 0 of 4096, stopped at track 7 C 3 H 1 R 9 N 1",
          "  tracks 7-159: not read, the image ends before their offsets"},
         {"  track   7"},
         [](const JsonValue& json) {
             EXPECT_EQ(json["plan"][1]["delivered"].number, 1792);
             EXPECT_EQ(json["plan"][1]["held"].number, 1896);
             EXPECT_EQ(json["plan"][0]["held"].number, 4608);
             EXPECT_EQ(json["plan"][0]["stop"].text, "complete");
         }},
        // Every track of 64 small disks leads into one chain of 65,534 records:
        // each disk walks it, since every disk is its own scope.
        {"TracksJoiningOneChain",
         [] { return vantrex::builder::hostile::disksIntoOneChain(64, 0); },
         {},
         {"disk 63: offset 44352, size 704, name \"\", media 0x00 (2D)",
          "  track   1: 0 records, joins track 0 at its first record",
          "  track 163: 0 records, joins track 0 at its first record"},
         {},
         [](const JsonValue& json) {
             const JsonValue& disks = json["disks"];
             ASSERT_EQ(disks.size(), 64u);
             // Each disk's walk of the chain stops at its budget.
             for (std::size_t d = 0; d < disks.size(); ++d) {
                 const JsonValue& tracks = disks[d]["tracks"];
                 ASSERT_EQ(tracks.size(), 164u);
                 EXPECT_EQ(tracks[0]["records"].number, vantrex::info::kWalkBudget);
                 EXPECT_TRUE(tracks[0]["counting_stopped"].boolean);
                 EXPECT_EQ(tracks[0]["ids"].size(), 100u);
                 EXPECT_EQ(tracks[0]["listed"].number, 100);
                 EXPECT_TRUE(tracks[0]["joins"].isNull());
                 expectJoin(tracks[163], static_cast<int>(d), 0, 0);
             }
         }},
        // 16 disks whose tracks enter the chain 200 records apart.
        {"TracksEnteringOneChainAtDifferentRecords",
         [] { return vantrex::builder::hostile::disksIntoOneChain(16, 200); },
         {"--disk", "15"},
         {"tracks of disk 15 (track index: records, sector IDs):",
          "  track   1: 0 records, joins track 0 at its first record"},
         {},
         [](const JsonValue& json) {
             // The chain's bytes read as disks of size 0 at one offset.
             const JsonValue& disks = json["disks"];
             ASSERT_EQ(disks.size(), 64u);
             EXPECT_TRUE(disks[16]["same_as"].isNull());
             EXPECT_EQ(disks[63]["same_as"].number, 16);
             // Disk 15's walk enters the chain at its record 3000 and goes
             // on, joining nothing, until its budget is spent.
             EXPECT_EQ(json["tracks_of"].number, 15);
             EXPECT_EQ(disks[0]["tracks"].size(), 0u);
             const JsonValue& first = disks[15]["tracks"][0];
             EXPECT_EQ(first["records"].number, vantrex::info::kWalkBudget);
             EXPECT_TRUE(first["counting_stopped"].boolean);
             EXPECT_TRUE(first["joins"].isNull());
         }},
        // A lookup on track 8 finds its sixteen sectors: track 8 lists them,
        // and track 7, whose walk reaches the first of them, says so.
        {"OverrunTrack",
         overrunImage,
         {},
         {"  track   7: 15 records, IDs (C,H,R,N)" + tuples(3, 1, rangeOf(1, 6)) +
              tuples(3, 1, rangeOf(8, 16)) +
              ", runs on into track 8 for 1 record (its count says 16)",
          "  track   8: 16 records, C 4 H 0 R 1-16 N 1 (256 B)",
          "  MDAT1      track   6 C 3 H 0 R 9: 3584 of 4096, stopped at track 7 C 3 H 1 R 7 N 1",
          "  MDAT3      track   8 C 4 H 0 R 1: 4096 of 4096"},
         {"  track   8: 0 records"},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 20u);
             EXPECT_EQ(tracks[7]["records"].number, 15);
             EXPECT_EQ(tracks[7]["ids"].size(), 15u);
             EXPECT_TRUE(tracks[7]["joins"].isNull());
             expectRunOn(tracks[7], 8, 1, 16);
             EXPECT_EQ(tracks[8]["records"].number, 16);
             EXPECT_EQ(tracks[8]["ids"].size(), 16u);
             // On the map, track 8 holds its sixteen sectors, track 7 all
             // but R7.
             ASSERT_EQ(tracks[8]["cells"].size(), 16u);
             for (std::size_t i = 0; i < 16; ++i) {
                 const JsonValue& cell = tracks[8]["cells"][i];
                 EXPECT_EQ(cell.size(), 3u);
                 EXPECT_EQ(cell[0].number, static_cast<std::int64_t>(i + 1));
                 EXPECT_EQ(cell[1].text, "present");
                 EXPECT_EQ(cell[2].number, static_cast<std::int64_t>(i));
             }
             ASSERT_EQ(tracks[7]["cells"].size(), 15u);
             EXPECT_EQ(tracks[7]["cells"][6][0].number, 8);
             EXPECT_TRUE(tracks[8]["joins"].isNull());
             EXPECT_TRUE(tracks[8]["runs_on"].isNull());
         }},
        // Track 5 starts at track 4's R4: track 4 runs on into it, and track
        // 5 lists its whole walk, the three records after track 4's end too.
        {"TrackStartingInsideAnother",
         startInsideImage,
         {},
         {"  track   4: 3 records, C 2 H 0 R 1-3 N 1 (256 B), runs on into track 5 for 13 "
          "records (its count says 16)",
          "  track   5: 16 records, IDs (C,H,R,N)" + tuples(2, 0, rangeOf(4, 16)) +
              tuples(2, 1, rangeOf(1, 3))},
         {},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 20u);
             expectRunOn(tracks[4], 5, 13, 16);
             EXPECT_EQ(tracks[4]["records"].number, 3);
             const JsonValue& inside = tracks[5];
             EXPECT_EQ(inside["records"].number, 16);
             EXPECT_TRUE(inside["joins"].isNull());
             EXPECT_EQ(numbers(inside["ids"][15]), (std::vector<std::int64_t>{2, 1, 3, 1}));
             // A lookup on track 4 finds R4..R16 in track 5's listing.
             const JsonValue& cells = tracks[4]["cells"];
             ASSERT_EQ(cells.size(), 16u);
             EXPECT_EQ(cells[2].size(), 3u);
             for (std::size_t r = 4; r <= 16; ++r) {
                 const JsonValue& cell = cells[r - 1];
                 ASSERT_EQ(cell.size(), 4u) << r;
                 EXPECT_EQ(cell[1].text, "present");
                 EXPECT_EQ(cell[2].number, static_cast<std::int64_t>(r - 4));
                 EXPECT_EQ(cell[3].number, 5);
             }
         }},
        // Track 1's walk meets track 0's at its R3, goes through R3 and R4,
        // and lists the record after them, which nothing else lists.
        {"RecordsAfterAJoin",
         joinedWalkImage,
         {},
         {"  track   0: 4 records, C 0 H 0 R 1-4 N 1 (256 B)",
          "  track   1: 2 records, IDs (C,H,R,N) (0,1,1,1), joins track 0 after its first 2 "
          "records, then (0,0,5,1) -- (0,1,1,1) holds more than 256 B; sector counts differ: 5 "
          "and 4; its walk ends after 4 of 5 records, at a record stating 4"},
         {},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 2u);
             const JsonValue& joining = tracks[1];
             EXPECT_EQ(joining["records"].number, 2);
             ASSERT_EQ(joining["ids"].size(), 2u);
             EXPECT_EQ(numbers(joining["ids"][1]), (std::vector<std::int64_t>{0, 0, 5, 1}));
             expectJoin(joining, 0, 0, 2);
             EXPECT_EQ(joining["joins"]["at"].number, 1);
             EXPECT_EQ(joining["joins"]["through"].number, 2);
         }},
        // Each finding on the line of its place, and by name in JSON.
        {"EveryFinding",
         everyFindingImage,
         {},
         {"disk 0: offset 0, size 39984, name \"EVERY FINDING\", media 0x00 (2D), write-protected",
          "disk 1: offset 39984, size 0, name \"\", media 0x00 (2D) -- a header only: its size "
          "field is 0",
          "disks 2-63: offset 39984, the same disk as disk 1",
          "after the disks: 1000 bytes at offset 39984 that make no disk, all zero (padding)",
          "  track   0: 17 records, IDs (C,H,R,N) (0,0,1,1) (0,0,2,1) (0,0,3,1) (0,0,4,1) "
          "(0,0,5,1) (0,0,6,1) (0,0,7,1) (0,0,8,1) (0,0,9,1) (0,0,10,1) (0,0,11,1) (0,0,12,1) "
          "(0,0,13,1) (0,0,14,1) (0,0,15,1) (0,0,16,1) (0,0,5,1) -- duplicate (0,0,5,1) x2 (only "
          "the first is read)",
          "  track   1: 16 records, C 0 H 1 R 1-16 N 1 (256 B) -- (0,1,3,1) reads 128 of 256 B; "
          "single density (0,1,2,1); data CRC error (0,1,4,1); deleted (0,1,5,1); deleted data "
          "(0,1,5,1)",
          "  track   2: 16 records, C 1 H 0 R 1-16 N 1 (256 B) -- sector counts differ: 16 and 20",
          "  track   3: 16 records, C 1 H 1 R 1-16 N 1 (256 B) -- sector counts differ: 16 and 0; "
          "a lookup stops at (1,1,6,1), whose sector count is 0",
          "  track   4: 12 records, C 2 H 0 R 1-12 N 1 (256 B) -- sector counts differ: 16 and 12; "
          "its walk ends after 12 of 16 records, at a record stating 12",
          "  track   5: 15 records, IDs (C,H,R,N) (2,1,1,1) (2,1,2,1) (2,1,3,1) (2,1,4,1) "
          "(2,1,5,1) (2,1,6,1) (2,1,8,1) (2,1,9,1) (2,1,10,1) (2,1,11,1) (2,1,12,1) (2,1,13,1) "
          "(2,1,14,1) (2,1,15,1) (2,1,16,1), runs on into track 6 for 1 record (its count says 16)",
          "  track   6: 16 records, C 3 H 0 R 1-16 N 1 (256 B)",
          "  track   7: 0 records, joins track 6 at its first record",
          u8"  track   8: 16 records, IDs (C,H,R,N) (0,0,0,0) \u00D716, runs on into track 9 for "
          u8"24 "
          u8"records (its count says 0) -- zero-filled record headers",
          "  track   9: 16 records, C 4 H 1 R 1-16 N 1 (256 B)",
          u8"  track  10: 36 records, IDs (C,H,R,N) (0,0,0,0) \u00D736, runs on into track 0 for "
          u8"152 "
          u8"records (its count says 0) -- zero-filled record headers; starts inside the disk "
          u8"header, at its byte 112",
          "  track  11: not read, its offset 1048576 lies past the disk's size",
          "  track  12: not read, its offset 2147483648 is 2 GiB or more",
          "  track  13: 8 records, C 6 H 1 R 1-8 N 1 (256 B) -- (6,1,8,1) holds more than 256 B, "
          "cut by the end of the image; its walk ends after 8 of 16 records: the image ends there; "
          "(6,1,8,1) runs past the disk's end and the end of the image"},
         {},
         [](const JsonValue& json) {
             EXPECT_EQ(json["findings"][0].text, "trailing_bytes");
             EXPECT_TRUE(json["trailing"]["all_zero"].boolean);
             const JsonValue& disks = json["disks"];
             EXPECT_EQ(disks[0]["write_protect"].number, 0x10);
             EXPECT_EQ(disks[0]["findings"].size(), 0u);
             EXPECT_EQ(disks[1]["findings"][0].text, "zero_size");
             const JsonValue& tracks = disks[0]["tracks"];
             ASSERT_EQ(tracks.size(), 14u);
             expectRunOn(tracks[5], 6, 1, 16);
             expectRunOn(tracks[10], 0, 152, 0);
             const std::vector<std::vector<std::string>> expected = {
                 {"duplicates"},
                 {"odd_sizes"},
                 {"counts_differ"},
                 {"counts_differ", "lookup_stops"},
                 {"counts_differ", "ends_early"},
                 {"runs_on"},
                 {},
                 {"joins"},
                 {"zero_filled", "runs_on"},
                 {},
                 {"starts_in_header", "zero_filled", "runs_on"},
                 {"not_read"},
                 {"not_read"},
                 {"odd_sizes", "cut_by_end", "ends_early", "past_disk_end"},
             };
             for (std::size_t t = 0; t < expected.size(); ++t) {
                 std::vector<std::string> names;
                 for (const JsonValue& name : tracks[t]["findings"].items) {
                     names.push_back(name.text);
                 }
                 EXPECT_EQ(names, expected[t]) << "track " << tracks[t]["track"].number;
             }
         }},
        // A walk that runs on into track 0 is told as one, even once its
        // counting stopped there: its own record is counted whole.
        {"RunningOnIntoTrack0",
         runOnIntoTrack0Image,
         {},
         {"  track   1: 1 record, C 0 H 1 R 1 N 1 (256 B), runs on into track 0 for more than 99 "
          "records (its count says 65535)"},
         {},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 2u);
             EXPECT_EQ(tracks[0]["records"].number, vantrex::info::kWalkBudget - 10);
             const JsonValue& running = tracks[1];
             EXPECT_EQ(running["records"].number, 1);
             EXPECT_EQ(running["listed"].number, 1);
             EXPECT_TRUE(running["counting_stopped"].boolean);
             expectRunOn(running, 0, 99, builder::kLongestChain);
         }},
        // A single disk the same as the one before it has a line of its own.
        {"OneDiskTheSameAsTheOneBefore",
         lastDiskTheSameImage,
         {},
         {"disk 61: offset 41968, size 688, name \"EMPTY\", media 0x00 (2D)",
          "disk 62: offset 42656, size 0, name \"ZERO\", media 0x00 (2D) -- a header only: its "
          "size field is 0",
          "disk 63: offset 42656, the same disk as disk 62"},
         {},
         [](const JsonValue& json) {
             const JsonValue& disks = json["disks"];
             ASSERT_EQ(disks.size(), 64u);
             EXPECT_TRUE(disks[62]["same_as"].isNull());
             EXPECT_EQ(disks[63]["same_as"].number, 62);
         }},
        // A quote in the name is escaped in the text; JSON has it as it is.
        {"QuoteInTheName",
         [] { return builder::standardDisk("A\"/\"B", 20).bytes(); },
         {},
         {"disk 0: offset 0, size 87728, name \"A\\\"/\\\"B\", media 0x00 (2D)"},
         {},
         [](const JsonValue& json) {
             EXPECT_EQ(json["disks"][0]["name"].text, "A\"/\"B");
             EXPECT_EQ(json["disks"][0]["name_hex"].text, "41222f2242");
         }},
        {"NoDisk",
         [] { return Bytes(100, 0); },
         {},
         {"no disks: the image holds no complete disk header", "  no track lists a record",
          "  MDAT15     track  17 C 8 H 1 R 9: 0 of 4096, stopped at track 17 C 8 H 1 R 9 N 1"},
         {},
         [](const JsonValue& json) {
             EXPECT_EQ(json["disks"].size(), 0u);
             expectDelivered(json["plan"], std::vector<int>(16, 0));
         }},
    };
    return cases;
}

// Names the cases in test output instead of dumping their bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// A track's fields in their order: the first version's, then those added
// since.
const std::vector<std::string> kTrackKeys = {"track",
                                             "ids",
                                             "records",
                                             "listed",
                                             "sizes",
                                             "held",
                                             "duplicates",
                                             "odd_sizes",
                                             "cut_by_end",
                                             "zero_filled",
                                             "joins",
                                             "counting_stopped",
                                             "runs_on",
                                             "densities",
                                             "deleted_marks",
                                             "statuses",
                                             "single_density",
                                             "undefined_density",
                                             "deleted",
                                             "undefined_deleted_mark",
                                             "status_not_normal",
                                             "start",
                                             "not_read",
                                             "starts_in_header",
                                             "counts",
                                             "ends_early",
                                             "lookup_stops",
                                             "past_disk_end",
                                             "findings",
                                             "offsets",
                                             "cells",
                                             "cells_cut"};

// A track's fields, and how they agree: one size and one count of bytes
// held per entry of "ids", the listed records those entries stand for, and
// positions that name entries.
void expectTrackSchema(const JsonValue& track) {
    EXPECT_EQ(track.keys(), kTrackKeys);
    const JsonValue& ids = track["ids"];
    EXPECT_TRUE(ids.size() > 0 || !track["joins"].isNull() || !track["not_read"].isNull())
        << track["track"].number;
    for (const char* each :
         {"sizes", "held", "densities", "deleted_marks", "statuses", "counts", "offsets"}) {
        ASSERT_EQ(track[each].size(), ids.size()) << each;
    }
    std::int64_t listed = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(ids[i].size() == 4 || (ids[i].size() == 5 && ids[i][4].number > 1));
        listed += ids[i].size() == 5 ? ids[i][4].number : 1;
        EXPECT_LE(track["held"][i].number, track["sizes"][i].number);
    }
    EXPECT_EQ(track["listed"].number, listed);
    EXPECT_LE(listed, track["records"].number);
    EXPECT_LE(ids.size(), static_cast<std::size_t>(vantrex::info::kMaxListedEntries));
    for (const char* finding :
         {"duplicates", "odd_sizes", "cut_by_end", "single_density", "undefined_density", "deleted",
          "undefined_deleted_mark", "status_not_normal"}) {
        for (const JsonValue& position : track[finding].items) {
            EXPECT_LT(position.number, static_cast<std::int64_t>(ids.size())) << finding;
        }
    }
}

class InfoReport : public ::testing::TestWithParam<ReportCase> {
protected:
    CommandResult run(bool json) {
        const ReportCase& c = GetParam();
        scratch_.write("image.d88", c.image());
        std::vector<std::string> args = c.options;
        if (json) {
            args.insert(args.begin(), "--json");
        }
        args.push_back("image.d88");
        return runIn(scratch_.path(), kExe, args);
    }

    ScratchDir scratch_;
};

TEST_P(InfoReport, TextShowsDisksTracksAndThePlan) {
    const CommandResult result = run(false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(isValidUtf8(result.out));
    const std::vector<std::string> lines = linesOf(result.out);
    for (const std::string& expected : GetParam().lines) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "missing line: " << expected << "\nin:\n"
            << result.out;
    }
    for (const std::string& unexpected : GetParam().absentLines) {
        for (const std::string& line : lines) {
            EXPECT_NE(line.rfind(unexpected, 0), 0u) << line;
        }
    }
}

TEST_P(InfoReport, JsonFollowsTheSchema) {
    const CommandResult result = run(true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(isValidUtf8(result.out));
    JsonValue json;
    try {
        json = JsonParser::parse(result.out);
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << result.out;
    }
    ASSERT_EQ(json.keys(), (std::vector<std::string>{"disks", "plan", "tracks_of", "image_size",
                                                     "trailing", "bytes_checked", "findings"}));
    EXPECT_TRUE(json["bytes_checked"].boolean);
    const JsonValue& disks = json["disks"];
    ASSERT_EQ(disks.kind, JsonValue::Kind::kArray);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const JsonValue& disk = disks[i];
        EXPECT_EQ(disk.keys(), (std::vector<std::string>{
                                   "index", "offset", "size", "media_type", "name", "name_hex",
                                   "tracks", "same_as", "write_protect", "size_past_image_end",
                                   "findings", "readable", "holds_records", "columns", "files"}));
        EXPECT_EQ(disk["index"].number, static_cast<std::int64_t>(i));
        // The file system is told once for each disk that can be read.
        const JsonValue& files = disk["files"];
        if (disk["same_as"].kind != JsonValue::Kind::kNull || !disk["readable"].boolean) {
            EXPECT_EQ(files.kind, JsonValue::Kind::kNull) << "disk " << i;
        } else {
            ASSERT_EQ(files.kind, JsonValue::Kind::kObject) << "disk " << i;
            EXPECT_EQ(
                files.keys(),
                (std::vector<std::string>{
                    "system", "format", "format_name", "forced", "guess", "closest", "closest_name",
                    "clues", "deleted_listed", "space", "findings", "findings_left_off", "entries",
                    "entries_left_off", "counts", "cluster_sectors", "cluster_sectors_left_off"}));
        }
        // A track that starts at a record lists it as its own.
        bool anyRecords = false;
        for (const JsonValue& track : disk["tracks"].items) {
            expectTrackSchema(track);
            anyRecords = anyRecords || track["records"].number > 0;
        }
        if (!disk["columns"].items.empty()) {
            EXPECT_EQ(disk["holds_records"].boolean, anyRecords) << "disk " << i;
        }
    }
    const JsonValue& plan = json["plan"];
    ASSERT_EQ(plan.size(), std::size(kOutputs));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const JsonValue& entry = plan[i];
        const Output& output = kOutputs[i];
        EXPECT_EQ(entry.keys(),
                  (std::vector<std::string>{"file", "track", "c", "h", "r", "length", "delivered",
                                            "missing", "held", "stop", "n", "segments"}));
        EXPECT_GE(entry["held"].number, entry["delivered"].number);
        EXPECT_LE(entry["held"].number, entry["length"].number);
        EXPECT_EQ(entry["stop"].text == "complete", entry["missing"].isNull());
        EXPECT_EQ(entry["file"].text, output.name);
        EXPECT_EQ(entry["track"].number, output.track);
        EXPECT_EQ(entry["c"].number, output.track >> 1);
        EXPECT_EQ(entry["h"].number, output.track & 1);
        EXPECT_EQ(entry["r"].number, output.r);
        EXPECT_EQ(entry["length"].number, output.length);
    }
    GetParam().checkJson(json);
}

INSTANTIATE_TEST_SUITE_P(Images, InfoReport, ::testing::ValuesIn(reportCases()),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                             return std::string(info.param.name);
                         });

// Disk 1 starts inside disk 0's track 0: the first record of that track
// holds disk 1's header as its data, and the records after it are disk 1's
// track 0, which disk 0's walk also reaches.
Bytes diskInsideATrack() {
    builder::Record one;
    one.sectorCount = 1;
    one.data = builder::sectorData(0, 1);
    const Bytes inner = Disk().name("INNER").track(0, {one}).bytes();
    builder::Record holder;
    holder.c = 0xFE;
    holder.sectorCount = 2;
    holder.data.assign(inner.begin(), inner.begin() + d88::kDiskHeaderSize);
    Disk outer;
    outer.name("OUTER").track(0, {holder});
    outer.diskSize(d88::kDiskHeaderSize + d88::kRecordHeaderSize);
    return builder::concat(
        {outer.bytes(), Bytes(inner.begin() + d88::kDiskHeaderSize, inner.end())});
}

// Every disk is its own scope: what the reports say of disk 1 does not
// depend on disk 0 being inspected first, text or JSON, whole or --disk 1.
TEST(InfoScope, ADiskReadsTheSameAloneAndWithTheOthers) {
    ScratchDir scratch;
    scratch.write("image.d88", diskInsideATrack());
    const CommandResult text = runIn(scratch.path(), kExe, {"--disk", "1", "image.d88"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = linesOf(text.out);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "  track   0: 1 record, C 0 H 0 R 1 N 1 (256 B)"),
        lines.end())
        << text.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "image.d88"},
          std::vector<std::string>{"--json", "--disk", "1", "image.d88"}}) {
        SCOPED_TRACE(args.size());
        const CommandResult result = runIn(scratch.path(), kExe, args);
        ASSERT_EQ(result.status, 0) << result.err;
        const JsonValue json = JsonParser::parse(result.out);
        const JsonValue& disks = json["disks"];
        ASSERT_EQ(disks.size(), 2u);
        ASSERT_EQ(disks[1]["tracks"].size(), 1u);
        const JsonValue& track = disks[1]["tracks"][0];
        EXPECT_EQ(track["records"].number, 1);
        EXPECT_EQ(numbers(track["ids"][0]), (std::vector<std::int64_t>{0, 0, 1, 1}));
        EXPECT_TRUE(track["joins"].isNull());
        // Disk 0's walk lists the same record on its own disk.
        const JsonValue& outer = disks[0]["tracks"];
        if (args.size() == 2) {
            ASSERT_EQ(outer.size(), 1u);
            EXPECT_EQ(outer[0]["records"].number, 2);
            EXPECT_TRUE(json["tracks_of"].isNull());
        } else {
            EXPECT_EQ(outer.size(), 0u);
            EXPECT_EQ(json["tracks_of"].number, 1);
        }
    }
}

// The map agrees with lookups: on every image of the report cases, each cell
// of a track names a record (on that track or the one whose listing holds
// it) that a lookup on that track finds, unless it says "missing"; and a
// lookup for a sector number without a cell, with the track's usual C, H
// and N, finds nothing. (The crafted chains are left out: each of their
// lookups walks 65,535 records.)
TEST(InfoMap, CellsShowWhatLookupsFind) {
    for (const ReportCase& c : reportCases()) {
        if (std::string(c.name).find("Chain") != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.image();
        vantrex::DiskImage image;
        ASSERT_TRUE(image.open(bytes.data(), bytes.size()));
        std::string text;
        vantrex::info::ReportSink sink([&text](const char* data, std::size_t size) {
            text.append(data, size);
            return true;
        });
        vantrex::info::writeJsonReport(image, sink);
        ASSERT_TRUE(sink.flush());
        const JsonValue json = JsonParser::parse(text);
        for (const JsonValue& disk : json["disks"].items) {
            if (disk["tracks"].size() == 0 ||
                !image.selectDisk(static_cast<int>(disk["index"].number))) {
                continue;
            }
            const auto listing = [&disk](std::int64_t track) -> const JsonValue& {
                for (const JsonValue& t : disk["tracks"].items) {
                    if (t["track"].number == track) {
                        return t;
                    }
                }
                throw std::runtime_error("no track " + std::to_string(track));
            };
            const auto found = [&image](int track, const std::vector<std::int64_t>& id) {
                std::uint8_t byte = 0;
                vantrex::RunEnd end;
                image.readSectors(track, static_cast<int>(id[0]), static_cast<int>(id[1]),
                                  static_cast<int>(id[2]), static_cast<int>(id[3]), &byte, 1, end);
                return end.stop != vantrex::RunEnd::Stop::kNotFound;
            };
            for (const JsonValue& track : disk["tracks"].items) {
                const int t = static_cast<int>(track["track"].number);
                SCOPED_TRACE(t);
                std::vector<bool> hasCell(256, false);
                for (const JsonValue& cell : track["cells"].items) {
                    hasCell[static_cast<std::size_t>(cell[0].number)] = true;
                    if (cell[2].isNull()) {
                        continue;  // not listed: nothing names its ID
                    }
                    const JsonValue& holder = cell.size() == 4 ? listing(cell[3].number) : track;
                    std::vector<std::int64_t> id = numbers(holder["ids"][cell[2].number]);
                    id.resize(4);
                    EXPECT_EQ(id[2], cell[0].number);
                    EXPECT_EQ(found(t, id), cell[1].text != "missing") << cell[0].number;
                }
                if (track["ids"].size() == 0 || track["cells_cut"].boolean) {
                    continue;
                }
                std::vector<std::int64_t> usual = numbers(track["ids"][0]);
                usual.resize(4);
                for (const JsonValue& r : disk["columns"].items) {
                    if (!hasCell[static_cast<std::size_t>(r.number)]) {
                        usual[2] = r.number;
                        EXPECT_FALSE(found(t, usual)) << r.number;
                    }
                }
            }
        }
    }
}

// No image makes a report longer than this, text or JSON.
constexpr std::size_t kReportBound = std::size_t{64} << 20;

#ifndef _WIN32
// The crafted images that once made reports of gigabytes: the report stays
// within its bound. The file-size limit stops a report that would not.
TEST(InfoBound, CraftedChainsMakeSmallReports) {
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"64 disks into one chain, text", vantrex::builder::hostile::disksIntoOneChain(64, 0), {}},
        {"64 disks into one chain, JSON",
         vantrex::builder::hostile::disksIntoOneChain(64, 0),
         {"--json"}},
        {"16 disks entering a chain, text of disk 15",
         vantrex::builder::hostile::disksIntoOneChain(16, 200),
         {"--disk", "15"}},
        {"16 disks entering a chain, JSON",
         vantrex::builder::hostile::disksIntoOneChain(16, 200),
         {"--json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        scratch.write("image.d88", c.image);
        std::vector<std::string> args = c.options;
        args.push_back("image.d88");
        RunOptions options;
        options.before = "ulimit -f " + std::to_string(kReportBound / 1024) + " && ";
        const CommandResult result = runIn(scratch.path(), kExe, args, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_LE(result.out.size(), kReportBound);
    }
}
#endif

// Counts a report's bytes without keeping them.

// As close to the worst case as records of no data come: 64 disks at
// distinct offsets, each of 164 tracks listing the most entries and cells a
// disk's budget leaves room for, every record with an ID of three-digit
// numbers, a size code without a sector size and flag bytes the layout does
// not define, and its own sector number, so that each track's walk reaches
// 200 of them.
TEST(InfoBound, WorstListingsStayWithinTheBound) {
    using vantrex::info::kMaxListedEntries;
    builder::Track track;
    for (int i = 0; i < 2 * kMaxListedEntries; ++i) {
        builder::Record record;
        record.c = 255;
        record.h = 255;
        record.r = static_cast<std::uint8_t>(i);
        record.n = 200;
        record.sectorCount = 2 * kMaxListedEntries;
        record.density = 0x22;
        record.deleted = 0x05;
        record.status = 0x42;
        track.push_back(record);
    }
    Disk disk;
    for (int t = 0; t < d88::kMaxTracks; ++t) {
        disk.track(t, track);
    }
    const Bytes one = disk.bytes();
    std::vector<Bytes> disks(vantrex::DiskImage::kMaxDisks, one);
    const Bytes image = builder::concat(disks);
    vantrex::DiskImage reader;
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    ASSERT_EQ(reader.diskCount(), vantrex::DiskImage::kMaxDisks);
    const std::size_t json = reportSize(
        [&](vantrex::info::ReportSink& sink) { vantrex::info::writeJsonReport(reader, sink); });
    const std::size_t text = reportSize(
        [&](vantrex::info::ReportSink& sink) { vantrex::info::writeTextReport(reader, 0, sink); });
    EXPECT_LE(json, kReportBound);
    EXPECT_LE(text, kReportBound);
    // The first tracks of a disk are listed as far as a listing goes; once
    // the disk's budgets are spent, the rest are listed in part.
    vantrex::info::Inspector inspector(reader);
    int entries = 0;
    std::vector<vantrex::info::TrackSummary> tracks;
    inspector.tracks(63, [&](const vantrex::info::TrackSummary& summary) {
        // Once the disk's walk budget is spent, a walk stops: the one under
        // way there, the later ones after 100 records.
        if (summary.countStopped) {
            EXPECT_GE(summary.records, kMaxListedEntries);
            EXPECT_LT(summary.records, 2 * kMaxListedEntries);
        } else {
            EXPECT_EQ(summary.records, 2 * kMaxListedEntries);
        }
        entries += static_cast<int>(summary.entries.size());
        tracks.push_back(summary);
        return true;
    });
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(d88::kMaxTracks));
    EXPECT_EQ(tracks.front().entries.size(), static_cast<std::size_t>(kMaxListedEntries));
    EXPECT_EQ(tracks.front().cells.size(), static_cast<std::size_t>(2 * kMaxListedEntries));
    EXPECT_FALSE(tracks.front().cellsCut);
    EXPECT_EQ(tracks.back().entries.size(),
              static_cast<std::size_t>(vantrex::info::kEntriesPastBudget));
    EXPECT_EQ(tracks.back().cells.size(),
              static_cast<std::size_t>(vantrex::info::kCellsPastBudget));
    EXPECT_TRUE(tracks.back().cellsCut);
    EXPECT_GE(entries, vantrex::info::kDiskEntryBudget);
    EXPECT_LE(entries, vantrex::info::kDiskEntryBudget + kMaxListedEntries +
                           d88::kMaxTracks * vantrex::info::kEntriesPastBudget);
}

// Once a disk's walks have gone through its budget of records, the walk
// under way stops there and later walks after a listing's worth, each
// saying so; the walks before count in full. Each track is a chain of
// records that state its length, a quarter of the budget and one more.
TEST(InfoBound, CountingStopsOnceTheBudgetIsSpent) {
    using vantrex::info::kMaxListedEntries;
    using vantrex::info::kWalkBudget;
    constexpr int kChain = kWalkBudget / 4 + 1;
    constexpr int kWholeChains = 3;
    Disk disk;
    for (int t = 0; t <= kWholeChains + 1; ++t) {
        builder::Track chain = builder::fillerRecords(kChain, 0);
        setSectorCount(chain);
        disk.track(t, chain);
    }
    const Bytes image = disk.bytes();
    vantrex::DiskImage reader;
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    vantrex::info::Inspector inspector(reader);
    std::vector<int> records;
    inspector.tracks(0, [&](const vantrex::info::TrackSummary& track) {
        SCOPED_TRACE(track.track);
        EXPECT_FALSE(track.joins);
        EXPECT_TRUE(track.runsOn.track < 0);
        EXPECT_EQ(track.countStopped, track.track >= kWholeChains);
        EXPECT_TRUE(track.listingCut());
        records.push_back(track.records);
        return true;
    });
    EXPECT_EQ(records, (std::vector<int>{kChain, kChain, kChain,
                                         kWalkBudget - kWholeChains * kChain, kMaxListedEntries}));
    std::string text;
    vantrex::info::ReportSink sink([&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    vantrex::info::writeTextReport(reader, 0, sink);
    ASSERT_TRUE(sink.flush());
    EXPECT_NE(text.find("\n  track   4: more than 100 records, IDs"), std::string::npos) << text;
    EXPECT_NE(text.find(" ... more not listed -- "), std::string::npos);
    EXPECT_NE(text.find("  track   0: " + std::to_string(kChain) + " records, IDs"),
              std::string::npos);
}

// Any file name the file system holds, on Windows through the wide command line.
TEST(InfoCommand, OpensAnImageWithAJapaneseName) {
    ScratchDir scratch;
    const std::string name = u8"ゲーム.d88";
    const Bytes image = builder::standardDisk("FULL", 20).bytes();
    // Through the path type, which keeps the name whole on Windows too.
    std::ofstream(scratch.path() / std::filesystem::u8path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const CommandResult result = runIn(scratch.path(), kExe, {name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOf(result.out).at(0),
              "disk 0: offset 0, size 87728, name \"FULL\", media 0x00 (2D)");
}

struct StatusCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST(InfoCommand, ExitStatusesAndMessages) {
    const StatusCase cases[] = {
        {"no argument", {}, 2, "", "vantrex-info: no image given\n" + kUsage},
        {"unknown option",
         {"--frobnicate", "game.d88"},
         2,
         "",
         "vantrex-info: unknown option '--frobnicate'\n" + kUsage},
        {"--disk at the end",
         {"game.d88", "--disk"},
         2,
         "",
         "vantrex-info: option --disk needs a disk number\n" + kUsage},
        {"disk word",
         {"--disk", "one", "game.d88"},
         2,
         "",
         "vantrex-info: not a disk number: 'one'\n" + kUsage},
        {"negative disk",
         {"--disk=-1", "game.d88"},
         2,
         "",
         "vantrex-info: not a disk number: '-1'\n" + kUsage},
        {"two images",
         {"game.d88", "other.d88"},
         2,
         "",
         "vantrex-info: one image only, not also 'other.d88'\n" + kUsage},
        {"version", {"--version"}, 0, "vantrex-info " VANTREX_VERSION "\n", ""},
        {"version wins", {"--bad", "--version"}, 0, "vantrex-info " VANTREX_VERSION "\n", ""},
        {"missing image",
         {"missing.d88"},
         1,
         "",
         "vantrex-info: missing.d88: cannot open: No such file or directory\n"},
        {"directory", {"folder"}, 1, "", "vantrex-info: folder: cannot open: Is a directory\n"},
        {"no such disk",
         {"--disk", "1", "game.d88"},
         1,
         "",
         "vantrex-info: game.d88: no disk 1; the image holds 1\n"},
        {"huge disk number",
         {"--disk=123456789012345678901", "game.d88"},
         1,
         "",
         "vantrex-info: game.d88: no disk 123456789012345678901; the image holds 1\n"},
        {"option after --",
         {"--", "--json"},
         1,
         "",
         "vantrex-info: --json: cannot open: No such file or directory\n"},
        {"single dash option",
         {"-x", "game.d88"},
         2,
         "",
         "vantrex-info: unknown option '-x'\n" + kUsage},
        {"image named with a dash second",
         {"x-game.d88"},
         1,
         "",
         "vantrex-info: x-game.d88: cannot open: No such file or directory\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
        std::filesystem::create_directory(scratch.path() / "folder");
        const CommandResult result = runIn(scratch.path(), kExe, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(InfoCommand, HelpGoesToStandardOutput) {
    ScratchDir scratch;
    const CommandResult result = runIn(scratch.path(), kExe, {"--json", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind(kUsage, 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--disk N"), std::string::npos);
}

#ifndef _WIN32
// A full device refuses the report; the failure must not pass as success.
TEST(InfoCommand, ReportsAStandardOutputThatCannotBeWritten) {
    for (const char* option : {"--json", "--version"}) {
        SCOPED_TRACE(option);
        ScratchDir scratch;
        scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
        RunOptions options;
        options.stdoutTo = "/dev/full";
        const CommandResult result = runIn(scratch.path(), kExe, {option, "game.d88"}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "vantrex-info: standard output: No space left on device\n");
    }
}

// A stream that cannot seek is read whole, like a file; that it cannot be
// read a second time, for the track tables as stored and the bytes after
// the disks, the report says.
TEST(InfoCommand, ReadsAnImageFromAPipe) {
    ScratchDir scratch;
    scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
    RunOptions options;
    options.before = "cat game.d88 | ";
    const CommandResult result = runIn(scratch.path(), kExe, {"/dev/stdin"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected = runIn(scratch.path(), kExe, {"game.d88"}).out;
    const std::string diskLine = "disk 0: offset 0, size 87728, name \"GAME\", media 0x00 (2D)\n";
    ASSERT_EQ(expected.rfind(diskLine, 0), 0u) << expected;
    expected.insert(diskLine.size(),
                    "not checked: the track tables as stored and the bytes after the disks (the "
                    "image came through a stream, which cannot be read again)\n");
    EXPECT_EQ(result.out, expected);
    options.before = "cat game.d88 | ";
    const CommandResult json = runIn(scratch.path(), kExe, {"--json", "/dev/stdin"}, options);
    EXPECT_FALSE(JsonParser::parse(json.out)["bytes_checked"].boolean);
}

#ifdef __linux__
// A reader that goes away early, as `head` does: the report ends quietly,
// ended by SIGPIPE as `ls | head` is, even when the signal was ignored by
// whatever started it. The shell gives 128 + the signal's number.
TEST(InfoCommand, EndsQuietlyWhenItsReaderGoesAway) {
    for (const char* ignored : {"", "trap '' PIPE && "}) {
        SCOPED_TRACE(ignored);
        ScratchDir scratch;
        scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
        RunOptions options;
        options.before = kDeadPipeOnDescriptor6 + ignored;
        options.stdoutTo = "&6";
        const CommandResult result = runIn(scratch.path(), kExe, {"game.d88"}, options);
        EXPECT_EQ(result.status, 128 + SIGPIPE);
        EXPECT_EQ(result.err, "");
    }
}

// The start of a process's memory opens and then fails to read (EIO) while
// the disks are indexed: a read error, in the same words vantrex uses, for
// both reports.
TEST(InfoCommand, ReportsAnImageThatFailsToReadAsUnreadable) {
    for (const char* option : {"--disk=0", "--json"}) {
        SCOPED_TRACE(option);
        ScratchDir scratch;
        const CommandResult result = runIn(scratch.path(), kExe, {option, "/proc/self/mem"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vantrex-info: /proc/self/mem: cannot read: Input/output error\n");
    }
}

// Memory that runs out while the report or the comparison is made (the
// reader's own allocations are results) ends the run with a message and a
// failure status, not an abort. The limit is found first, as the smallest
// at which a small image is reported and compared, in steps of 256 KiB;
// 512 KiB more leave room for no crafted image's report or comparison, which
// take 1.3 and 16 MiB more than a small image's.
TEST(InfoCommand, EndsWithAMessageWhenMemoryRunsOut) {
#ifdef VANTREX_INSTRUMENTED
    GTEST_SKIP() << "sanitizer runtimes reserve address space of their own";
#endif
    constexpr long long kStep = 256;
    constexpr long long kMost = 64 * 1024;
    ScratchDir scratch;
    scratch.write("small.d88", builder::standardDisk("SMALL", 20).bytes());
    scratch.write("bomb.d88", vantrex::builder::hostile::disksIntoOneChain(64, 0));
    const auto runsUnder = [&](long long kib, const std::vector<std::string>& args) {
        return runIn(scratch.path(), kExe, args, {addressSpaceLimit(kib), "", ""});
    };
    long long enough = 2048;
    while (enough <= kMost &&
           (runsUnder(enough, {"--json", "small.d88"}).status != 0 ||
            runsUnder(enough, {"--compare", "small.d88", "small.d88"}).status != 0)) {
        enough += kStep;
    }
    if (enough > kMost) {
        GTEST_SKIP() << "a small image needs more than 64 MiB here";
    }
    const std::string report = "vantrex-info: bomb.d88: cannot report: Cannot allocate memory\n";
    const std::string comparison =
        "vantrex-info: bomb.d88 and bomb.d88: cannot compare: Cannot allocate memory\n";
    const StatusCase cases[] = {
        {"text", {"bomb.d88"}, 1, "", report},
        {"JSON", {"--json", "bomb.d88"}, 1, "", report},
        {"comparison", {"--compare", "bomb.d88", "bomb.d88"}, 2, "", comparison},
        {"JSON comparison", {"--compare", "--json", "bomb.d88", "bomb.d88"}, 2, "", comparison},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult result = runsUnder(enough + 2 * kStep, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
    }
}

// The image opens, and then cannot be opened a second time for its own
// bytes: no descriptor is left for it. That is a read error, with the
// report's failure status. The limit is the smallest under which the report
// is made, less one, whatever descriptors the test itself passes on.
TEST(InfoCommand, AnImageThatCannotBeOpenedAgainIsARunThatFailed) {
#ifdef VANTREX_INSTRUMENTED
    GTEST_SKIP() << "sanitizer runtimes need descriptors of their own to check memory";
#endif
    ScratchDir scratch;
    scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
    const auto runWith = [&](int descriptors) {
        return runIn(scratch.path(), kExe, {"game.d88"}, {descriptorLimit(descriptors), "", ""});
    };
    constexpr int kMost = 256;
    int enough = 3;
    while (enough <= kMost && runWith(enough).status != 0) {
        ++enough;
    }
    ASSERT_LE(enough, kMost);
    const CommandResult result = runWith(enough - 1);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantrex-info: game.d88: cannot read: Too many open files\n");
}

// A device that can seek but tells no size (its end lies at 0) is read as a
// stream: an endless one is refused at once as larger than 2 GiB, in an
// address space far smaller, since it is never read into memory; an empty
// one reads as an image of no disks. No disk is read from bytes past the
// size.
TEST(InfoCommand, ReadsADeviceThatTellsNoSizeAsAStream) {
    ScratchDir scratch;
    scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
    const std::string tooLarge = ": cannot open: Image larger than 2 GiB\n";
    const StatusCase cases[] = {
        {"zeros", {"/dev/zero"}, 1, "", "vantrex-info: /dev/zero" + tooLarge},
        {"zeros in JSON", {"--json", "/dev/zero"}, 1, "", "vantrex-info: /dev/zero" + tooLarge},
        {"noise", {"/dev/urandom"}, 1, "", "vantrex-info: /dev/urandom" + tooLarge},
        {"compared with zeros",
         {"--compare", "game.d88", "/dev/zero"},
         2,
         "",
         "vantrex-info: /dev/zero" + tooLarge},
        {"empty",
         {"/dev/null"},
         0,
         "no disks: the image holds no complete disk header\nnot checked: the track tables as "
         "stored and the bytes after the disks (the image came through a stream, which cannot "
         "be read again)\n",
         ""},
    };
    RunOptions options;
#ifndef VANTREX_INSTRUMENTED
    options.before = addressSpaceLimit(64 * 1024);
#endif
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult result = runIn(scratch.path(), kExe, c.args, options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// A named FIFO that carries more than an image may hold is refused with the
// reader's reason, at once: the program never opens the name a second time,
// which would wait for ever on a FIFO whose writer has gone.
TEST(InfoCommand, RefusesAFifoCarryingMoreThan2GiBWithoutWaiting) {
#ifdef VANTREX_INSTRUMENTED
    GTEST_SKIP() << "2 GiB through a sanitizer build takes too long";
#endif
    ScratchDir scratch;
    RunOptions options;
    options.before =
        "mkfifo big.fifo && { head -c 2147483649 /dev/zero > big.fifo 2> /dev/null & } && "
        "timeout 120 ";
    const CommandResult result = runIn(scratch.path(), kExe, {"big.fifo"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantrex-info: big.fifo: cannot open: Image larger than 2 GiB\n");
}
#endif
#endif

// Names decoded from code page 932 bytes, in process.
TEST(NameText, DecodesShiftJisAndEscapesTheRest) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "GAME DISK 1", "GAME DISK 1"},
        {"empty", "", ""},
        {"hiragana", "\x82\xA0\x82\xA2", u8"あい"},
        {"half-width katakana, first and last", "\xA1\xDF", u8"｡ﾟ"},
        {"NEC row 13", "\x87\x40\x87\x90", u8"①≒"},
        {"IBM extension", "\xFA\x40\xFB\xFC", u8"ⅰ髙"},
        {"code page 932 backslash row", "\x81\x5F", u8"＼"},
        {"ASCII backslash doubled", "A\\B", "A\\\\B"},
        {"user-defined area escaped", "\xF0\x40", "\\xF0@"},
        {"unassigned pair escaped", "\x85\x40", "\\x85@"},
        {"lead byte at the end", "AB\x83", "AB\\x83"},
        {"lead byte before a bad trail", "\x83\x7F", "\\x83\\x7F"},
        {"single bytes without a character", "\x80\xA0\xFD\xFE\xFF", "\\x80\\xA0\\xFD\\xFE\\xFF"},
        {"control bytes", "\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameText(c.bytes), c.text);
    }
    EXPECT_EQ(hexBytes(std::string("\x00\x7F\x80\xFF", 4)), "007f80ff");
}

// The text reports put a name between double quotes: a quote inside is
// escaped like the backslash, so that a name such as A"/"B cannot pass for
// a comparison's pair of names. JSON escapes quotes itself and takes the
// name unquoted.
TEST(NameText, QuotedForTheTextReports) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "GAME", "\"GAME\""},
        {"empty", "", "\"\""},
        {"a pair of names imitated", "A\"/\"B", "\"A\\\"/\\\"B\""},
        {"backslash and quote", "\\\"", "\"\\\\\\\"\""},
        {"quote after Shift_JIS", "\x82\xA0\"", u8"\"あ\\\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quotedNameText(c.bytes), c.quoted);
    }
    EXPECT_EQ(nameText("A\"B"), "A\"B");
}

// JSON strings escape quotes, backslashes and the control characters below
// the space, and nothing else: the space and DEL stay as they are, and so
// does UTF-8.
TEST(JsonString, EscapesQuotesBackslashesAndControlCharactersOnly) {
    struct Case {
        const char* what;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "GAME DISK", "\"GAME DISK\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "\"\\", "\"\\\"\\\\\""},
        {"the first and last control characters", std::string("\x00\x1F", 2), "\"\\u0000\\u001f\""},
        {"a line break", "A\nB", "\"A\\u000aB\""},
        {"the space, DEL and UTF-8", u8" \x7F\u00D7", u8"\" \x7F\u00D7\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vantrex::info::jsonString(c.text), c.json);
    }
}

// Whatever the bytes, the text is valid UTF-8: every byte alone and every pair.
TEST(NameText, IsAlwaysValidUtf8) {
    for (int first = 0; first < 256; ++first) {
        const std::string single(1, static_cast<char>(first));
        ASSERT_TRUE(isValidUtf8(nameText(single))) << first;
        for (int second = 0; second < 256; ++second) {
            const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
            ASSERT_TRUE(isValidUtf8(nameText(pair))) << first << " " << second;
        }
    }
}

}  // namespace
