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

#include "d88_builder.h"
#include "d88_layout.h"
#include "expected_outputs.h"
#include "json_value.h"
#include "name_text.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace d88 = vantrex::d88;

using d88build::Bytes;
using d88build::Disk;
using d88build::Track;

namespace {

const std::string kExe = VANTREX_INFO_EXE;
constexpr int kSectorSize = 256;
constexpr int kRecordSize = d88::kRecordHeaderSize + kSectorSize;
constexpr int kTrackSize = 16 * kRecordSize;

const std::string kUsage = "Usage: vantrex-info [--json] [--disk N] IMAGE\n";

// A double-sided disk of `tracks` standard tracks, some of them replaced.
Disk diskWith(const std::string& name, int tracks, const std::vector<std::pair<int, Track>>& odd) {
    Disk disk;
    disk.name(name);
    for (int t = 0; t < tracks; ++t) {
        Track track = d88build::standardTrack(t);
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
    for (d88build::Record& record : track) {
        record.sectorCount = static_cast<int>(track.size());
    }
}

// Track 2 stored backwards, tracks 7, 11 and 14 without R2, R1 and R3,
// track 9 with R5 twice, R3 of track 10 holding 128 bytes and R1 of track 12
// holding 300.
Bytes oddImage() {
    Track backwards = d88build::standardTrack(2);
    std::reverse(backwards.begin(), backwards.end());
    Track missing = d88build::standardTrack(7);
    missing.erase(missing.begin() + 1);
    setSectorCount(missing);
    Track noFirst = d88build::standardTrack(11);
    noFirst.erase(noFirst.begin());
    setSectorCount(noFirst);
    Track noThird = d88build::standardTrack(14);
    noThird.erase(noThird.begin() + 2);
    setSectorCount(noThird);
    Track duplicate = d88build::standardTrack(9);
    duplicate.push_back(duplicate[4]);
    setSectorCount(duplicate);
    Track shortData = d88build::standardTrack(10);
    shortData[2].data.resize(128);
    Track longData = d88build::standardTrack(12);
    longData[0].data = d88build::sectorData(12, 1, 300);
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
    Bytes image = d88build::standardDisk("CUT", 20).bytes();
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
    std::vector<std::string> absentLines;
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
         [] { return d88build::standardDisk("FULL", 20).bytes(); },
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
          "  MDAT6      track  10 C 5 H 0 R 1: 512 of 4096, stopped at track 10 C 5 H 0 R 3 N 1",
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
         }},
        {"TwoDisks",
         [] {
             return d88build::concat({d88build::standardDisk("ONE", 4).bytes(),
                                      d88build::standardDisk("TWO", 18).mediaType(0x10).bytes()});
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
          "  track   7: 5 records, C 3 H 1 R 1-5 N 1 (256 B) -- (3,1,5,1) reads 100 of 256 B",
          "  MDAT1      track   6 C 3 H 0 R 9: 3072 of 4096, stopped at track 7 C 3 H 1 R 5 N 1",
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
        EXPECT_EQ(std::find(lines.begin(), lines.end(), unexpected), lines.end()) << unexpected;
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
                                                         "name", "name_hex", "tracks"}));
        EXPECT_EQ(disk["index"].number, static_cast<std::int64_t>(i));
        for (const JsonValue& track : disk["tracks"].items) {
            EXPECT_EQ(track.keys(), (std::vector<std::string>{"track", "ids"}));
            EXPECT_GT(track["ids"].size(), 0u);
        }
    }
    const JsonValue& plan = json["plan"];
    ASSERT_EQ(plan.size(), std::size(kOutputs));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const JsonValue& entry = plan[i];
        const Output& output = kOutputs[i];
        EXPECT_EQ(entry.keys(), (std::vector<std::string>{"file", "track", "c", "h", "r", "length",
                                                          "delivered", "missing"}));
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

// Any file name the file system holds, on Windows through the wide command line.
TEST(InfoCommand, OpensAnImageWithAJapaneseName) {
    ScratchDir scratch;
    const std::string name = u8"ゲーム.d88";
    const Bytes image = d88build::standardDisk("FULL", 20).bytes();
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
        scratch.write("game.d88", d88build::standardDisk("GAME", 20).bytes());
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
        scratch.write("game.d88", d88build::standardDisk("GAME", 20).bytes());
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
    scratch.write("game.d88", d88build::standardDisk("GAME", 20).bytes());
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
        scratch.write("game.d88", d88build::standardDisk("GAME", 20).bytes());
        RunOptions options;
        options.before = kDeadPipeOnDescriptor6 + ignored;
        options.stdoutTo = "&6";
        const CommandResult result = runIn(scratch.path(), kExe, {"game.d88"}, options);
        EXPECT_EQ(result.status, 128 + SIGPIPE);
        EXPECT_EQ(result.err, "");
    }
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
