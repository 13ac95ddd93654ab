// vantrex-info --compare: two built images compared in-process, through the
// text and JSON the comparison turns into, and the built program's exit
// statuses and messages; crafted images stay within the report's bound.
#include "comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "comparison_report.h"
#include "d88_layout.h"
#include "disk_files.h"
#include "fat12_disk.h"
#include "fat8_disk.h"
#include "hostile_images.h"
#include "hu_basic_disk.h"
#include "json_value.h"
#include "report_sink.h"
#include "report_size.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;
namespace hostile = vantrex::builder::hostile;
namespace info = vantrex::info;

using builder::Bytes;
using builder::Disk;
using builder::Track;

namespace {

// The path of the built program, fixed at build time by a macro; every command test runs it as a
// child process through runIn in a scratch folder, so the image names in the arguments are
// relative to that folder.
const std::string kExe = VANTREX_INFO_EXE;
// Compared byte for byte with standard error, so any change to the program's usage text must be
// mirrored here; only argument errors expect it after their message, while errors opening an image
// expect the message alone.
const std::string kUsage =
    "Usage: vantrex-info [--json] [--disk N] IMAGE\n"
    "       vantrex-info --compare [--json] IMAGE_A IMAGE_B\n";

// No comparison is longer than this, text or JSON.
constexpr std::size_t kReportBound = std::size_t{64} << 20;

// Twenty standard tracks (every sector vantrex's files read), some replaced.
Disk gameDisk(const std::string& name, const std::vector<std::pair<int, Track>>& odd = {}) {
    // The name is set before the tracks; the same name on both sides keeps a header difference out
    // of cases that change only sector data.
    Disk disk;
    disk.name(name);
    for (int t = 0; t < 20; ++t) {
        Track track = builder::standardTrack(t);
        // Each pair in `odd` is checked without breaking, so if two pairs name the same track the
        // later one wins; an index outside 0 to 19 matches no track and is ignored.
        for (const auto& [index, replacement] : odd) {
            if (index == t) {
                track = replacement;
            }
        }
        disk.track(t, track);
    }
    return disk;
}

// The baseline image of most cases; compared with itself it must give the summary "no differences"
// and exit status 0.
Bytes game() { return gameDisk("GAME").bytes(); }

// Track t with its records changed by `change`.
Track changed(int t, const std::function<void(Track&)>& change) {
    // The change works on a copy of the standard track, so it can index records by position: index
    // i holds the record of R i+1, as the expected IDs show, e.g. track 7's index 4 is (3,1,5,1).
    Track track = builder::standardTrack(t);
    change(track);
    return track;
}

// After records are pushed onto a track, every record's stated count is made the new size, e.g. 16
// standard records plus 2 copies gives 18 on each record, so the count matches the records that
// are actually present.
void setSectorCount(Track& track) {
    for (builder::Record& record : track) {
        record.sectorCount = static_cast<int>(track.size());
    }
}

// A record header of zero bytes and no data.
builder::Record zeroRecord() {
    // Only r, n and the sector count are cleared; the expected line in RepeatsFolded shows such a
    // record listed as (0,0,0,0), so c and h start at zero too.
    builder::Record zero;
    zero.r = 0;
    zero.n = 0;
    zero.sectorCount = 0;
    return zero;
}

// The game disk whose last track, track 19, states a sector count its walk
// never reaches, so that the walk runs to the end of the image through the
// records added after the sixteen.
Bytes withLastTrackLonger(const std::vector<builder::Record>& added) {
    // The count of 1000 is the same in A and B, so it never shows up as a field difference; with
    // `added` empty this gives the baseline A of the listing cases, and B differs only by the
    // records it appends after position 15.
    Track track = builder::standardTrack(19);
    track.insert(track.end(), added.begin(), added.end());
    for (builder::Record& record : track) {
        record.sectorCount = 1000;
    }
    return gameDisk("GAME", {{19, track}}).bytes();
}

// The sink's callback appends every chunk and never reports failure, so flush must succeed; the
// names are fixed, which is why expected lines such as "B: b.d88, ..." name b.d88.
std::string textOf(const info::Comparison& comparison) {
    std::string text;
    info::ReportSink sink([&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    info::writeTextComparison(comparison, "a.d88", "b.d88", sink);
    EXPECT_TRUE(sink.flush());
    return text;
}

// Collects the JSON report the same way as textOf; the result is parsed with JsonParser by the
// callers.
std::string jsonOf(const info::Comparison& comparison) {
    std::string json;
    info::ReportSink sink([&json](const char* data, std::size_t size) {
        json.append(data, size);
        return true;
    });
    info::writeJsonComparison(comparison, sink);
    EXPECT_TRUE(sink.flush());
    return json;
}

// Passing a VolumeFiles object makes the comparison include the files on each disk;
// NullWhereNoFilesAreCompared shows that without one no disk gets a files entry. Both images must
// open, and neither may report a failure once the comparison has read them.
info::Comparison compareBytes(const Bytes& a, const Bytes& b) {
    vantrex::DiskImage imageA;
    vantrex::DiskImage imageB;
    EXPECT_TRUE(imageA.open(a.data(), a.size()));
    EXPECT_TRUE(imageB.open(b.data(), b.size()));
    info::VolumeFiles files;
    info::Comparison comparison = info::compareImages(imageA, imageB, &files);
    EXPECT_FALSE(imageA.failed() || imageB.failed());
    return comparison;
}

// getline drops each newline, so a text ending in "\n" yields no empty last line, and an empty
// text yields no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The last line of a text, or "" for none.
std::string lastLine(const std::string& text) {
    // Because reports end with a newline, this is the summary line of a text report rather than an
    // empty string.
    const std::vector<std::string> lines = linesOf(text);
    return lines.empty() ? std::string() : lines.back();
}

// Turns an array of numbers, such as an A/B pair or a record ID, into a vector so that a whole
// array can be checked with one EXPECT_EQ.
std::vector<std::int64_t> numbers(const JsonValue& array) {
    std::vector<std::int64_t> values;
    for (const JsonValue& item : array.items) {
        values.push_back(item.number);
    }
    return values;
}

// The same for arrays of strings, such as the names of header fields that differ.
std::vector<std::string> texts(const JsonValue& array) {
    std::vector<std::string> values;
    for (const JsonValue& item : array.items) {
        values.push_back(item.text);
    }
    return values;
}

// The JSON entry of track t of disk 0, which must be listed.
const JsonValue& jsonTrack(const JsonValue& json, int t) {
    // Only tracks with some difference are listed (ItselfIsTheSame expects none), so asking for an
    // unchanged track throws and fails the test with a message instead of reading a missing entry.
    for (const JsonValue& track : json["disks"][0]["tracks"].items) {
        if (track["track"].number == t) {
            return track;
        }
    }
    throw std::runtime_error("track " + std::to_string(t) + " is not listed");
}

// The line under the heading of vantrex's files when all sixteen agree; its two leading spaces are
// part of it, because lines are matched whole.
const std::string kFilesSame = "  all 16 the same";

// Two images, the lines the text must hold, its summary and checks of the
// comparison and its JSON.
struct CompareCase {
    // Becomes the test's name through INSTANTIATE_TEST_SUITE_P, so it may hold only letters,
    // digits and underscores, and each name must be distinct.
    const char* name;
    // Image builders are run afresh each time a case is run, so no image is shared between cases.
    std::function<Bytes()> a;
    std::function<Bytes()> b;
    // Each string must equal some whole line of the text report; their order in the report is not
    // checked.
    std::vector<std::string> lines;
    // Checked three ways: against comparisonSummary, against the text's last line after "summary:
    // ", and against the JSON's "summary"; only "no differences" goes with same() being true.
    std::string summary;
    std::function<void(const JsonValue&)> checkJson;
};

const std::vector<CompareCase>& compareCases() {
    // A function-local static is built on first use; ValuesIn copies the cases when the suite is
    // set up.
    static const std::vector<CompareCase> cases = {
        {"ItselfIsTheSame",
         game,
         game,
         {"disk 0: the same", kFilesSame},
         "no differences",
         [](const JsonValue& json) {
             // An image against itself: disk 0 is in both images, no track is listed, and each of
             // the sixteen files is the same with a null first_difference.
             EXPECT_TRUE(json["same"].boolean);
             EXPECT_EQ(json["disks"][0]["in"].text, "both");
             EXPECT_EQ(json["disks"][0]["tracks"].size(), 0u);
             EXPECT_EQ(json["disks"][0]["headers"][0]["header_length"].number, 0x2B0);
             for (const JsonValue& file : json["files"].items) {
                 EXPECT_TRUE(file["same"].boolean);
                 EXPECT_TRUE(file["first_difference"].isNull());
             }
         }},
        {"AnotherNameAndWriteProtect",
         game,
         [] { return gameDisk("GAME COPY").writeProtect(0x10).bytes(); },
         {"disk 0: header differs (A/B): name \"GAME\"/\"GAME COPY\", write-protect 0x00/0x10",
          kFilesSame},
         "same sector data; headers differ in name and write-protect; vantrex's sixteen files "
         "the same",
         [](const JsonValue& json) {
             // The JSON names the differing header fields by their keys, in this order, and totals
             // gather the same names for the whole image.
             EXPECT_FALSE(json["same"].boolean);
             const JsonValue& disk = json["disks"][0];
             EXPECT_EQ(texts(disk["header_differs"]),
                       (std::vector<std::string>{"name", "write_protect"}));
             EXPECT_EQ(disk["headers"][0]["name"].text, "GAME");
             EXPECT_EQ(disk["headers"][1]["name"].text, "GAME COPY");
             EXPECT_EQ(disk["headers"][1]["write_protect"].number, 0x10);
             EXPECT_EQ(texts(json["totals"]["header_fields"]),
                       (std::vector<std::string>{"name", "write_protect"}));
         }},
        // A quote in a name is escaped, so that it cannot imitate the A/B
        // pair of values; JSON escapes it in its own way.
        {"QuotesInNames",
         [] { return gameDisk("A\"/\"B").bytes(); },
         [] {
             // B's second disk starts right after the first, so the expected offset 87728 equals
             // the game disk's size; its size is also 87728 because both disks hold the same
             // twenty standard tracks. A's name A"/"B prints as "A\"/\"B", so the pair with "A"
             // stays readable.
             return builder::concat({gameDisk("A").bytes(), gameDisk("\"").bytes()});
         },
         {"disk 0: header differs (A/B): name \"A\\\"/\\\"B\"/\"A\"",
          "disk 1: only in B, offset 87728, size 87728, name \"\\\"\", media 0x00, write-protect "
          "0x00"},
         "sector data differ: 1 disk only in B; headers differ in name; vantrex's sixteen files "
         "the same",
         [](const JsonValue& json) {
             // Once parsed, the JSON names hold the raw quotes again, so both escapings carry the
             // same names.
             EXPECT_EQ(json["disks"][0]["headers"][0]["name"].text, "A\"/\"B");
             EXPECT_EQ(json["disks"][1]["headers"][1]["name"].text, "\"");
         }},
        {"AHeaderOf0x2A0",
         [] { return builder::standardDisk("SHORT", 20).bytes(); },
         [] { return hostile::shortTrackTable(20); },
         {"disk 0: header differs (A/B): size 87728/87712, header length 0x2B0/0x2A0", kFilesSame},
         "same sector data; headers differ in size and header length; vantrex's sixteen files "
         "the same",
         [](const JsonValue& json) {
             // Besides the header length, the expected sizes 87728/87712 differ by 16 bytes, the
             // same amount as 0x2B0 and 0x2A0 differ by; the sector data still compare as the
             // same.
             const JsonValue& headers = json["disks"][0]["headers"];
             EXPECT_EQ(headers[0]["header_length"].number, 0x2B0);
             EXPECT_EQ(headers[1]["header_length"].number, 0x2A0);
         }},
        {"OneSectorChanged",
         game,
         [] {
             // Flips bytes 40 to 51 of track 7's fifth record, 12 bytes, hence "12 of 256 bytes".
             // As the thirteenth sector of MDAT1 it begins at 12 × 256 = 3072 in the file, so the
             // first difference is at 3072 + 40 = 3112, within MDAT1's 4096 bytes.
             return gameDisk("GAME", {{7, changed(7,
                                                  [](Track& track) {
                                                      for (int i = 40; i < 52; ++i) {
                                                          track[4].data[i] ^= 0xFF;
                                                      }
                                                  })}})
                 .bytes();
         },
         // Track 7's R5 is MDAT1's thirteenth sector.
         {"disk 0: same header", "  track   7: data differ in 1 record: (3,1,5,1): 12 of 256 bytes",
          "  MDAT1      differs in 12 of 4096 bytes, the first at byte 3112",
          "  the other 15 the same"},
         "sector data differ: the data of 1 record; 1 of vantrex's sixteen files differs",
         [](const JsonValue& json) {
             // positions holds the record's index in A's walk and in B's, both 4; the file entry
             // at index 1 carries the 3112 offset, and the totals count that one file.
             const JsonValue& entry = jsonTrack(json, 7)["data_differ"]["listed"][0];
             EXPECT_EQ(numbers(entry["id"]), (std::vector<std::int64_t>{3, 1, 5, 1}));
             EXPECT_EQ(numbers(entry["positions"]), (std::vector<std::int64_t>{4, 4}));
             EXPECT_EQ(entry["differing_bytes"].number, 12);
             EXPECT_EQ(json["files"][1]["first_difference"].number, 3112);
             EXPECT_EQ(json["totals"]["files_differ"].number, 1);
         }},
        {"ATrackRemoved",
         game,
         [] {
             // Leaves out track 19 alone, so B's size is 87728 − 83376 = 4352 bytes less, and only
             // track 19 is listed as only in A.
             Disk disk;
             disk.name("GAME");
             for (int t = 0; t < 20; ++t) {
                 if (t != 19) {
                     disk.track(t, builder::standardTrack(t));
                 }
             }
             return disk.bytes();
         },
         {"disk 0: header differs (A/B): size 87728/83376", "  tracks only in A: 19", kFilesSame},
         "sector data differ: 1 track only in A; headers differ in size; vantrex's sixteen files "
         "the same",
         [](const JsonValue& json) {
             // tracks_only_in is a pair of lists, A's then B's; the totals hold the count on each
             // side, {1, 0}.
             EXPECT_EQ(numbers(json["disks"][0]["tracks_only_in"][0]),
                       (std::vector<std::int64_t>{19}));
             EXPECT_EQ(json["disks"][0]["tracks_only_in"][1].size(), 0u);
             EXPECT_EQ(numbers(json["totals"]["tracks_only_in"]),
                       (std::vector<std::int64_t>{1, 0}));
         }},
        {"DiskCountsDiffer",
         [] {
             // Disks 0 and 1 are the same in both images, so only disk 2 differs; its offset
             // 105824 is 87728 for the game disk plus 18096 for the four-track DATA disk before
             // it.
             return builder::concat({game(), builder::standardDisk("DATA", 4).bytes()});
         },
         [] {
             return builder::concat({game(), builder::standardDisk("DATA", 4).bytes(),
                                     builder::standardDisk("SAVE", 2).bytes()});
         },
         {"disk 0: the same", "disk 1: the same",
          "disk 2: only in B, offset 105824, size 9392, name \"SAVE\", media 0x00, write-protect "
          "0x00"},
         "sector data differ: 1 disk only in B; vantrex's sixteen files the same",
         [](const JsonValue& json) {
             // Each image's entry counts its own disks; a disk that only B holds has null in A's
             // header slot, and disks_only_in counts per side, {0, 1}.
             EXPECT_EQ(json["images"][0]["disks"].number, 2);
             EXPECT_EQ(json["images"][1]["disks"].number, 3);
             const JsonValue& disk = json["disks"][2];
             EXPECT_EQ(disk["in"].text, "b");
             EXPECT_TRUE(disk["headers"][0].isNull());
             EXPECT_EQ(disk["headers"][1]["name"].text, "SAVE");
             EXPECT_EQ(numbers(json["totals"]["disks_only_in"]), (std::vector<std::int64_t>{0, 1}));
         }},
        // A size field of 0: the image holds 64 disks, all at offset 0.
        {"DisksAtTheSameOffset",
         hostile::diskSizeZero,
         [] { return hostile::planDisk().name("OTHER").diskSize(0).bytes(); },
         {"disk 0: header differs (A/B): name \"HOSTILE\"/\"OTHER\"",
          "disk 1: starts where disk 0 does in both images",
          "disk 63: starts where disk 0 does in both images"},
         "same sector data; headers differ in name; vantrex's sixteen files the same",
         [](const JsonValue& json) {
             // All 64 disks are listed; disk 0 has a null same_as because the later disks point
             // back to it, and each of them still shows disk 0's header difference, the name.
             ASSERT_EQ(json["disks"].size(), 64u);
             EXPECT_TRUE(json["disks"][0]["same_as"].isNull());
             EXPECT_EQ(json["disks"][63]["same_as"].number, 0);
             EXPECT_EQ(texts(json["disks"][63]["header_differs"]),
                       (std::vector<std::string>{"name"}));
         }},
        // Fewer bytes than a disk header: they make no disk.
        {"BytesAfterTheDisks",
         game,
         [] {
             // Ten zero bytes are appended after the only disk, giving 87728 + 10 = 87738 bytes in
             // B's line.
             Bytes image = game();
             image.resize(image.size() + 10, 0);
             return image;
         },
         {"B: b.d88, 1 disk, 87738 bytes, 10 of them after the last disk", "disk 0: the same"},
         "same sector data; bytes after the disks differ in number (0/10); vantrex's sixteen "
         "files the same",
         [](const JsonValue& json) {
             // B's image entry gains a third key for the trailing bytes, and the totals flag that
             // the counts differ, which the summary writes as (0/10).
             EXPECT_EQ(json["images"][1].keys(),
                       (std::vector<std::string>{"disks", "size", "bytes_after_disks"}));
             EXPECT_EQ(json["images"][1]["bytes_after_disks"].number, 10);
             EXPECT_TRUE(json["totals"]["bytes_after_disks_differ"].boolean);
         }},
        {"FlagsAndSizes",
         game,
         [] {
             // Changes the status of record 3 (index 2), the deleted and density flags of record
             // 4, and cuts record 5's data from 256 to 128 bytes. The 128 bytes B lacks are
             // counted as differing, 256 − 128, and the shorter track makes the disk header's size
             // differ.
             return gameDisk("GAME", {{19, changed(19,
                                                   [](Track& track) {
                                                       track[2].status = 0xB0;
                                                       track[3].deleted = 0x10;
                                                       track[3].density = 0x40;
                                                       track[4].data.resize(128);
                                                   })}})
                 .bytes();
         },
         {"  track  19: data differ in 1 record: (9,1,5,1): 256/128 bytes held, 128 differ",
          "  track  19: fields differ in 3 records (A/B): (9,1,3,1): status 0x00/0xB0; "
          "(9,1,4,1): density 0x00/0x40, deleted 0x00/0x10; (9,1,5,1): size 256/128"},
         "sector data differ: the data of 1 record; record fields differ in 3 records (size, "
         "density, deleted and status); headers differ in size; vantrex's sixteen files the same",
         [](const JsonValue& json) {
             // One entry per record in walk order; within record 4 the keys density and deleted
             // appear in that order, and a field pair is A's value then B's.
             const JsonValue& fields = jsonTrack(json, 19)["fields_differ"];
             EXPECT_EQ(fields["count"].number, 3);
             EXPECT_EQ(fields["listed"][1]["fields"].keys(),
                       (std::vector<std::string>{"density", "deleted"}));
             EXPECT_EQ(numbers(fields["listed"][0]["fields"]["status"]),
                       (std::vector<std::int64_t>{0, 0xB0}));
             EXPECT_EQ(numbers(fields["listed"][2]["fields"]["data_size"]),
                       (std::vector<std::int64_t>{256, 128}));
             // held gives the data length in each image; the totals list every record field that
             // differs anywhere, as data_size, density, deleted, status.
             const JsonValue& data = jsonTrack(json, 19)["data_differ"]["listed"][0];
             EXPECT_EQ(numbers(data["held"]), (std::vector<std::int64_t>{256, 128}));
             EXPECT_EQ(data["differing_bytes"].number, 128);
             EXPECT_EQ(texts(json["totals"]["record_fields"]),
                       (std::vector<std::string>{"data_size", "density", "deleted", "status"}));
         }},
        // Records are matched by ID, the n-th copy with the n-th copy: a
        // record without a partner is in one image only, and a later copy's
        // data cannot be read through the reader.
        {"RecordsMatchedById",
         [] {
             // A's track 9 gains two copies of its fifth record at positions 16 and 17, making 18
             // records; A's track 18 holds the standard records in reverse, so only their order
             // differs.
             return gameDisk("GAME", {{9, changed(9,
                                                  [](Track& track) {
                                                      track.push_back(track[4]);
                                                      track.push_back(track[4]);
                                                      setSectorCount(track);
                                                  })},
                                      {18, changed(18,
                                                   [](Track& track) {
                                                       std::reverse(track.begin(), track.end());
                                                   })}})
                 .bytes();
         },
         [] {
             // B's track 9 gains one copy of the fifth record at 16, with its first byte flipped,
             // and a copy of record 1 renamed R 17 at 17. A's copy at 16 pairs with B's copy as
             // the second of that ID; A's third copy at 17 has no partner.
             return gameDisk("GAME", {{9, changed(9,
                                                  [](Track& track) {
                                                      track.push_back(track[4]);
                                                      track.back().data[0] ^= 1;
                                                      builder::Record extra = track[0];
                                                      extra.r = 17;
                                                      track.push_back(extra);
                                                      setSectorCount(track);
                                                  })}})
                 .bytes();
         },
         {"  track   9: 1 record only in A: (4,1,5,1) at 17",
          "  track   9: 1 record only in B: (4,1,17,1) at 17",
          "  track   9: data not compared in 1 record: (4,1,5,1) copy 2",
          "  track  18: the same records in another order", kFilesSame},
         "sector data differ: 1 record only in A, 1 record only in B and the order on 1 track; "
         "the data of 1 record not compared; vantrex's sixteen files the same",
         [](const JsonValue& json) {
             // The entry for a record only in A has just these keys; it sits at position 17, the
             // third copy of (4,1,5,1).
             const JsonValue& track = jsonTrack(json, 9);
             const JsonValue& onlyInA = track["only_in"][0]["listed"][0];
             EXPECT_EQ(onlyInA.keys(), (std::vector<std::string>{"id", "position", "times"}));
             EXPECT_EQ(onlyInA["position"].number, 17);
             // The JSON counts copies from 0, so the text's "copy 2" is copy 1 here; both walks
             // hold it at 16. Because its data is not compared, B's flipped byte is reported as
             // not compared rather than as differing.
             const JsonValue& notCompared = track["not_compared"]["listed"][0];
             EXPECT_EQ(notCompared["copy"].number, 1);
             EXPECT_EQ(numbers(notCompared["positions"]), (std::vector<std::int64_t>{16, 16}));
             EXPECT_EQ(notCompared["reason"].text, "later_copy");
             EXPECT_TRUE(jsonTrack(json, 18)["order_differs"].boolean);
         }},
        // Lookups end at a record of sector count 0, so the data of the
        // records after it cannot be read: they are not called the same.
        {"DataPastWhereLookupsEnd",
         [] {
             // Both images set record 15 (index 14) of track 19 to count 0; B also flips one byte
             // of record 16 (index 15). The expected line names both R 15 and R 16 as not
             // compared, so that byte is never reported as differing.
             return gameDisk("GAME",
                             {{19, changed(19, [](Track& track) { track[14].sectorCount = 0; })}})
                 .bytes();
         },
         [] {
             return gameDisk("GAME", {{19, changed(19,
                                                   [](Track& track) {
                                                       track[14].sectorCount = 0;
                                                       track[15].data[9] ^= 1;
                                                   })}})
                 .bytes();
         },
         {"  track  19: data not compared in 2 records: (9,1,15,1) after a record of sector "
          "count 0; (9,1,16,1) after a record of sector count 0"},
         "same sector data; the data of 2 records not compared; vantrex's sixteen files the same",
         [](const JsonValue& json) {
             // The summary starts "same sector data", yet same is false, because records whose
             // data could not be compared keep the images from being called the same.
             EXPECT_EQ(jsonTrack(json, 19)["not_compared"]["listed"][0]["reason"].text,
                       "past_lookup_end");
             EXPECT_FALSE(json["same"].boolean);
         }},
        // Track 5's table entry names track 4's records in A: A's track 5
        // holds track 4's records, which are compared with B's own.
        {"ATrackSharingAnothersRecords",
         [] {
             // Copies the track table's entry for track 4 over the entry for track 5, so A's track
             // 5 points at track 4's records, with IDs (2,0,r,1); none of them matches B's own
             // track-5 records. The image keeps its length, so no header difference arises.
             Bytes image = game();
             const std::size_t entry4 = d88::kTrackTableOffset + d88::kTrackEntrySize * 4;
             const std::size_t entry5 = entry4 + d88::kTrackEntrySize;
             std::copy(image.begin() + entry4, image.begin() + entry5, image.begin() + entry5);
             return image;
         },
         game,
         {"  track   5: 16 records only in A: (2,0,1,1) at 0; (2,0,2,1) at 1; (2,0,3,1) at 2; "
          "(2,0,4,1) at 3; (2,0,5,1) at 4; (2,0,6,1) at 5; (2,0,7,1) at 6; (2,0,8,1) at 7; "
          "(2,0,9,1) at 8; (2,0,10,1) at 9; (2,0,11,1) at 10; (2,0,12,1) at 11; (2,0,13,1) at "
          "12; (2,0,14,1) at 13; (2,0,15,1) at 14; (2,0,16,1) at 15",
          "  track   5: shares records differently: A's walk joins track 4 at its first record, "
          "B's joins no other track"},
         "sector data differ: 16 records only in A, 16 records only in B and shared records on 1 "
         "track; vantrex's sixteen files the same",
         [](const JsonValue& json) {
             // The join names the disk, track and record where A's walk meets another track's
             // records; B's walk joins none, so its slot is null, and each walk holds 16 records.
             const JsonValue& track = jsonTrack(json, 5);
             EXPECT_TRUE(track["joins_differ"].boolean);
             EXPECT_EQ(track["joins"][0].keys(),
                       (std::vector<std::string>{"disk", "track", "record"}));
             EXPECT_EQ(track["joins"][0]["track"].number, 4);
             EXPECT_TRUE(track["joins"][1].isNull());
             EXPECT_EQ(numbers(track["records"]), (std::vector<std::int64_t>{16, 16}));
         }},
        // A listing holds kMaxListedEntries entries, with the true count;
        // records in a row with the same ID are one entry.
        {"ListingsCutWithTrueCounts",
         [] { return withLastTrackLonger({}); },
         [] {
             // 150 records of cylinder 200 with R 0 to 149, then 40 zero records, all after the
             // standard sixteen, so positions start at 16 and 190 records are only in B. The first
             // 100 IDs are listed; the "90 more" counts records, 190 − 100, including the 40 zero
             // records that would fold into a single entry.
             std::vector<builder::Record> extras;
             for (int i = 0; i < 150; ++i) {
                 builder::Record extra;
                 extra.c = 200;
                 extra.r = static_cast<std::uint8_t>(i);
                 extras.push_back(extra);
             }
             extras.insert(extras.end(), 40, zeroRecord());
             return withLastTrackLonger(extras);
         },
         {"  track  19: 190 records only in B: (200,0,0,1) at 16; (200,0,1,1) at 17; (200,0,2,1) "
          "at 18; (200,0,3,1) at 19; (200,0,4,1) at 20; (200,0,5,1) at 21; (200,0,6,1) at 22; "
          "(200,0,7,1) at 23; (200,0,8,1) at 24; (200,0,9,1) at 25; (200,0,10,1) at 26; "
          "(200,0,11,1) at 27; (200,0,12,1) at 28; (200,0,13,1) at 29; (200,0,14,1) at 30; "
          "(200,0,15,1) at 31; (200,0,16,1) at 32; (200,0,17,1) at 33; (200,0,18,1) at 34; "
          "(200,0,19,1) at 35; (200,0,20,1) at 36; (200,0,21,1) at 37; (200,0,22,1) at 38; "
          "(200,0,23,1) at 39; (200,0,24,1) at 40; (200,0,25,1) at 41; (200,0,26,1) at 42; "
          "(200,0,27,1) at 43; (200,0,28,1) at 44; (200,0,29,1) at 45; (200,0,30,1) at 46; "
          "(200,0,31,1) at 47; (200,0,32,1) at 48; (200,0,33,1) at 49; (200,0,34,1) at 50; "
          "(200,0,35,1) at 51; (200,0,36,1) at 52; (200,0,37,1) at 53; (200,0,38,1) at 54; "
          "(200,0,39,1) at 55; (200,0,40,1) at 56; (200,0,41,1) at 57; (200,0,42,1) at 58; "
          "(200,0,43,1) at 59; (200,0,44,1) at 60; (200,0,45,1) at 61; (200,0,46,1) at 62; "
          "(200,0,47,1) at 63; (200,0,48,1) at 64; (200,0,49,1) at 65; (200,0,50,1) at 66; "
          "(200,0,51,1) at 67; (200,0,52,1) at 68; (200,0,53,1) at 69; (200,0,54,1) at 70; "
          "(200,0,55,1) at 71; (200,0,56,1) at 72; (200,0,57,1) at 73; (200,0,58,1) at 74; "
          "(200,0,59,1) at 75; (200,0,60,1) at 76; (200,0,61,1) at 77; (200,0,62,1) at 78; "
          "(200,0,63,1) at 79; (200,0,64,1) at 80; (200,0,65,1) at 81; (200,0,66,1) at 82; "
          "(200,0,67,1) at 83; (200,0,68,1) at 84; (200,0,69,1) at 85; (200,0,70,1) at 86; "
          "(200,0,71,1) at 87; (200,0,72,1) at 88; (200,0,73,1) at 89; (200,0,74,1) at 90; "
          "(200,0,75,1) at 91; (200,0,76,1) at 92; (200,0,77,1) at 93; (200,0,78,1) at 94; "
          "(200,0,79,1) at 95; (200,0,80,1) at 96; (200,0,81,1) at 97; (200,0,82,1) at 98; "
          "(200,0,83,1) at 99; (200,0,84,1) at 100; (200,0,85,1) at 101; (200,0,86,1) at 102; "
          "(200,0,87,1) at 103; (200,0,88,1) at 104; (200,0,89,1) at 105; (200,0,90,1) at 106; "
          "(200,0,91,1) at 107; (200,0,92,1) at 108; (200,0,93,1) at 109; (200,0,94,1) at 110; "
          "(200,0,95,1) at 111; (200,0,96,1) at 112; (200,0,97,1) at 113; (200,0,98,1) at 114; "
          "(200,0,99,1) at 115; ... 90 more not listed"},
         "sector data differ: 190 records only in B; headers differ in size; vantrex's sixteen "
         "files the same",
         [](const JsonValue& json) {
             const JsonValue& onlyInB = jsonTrack(json, 19)["only_in"][1];
             EXPECT_EQ(onlyInB["count"].number, 190);
             EXPECT_EQ(onlyInB["listed"].size(), 100u);
             EXPECT_EQ(onlyInB["listed_records"].number, 100);
         }},
        {"RepeatsFolded",
         [] { return withLastTrackLonger({}); },
         [] { return withLastTrackLonger(std::vector<builder::Record>(40, zeroRecord())); },
         {u8"  track  19: 40 records only in B: (0,0,0,0) \u00D740 at 16"},
         "sector data differ: 40 records only in B; headers differ in size; vantrex's sixteen "
         "files the same",
         [](const JsonValue& json) {
             const JsonValue& listed = jsonTrack(json, 19)["only_in"][1]["listed"];
             ASSERT_EQ(listed.size(), 1u);
             EXPECT_EQ(listed[0]["times"].number, 40);
             EXPECT_EQ(listed[0]["position"].number, 16);
         }},
    };
    return cases;
}

class Compare : public ::testing::TestWithParam<CompareCase> {};

// Runs each case in process, with no child program: every expected line must be present, the
// summary must agree in all three places, and same() must be true exactly for "no differences".
TEST_P(Compare, TextJsonAndSummaryAgree) {
    const CompareCase& c = GetParam();
    const info::Comparison comparison = compareBytes(c.a(), c.b());
    const std::string text = textOf(comparison);
    const std::vector<std::string> lines = linesOf(text);
    for (const std::string& line : c.lines) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "missing: " << line << "\nin:\n"
            << text;
    }
    EXPECT_EQ(info::comparisonSummary(comparison), c.summary);
    EXPECT_EQ(lastLine(text), "summary: " + c.summary);
    EXPECT_EQ(comparison.same(), c.summary == "no differences");
    const std::string jsonText = jsonOf(comparison);
    const JsonValue json = JsonParser::parse(jsonText);
    // The top-level keys must come in this order, and files always has sixteen entries, vantrex's
    // sixteen, whether or not the disks differ.
    EXPECT_EQ(json.keys(),
              (std::vector<std::string>{"images", "same", "summary", "totals", "disks", "files"}));
    EXPECT_EQ(json["summary"].text, c.summary);
    EXPECT_EQ(json["files"].size(), 16u);
    c.checkJson(json);
}

// Each instance is named from the case's name field, so failures read as Images/Compare.NAME.
INSTANTIATE_TEST_SUITE_P(Images, Compare, ::testing::ValuesIn(compareCases()),
                         [](const ::testing::TestParamInfo<CompareCase>& info) {
                             return std::string(info.param.name);
                         });

// As long a comparison as records of little data make: 64 disks at distinct
// offsets, each of 164 tracks of 200 records whose every field and data
// differ, with IDs of three-digit numbers; the listings end at their budget.
TEST(CompareBound, WorstListingsStayWithinTheBound) {
    // Every record has ID (255,255,i,200), so three of its four numbers have three digits. A's
    // records have count 200 and no data; B's have count 201 and one byte of data, with density,
    // deleted and status following the data size, so each of these fields differs on every record.
    constexpr int kRecords = 200;
    // A walk ends at its 200th record either way.
    const auto imageWith = [](int sectorCount, int dataSize) {
        Track track;
        for (int i = 0; i < kRecords; ++i) {
            builder::Record record;
            record.c = 255;
            record.h = 255;
            record.r = static_cast<std::uint8_t>(i);
            record.n = 200;
            // Only the last record states the walk's true length in both images, so neither walk
            // runs past 200 records.
            record.sectorCount = i + 1 == kRecords ? kRecords : sectorCount;
            record.data = Bytes(static_cast<std::size_t>(dataSize), 0xA5);
            record.density = static_cast<std::uint8_t>(dataSize);
            record.deleted = static_cast<std::uint8_t>(dataSize);
            record.status = static_cast<std::uint8_t>(dataSize);
            track.push_back(record);
        }
        Disk disk;
        for (int t = 0; t < d88::kMaxTracks; ++t) {
            disk.track(t, track);
        }
        // Each disk is the same track repeated on every track index up to d88::kMaxTracks, and the
        // image is that disk repeated DiskImage::kMaxDisks times, so every disk lies at its own
        // offset.
        return builder::concat(std::vector<Bytes>(vantrex::DiskImage::kMaxDisks, disk.bytes()));
    };
    const Bytes a = imageWith(kRecords, 0);
    const Bytes b = imageWith(kRecords + 1, 1);
    const info::Comparison comparison = compareBytes(a, b);
    // The totals must show that counting stopped short somewhere, proving that the image was large
    // enough to reach a limit.
    EXPECT_GT(comparison.totals.countStopped, 0);
    std::size_t entries = 0;
    for (const info::DiskComparison& disk : comparison.disks) {
        for (const info::TrackComparison& track : disk.tracks) {
            entries += track.dataDiffer.listed.size() + track.fieldsDiffer.listed.size();
        }
    }
    // Every record differs, so there are far more candidate entries than the budget allows; the
    // data and field listings over all tracks and disks must fill it exactly, neither more nor
    // less.
    EXPECT_EQ(entries, static_cast<std::size_t>(info::kListingBudget));
    const std::size_t json =
        reportSize([&](info::ReportSink& sink) { info::writeJsonComparison(comparison, sink); });
    const std::size_t text = reportSize(
        [&](info::ReportSink& sink) { info::writeTextComparison(comparison, "a", "b", sink); });
    // kReportBound is 64 << 20 bytes, 64 MiB, measured without keeping either report in memory.
    EXPECT_LE(json, kReportBound);
    EXPECT_LE(text, kReportBound);
}

// Once an image's walk budget is spent, a walk stops after a few records:
// the other image's walk is compared only as far, so that no record past
// the stop is called missing from the image whose walk stopped.
TEST(CompareBound, WalksComparedAsFarAsBothWent) {
    // kChains is one more full chain than the walk budget covers, so A spends its budget on tracks
    // 0 to kChains − 1 before it reaches track kChains.
    constexpr int kChain = vantrex::DiskImage::kMaxRecordsPerWalk;
    constexpr int kChains = static_cast<int>(info::kComparisonWalkBudget / kChain) + 1;
    // A spends its budget on long chains before the track, B does not.
    Disk a;
    Disk b;
    for (int t = 0; t < kChains; ++t) {
        a.track(t, builder::fillerRecords(kChain, 0));
        b.track(t, builder::standardTrack(t));
    }
    // A's track kChains holds 100 filler records. B's is the standard track, with copies of its
    // last record added up to 20, and each count set to 20.
    a.track(kChains, builder::fillerRecords(100, 0));
    Track twenty = builder::standardTrack(kChains);
    twenty.resize(20, twenty.back());
    setSectorCount(twenty);
    b.track(kChains, twenty);
    const info::Comparison comparison = compareBytes(a.bytes(), b.bytes());
    ASSERT_FALSE(comparison.disks.at(0).tracks.empty());
    const info::TrackComparison& track = comparison.disks[0].tracks.back();
    EXPECT_EQ(track.track, kChains);
    // A's walk stopped at kShortWalk records, and B's is cut to the same length; all of each
    // side's kShortWalk records are only in that side, and B's records past that point are not
    // counted as missing from A.
    EXPECT_TRUE(track.walks.a.countStopped);
    EXPECT_EQ(track.walks.a.records, info::kShortWalk);
    EXPECT_EQ(track.walks.b.records, info::kShortWalk);
    EXPECT_EQ(track.onlyIn.a.count, info::kShortWalk);
    EXPECT_EQ(track.onlyIn.b.count, info::kShortWalk);
    static_assert(kChains == 9, "the line below names track 9");
    EXPECT_NE(textOf(comparison)
                  .find("  track   9: compared in part: A's walk holds more than 16 records"),
              std::string::npos);
}

// A status of 2 means the run failed, and then stdout must be empty; an empty out with status 0 or
// 1 means the output is JSON, and its same value is checked instead.
struct StatusCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole output, or its last line with "summary: "
    std::string err;
};

// Status 0 means no differences, 1 means differences, and 2 means an argument or open error; the
// order of --json and --compare is varied to show that either order works.
TEST(CompareCommand, ExitStatusesAndMessages) {
    const StatusCase cases[] = {
        {"the same", {"--compare", "game.d88", "copy.d88"}, 0, "summary: no differences", ""},
        {"the same, in JSON", {"--json", "--compare", "game.d88", "copy.d88"}, 0, "", ""},
        {"different",
         {"--compare", "game.d88", "other.d88"},
         1,
         "summary: same sector data; headers differ in name; vantrex's sixteen files the same",
         ""},
        {"different, in JSON", {"--compare", "--json", "game.d88", "other.d88"}, 1, "", ""},
        {"one image",
         {"--compare", "game.d88"},
         2,
         "",
         "vantrex-info: --compare takes two images, not 1\n" + kUsage},
        {"three images",
         {"--compare", "game.d88", "copy.d88", "other.d88"},
         2,
         "",
         "vantrex-info: --compare takes two images, not 3\n" + kUsage},
        {"with --disk",
         {"--compare", "--disk", "0", "game.d88", "copy.d88"},
         2,
         "",
         "vantrex-info: --compare compares every disk: no --disk\n" + kUsage},
        {"unknown option",
         {"--compare", "-x", "game.d88", "copy.d88"},
         2,
         "",
         "vantrex-info: unknown option '-x'\n" + kUsage},
        {"first missing",
         {"--compare", "missing.d88", "game.d88"},
         2,
         "",
         "vantrex-info: missing.d88: cannot open: No such file or directory\n"},
        {"second a folder",
         {"--compare", "game.d88", "folder"},
         2,
         "",
         "vantrex-info: folder: cannot open: Is a directory\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder; copy.d88 holds the same bytes as game.d88, and other.d88
        // differs only in the disk's name, which gives the one-field summary.
        ScratchDir scratch;
        scratch.write("game.d88", game());
        scratch.write("copy.d88", game());
        scratch.write("other.d88", gameDisk("OTHER").bytes());
        std::filesystem::create_directory(scratch.path() / "folder");
        const CommandResult result = runIn(scratch.path(), kExe, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // An error must leave stdout empty; JSON output is checked only through its same flag, and
        // text output through its summary line.
        if (c.status == 2) {
            EXPECT_EQ(result.out, "");
        } else if (c.out.empty()) {
            const JsonValue json = JsonParser::parse(result.out);
            EXPECT_EQ(json["same"].boolean, c.status == 0);
        } else {
            EXPECT_EQ(lastLine(result.out), c.out);
        }
    }
}

// The example of the README and the man page: two dumps of one disk, the
// redump renamed, write-protected, without its last two tracks, and with a
// sector read with a data CRC error and three bytes different.
TEST(CompareCommand, TheReadmeExample) {
    // This redump keeps 158 tracks, while the full standard disk of game.d88 holds 160, so tracks
    // 158 and 159 are only in A. The sizes differ by 697008 − 688304 = 8704 bytes, two tracks of
    // 4352 bytes.
    Disk redump;
    redump.name("GAME (REDUMP)").writeProtect(0x10);
    for (int t = 0; t < 158; ++t) {
        Track track = builder::standardTrack(t);
        // Track 7's fifth record gets status 0xB0 and bytes 128 to 130 flipped, 3 bytes; as
        // MDAT1's thirteenth sector that puts the first difference at 3072 + 128 = 3200.
        if (t == 7) {
            track[4].status = 0xB0;
            for (int i = 128; i < 131; ++i) {
                track[4].data[i] ^= 0x20;
            }
        }
        redump.track(t, track);
    }
    ScratchDir scratch;
    scratch.write("game.d88", builder::standardDisk("GAME").bytes());
    scratch.write("redump.d88", redump.bytes());
    const CommandResult result =
        runIn(scratch.path(), kExe, {"--compare", "game.d88", "redump.d88"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // The whole output is fixed here, blank lines included, so any change in the layout of the
    // text report must be matched in this string.
    EXPECT_EQ(result.out,
              "A: game.d88, 1 disk, 697008 bytes\n"
              "B: redump.d88, 1 disk, 688304 bytes\n"
              "\n"
              "disk 0: header differs (A/B): name \"GAME\"/\"GAME (REDUMP)\", write-protect "
              "0x00/0x10, size 697008/688304\n"
              "  tracks only in A: 158-159\n"
              "  track   7: data differ in 1 record: (3,1,5,1): 3 of 256 bytes\n"
              "  track   7: fields differ in 1 record (A/B): (3,1,5,1): status 0x00/0xB0\n"
              "\n"
              "vantrex's files from disk 0 (A/B):\n"
              "  MDAT1      differs in 3 of 4096 bytes, the first at byte 3200\n"
              "  the other 15 the same\n"
              "\n"
              "summary: sector data differ: 2 tracks only in A and the data of 1 record; record "
              "fields differ in 1 record (status); headers differ in name, write-protect and "
              "size; 1 of vantrex's sixteen files differs\n");
}

// ---- The files on a disk ----------------------------------------------------

constexpr int kBasic = 0x80;

// A file of `sectors` sectors whose every byte differs from its neighbours'
// at the same place of other sectors, so that a difference is placed exactly.
Bytes program(int sectors, std::uint8_t seed) {
    // Each byte is the seed plus seven times its index, kept to 8 bits; e.g. with seed 1, byte 300
    // holds (1 + 2100) mod 256 = 53, so setting it to 0 really changes it.
    Bytes bytes(static_cast<std::size_t>(sectors) * 256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// The vector is taken by value, so the caller's bytes stay as they were; at() throws if the
// position lies past the end.
Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Raw names have six name characters and three extension characters, shown as HELLO.BAS in the
// expected lines; two sectors give HELLO's 512 bytes, and SAME has one sector.
const builder::Fat8File kHello{"HELLO BAS", program(2, 1)};
const builder::Fat8File kSame{"SAME  BAS", program(1, 9)};

// Lays the files out on a disk with basicDisk, which the expected lines show being recognised as
// fat8, N88-BASIC 2D.
Bytes fat8Image(const std::vector<builder::Fat8File>& list) {
    return builder::basicDisk(list).bytes();
}

// Two images whose disk 0 holds files: the command's exit status, the lines
// its text must hold, the end of its summary and checks of the disk's
// "files" object in its JSON.
struct FilesCase {
    const char* name;
    std::function<Bytes()> a;
    std::function<Bytes()> b;
    // Checked on both the text run and the JSON run; 0 also requires JSON's same to be true.
    int status;
    std::vector<std::string> lines;
    // Matched as the end of the summary line, so a case needs to fix only the part about its
    // files.
    std::string summaryEnd;
    // Gets disk 0's files object and the whole parsed report, for totals outside that object.
    std::function<void(const JsonValue& files, const JsonValue& json)> checkJson;
};

// The paths of a JSON array of them.
std::vector<std::string> paths(const JsonValue& array) { return texts(array); }

// The size check comes first, so the start position of the compare can never go below zero; an
// empty end always matches.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each case runs the program twice, once for text and once for JSON. The files object must have
// every key in this order, no case lists enough files to be cut, so differ_count equals the listed
// count, and nothing is left off.
TEST(CompareFiles, EachDifferenceInTextJsonAndExitStatus) {
    const FilesCase cases[] = {
        {"the same files",
         [] {
             return fat8Image({kHello, kSame});
         },
         [] {
             return fat8Image({kHello, kSame});
         },
         0,
         {"files on disk 0 (A/B): fat8, N88-BASIC 2D (n88-2d)", "  all 2 the same"},
         "summary: no differences",
         [](const JsonValue& files, const JsonValue& json) {
             EXPECT_TRUE(files["compared"].boolean);
             EXPECT_EQ(files["same"].number, 2);
             EXPECT_EQ(files["differ"].size(), 0u);
             EXPECT_EQ(json["totals"]["disk_files_differ"].number, 0);
         }},
        {"a byte differs",
         [] {
             return fat8Image({kHello, kSame});
         },
         [] {
             // Byte 300 lies in HELLO's second sector; both sizes stay 512, and both files are
             // read whole.
             return fat8Image({{kHello.rawName, withByte(kHello.bytes, 300, 0)}, kSame});
         },
         1,
         {"  \"HELLO.BAS\" 512 bytes, the first difference at byte 300", "  the other 1 the same"},
         "; 1 file differs on disk 0",
         [](const JsonValue& files, const JsonValue& json) {
             ASSERT_EQ(files["differ"].size(), 1u);
             const JsonValue& hello = files["differ"][0];
             EXPECT_EQ(hello["path"].text, "HELLO.BAS");
             EXPECT_EQ(numbers(hello["sizes"]), (std::vector<std::int64_t>{512, 512}));
             EXPECT_EQ(hello["first_difference"].number, 300);
             EXPECT_TRUE(hello["whole"][0].boolean && hello["whole"][1].boolean);
             EXPECT_EQ(files["same"].number, 1);
             EXPECT_EQ(json["totals"]["disk_files_differ"].number, 1);
         }},
        // The longer file holds the shorter one whole: they differ where it ends.
        {"a size differs",
         [] {
             return fat8Image({kHello, kSame});
         },
         [] {
             // B's HELLO gains a third sector of 0x41, 768 bytes; A's 512 bytes are a prefix of
             // it, so the first difference is 512, where A ends.
             Bytes longer = kHello.bytes;
             longer.resize(longer.size() + 256, 0x41);
             return fat8Image({{kHello.rawName, longer}, kSame});
         },
         1,
         {"  \"HELLO.BAS\" size 512/768, the first difference at byte 512"},
         "; 1 file differs on disk 0",
         [](const JsonValue& files, const JsonValue&) {
             ASSERT_EQ(files["differ"].size(), 1u);
             EXPECT_EQ(numbers(files["differ"][0]["sizes"]), (std::vector<std::int64_t>{512, 768}));
             EXPECT_EQ(files["differ"][0]["first_difference"].number, 512);
         }},
        {"a name differs",
         [] {
             return fat8Image({kHello, kSame});
         },
         [] {
             // Same bytes, another name: files are matched by path, so this counts as one only in
             // A and one only in B, two in all, and no entry in differ.
             return fat8Image({{"HELLO2BAS", kHello.bytes}, kSame});
         },
         1,
         {"  only in A: \"HELLO.BAS\"", "  only in B: \"HELLO2.BAS\"", "  the other 1 the same"},
         "; 2 files differ on disk 0",
         [](const JsonValue& files, const JsonValue& json) {
             EXPECT_EQ(files["differ"].size(), 0u);
             EXPECT_EQ(paths(files["only_in"][0]), (std::vector<std::string>{"HELLO.BAS"}));
             EXPECT_EQ(paths(files["only_in"][1]), (std::vector<std::string>{"HELLO2.BAS"}));
             EXPECT_EQ(numbers(files["only_in_count"]), (std::vector<std::int64_t>{1, 1}));
             EXPECT_EQ(json["totals"]["disk_files_differ"].number, 2);
         }},
        // A quote in a path is escaped in the text, so that the path cannot
        // end its quotes early; JSON escapes it in its own way.
        {"a file in one dump only",
         [] { return fat8Image({kSame}); },
         [] {
             // A holds only SAME; the path Q"X.BAS prints with its quote escaped, so the quotes
             // around it still end where the path does.
             return fat8Image({kSame, {"Q\"X   BAS", kHello.bytes}});
         },
         1,
         {"  only in B: \"Q\\\"X.BAS\"", "  the other 1 the same"},
         "; 1 file differs on disk 0",
         [](const JsonValue& files, const JsonValue&) {
             EXPECT_EQ(paths(files["only_in"][0]), std::vector<std::string>{});
             EXPECT_EQ(paths(files["only_in"][1]), (std::vector<std::string>{"Q\"X.BAS"}));
         }},
        // A sector of B's file is missing and reads as zeros, as A's holds:
        // the bytes agree, yet a file read in part is not called the same.
        {"a file read in part",
         [] {
             return fat8Image({{"ZERO  BAS", Bytes(256, 0)}});
         },
         [] {
             // sectorOf finds the cylinder, head and sector of the first sector of the file's
             // first cluster, and that record is removed from B's disk; the file's single sector
             // then reads as zeros, the same as A's.
             builder::Fat8Disk fat8 = builder::basicDisk({{"ZERO  BAS", Bytes(256, 0)}});
             int c = 0, h = 0, r = 0;
             fat8.sectorOf(fat8.chainOf(0).front(), 0, c, h, r);
             fat8.disk().remove(c, h, r);
             return fat8.bytes();
         },
         1,
         {"  \"ZERO.BAS\" 256 bytes, read in part in B"},
         "; 1 file differs on disk 0",
         [](const JsonValue& files, const JsonValue&) {
             // The bytes agree, so no first difference is given, yet whole marks B's copy as read
             // in part, and the file is not counted as the same.
             ASSERT_EQ(files["differ"].size(), 1u);
             const JsonValue& zero = files["differ"][0];
             EXPECT_TRUE(zero["first_difference"].isNull());
             EXPECT_TRUE(zero["whole"][0].boolean);
             EXPECT_FALSE(zero["whole"][1].boolean);
             EXPECT_EQ(files["same"].number, 0);
         }},
        // Damaged alike in both dumps, the file is the same file: a dump
        // compared with itself is the same, whatever its sectors hold.
        {"a file read in part alike in both",
         [] {
             // PART's 600 bytes take three sectors; the second sector of its first cluster is
             // removed, identically in both images, so the comparison yields exit status 0.
             builder::Fat8Disk fat8 = builder::basicDisk({{"PART  BAS", Bytes(600, 0x42)}});
             int c = 0, h = 0, r = 0;
             fat8.sectorOf(fat8.chainOf(0).front(), 1, c, h, r);
             fat8.disk().remove(c, h, r);
             return fat8.bytes();
         },
         [] {
             builder::Fat8Disk fat8 = builder::basicDisk({{"PART  BAS", Bytes(600, 0x42)}});
             int c = 0, h = 0, r = 0;
             fat8.sectorOf(fat8.chainOf(0).front(), 1, c, h, r);
             fat8.disk().remove(c, h, r);
             return fat8.bytes();
         },
         0,
         {"files on disk 0 (A/B): fat8, N88-BASIC 2D (n88-2d)", "  all 1 the same"},
         "summary: no differences",
         [](const JsonValue& files, const JsonValue&) {
             EXPECT_EQ(files["same"].number, 1);
             EXPECT_EQ(files["differ"].size(), 0u);
         }},
        // Directories and labels hold no bytes; a file moved to another
        // folder is one only in A and one only in B, whatever the layouts.
        {"a file moved to another folder",
         [] {
             // A has a volume label, README and SRC/MAIN.C on a PC-98 layout; B has README, an
             // empty SRC and OLD/MAIN.C on another layout. Neither the label nor the empty folder
             // counts, so only README is the same.
             builder::Fat12Disk fat("pc98-2hd");
             fat.addLabel("GAMES");
             fat.addFile("README", "TXT", Bytes(100, 0x52));
             fat.addFile("MAIN", "C", kHello.bytes, fat.addDirectory("SRC"));
             return fat.bytes();
         },
         [] {
             builder::Fat12Disk fat("dos-2hd-1440k");
             fat.addFile("README", "TXT", Bytes(100, 0x52));
             fat.addDirectory("SRC");
             fat.addFile("MAIN", "C", kHello.bytes, fat.addDirectory("OLD"));
             return fat.bytes();
         },
         1,
         {"files on disk 0 (A/B): fat12, PC-98 MS-DOS 2HD (pc98-2hd)/MS-DOS 2HD 1.44 MB "
          "(dos-2hd-1440k)",
          "  only in A: \"SRC/MAIN.C\"", "  only in B: \"OLD/MAIN.C\"", "  the other 1 the same"},
         "; 2 files differ on disk 0",
         [](const JsonValue& files, const JsonValue&) {
             EXPECT_TRUE(files["compared"].boolean);
             EXPECT_EQ(texts(files["formats"]),
                       (std::vector<std::string>{"pc98-2hd", "dos-2hd-1440k"}));
             EXPECT_EQ(files["same"].number, 1);
             EXPECT_EQ(paths(files["only_in"][0]), (std::vector<std::string>{"SRC/MAIN.C"}));
             EXPECT_EQ(paths(files["only_in"][1]), (std::vector<std::string>{"OLD/MAIN.C"}));
         }},
        {"different systems",
         [] { return fat8Image({kHello}); },
         [] {
             // The same bytes under a Hu-BASIC file system: files are compared only between the
             // same systems, so nothing is compared, and the totals count no differing disk files.
             builder::HuBasicDisk hu("2d");
             hu.addFile("HELLO", "BAS", 0x02, kHello.bytes);
             return hu.bytes();
         },
         1,
         {"files on disk 0 not compared: A holds fat8, N88-BASIC 2D (n88-2d), B hu-basic, "
          "Hu-BASIC 2D (hu-2d)"},
         "; vantrex's sixteen files the same",
         [](const JsonValue& files, const JsonValue& json) {
             EXPECT_FALSE(files["compared"].boolean);
             EXPECT_EQ(texts(files["systems"]), (std::vector<std::string>{"fat8", "hu-basic"}));
             EXPECT_EQ(texts(files["formats"]), (std::vector<std::string>{"n88-2d", "hu-2d"}));
             EXPECT_EQ(files["differ"].size(), 0u);
             EXPECT_EQ(json["totals"]["disk_files_differ"].number, 0);
         }},
        {"one side without a file system",
         [] { return fat8Image({kHello}); },
         game,
         1,
         {"files on disk 0 not compared: A holds fat8, N88-BASIC 2D (n88-2d), B no file system"},
         "; 16 of vantrex's sixteen files differ",
         [](const JsonValue& files, const JsonValue&) {
             // The game image has no file system, so its system is "none" and its format null; the
             // summary end shows vantrex's sixteen files differing, as the fat8 disk's sectors do
             // not hold them.
             EXPECT_FALSE(files["compared"].boolean);
             EXPECT_EQ(files["systems"][1].text, "none");
             EXPECT_EQ(files["formats"][0].text, "n88-2d");
             EXPECT_TRUE(files["formats"][1].isNull());
         }},
    };
    for (const FilesCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        scratch.write("a.d88", c.a());
        scratch.write("b.d88", c.b());
        const CommandResult text = runIn(scratch.path(), kExe, {"--compare", "a.d88", "b.d88"});
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.err, "");
        const std::vector<std::string> lines = linesOf(text.out);
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
                << "missing: " << line << "\nin:\n"
                << text.out;
        }
        EXPECT_TRUE(endsWith(lastLine(text.out), c.summaryEnd)) << lastLine(text.out);
        const CommandResult json =
            runIn(scratch.path(), kExe, {"--compare", "--json", "a.d88", "b.d88"});
        EXPECT_EQ(json.status, c.status);
        const JsonValue parsed = JsonParser::parse(json.out);
        EXPECT_EQ(parsed["same"].boolean, c.status == 0);
        const JsonValue& files = parsed["disks"][0]["files"];
        EXPECT_EQ(files.keys(),
                  (std::vector<std::string>{"systems", "formats", "compared", "same",
                                            "differ_count", "differ", "only_in_count", "only_in",
                                            "not_compared", "left_off", "budget_spent"}));
        EXPECT_EQ(files["differ_count"].number, static_cast<std::int64_t>(files["differ"].size()));
        EXPECT_EQ(files["left_off"].number, 0);
        c.checkJson(files, parsed);
    }
}

// A disk only one image holds has no files to compare: null, as its header.
// A comparison without the file comparer, as the web page's, has none at
// all, and its differing files cannot make it call images different.
TEST(CompareFiles, NullWhereNoFilesAreCompared) {
    // B holds the fat8 disk twice, so disk 1 exists only in B and has null files, as its A header
    // is null; such a disk adds nothing to disk_files_differ.
    const Bytes fat8 = fat8Image({kHello});
    const info::Comparison comparison = compareBytes(fat8, builder::concat({fat8, fat8}));
    const JsonValue json = JsonParser::parse(jsonOf(comparison));
    EXPECT_FALSE(json["disks"][0]["files"].isNull());
    EXPECT_TRUE(json["disks"][1]["files"].isNull());
    EXPECT_EQ(json["totals"]["disk_files_differ"].number, 0);

    const Bytes renamed = fat8Image({{"HELLO2BAS", kHello.bytes}});
    vantrex::DiskImage a;
    vantrex::DiskImage b;
    ASSERT_TRUE(a.open(fat8.data(), fat8.size()) && b.open(renamed.data(), renamed.size()));
    // Without a VolumeFiles object, files is absent on every disk, even though the names differ,
    // and the totals, the text and the JSON show no file comparison.
    const info::Comparison withoutFiles = info::compareImages(a, b);
    EXPECT_FALSE(withoutFiles.disks.at(0).files.has_value());
    EXPECT_EQ(withoutFiles.totals.diskFilesDiffer, 0);
    const std::string text = textOf(withoutFiles);
    EXPECT_EQ(text.find("files on disk"), std::string::npos);
    EXPECT_TRUE(JsonParser::parse(jsonOf(withoutFiles))["disks"][0]["files"].isNull());
}

// Eleven disks of 120 files that all differ: each disk lists 100 of them,
// and all disks together kFileListingBudget; the rest are counted, and the
// true counts stay.
TEST(CompareBound, FileListingsStayWithinTheirBudgets) {
    // Files F1000 to F1119 all hold one byte value in A and another in B, so all 120 differ on
    // each of the 11 disks, 1320 in all.
    constexpr int kFiles = 120;
    constexpr int kDisks = 11;
    const auto imageWith = [](std::uint8_t fill) {
        std::vector<builder::Fat8File> list;
        for (int i = 0; i < kFiles; ++i) {
            list.push_back({"F" + std::to_string(1000 + i) + "   BAS", Bytes(256, fill)});
        }
        return builder::concat(std::vector<Bytes>(kDisks, fat8Image(list)));
    };
    const info::Comparison comparison = compareBytes(imageWith(1), imageWith(2));
    int listed = 0;
    for (const info::DiskComparison& disk : comparison.disks) {
        ASSERT_TRUE(disk.files.has_value());
        const info::DiskFiles& files = *disk.files;
        EXPECT_EQ(files.differCount, kFiles);
        // What is not listed is counted in leftOff, so listed plus left off always gives back the
        // true 120.
        EXPECT_EQ(static_cast<int>(files.differ.size()) + files.leftOff, kFiles);
        EXPECT_LE(files.differ.size(), 100u);
        listed += static_cast<int>(files.differ.size());
    }
    EXPECT_EQ(listed, info::kFileListingBudget);
    EXPECT_EQ(comparison.totals.diskFilesDiffer, kFiles * kDisks);
    const JsonValue json = JsonParser::parse(jsonOf(comparison));
    // The first ten disks each list 100, 1000 in all, so the last disk lists what remains of
    // kFileListingBudget and leaves off the rest.
    EXPECT_EQ(json["disks"][10]["files"]["left_off"].number,
              kFiles - (info::kFileListingBudget - 1000));
    const std::vector<std::string> lines = linesOf(textOf(comparison));
    // A disk with a full listing shows 100 of 120, and the text line counts the other 20.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  ... 20 more not listed"), lines.end());
    EXPECT_TRUE(endsWith(lines.back(), "; 1320 files differ on 11 disks")) << lines.back();
}

// Disks whose every directory slot claims the chain through all data
// clusters: the first disk's files take each image's whole file budget, so
// that the next disks' bytes are not read, and their cross-links' findings
// spend the listing budget, so that the last disks' file systems are not
// read at all. The image is not called the same as itself.
TEST(CompareBound, FileReadsAndListingsStopAtTheirBudgets) {
    // Every directory slot of 16 bytes gets a distinct name, e.g. slot 7 makes "100007".substr(1)
    // = "00007", so "X00007   BAS"; attribute kBasic and the first cluster of a chain through
    // every free cluster, so each file claims all data clusters.
    builder::Fat8Disk fat8("n88-2hd");
    const std::vector<int> chain = fat8.chainFreeClusters();
    const int slots = fat8.directorySectors() * 256 / 16;
    for (int slot = 0; slot < slots; ++slot) {
        Bytes& entry = fat8.entry(slot);
        const std::string name = "X" + std::to_string(100000 + slot).substr(1) + "   BAS";
        std::copy(name.begin(), name.end(), entry.begin());
        entry[9] = kBasic;
        entry[10] = static_cast<std::uint8_t>(chain.front());
    }
    // Twenty copies of that disk compared with themselves: the first disk reads all its files, the
    // second runs out of file budget, and the last gets no file comparison at all.
    constexpr int kDisks = 20;
    const Bytes image = builder::concat(std::vector<Bytes>(kDisks, fat8.bytes()));
    const info::Comparison comparison = compareBytes(image, image);
    ASSERT_EQ(comparison.disks.size(), static_cast<std::size_t>(kDisks));
    const info::DiskFiles& first = comparison.disks[0].files.value();
    const info::DiskFiles& second = comparison.disks[1].files.value();
    EXPECT_EQ(first.notCompared, 0);
    EXPECT_GT(first.same, 0);
    EXPECT_GT(second.notCompared, 0);
    EXPECT_FALSE(second.budgetSpent);
    const info::DiskFiles& last = comparison.disks.back().files.value();
    EXPECT_TRUE(last.budgetSpent);
    EXPECT_FALSE(last.compared);
    // Some disks, but fewer than all past the first two, are left unlisted once the listing budget
    // is spent; this and the unread files keep the image from being called the same as itself.
    const int unlisted = comparison.totals.diskFilesUnlisted;
    EXPECT_GT(unlisted, 0);
    EXPECT_LT(unlisted, kDisks - 2);
    EXPECT_FALSE(comparison.same());
    const std::string text = textOf(comparison);
    EXPECT_NE(text.find("\n  " + std::to_string(second.notCompared) +
                        " files in both not compared, past the comparison's file budget\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nfiles on disk " + std::to_string(kDisks - 1) +
                        " not compared: the comparison's budget of listed entries is spent\n"),
              std::string::npos);
    EXPECT_NE(lastLine(text).find("; the files of " + std::to_string(unlisted) +
                                  " disks not compared; the bytes of " +
                                  std::to_string(comparison.totals.diskFilesNotCompared) +
                                  " files not compared"),
              std::string::npos);
    const JsonValue json = JsonParser::parse(jsonOf(comparison));
    const JsonValue& lastJson = json["disks"][kDisks - 1]["files"];
    EXPECT_TRUE(lastJson["budget_spent"].boolean);
    EXPECT_TRUE(lastJson["systems"][0].isNull() && lastJson["systems"][1].isNull());
    EXPECT_EQ(json["totals"]["disk_files_unlisted"].number, unlisted);
}

#ifndef _WIN32
// A comparison that cannot be written is trouble, not a difference.
TEST(CompareCommand, AStandardOutputThatCannotBeWrittenIsTrouble) {
    // For text, format repeats --compare, so only the presence of --json changes between the two
    // passes; /dev/full fails every write with "No space left on device".
    for (const char* format : {"--json", "--compare"}) {
        SCOPED_TRACE(format);
        ScratchDir scratch;
        scratch.write("game.d88", game());
        RunOptions options;
        options.stdoutTo = "/dev/full";
        const CommandResult result =
            runIn(scratch.path(), kExe, {"--compare", format, "game.d88", "game.d88"}, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "vantrex-info: standard output: No space left on device\n");
    }
}

#ifdef __linux__
// A file that opens but fails to read while its disks are indexed: a read
// error, in the words of the single report and vantrex, in either place.
TEST(CompareCommand, AnImageThatCannotBeReadIsTrouble) {
    // Reading /proc/self/mem from its start fails with an input/output error, though it opens, so
    // the read fails only once the image's disks are indexed; both positions are tried.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "second");
        ScratchDir scratch;
        scratch.write("game.d88", game());
        const std::vector<std::string> images =
            first ? std::vector<std::string>{"/proc/self/mem", "game.d88"}
                  : std::vector<std::string>{"game.d88", "/proc/self/mem"};
        const CommandResult result =
            runIn(scratch.path(), kExe, {"--compare", images[0], images[1]});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vantrex-info: /proc/self/mem: cannot read: Input/output error\n");
    }
}
#endif

// The crafted images that once made single reports of gigabytes, against
// each other, themselves and a sound image: the comparison stays within the
// bound. The file-size limit stops one that would not.
TEST(CompareBound, CraftedChainsMakeSmallComparisons) {
    // Three crafted images and one sound one; every pair with i ≤ j is run, each in text and JSON,
    // including each image against itself.
    ScratchDir scratch;
    scratch.write("shared-chain.d88", hostile::disksIntoOneChain(64, 0));
    scratch.write("chain-entries.d88", hostile::disksIntoOneChain(16, 200));
    scratch.write("zero-tracks.d88", hostile::zeroFilledTracks());
    scratch.write("game.d88", builder::standardDisk("GAME").bytes());
    const std::vector<std::string> images = {"shared-chain.d88", "chain-entries.d88",
                                             "zero-tracks.d88", "game.d88"};
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i; j < images.size(); ++j) {
            const std::string& a = images[i];
            const std::string& b = images[j];
            for (const bool json : {false, true}) {
                SCOPED_TRACE(a + " against " + b + (json ? ", JSON" : ", text"));
                std::vector<std::string> args = {"--compare", a, b};
                if (json) {
                    args.insert(args.begin(), "--json");
                }
                RunOptions options;
                // The shell's file-size limit, derived from kReportBound, bounds what the child
                // may write, so a report that grew too large would make the run fail rather than
                // grow without end.
                options.before = "ulimit -f " + std::to_string(kReportBound / 1024) + " && ";
                const CommandResult result = runIn(scratch.path(), kExe, args, options);
                // Only an image compared with itself is the same; stderr must stay empty, and a
                // JSON report must parse as a whole.
                EXPECT_EQ(result.status, a == b ? 0 : 1);
                EXPECT_EQ(result.err, "");
                EXPECT_LE(result.out.size(), kReportBound);
                if (json) {
                    EXPECT_NO_THROW(JsonParser::parse(result.out));
                }
            }
        }
    }
}
#endif

}  // namespace
