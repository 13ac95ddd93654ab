// vantrex-info on the file systems of disks: each disk's system named with
// the checks that decided it, in text and JSON alike, and its files counted;
// the entries listed where the tracks are, and within a disk's budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "cpm_disk.h"
#include "disk_listing.h"
#include "fat12_disk.h"
#include "fat8_disk.h"
#include "formatted_disk.h"
#include "json_report.h"
#include "json_value.h"
#include "real_images.h"
#include "report_sink.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace {

using vantrex::builder::Bytes;

const std::string kExe = VANTREX_INFO_EXE;

Bytes numbered(std::size_t count, int seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

Bytes n88WithTwoFiles() {
    vantrex::builder::Fat8Disk fat8("n88-2d");
    fat8.addFile("HELLO BAS", 0x80, numbered(300, 1));
    fat8.addFile("DATA  TXT", 0x00, numbered(5000, 2));
    return fat8.bytes();
}

// A CP/M disk of a shape no machine has: only a guess reads it.
Bytes cpmOfNoKnownShape() {
    vantrex::builder::CpmDisk cpm(vantrex::builder::CpmDisk::Shape{40, 2, 16, 1, 8, 2048, 64, 1});
    cpm.addFile(0, "SMALL   DAT", numbered(5000, 3));
    return cpm.bytes();
}

Bytes blank2d() { return vantrex::builder::FormattedDisk(40, 2, 16, 1).bytes(); }

Bytes real(const char* name) { return vantrex::test::realImage(name); }

struct SystemCase {
    const char* name;
    std::function<Bytes()> image;
    const char* system;  // "none" for no file system
    const char* format;  // the layout, or for "none" the closest one
    bool guess;
    int files;
    // The text's line for the disk, as vantrex-files starts its listing.
    const char* line;
};

const SystemCase kSystems[] = {
    {"N88BasicCrafted", n88WithTwoFiles, "fat8", "n88-2d", false, 2,
     "disk 0: fat8, N88-BASIC 2D (n88-2d), found by its sectors"},
    {"CpmGuessed", cpmOfNoKnownShape, "cpm", "cpm-guess", true, 1,
     "a guess: no layout fits for sure"},
    // A blank CP/M directory is all 0xE5, as a blank disk is: no system.
    {"BlankFormatted", blank2d, "none", "cpm-x1-2d", false, 0,
     "disk 0: no file system; the closest is X1 CP/M 2D (cpm-x1-2d), by these checks"},
    {"HuBasicReal", [] { return real("hu_2d_x1ndp_sample.d88"); }, "hu-basic", "hu-2d", false, 3,
     "disk 0: hu-basic, Hu-BASIC 2D (hu-2d), found by its sectors"},
    {"TownsReal", [] { return real("fat12_towns_2hd_fputest.d77"); }, "fat12", "towns-2hd", false,
     9, "disk 0: fat12, FM TOWNS 2HD (towns-2hd), found by its sectors"},
    {"FBasicReal", [] { return real("fb_2d_2019fm77avdemo.d77"); }, "f-basic", "fbasic-2d", false,
     7, "disk 0: f-basic, F-BASIC 2D (fbasic-2d), found by its sectors"},
    {"N66BlankReal", [] { return real("n66_1d_blank_pc6001vx.d88"); }, "fat8", "n60-1d", false, 0,
     "disk 0: fat8, N60/N66-BASIC 1D (n60-1d), found by its sectors"},
    // A boot disk whose program runs over the table: no system, and the
    // closest layout's failed check first.
    {"X1BootOnlyReal", [] { return real("x1_2d_iplonly_x1balls.d88"); }, "none", "hu-2d", false, 0,
     "disk 0: no file system; the closest is Hu-BASIC 2D (hu-2d), by these checks"},
};

class InfoFileSystem : public ::testing::TestWithParam<SystemCase> {};

TEST_P(InfoFileSystem, IsNamedWithItsReasonInTextAndJson) {
    const SystemCase& c = GetParam();
    const Bytes image = c.image();
    ASSERT_FALSE(image.empty());
    ScratchDir scratch;
    scratch.write("image.d88", image);
    const CommandResult text = runIn(scratch.path(), kExe, {"image.d88"});
    const CommandResult json = runIn(scratch.path(), kExe, {"--json", "image.d88"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;

    const JsonValue report = JsonParser::parse(json.out);
    const JsonValue& files = report["disks"][0]["files"];
    ASSERT_EQ(files.kind, JsonValue::Kind::kObject);
    EXPECT_EQ(files["system"].text, c.system);
    const bool none = std::string(c.system) == "none";
    const JsonValue& layout = none ? files["closest"] : files["format"];
    EXPECT_EQ(layout.text, c.format);
    EXPECT_EQ(files["guess"].boolean, c.guess);
    EXPECT_EQ(files["counts"]["files"].number, c.files);
    EXPECT_EQ(static_cast<int>(files["entries"].size()) >= c.files, true);

    // The text says what the JSON says: the disk's line, then each check
    // with its sentence and key, held (+) or failed (-).
    EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
    for (const JsonValue& clue : files["clues"].items) {
        const std::string sign = clue["held"].boolean ? "  + " : "  - ";
        const std::string line = sign + clue["text"].text + " [" + clue["rule"].text + "]";
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
    }
    if (none) {
        ASSERT_GT(files["clues"].size(), 0u);
        EXPECT_FALSE(files["clues"][0]["held"].boolean) << "the failed checks come first";
        EXPECT_EQ(text.out.find(" files ("), std::string::npos);
    } else {
        ASSERT_GT(files["clues"].size(), 0u);
        const std::string counts = "  " + std::to_string(c.files) +
                                   (c.files == 1 ? " file (" : " files (") +
                                   std::to_string(files["counts"]["bytes"].number) + " byte";
        EXPECT_NE(text.out.find(counts), std::string::npos) << counts << "\n" << text.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, InfoFileSystem, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<SystemCase>& info) {
                             return std::string(info.param.name);
                         });

// The report about one disk lists that disk's entries; of the others it
// names the system and counts the files, as it lists their tracks only in
// the whole report. A disk at an earlier one's offset has no listing.
TEST(InfoFileSystemListing, EntriesAreListedWhereTheTracksAre) {
    vantrex::builder::Fat8Disk second("n88-2d");
    second.addFile("ONLY  BAS", 0x80, numbered(100, 4));
    const Bytes image = vantrex::builder::concat({n88WithTwoFiles(), second.bytes()});
    ScratchDir scratch;
    scratch.write("image.d88", image);
    struct Run {
        std::vector<std::string> args;
        std::vector<std::size_t> entries;  // per disk
    };
    const Run runs[] = {
        {{"--json", "image.d88"}, {2, 1}},
        {{"--json", "--disk", "1", "image.d88"}, {0, 1}},
        {{"--json", "--disk", "0", "image.d88"}, {2, 0}},
    };
    for (const Run& run : runs) {
        const CommandResult result = runIn(scratch.path(), kExe, run.args);
        ASSERT_EQ(result.status, 0) << result.err;
        const JsonValue report = JsonParser::parse(result.out);
        ASSERT_EQ(report["disks"].size(), 2u);
        const int counts[] = {2, 1};
        for (std::size_t disk = 0; disk < 2; ++disk) {
            SCOPED_TRACE(run.args[run.args.size() - 2] + " disk " + std::to_string(disk));
            const JsonValue& files = report["disks"][disk]["files"];
            EXPECT_EQ(files["system"].text, "fat8");
            EXPECT_EQ(files["counts"]["files"].number, counts[disk]);
            EXPECT_EQ(files["entries"].size(), run.entries[disk]);
            EXPECT_EQ(files["entries_left_off"].number,
                      counts[disk] - static_cast<int>(run.entries[disk]));
            EXPECT_EQ(files["cluster_sectors"].size() > 0, run.entries[disk] > 0);
        }
    }
}

// A disk of more entries than a report lists: the listing stops within the
// disk's budget and counts the rest, and the cluster sectors are those of
// the entries listed.
TEST(InfoFileSystemListing, ADiskOfManyFilesStaysWithinItsBudget) {
    vantrex::builder::Fat12Disk fat12("pc98-2hd");
    const int folder = fat12.addDirectory("MANY    ");
    constexpr int kFiles = 1100;
    for (int k = 0; k < kFiles; ++k) {
        char name[9];
        std::snprintf(name, sizeof name, "F%07d", k);
        fat12.addFile(name, "DAT", numbered(10, k), folder);
    }
    const Bytes image = fat12.bytes();
    vantrex::DiskImage reader;
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    std::string out;
    vantrex::info::ReportSink sink([&out](const char* bytes, std::size_t size) {
        out.append(bytes, size);
        return true;
    });
    vantrex::info::writeJsonReport(reader, sink);
    ASSERT_TRUE(sink.flush());
    const JsonValue report = JsonParser::parse(out);
    const JsonValue& files = report["disks"][0]["files"];
    EXPECT_EQ(files["counts"]["files"].number, kFiles);
    const std::int64_t listed = static_cast<std::int64_t>(files["entries"].size());
    EXPECT_GT(listed, 100);
    EXPECT_GT(files["entries_left_off"].number, 0);
    EXPECT_EQ(listed + files["entries_left_off"].number, kFiles + 1);  // the folder too
    EXPECT_EQ(files["cluster_sectors_left_off"].number, 0);
    std::set<std::int64_t> chains;
    for (const JsonValue& entry : files["entries"].items) {
        for (const JsonValue& cluster : entry["chain"].items) {
            chains.insert(cluster.number);
        }
    }
    std::set<std::int64_t> mapped;
    for (const JsonValue& cluster : files["cluster_sectors"].items) {
        mapped.insert(cluster["cluster"].number);
    }
    EXPECT_EQ(mapped, chains);
    // The disk's tracks take a few KB; its files at most twice the budget.
    EXPECT_LE(out.size(), 2 * vantrex::info::kDiskListingBudget + (std::size_t{64} << 10));
}

}  // namespace
