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
#include "run_command.h"
#include "scratch_dir.h"
#include "text_report.h"

namespace d88 = vantrex::d88;
using vantrex::info::hexBytes;
using vantrex::info::nameText;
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
    EXPECT_EQ(joins.keys(), (std::vector<std::string>{"disk", "track", "record"}));
    EXPECT_EQ(joins["disk"].number, disk);
    EXPECT_EQ(joins["track"].number, joinedTrack);
    EXPECT_EQ(joins["record"].number, record);
}

// Track 4 of a 20-track disk holds its R1 three times over, then R2..R16.
Bytes repeatedIdImage() {
    Track repeated = builder::standardTrack(4);
    repeated.insert(repeated.begin(), 2, repeated.front());
    setSectorCount(repeated);
    return diskWith("REPEAT", 20, {{4, repeated}}).bytes();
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
             EXPECT_EQ(disks[0]["tracks"].size(), 4u);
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
         {"disk 0: offset 0, size 87728, name \"CUT\", media 0x00 (2D)",
          "  track   7: 5 records, C 3 H 1 R 1-5 N 1 (256 B) -- (3,1,5,1) reads 100 of 256 B, cut "
          "by the end of the image",
          "  MDAT1      track   6 C 3 H 0 R 9: 3072 of 4096 (3172 held), stopped at track 7 C 3 H "
          "1 "
          "R 5 N 1",
          "  MDAT2      track   7 C 3 H 1 R 9: 0 of 4096, stopped at track 7 C 3 H 1 R 9 N 1"},
         {"  track   8: 16 records, C 4 H 0 R 1-16 N 1 (256 B)"},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 8u);
             EXPECT_EQ(tracks[7]["ids"].size(), 5u);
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
          u8"  track  80: 1408 records, IDs (C,H,R,N) (0,0,0,0) \u00D71408 -- zero-filled record "
          u8"headers",
          "  track  81: 0 records, joins track 80 after its first 352 records",
          "  track  82: 0 records, joins track 80 after its first 704 records",
          "  track  83: 0 records, joins track 80 after its first 1056 records"},
         {},
         [](const JsonValue& json) {
             const JsonValue& tracks = json["disks"][0]["tracks"];
             ASSERT_EQ(tracks.size(), 84u);
             const JsonValue& zeros = tracks[80];
             ASSERT_EQ(zeros["ids"].size(), 1u);
             EXPECT_EQ(numbers(zeros["ids"][0]), (std::vector<std::int64_t>{0, 0, 0, 0, 1408}));
             EXPECT_EQ(zeros["records"].number, 1408);
             EXPECT_EQ(zeros["listed"].number, 1408);
             EXPECT_TRUE(zeros["zero_filled"].boolean);
             EXPECT_EQ(numbers(zeros["sizes"]), (std::vector<std::int64_t>{0}));
             EXPECT_FALSE(tracks[79]["zero_filled"].boolean);
             EXPECT_TRUE(tracks[79]["joins"].isNull());
             for (int i = 1; i < 4; ++i) {
                 const JsonValue& joining = tracks[static_cast<std::size_t>(80 + i)];
                 EXPECT_EQ(joining["ids"].size(), 0u);
                 EXPECT_EQ(joining["records"].number, 0);
                 expectJoin(joining, 0, 80, 352 * i);
             }
         }},
        {"RepeatedIdsShownOnce",
         repeatedIdImage,
         {},
         {u8"  track   4: 18 records, IDs (C,H,R,N) (2,0,1,1) \u00D73" +
          tuples(2, 0, rangeOf(2, 16)) + " -- duplicate (2,0,1,1) x3 (only the first is read)"},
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
         {"disk 0: offset 0, size 0, name \"HOSTILE\", media 0x00 (2D)",
          "disk 1: offset 0, the same disk as disk 0", "disk 63: offset 0, the same disk as disk 0",
          "tracks of disk 63 (track index: records, sector IDs):"},
         {"disk 1: offset 0, size 0"},
         [](const JsonValue& json) {
             const JsonValue& disks = json["disks"];
             ASSERT_EQ(disks.size(), 64u);
             EXPECT_TRUE(disks[0]["same_as"].isNull());
             for (std::size_t i = 1; i < disks.size(); ++i) {
                 EXPECT_EQ(disks[i]["same_as"].number, 0);
                 EXPECT_EQ(disks[i]["tracks"].size(), 0u);
                 EXPECT_EQ(disks[i]["name"].text, "HOSTILE");
             }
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
          "  MDAT2      track   7 C 3 H 1 R 9: 0 of 4096, stopped at track 7 C 3 H 1 R 9 N 1"},
         {"  track   7"},
         [](const JsonValue& json) {
             EXPECT_EQ(json["plan"][1]["delivered"].number, 1792);
             EXPECT_EQ(json["plan"][1]["held"].number, 1896);
             EXPECT_EQ(json["plan"][0]["held"].number, 4608);
             EXPECT_EQ(json["plan"][0]["stop"].text, "complete");
         }},
        // Every track of 64 small disks leads into one chain of 65,534 records.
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
             const JsonValue& first = disks[0]["tracks"][0];
             EXPECT_EQ(first["records"].number, 65535);
             EXPECT_EQ(first["ids"].size(), 100u);
             EXPECT_EQ(first["listed"].number, 100);
             EXPECT_FALSE(first["counting_stopped"].boolean);
             for (std::size_t d = 1; d < disks.size(); ++d) {
                 const JsonValue& tracks = disks[d]["tracks"];
                 ASSERT_EQ(tracks.size(), 164u);
                 EXPECT_EQ(tracks[0]["records"].number, 1);
                 expectJoin(tracks[0], 0, 0, 1);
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
             EXPECT_EQ(disks[0]["tracks"][0]["records"].number, 65535);
             for (std::size_t d = 1; d < 16; ++d) {
                 expectJoin(disks[d]["tracks"][0], 0, 0, 1 + 200 * static_cast<int>(d));
             }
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

// A track's fields, and how they agree: one size and one count of bytes
// held per entry of "ids", the listed records those entries stand for, and
// positions that name entries.
void expectTrackSchema(const JsonValue& track) {
    EXPECT_EQ(track.keys(),
              (std::vector<std::string>{"track", "ids", "records", "listed", "sizes", "held",
                                        "duplicates", "odd_sizes", "cut_by_end", "zero_filled",
                                        "joins", "counting_stopped"}));
    const JsonValue& ids = track["ids"];
    EXPECT_TRUE(ids.size() > 0 || !track["joins"].isNull()) << track["track"].number;
    ASSERT_EQ(track["sizes"].size(), ids.size());
    ASSERT_EQ(track["held"].size(), ids.size());
    std::int64_t listed = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(ids[i].size() == 4 || (ids[i].size() == 5 && ids[i][4].number > 1));
        listed += ids[i].size() == 5 ? ids[i][4].number : 1;
        EXPECT_LE(track["held"][i].number, track["sizes"][i].number);
    }
    EXPECT_EQ(track["listed"].number, listed);
    EXPECT_LE(listed, track["records"].number);
    EXPECT_LE(ids.size(), static_cast<std::size_t>(vantrex::info::kMaxListedEntries));
    for (const char* finding : {"duplicates", "odd_sizes", "cut_by_end"}) {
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
    ASSERT_EQ(json.keys(), (std::vector<std::string>{"disks", "plan"}));
    const JsonValue& disks = json["disks"];
    ASSERT_EQ(disks.kind, JsonValue::Kind::kArray);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const JsonValue& disk = disks[i];
        EXPECT_EQ(disk.keys(), (std::vector<std::string>{"index", "offset", "size", "media_type",
                                                         "name", "name_hex", "tracks", "same_as"}));
        EXPECT_EQ(disk["index"].number, static_cast<std::int64_t>(i));
        for (const JsonValue& track : disk["tracks"].items) {
            expectTrackSchema(track);
        }
    }
    const JsonValue& plan = json["plan"];
    ASSERT_EQ(plan.size(), std::size(kOutputs));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const JsonValue& entry = plan[i];
        const Output& output = kOutputs[i];
        EXPECT_EQ(entry.keys(), (std::vector<std::string>{"file", "track", "c", "h", "r", "length",
                                                          "delivered", "missing", "held", "stop"}));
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
std::size_t reportSize(const std::function<void(vantrex::info::ReportSink&)>& write) {
    std::size_t bytes = 0;
    vantrex::info::ReportSink sink([&bytes](const char*, std::size_t size) {
        bytes += size;
        return true;
    });
    write(sink);
    EXPECT_TRUE(sink.flush());
    return bytes;
}

// As close to the worst case as records of no data come: 64 disks at
// distinct offsets, each of 164 tracks listing the most entries a track may,
// every one with an ID of three-digit numbers listed twice and a size code
// without a sector size.
TEST(InfoBound, WorstListingsStayWithinTheBound) {
    builder::Track track;
    for (int i = 0; i < 2 * vantrex::info::kMaxListedEntries; ++i) {
        builder::Record record;
        record.c = 255;
        record.h = 255;
        record.r = static_cast<std::uint8_t>(100 + i % vantrex::info::kMaxListedEntries);
        record.n = 200;
        record.sectorCount = 2 * vantrex::info::kMaxListedEntries;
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
    // Every track was listed as far as a listing goes.
    vantrex::info::Inspector inspector(reader);
    inspector.tracks(63, [](const vantrex::info::TrackSummary& summary) {
        EXPECT_EQ(summary.entries.size(),
                  static_cast<std::size_t>(vantrex::info::kMaxListedEntries));
        EXPECT_EQ(summary.records, 2 * vantrex::info::kMaxListedEntries);
        return true;
    });
}

// Once a report has walked its budget of records, a long walk stops counting
// after a listing's worth and says so; the walks before it count in full.
TEST(InfoBound, CountingStopsOnceTheBudgetIsSpent) {
    constexpr int kChain = vantrex::DiskImage::kMaxRecordsPerWalk;
    constexpr int kWholeChains = vantrex::info::kWalkBudget / kChain;
    Disk disk;
    for (int t = 0; t <= kWholeChains; ++t) {
        disk.track(t, builder::fillerRecords(kChain, 0));
    }
    const Bytes image = disk.bytes();
    vantrex::DiskImage reader;
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    vantrex::info::Inspector inspector(reader);
    int seen = 0;
    inspector.tracks(0, [&](const vantrex::info::TrackSummary& track) {
        SCOPED_TRACE(track.track);
        EXPECT_FALSE(track.joins);
        if (track.track < kWholeChains) {
            EXPECT_EQ(track.records, kChain);
            EXPECT_FALSE(track.countStopped);
        } else {
            EXPECT_EQ(track.records, vantrex::info::kMaxListedEntries);
            EXPECT_TRUE(track.countStopped);
        }
        EXPECT_TRUE(track.listingCut());
        ++seen;
        return true;
    });
    EXPECT_EQ(seen, kWholeChains + 1);
    std::string text;
    vantrex::info::ReportSink sink([&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    vantrex::info::writeTextReport(reader, 0, sink);
    ASSERT_TRUE(sink.flush());
    const std::string last =
        "  track  " + std::to_string(kWholeChains) + ": more than 100 records, IDs";
    EXPECT_NE(text.find("\n" + last), std::string::npos) << last;
    EXPECT_NE(text.find(" ... more not listed -- "), std::string::npos);
    EXPECT_NE(text.find("  track   0: 65535 records, IDs"), std::string::npos);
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

// A stream that cannot seek is read whole, like a file.
TEST(InfoCommand, ReadsAnImageFromAPipe) {
    ScratchDir scratch;
    scratch.write("game.d88", builder::standardDisk("GAME", 20).bytes());
    RunOptions options;
    options.before = "cat game.d88 | ";
    const CommandResult result = runIn(scratch.path(), kExe, {"/dev/stdin"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, runIn(scratch.path(), kExe, {"game.d88"}).out);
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
