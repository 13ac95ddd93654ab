// vantrex-files run as a user runs it, in scratch folders, over FAT8 disks
// the builder formats: listing in text and JSON, extraction with patterns,
// hostile names and links planted in the target folder, damaged files,
// cross-linked disks and the exit statuses; and, in-process, the host-name
// rule and the patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "builder.h"
#include "cpm_disk.h"
#include "fat12_disk.h"
#include "fat8_disk.h"
#include "formatted_disk.h"
#include "host_names.h"
#include "json_value.h"
#include "patterns.h"
#include "real_images.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
namespace builder = vantrex::builder;
namespace files = vantrex::files;
namespace files_tool = vantrex::files_tool;

using builder::Bytes;

namespace {

// The command under test, named by the VANTREX_FILES_EXE macro; every run in this file goes
// through runFiles with it, so no test builds its own command line to the executable.
const std::string kExe = VANTREX_FILES_EXE;
constexpr int kBasic = 0x80;  // a tokenized BASIC program: its size is its sectors
// content() builds whole sectors of this size, and the tests that spoil a sector compute its byte
// range from it, e.g. the second sector is bytes 256-511.
constexpr int kSectorBytes = 256;

// Content of `sectors` whole sectors, each byte telling the file and sector.
Bytes content(int file, int sectors) {
    Bytes bytes;
    for (int s = 0; s < sectors; ++s) {
        for (int b = 0; b < kSectorBytes; ++b) {
            // Each byte is (file*16 + s + b) mod 256, kept in a byte by the mask: file 2, sector
            // 1, byte 0 gives 33, while file 1 gives 17 there. Different files and sectors start
            // from different values, so a file written from the wrong file or a sector out of
            // place fails the comparison.
            bytes.push_back(static_cast<std::uint8_t>((file * 16 + s + b) & 0xFF));
        }
    }
    return bytes;
}

// Turns raw bytes into a string so they compare directly with a run's standard output and with
// readText's result.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every file, link and folder under `root`, by path relative to it, with a
// file's content, a link's target or "<dir>": what a run may not change.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    // A std::map keeps its keys sorted, so two snapshots compare path by path, and a list built
    // from one comes out in byte order of the paths.
    std::map<std::string, std::string> tree;
    // With the default options, recursive_directory_iterator does not descend through a link to a
    // folder, so a planted link is recorded as a link and what it points at is seen only where it
    // really lies.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        // Generic form uses '/' on every platform, so keys such as "out/KEEP.TXT" match the "out/"
        // prefix checks below.
        const std::string key = relative.generic_u8string();
        // The link test must come first: directory_entry::is_directory follows a link, so a link
        // to a folder checked the other way round would be recorded as "<dir>" and a retargeted
        // link would go unseen.
        if (it->is_symlink()) {
            // Recording the link's target text means a link that was replaced or pointed elsewhere
            // compares unequal in a later snapshot.
            tree[key] = "-> " + fs::read_symlink(it->path()).generic_u8string();
        } else if (it->is_directory()) {
            tree[key] = "<dir>";
        } else {
            // A regular file is recorded by its whole content, so a file written through or
            // replaced shows as a change.
            tree[key] = readText(it->path());
        }
    }
    return tree;
}

// Makes a symbolic link, or says why the system would not.
bool plantLink(const fs::path& target, const fs::path& link, bool folder) {
    // The error_code overloads report failure instead of throwing, so a test can skip where the
    // system makes no symbolic links.
    std::error_code error;
    // Some systems tell links to folders from links to files, so a folder link is made with
    // create_directory_symlink.
    if (folder) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    return !error;
}

CommandResult runFiles(const ScratchDir& dir, const std::vector<std::string>& args) {
    // Every run starts in the scratch folder, so relative names such as game.d88 and "-C out"
    // resolve inside it and nothing outside is touched.
    return runIn(dir.path(), kExe, args);
}

// ---- The host-name rule and the patterns, in-process ----------------------

// The disk's name back from a host name: each %XX its byte, "%" the empty
// name. The rule must be injective, so this must give every name back.
std::string unescaped(const std::string& host) {
    // The lone "%" must be tested before the loop: the loop would copy a '%' with no two
    // characters after it unchanged and give back "%" instead of the empty name.
    if (host == "%") {
        return "";
    }
    std::string name;
    for (std::size_t i = 0; i < host.size(); ++i) {
        // Only a '%' with two more characters after it is decoded, as base 16: "100%25" gives
        // "100%", "%2E%2E" gives "..". A shorter tail is copied as it stands.
        if (host[i] == '%' && i + 2 < host.size()) {
            name += static_cast<char>(std::stoi(host.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits just decoded; the loop's own increment passes the last one.
            i += 2;
        } else {
            name += host[i];
        }
    }
    return name;
}

// Each case is checked both ways: hostName must give the listed host name, and unescaped must give
// back the disk name, so no two disk names can share one host name. '%' is itself escaped ("%2F"
// becomes "%252F"), device names escape their first letter, trailing dots and spaces are escaped,
// and "CON." needs only its dot escaped.
TEST(FilesHostName, MapsEveryClassOfNameToASafeOneThatGivesTheNameBack) {
    const struct {
        std::string disk;
        std::string host;
    } cases[] = {
        {"HELLO.BAS", "HELLO.BAS"},
        {"\xEF\xBD\xB6\xEF\xBE\x85.BAS", "\xEF\xBD\xB6\xEF\xBE\x85.BAS"},  // ｶﾅ.BAS
        {"\xC2\xA5", "\xC2\xA5"},                                          // ¥
        {"", "%"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "%2E%2E%2E"},
        {"../X", "..%2FX"},
        {"A/B", "A%2FB"},
        {"/", "%2F"},
        {"A\\B", "A%5CB"},
        {"100%", "100%25"},
        {"%2F", "%252F"},
        {"<>:\"|?*", "%3C%3E%3A%22%7C%3F%2A"},
        {std::string("A\0B", 3), "A%00B"},
        {"A\x01\x1F", "A%01%1F"},
        {"\x7F", "%7F"},
        {"\xC2\x85X", "%C2%85X"},  // U+0085, a control character
        {"\xFF\xFE", "%FF%FE"},    // no UTF-8
        {"\xE3\x81", "%E3%81"},    // cut short
        {"NAME.", "NAME%2E"},
        {"NAME. ", "NAME%2E%20"},
        {"A .B ", "A .B%20"},
        {" ", "%20"},
        {"CON", "%43ON"},
        {"con.txt", "%63on.txt"},
        {"Aux.Bas", "%41ux.Bas"},
        {"PRN", "%50RN"},
        {"nul", "%6Eul"},
        {"NUL .TXT", "%4EUL .TXT"},
        {"COM1", "%43OM1"},
        {"com9.x.y", "%63om9.x.y"},
        {"LPT0", "%4CPT0"},
        {"LPT\xC2\xB9", "%4CPT\xC2\xB9"},  // LPT¹
        {"CONIN$", "%43ONIN$"},
        {"CON.", "CON%2E"},  // no device once its dot is escaped
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"XCON", "XCON"},
        {"COM", "COM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        // SCOPED_TRACE above names the disk name in any failure, since several cases share the
        // same host name shape.
        const std::string host = files_tool::hostName(c.disk);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(unescaped(host), c.disk);
    }
}

// A volume read from a disk that holds `list`, deleted entries included.
struct OpenedDisk {
    // The image bytes are held in a member declared before image and volume, so the data handed to
    // image.open lives as long as the struct that holds both.
    explicit OpenedDisk(builder::Fat8Disk& fat8) : bytes(fat8.bytes()) {
        EXPECT_TRUE(image.open(bytes.data(), bytes.size()));
        EXPECT_TRUE(image.selectDisk(0));
        files::Options options;
        // Deleted entries are listed too: the suffix test below needs entry 0, deleted, to take
        // part in the naming.
        options.deleted = true;
        EXPECT_TRUE(volume.open(image, options));
    }
    Bytes bytes;
    vantrex::DiskImage image;
    files::Volume volume;
};

// Names that a host ignoring case takes for one get ~N in listing order,
// live files first, so that --deleted changes no live file's name.
TEST(FilesHostName, NamesThatMeetGetSuffixesInListingOrder) {
    // Four names differ only in case, and two pairs ("cON" against "%43ON", the deleted entry
    // against "?bc bas") collide only once escaped or recovered; each pair must still get distinct
    // host names.
    builder::Fat8Disk fat8 = builder::basicDisk({{"abc   bas", content(0, 1)},
                                                 {"ABC   BAS", content(1, 1)},
                                                 {"ABC   bAs", content(2, 1)},
                                                 {"aBC   BAS", content(3, 1)},
                                                 {"\xD9\xB1   ", content(4, 1)},
                                                 {"cON", content(5, 1)},
                                                 {"%43ON", content(6, 1)},
                                                 {"?bc   bas", content(7, 1)}});
    // Zeroing the first name byte marks the entry deleted; its name then reads "?bc.bas", escaped
    // to "%3Fbc.bas", which live entry 7 holds, so the deleted one takes the suffix because live
    // files are named first.
    fat8.entry(0)[0] = 0x00;  // deleted: "?bc.bas", named after every live file
    OpenedDisk opened(fat8);
    const files_tool::HostPaths paths(opened.volume);
    // ABC.BAS keeps its name as the first live one of its group, the next two take ~1 and ~2 in
    // listing order; "cON" escapes its device letter to "%63ON", while "%43ON" keeps its letters
    // and escapes its own '%', so the two never meet.
    const std::vector<std::string> expected = {
        "%3Fbc~1.bas", "ABC.BAS", "ABC~1.bAs", "aBC~2.BAS", "\xEF\xBE\x99\xEF\xBD\xB1",
        "%63ON",       "%2543ON", "%3Fbc.bas"};
    ASSERT_EQ(opened.volume.entryCount(), 8);
    EXPECT_TRUE(opened.volume.entry(0).deleted);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(paths.path(i), expected[static_cast<std::size_t>(i)]) << "entry " << i;
    }
    // Case folding reaches past ASCII: fullwidth, Greek, Cyrillic and accented Latin capitals are
    // folded, so names that differ only in such letters are also given suffixes.
    EXPECT_EQ(files_tool::caseFolded("ＡΣЖЁÀ"), "ａσжёà");
}

// Matching is case-sensitive; '?' takes one UTF-8 character, not one byte; both '!' and '^' negate
// a bracket; a ']' first in a bracket is literal; an unclosed '[' matches itself; backslash
// escapes; '*' also spans '/'. The last case has stars that can be placed in many ways over a
// string with no final 'b', and must still fail.
TEST(FilesPattern, MatchesAsTheShellDoes) {
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"HELLO.BAS", "HELLO.BAS", true},
        {"hello.bas", "HELLO.BAS", false},
        {"*", "HELLO.BAS", true},
        {"*", "", true},
        {"*.BAS", "HELLO.BAS", true},
        {"*.BAS", "HELLO.BIN", false},
        {"H*O*", "HELLO.BAS", true},
        {"*O", "HELLO.BAS", false},
        {"?ELLO.BAS", "HELLO.BAS", true},
        {"?", "\xEF\xBD\xB6", true},  // one character, three bytes
        {"??", "\xEF\xBD\xB6", false},
        {"[GH]*", "HELLO.BAS", true},
        {"[A-G]*", "HELLO.BAS", false},
        {"[!A-G]*", "HELLO.BAS", true},
        {"[^H]*", "HELLO.BAS", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[", "[", true},
        {"[A", "[A", true},
        {"\\*", "*", true},
        {"\\*", "A", false},
        {"A[\\]]B", "A]B", true},
        {"*/*", "DIR/FILE", true},
        {"DIR*", "DIR/FILE", true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    // Each case prints its pattern and path on failure, since the table holds no name for it.
    for (const auto& c : cases) {
        EXPECT_EQ(files_tool::matchesPattern(c.pattern, c.path), c.matches)
            << c.pattern << " against " << c.path;
    }
}

// ---- The command ------------------------------------------------------------

// Three files of 1, 2 and 3 sectors.
std::vector<builder::Fat8File> threeFiles() {
    // Names are nine bytes, name and extension padded with spaces; file k holds content(k, k), k
    // sectors, so a test can rebuild any file's bytes from its name alone.
    return {
        {"HELLO BAS", content(1, 1)}, {"GAME  BIN", content(2, 2)}, {"DATA  TXT", content(3, 3)}};
}

TEST(FilesCommand, ListsTheSystemWhyAndEachFile) {
    ScratchDir dir;
    builder::Fat8Disk fat8 = builder::basicDisk(threeFiles());
    dir.write("game.d88", fat8.bytes());
    // No option, -l, -t and --list must all give the same listing, so the same checks run over
    // each.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"game.d88"},
                                                 {"-l", "game.d88"},
                                                 {"-t", "game.d88"},
                                                 {"--list", "game.d88"}}) {
        const CommandResult result = runFiles(dir, args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // rfind with position 0 tests that the output starts with the line: the system and how it
        // was found come first.
        EXPECT_EQ(
            result.out.rfind("disk 0: fat8, N88-BASIC 2D (n88-2d), found by its sectors\n", 0), 0u)
            << result.out;
        EXPECT_NE(result.out.find("  + the three copies of the allocation table are the same "
                                  "[fat8.table-copies-agree]: C 18 H 1 R 14 byte 0\n"),
                  std::string::npos);
        // HELLO.BAS is one 256-byte sector, kind basic, attribute 80 in hex, the value of kBasic.
        EXPECT_NE(result.out.find("        256  basic     80     ------- -      -          0  "
                                  "HELLO.BAS\n"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("        768  basic     80     ------- -      -          2  "
                                  "DATA.TXT\n"),
                  std::string::npos);
        // Sizes 256 + 512 + 768 give 1536 bytes; each file takes one 2048-byte cluster, so 160 - 3
        // - 2 reserved leaves 155 free, 155 * 2048 = 317440 bytes.
        EXPECT_NE(result.out.find("  3 files (1536 bytes), 0 directories, 0 deleted; 155 of 160 "
                                  "clusters free (317440 bytes), 2 reserved, 2048 bytes each\n"),
                  std::string::npos)
            << result.out;
    }
}

TEST(FilesCommand, JsonHoldsWhatTheListingHolds) {
    ScratchDir dir;
    builder::Fat8Disk fat8 =
        builder::basicDisk({{"HELLO BAS", content(1, 1)}, {"A/B\xFF  X", content(2, 2)}});
    // Entry 0 and entry 1 share a cluster: a finding on each.
    fat8.entry(1)[10] = static_cast<std::uint8_t>(fat8.startOf(0));
    dir.write("game.d88", fat8.bytes());
    const CommandResult result = runFiles(dir, {"--json", "game.d88"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The output must be valid UTF-8 although the second name holds a 0xFF byte no character set
    // of the disk maps.
    ASSERT_TRUE(isValidUtf8(result.out));
    const JsonValue root = JsonParser::parse(result.out);
    ASSERT_EQ(root["disks"].size(), 1u);
    EXPECT_EQ(root["disks"][0]["index"].number, 0);
    const JsonValue& disk = root["disks"][0]["files"];
    EXPECT_EQ(disk["system"].text, "fat8");
    EXPECT_EQ(disk["format"].text, "n88-2d");
    EXPECT_EQ(disk["format_name"].text, "N88-BASIC 2D");
    EXPECT_FALSE(disk["forced"].boolean);
    EXPECT_TRUE(disk["closest"].isNull());
    EXPECT_EQ(disk["clues"][0]["rule"].text, "fat8.geometry");
    EXPECT_TRUE(disk["clues"][0]["held"].boolean);
    EXPECT_EQ(disk["space"]["clusters"].number, 160);
    EXPECT_EQ(disk["counts"]["files"].number, 2);
    ASSERT_EQ(disk["entries"].size(), 2u);
    const JsonValue& hello = disk["entries"][0];
    EXPECT_EQ(hello["path"].text, "HELLO.BAS");
    // name_hex keeps all nine raw name bytes, the padding included, while path is built from them
    // with padding dropped and a dot added.
    EXPECT_EQ(hello["name_hex"].text, "48454c4c4f20424153");
    EXPECT_EQ(hello["host_path"].text, "HELLO.BAS");
    EXPECT_EQ(hello["kind"].text, "basic");
    EXPECT_EQ(hello["size"].number, 256);
    EXPECT_EQ(hello["start_cluster"].number, fat8.startOf(0));
    ASSERT_EQ(hello["chain"].size(), 1u);
    // The entry's own sector is reported: on this n88-2d disk the directory starts at cylinder 18,
    // record 1, the cylinder the listing's table check also names.
    EXPECT_EQ(hello["entry_sector"]["c"].number, 18);
    EXPECT_EQ(hello["entry_sector"]["r"].number, 1);
    EXPECT_EQ(hello["entry_offset"].number, 0);
    EXPECT_TRUE(hello["load_address"].isNull());
    ASSERT_EQ(hello["findings"].size(), 1u);
    EXPECT_EQ(hello["findings"][0]["kind"].text, "cross_link");
    EXPECT_EQ(hello["findings"][0]["value"].number, 1);
    // The name's 0xFF is no character of the disk's: U+FFFD, its byte kept in name_hex.
    const JsonValue& odd = disk["entries"][1];
    // The path keeps the disk's '/' as it stands; only host_path escapes it, as %2F, while the
    // unmappable byte becomes U+FFFD in both.
    EXPECT_EQ(odd["path"].text, "A/B\xEF\xBF\xBD.X");
    EXPECT_EQ(odd["name_hex"].text, "412f42ff2020582020");
    EXPECT_EQ(odd["host_path"].text, "A%2FB\xEF\xBF\xBD.X");
}

TEST(FilesCommand, ExtractsEveryFileOrThoseThePatternsChoose) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> written;
        int status;
    } cases[] = {
        {{"-x", "game.d88"}, {"DATA.TXT", "GAME.BIN", "HELLO.BAS"}, 0},
        {{"--extract", "game.d88", "*.B*"}, {"GAME.BIN", "HELLO.BAS"}, 0},
        {{"-x", "game.d88", "[DG]*", "HELLO.BAS"}, {"DATA.TXT", "GAME.BIN", "HELLO.BAS"}, 0},
        {{"-x", "game.d88", "?AME.BIN"}, {"GAME.BIN"}, 0},
        {{"-x", "game.d88", "game.bin"}, {}, 1},
        {{"-x", "game.d88", "GAME.BIN", "NONE*"}, {"GAME.BIN"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ScratchDir dir;
        dir.write("game.d88", builder::basicDisk(threeFiles()).bytes());
        std::vector<std::string> args = c.args;
        // "-C out" goes after the first argument, so each case's mode option stays first and the
        // image and patterns keep their order.
        args.insert(args.begin() + 1, {"-C", "out"});
        const CommandResult result = runFiles(dir, args);
        // A pattern that matches nothing gives status 1 even when another pattern matched and its
        // file was written, as in the last case.
        EXPECT_EQ(result.status, c.status) << result.err;
        ASSERT_TRUE(fs::is_directory(dir.path() / "out"));
        EXPECT_EQ(filesIn(dir.path() / "out"), c.written);
        for (const std::string& name : c.written) {
            // File k has k sectors and content(k, k), so the name alone gives the bytes each
            // written file must hold.
            const int file = name == "HELLO.BAS" ? 1 : name == "GAME.BIN" ? 2 : 3;
            EXPECT_EQ(dir.read("out/" + name), content(file, file));
        }
    }
}

// The hostile-names table: every name from the disk lands inside -C DIR,
// under the name the listing gives; what stood outside DIR, and what stood
// inside under a name taken, is still there as it was.
TEST(FilesCommand, HostileNamesNeverLeaveTheFolderNorCostAFile) {
    const struct {
        const char* raw;  // 9 bytes of name and extension
        const char* host;
    } names[] = {
        {"../X", "..%2FX"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"         ", "%"},
        {"/", "%2F"},
        {"CON", "%43ON"},
        {"aux   bas", "%61ux.bas"},
        {"COM1", "%43OM1"},
        {"LPT9  TXT", "%4CPT9.TXT"},
        {"AB...", "AB%2E%2E%2E"},
        {"A<>:\"|?* ", "A%3C%3E%3A%22%7C.%3F%2A"},
        {"100%", "100%25"},
        {"ABC", "ABC"},
        {"abc", "abc~1"},
        {"NUL   . ", "NUL%2E%2E"},
        {"\xB6\xC5    BAS", "\xEF\xBD\xB6\xEF\xBE\x85.BAS"},  // ｶﾅ.BAS, wide on Windows
        {"KEEP  TXT", "KEEP.TXT"},
        {"LINK  BIN", "LINK.BIN"},
    };
    // Each file's content is tagged with its index k, so every host file can be traced back to the
    // disk name it came from.
    std::vector<builder::Fat8File> list;
    for (std::size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
        list.push_back({names[k].raw, content(static_cast<int>(k), 1)});
    }
    // The same run is made with and without --overwrite: the refusal and the replacement must both
    // keep everything outside out/ intact.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "without --overwrite");
        ScratchDir dir;
        dir.write("game.d88", builder::basicDisk(list).bytes());
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "elsewhere");
        dir.write("elsewhere/target", content(99, 1));
        // A file already standing under a name the disk also gives, KEEP.TXT, holding "old".
        dir.write("out/KEEP.TXT", {'o', 'l', 'd'});
        // Whether a link could be made is kept: where none can, LINK.BIN is an ordinary new file
        // and the link checks are passed over.
        const bool linked =
            plantLink("../elsewhere/target", dir.path() / "out" / "LINK.BIN", false);
        // The snapshot is taken after planting, so it holds the link and both old files the run
        // must not harm.
        const auto before = treeOf(dir.path());

        std::vector<std::string> args = {"-x", "-C", "out", "game.d88"};
        if (overwrite) {
            args.insert(args.begin(), "--overwrite");
        }
        const CommandResult result = runFiles(dir, args);

        // Everything but out/ is as it was, the link's target included.
        auto after = treeOf(dir.path());
        for (const auto& [path, value] : before) {
            // rfind(..., 0) != 0 means the path does not start with "out/": only paths outside the
            // target folder must be unchanged.
            if (path.rfind("out/", 0) != 0) {
                EXPECT_EQ(after[path], value) << path;
            }
        }
        for (const auto& [path, value] : after) {
            // Nothing new may appear outside out/: a path absent before must lie under it.
            EXPECT_TRUE(before.count(path) || path.rfind("out/", 0) == 0) << path;
        }
        // The expected set holds every host name once; KEEP.TXT and LINK.BIN are disk names too,
        // so the set is the same whether or not the old files were kept.
        std::vector<std::string> expected;
        for (const auto& name : names) {
            expected.push_back(name.host);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn(dir.path() / "out"), expected);
        for (std::size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
            const std::string host = names[k].host;
            const fs::path path = dir.path() / "out" / fs::u8path(host);
            // Without --overwrite the old KEEP.TXT, and the link if one was made, are left as they
            // stood, so their content is not compared.
            if (!overwrite && (host == "KEEP.TXT" || (host == "LINK.BIN" && linked))) {
                continue;  // kept
            }
            // With --overwrite the link must be replaced by a regular file, not written through;
            // its target was checked unchanged above.
            EXPECT_FALSE(fs::is_symlink(path)) << host;
            EXPECT_EQ(readText(path), text(content(static_cast<int>(k), 1))) << host;
        }
        if (overwrite) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
        } else {
            // A refused file makes the whole run fail with status 1, although every other file was
            // written.
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(readText(dir.path() / "out/KEEP.TXT"), "old");
            EXPECT_NE(result.err.find("vantrex-files: out/KEEP.TXT: exists; not replaced "
                                      "(--overwrite replaces it)\n"),
                      std::string::npos)
                << result.err;
            if (linked) {
                EXPECT_TRUE(fs::is_symlink(dir.path() / "out/LINK.BIN"));
                EXPECT_NE(result.err.find("vantrex-files: out/LINK.BIN: exists;"),
                          std::string::npos);
            }
        }
        // The listing names the same host names.
        const CommandResult listing = runFiles(dir, {"game.d88"});
        // The listing prints each disk name whose host name differs as "name  -> host", the same
        // mapping extraction used.
        EXPECT_NE(listing.out.find("  ../X  -> ..%2FX\n"), std::string::npos) << listing.out;
        EXPECT_NE(listing.out.find("  abc  -> abc~1\n"), std::string::npos);
    }
}

// With --disk all each disk's files go into DIR/diskN, a folder opened
// without following a link: one planted there leads nowhere.
TEST(FilesCommand, ALinkWhereAFolderGoesIsNeverFollowed) {
    ScratchDir dir;
    const Bytes one = builder::basicDisk(threeFiles()).bytes();
    const Bytes two = builder::basicDisk({{"OTHER BAS", content(7, 1)}}).bytes();
    // Two images concatenated in one file make an image of two disks, 0 and 1.
    dir.write("two.d88", builder::concat({one, two}));
    fs::create_directories(dir.path() / "out");
    fs::create_directories(dir.path() / "elsewhere");
    // The link stands where disk 0's folder goes and points outside out/; extraction must neither
    // follow nor replace it.
    if (!plantLink("../elsewhere", dir.path() / "out" / "disk0", true)) {
        GTEST_SKIP() << "the system makes no symbolic links here";
    }
    const CommandResult result = runFiles(dir, {"-x", "--disk", "all", "-C", "out", "two.d88"});
    // Disk 0's files are skipped and the status is 1, yet disk 1 is still extracted below.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(
        result.err.find("vantrex-files: cannot make folder out/disk0: Is a symbolic link; not "
                        "followed; its files are skipped\n"),
        std::string::npos)
        << result.err;
    // Nothing reached the link's target.
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
    EXPECT_EQ(filesIn(dir.path() / "out" / "disk1"), std::vector<std::string>{"OTHER.BAS"});
}

TEST(FilesCommand, EveryDiskIsListedAndExtractedWithDiskAll) {
    ScratchDir dir;
    const Bytes one = builder::basicDisk(threeFiles()).bytes();
    const Bytes two = builder::basicDisk({{"OTHER BAS", content(7, 1)}}).bytes();
    dir.write("two.d88", builder::concat({one, two}));
    const CommandResult list = runFiles(dir, {"--disk", "all", "two.d88"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("disk 0: fat8"), std::string::npos);
    EXPECT_NE(list.out.find("disk 1: fat8"), std::string::npos);
    EXPECT_NE(list.out.find("OTHER.BAS"), std::string::npos);
    // The "--disk=1" form is accepted as well as a separate value, and only that disk is listed,
    // its index kept as 1.
    const CommandResult second = runFiles(dir, {"--disk=1", "--json", "two.d88"});
    const JsonValue root = JsonParser::parse(second.out);
    ASSERT_EQ(root["disks"].size(), 1u);
    EXPECT_EQ(root["disks"][0]["index"].number, 1);
    EXPECT_EQ(root["disks"][0]["files"]["entries"][0]["path"].text, "OTHER.BAS");
    // "-xC out" joins -x and -C, with -C taking the next argument.
    const CommandResult all = runFiles(dir, {"-xC", "out", "--disk", "all", "two.d88"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(filesIn(dir.path() / "out"), (std::vector<std::string>{"disk0", "disk1"}));
    EXPECT_EQ(dir.read("out/disk1/OTHER.BAS"), content(7, 1));
    EXPECT_EQ(dir.read("out/disk0/DATA.TXT"), content(3, 3));
}

// A PC-98 FAT12 disk: SUB/A.TXT, SUB/DEEP/B.TXT, a "SUB" file in the
// root as well, whose name a host that ignores case takes for the folder's,
// and a name holding a backslash.
builder::Bytes subdirectoryDisk() {
    builder::Fat12Disk fat("pc98-2hd");
    // The folder's name is lower case, padded to eight bytes; the root file "SUB" then meets it on
    // a host that ignores case.
    const int sub = fat.addDirectory("sub     ");
    fat.addFile("A", "TXT", content(1, 1), sub);
    const int deep = fat.addDirectory("DEEP", sub);
    fat.addFile("B", "TXT", content(2, 2), deep);
    // Added after the folder, so in listing order the folder keeps "sub" and this file becomes
    // SUB~1.
    fat.addFile("SUB", "", content(3, 1));
    // The backslash is escaped on the host, as %5C.
    fat.addFile("A\\B", "TXT", content(4, 1));
    return fat.bytes();
}

TEST(FilesCommand, SubdirectoriesBecomeFoldersUnderTheFolder) {
    const struct {
        std::vector<std::string> patterns;
        // Order is the byte order of treeOf's map: upper case before lower, so "A%5CB.TXT" and
        // "SUB~1" come before "sub/". A pattern naming a folder takes all beneath it; one naming a
        // deeper file still makes its parent folders; "*B.TXT" spans '/', reaching sub/DEEP/B.TXT.
        std::vector<std::string> written;  // every file under out/, folders with a "/"
    } cases[] = {
        {{}, {"A%5CB.TXT", "SUB~1", "sub/", "sub/A.TXT", "sub/DEEP/", "sub/DEEP/B.TXT"}},
        {{"sub"}, {"sub/", "sub/A.TXT", "sub/DEEP/", "sub/DEEP/B.TXT"}},
        {{"sub/DEEP/*"}, {"sub/", "sub/DEEP/", "sub/DEEP/B.TXT"}},
        {{"*B.TXT"}, {"A%5CB.TXT", "sub/", "sub/DEEP/", "sub/DEEP/B.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.empty() ? "every file" : c.patterns.front());
        ScratchDir dir;
        dir.write("fat.d88", subdirectoryDisk());
        std::vector<std::string> args = {"-x", "-C", "out", "fat.d88"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const CommandResult result = runFiles(dir, args);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> written;
        for (const auto& [path, value] : treeOf(dir.path() / "out")) {
            // Folders get a trailing '/', so an empty folder is told from a file.
            written.push_back(value == "<dir>" ? path + "/" : path);
        }
        EXPECT_EQ(written, c.written);
        if (c.patterns.empty()) {
            EXPECT_EQ(dir.read("out/sub/DEEP/B.TXT"), content(2, 2));
            EXPECT_EQ(dir.read("out/SUB~1"), content(3, 1));
        }
    }
}

// A link planted where a folder of the disk goes, at the top or deeper, is
// never followed: the folder's files are skipped and said to be.
TEST(FilesCommand, ALinkWhereASubdirectoryGoesIsNeverFollowed) {
    for (const char* planted : {"sub", "sub/DEEP"}) {
        SCOPED_TRACE(planted);
        ScratchDir dir;
        dir.write("fat.d88", subdirectoryDisk());
        // Made first so that out/sub exists as the parent when the deeper link is planted.
        fs::create_directories(dir.path() / "out" / "sub");
        fs::create_directories(dir.path() / "elsewhere");
        const fs::path link = dir.path() / "out" / planted;
        // For "sub" this removes the folder just made so a link can take its place; for "sub/DEEP"
        // there is nothing there and nothing is removed.
        fs::remove(link);
        // The target is relative to the link's own folder: one level up from out/, two from
        // out/sub, both reaching elsewhere.
        if (!plantLink(fs::path(std::string(planted) == "sub" ? ".." : "../..") / "elsewhere", link,
                       true)) {
            GTEST_SKIP() << "the system makes no symbolic links here";
        }
        const CommandResult result = runFiles(dir, {"-x", "-C", "out", "fat.d88"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("vantrex-files: cannot make folder out/" + std::string(planted) +
                                  ": Is a symbolic link; not followed; its files are skipped\n"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
        EXPECT_TRUE(fs::is_symlink(link));
        // Files outside the skipped folder, such as the root's SUB~1, are still written.
        EXPECT_EQ(dir.read("out/SUB~1"), content(3, 1));
    }
}

// CP/M's user areas are folders of the path: user 3's PIP.COM goes into
// user3/, user 0's to the top, and neither takes the other's name.
TEST(FilesCommand, CpmUserAreasBecomeFolders) {
    builder::CpmDisk cpm("cpm-x1-2d");
    cpm.addFile(0, "PIP     COM", content(1, 1));
    cpm.addFile(3, "PIP     COM", content(2, 1));
    // A file of user 0 named USER3 meets the folder "user3" on a host that ignores case, so it
    // takes ~1.
    cpm.addFile(0, "USER3", content(3, 1));
    ScratchDir dir;
    dir.write("cpm.d88", cpm.bytes());
    const CommandResult result = runFiles(dir, {"-x", "-C", "out", "cpm.d88"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(filesIn(dir.path() / "out"),
              (std::vector<std::string>{"PIP.COM", "USER3~1", "user3"}));
    // Both PIP.COM files keep their own names, one in each user area.
    EXPECT_EQ(dir.read("out/user3/PIP.COM"), content(2, 1));
    EXPECT_EQ(dir.read("out/PIP.COM"), content(1, 1));
    const CommandResult listing = runFiles(dir, {"cpm.d88"});
    EXPECT_NE(listing.out.find("  user3/PIP.COM\n"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("  USER3  -> USER3~1\n"), std::string::npos);
}

// The real images: every file their listing names is written whole, with
// its listed size; the boot-only disk holds no file system.
TEST(FilesCommand, ExtractsTheRealImages) {
    const struct {
        const char* image;
        int status;
        int files;
    } cases[] = {
        {"hu_2d_x1ndp_sample.d88", 0, 3},      {"fb_2d_2019fm77avdemo.d77", 0, 7},
        {"fat12_towns_2hd_fputest.d77", 0, 9}, {"n66_1d_blank_pc6001vx.d88", 0, 0},
        {"x1_2d_iplonly_x1balls.d88", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ScratchDir dir;
        const std::string image = vantrex::test::realImagePath(c.image);
        // Extraction and the JSON listing run on the image at its own path, outside the scratch
        // folder.
        const CommandResult result = runFiles(dir, {"-x", "-C", "out", image});
        EXPECT_EQ(result.status, c.status) << result.err;
        const JsonValue json = JsonParser::parse(runFiles(dir, {"--json", image}).out);
        const JsonValue& listed = json["disks"][0]["files"];
        EXPECT_EQ(listed["counts"]["files"].number, c.files);
        int written = 0;
        for (const JsonValue& entry : listed["entries"].items) {
            // Directories and volume labels have no file of their own, so only the other entries
            // are looked for under out/.
            if (entry["kind"].text == "directory" || entry["kind"].text == "volume_label") {
                continue;
            }
            const fs::path path = dir.path() / "out" / fs::u8path(entry["host_path"].text);
            ASSERT_TRUE(fs::is_regular_file(path)) << entry["host_path"].text;
            // Each file written must be exactly the size its listing gives.
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), entry["size"].number);
            ++written;
        }
        EXPECT_EQ(written, c.files);
    }
}

// A file that can be read only in part is written as read, and the message
// says which bytes are missing or spoilt and where they lie.
TEST(FilesCommand, AFileReadInPartSaysWhichPart) {
    const struct {
        const char* name;
        void (*spoil)(builder::Fat8Disk& fat8, int c, int h, int r);
        std::string message;
        // The CRC case leaves the sector's bytes in place, so only the missing case zeroes the
        // expected range.
        std::uint8_t fill;  // what the spoilt sector reads as
    } cases[] = {
        {"a missing sector",
         [](builder::Fat8Disk& fat8, int c, int h, int r) { fat8.disk().remove(c, h, r); },
         "a sector is missing: C 0 H 0 R 2, bytes 256-511", 0x00},
        {"a CRC error",
         [](builder::Fat8Disk& fat8, int c, int h, int r) {
             // 0xB0 is the status this case calls a CRC error; the message reports it as it
             // stands.
             fat8.disk().record(c, h, r).status = 0xB0;
         },
         "a sector carries an error status: C 0 H 0 R 2 N 1, bytes 256-511, status 0xB0", 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        builder::Fat8Disk fat8 = builder::basicDisk({{"PART  BAS", content(0, 3)}});
        int cy = 0, h = 0, r = 0;
        // Sector 1 of the file's first cluster is its second sector, bytes 256-511, which the
        // messages place at C 0 H 0 R 2.
        fat8.sectorOf(fat8.startOf(0), 1, cy, h, r);
        c.spoil(fat8, cy, h, r);
        ScratchDir dir;
        dir.write("game.d88", fat8.bytes());
        const CommandResult result = runFiles(dir, {"-x", "game.d88"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "vantrex-files: PART.BAS: read in part, written as read: " + c.message + "\n");
        Bytes expected = content(0, 3);
        // A missing sector is written as zeros; a sector carrying an error status is written with
        // the bytes the image holds for it.
        if (c.fill == 0x00) {
            std::fill(expected.begin() + kSectorBytes, expected.begin() + 2 * kSectorBytes, 0);
        }
        EXPECT_EQ(dir.read("PART.BAS"), expected);
        // -p writes the same bytes and says the same.
        const CommandResult streamed = runFiles(dir, {"-p", "game.d88"});
        EXPECT_EQ(streamed.status, 1);
        EXPECT_EQ(streamed.out, text(expected));
        EXPECT_EQ(streamed.err, result.err);
    }
}

// Cross-linked entries all naming one long chain would write the chain
// again for each: a disk writes at most 4 times its data area.
TEST(FilesCommand, CrossLinkedEntriesStopAtTheDisksBound) {
    constexpr int kCopies = 60;
    // 50 clusters of 2048 bytes, 400 sectors of 256, are 102,400 bytes; the file holds content(1,
    // 400).
    constexpr int kChainClusters = 50;  // 102,400 bytes
    builder::Fat8Disk fat8 = builder::basicDisk({{"BIG   BAS", content(1, kChainClusters * 8)}});
    for (int k = 1; k < kCopies; ++k) {
        char name[10];
        std::snprintf(name, sizeof name, "COPY%02d   ", k);
        const int index = fat8.addFile(std::string(name, 9), kBasic, content(2, 1));
        // Each copy's start-cluster byte is pointed at BIG's chain, so each copy reads the whole
        // 50-cluster chain too.
        fat8.entry(index)[10] = static_cast<std::uint8_t>(fat8.startOf(0));
    }
    ScratchDir dir;
    dir.write("bomb.d88", fat8.bytes());
    // Each copy shares every cluster with the first and each other: the
    // listing shows 100 findings of an entry and 1,000 of the disk.
    const CommandResult list = runFiles(dir, {"bomb.d88"});
    EXPECT_EQ(list.status, 0);
    std::size_t shown = 0;
    std::size_t counted = 0;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        // Lines with "and" say how many findings of an entry were not shown; the others are shown
        // findings.
        if (line.rfind("             ! and ", 0) == 0) {
            ++counted;
        } else if (line.rfind("             ! ", 0) == 0) {
            ++shown;
        }
    }
    // 59 copies sharing 50 clusters give the first entry 2950 findings; it shows 100, the rest 50
    // each. The disk's 1000 leave 900 for copies, 18 whole copies.
    EXPECT_EQ(shown, 1000u);
    // The first entry, and the copies after the 18 whose 50 fit in the 1,000.
    EXPECT_EQ(counted, 1u + (kCopies - 1 - 18));
    const JsonValue json = JsonParser::parse(runFiles(dir, {"--json", "bomb.d88"}).out);
    const JsonValue& entries = json["disks"][0]["files"]["entries"];
    EXPECT_EQ(entries[0]["findings"].size(), 100u);
    // 59 * 50 - 100 = 2850 findings left off the first entry.
    EXPECT_EQ(entries[0]["findings_left_off"].number, (kCopies - 1) * kChainClusters - 100);
    // The last copy comes after the disk's 1000 findings are used up, so none of its own are
    // shown.
    EXPECT_EQ(entries[kCopies - 1]["findings"].size(), 0u);
    const CommandResult result = runFiles(dir, {"-x", "-C", "out", "bomb.d88"});
    EXPECT_EQ(result.status, 1);
    std::uintmax_t written = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
        written += entry.file_size();
    }
    // Four times the data area: 4 * 160 clusters * 2048 bytes = 1,310,720 bytes; at 102,400 a
    // file, 12 fit (1,228,800), and a 13th would pass.
    const std::uintmax_t bound = 4u * 160u * 2048u;
    EXPECT_LE(written, bound);
    EXPECT_GT(written, bound - 102400u);
    EXPECT_EQ(filesIn(dir.path() / "out").size(), bound / 102400u);
    EXPECT_NE(
        result.err.find("vantrex-files: out/COPY59: skipped: 102400 bytes more would pass the "
                        "1310720 bytes this disk may write (4 times its data area); "
                        "1228800 are written\n"),
        std::string::npos)
        << result.err.substr(0, 400);
}

TEST(FilesCommand, DeletedFilesOnlyWhenAsked) {
    builder::Fat8Disk fat8 = builder::basicDisk(threeFiles());
    // Zeroing the first byte of entry 1 marks it deleted, hidden unless --deleted is given.
    fat8.entry(1)[0] = 0x00;
    fat8.table()[static_cast<std::size_t>(fat8.startOf(1))] = 0xFF;
    ScratchDir dir;
    dir.write("game.d88", fat8.bytes());
    const CommandResult plain = runFiles(dir, {"game.d88"});
    EXPECT_EQ(plain.out.find("AME.BIN"), std::string::npos);
    const CommandResult asked = runFiles(dir, {"--deleted", "game.d88"});
    // The deleted name's first byte reads '?', so its host name escapes it as %3F.
    EXPECT_NE(asked.out.find("(deleted) ?AME.BIN  -> %3FAME.BIN\n"), std::string::npos)
        << asked.out;
    EXPECT_NE(asked.out.find(", 1 deleted;"), std::string::npos);
    const CommandResult json = runFiles(dir, {"--deleted", "--json", "game.d88"});
    const JsonValue root = JsonParser::parse(json.out);
    const JsonValue& files = root["disks"][0]["files"];
    EXPECT_TRUE(files["deleted_listed"].boolean);
    EXPECT_TRUE(files["entries"][1]["deleted"].boolean);
    // Recovered as far as it goes; a guess by its nature, not a failure.
    const CommandResult extracted = runFiles(dir, {"-x", "-v", "--deleted", "game.d88"});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_NE(extracted.out.find("%3FAME.BIN  (deleted, recovered)\n"), std::string::npos);
    // The whole cluster: the two sectors written and six never written.
    Bytes recovered = content(2, 2);
    recovered.resize(8 * kSectorBytes, 0xFF);
    EXPECT_EQ(dir.read("%3FAME.BIN"), recovered);
}

TEST(FilesCommand, AForcedLayoutIsSaidToBeForced) {
    ScratchDir dir;
    dir.write("blank.d88", builder::FormattedDisk(40, 2, 16, 1).bytes());
    // Which layout comes closest on a blank disk is detection's business;
    // the listing, the message and the JSON name the same one.
    const JsonValue none = JsonParser::parse(runFiles(dir, {"--json", "blank.d88"}).out);
    const JsonValue& blank = none["disks"][0]["files"];
    EXPECT_EQ(blank["system"].text, "none");
    EXPECT_TRUE(blank["format"].isNull());
    // Taken from the JSON, so the test follows whatever layout detection finds closest and only
    // checks that every output names the same one.
    const std::string closest = blank["closest_name"].text + " (" + blank["closest"].text + ")";
    EXPECT_FALSE(blank["clues"][0]["held"].boolean);
    const std::string failed = blank["clues"][0]["text"].text;
    const CommandResult detected = runFiles(dir, {"blank.d88"});
    EXPECT_EQ(detected.status, 1);
    // The text listing opens with the same closest layout and then the first failed check.
    EXPECT_EQ(detected.out.rfind("disk 0: no file system; the closest is " + closest +
                                     ", by these checks\n  - " + failed,
                                 0),
              0u)
        << detected.out;
    EXPECT_EQ(detected.err, "vantrex-files: blank.d88: disk 0: no file system; the closest is " +
                                closest + ", which fails: " + failed + "\n");

    // A format key and a system key both force the same N88-BASIC 2D layout onto the blank disk.
    for (const char* key : {"n88-2d", "fat8"}) {
        const CommandResult forced = runFiles(dir, {"--system", key, "blank.d88"});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(forced.out.rfind("disk 0: fat8, N88-BASIC 2D (n88-2d), forced\n", 0), 0u)
            << forced.out;
        // A forced layout on a blank disk yields more findings than the listing shows; the rest
        // are counted in one line.
        EXPECT_NE(forced.out.find("  ! and 92 findings more\n"), std::string::npos);
    }
    const CommandResult keys = runFiles(dir, {"--system", "help"});
    EXPECT_EQ(keys.status, 0);
    // The help listing prints each key with its system and name.
    EXPECT_NE(keys.out.find("\nn88-2hd-98  fat8      N88-BASIC(86) 2HD\n"), std::string::npos)
        << keys.out;
}

TEST(FilesCommand, CopiesFilesToStandardOutput) {
    ScratchDir dir;
    dir.write("game.d88", builder::basicDisk(threeFiles()).bytes());
    const CommandResult one = runFiles(dir, {"-p", "game.d88", "GAME.BIN"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, text(content(2, 2)));
    // In listing order, whatever the order of the patterns.
    const CommandResult two = runFiles(dir, {"--stdout", "game.d88", "DATA.TXT", "HELLO.BAS"});
    // Files come out in listing order, HELLO.BAS before DATA.TXT, whatever the order of the
    // patterns.
    EXPECT_EQ(two.out, text(content(1, 1)) + text(content(3, 3)));
    // -p writes nothing to the folder; the image is the only file there.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"game.d88"});
}

// With --overwrite, a file the disk holds under the image's own name would
// replace the image: it is refused, and the others are written.
TEST(FilesCommand, NeverOverwritesTheImage) {
    ScratchDir dir;
    // The image is named GAME.BIN, the name of a file on its own disk.
    dir.write("GAME.BIN", builder::basicDisk(threeFiles()).bytes());
    const Bytes image = dir.read("GAME.BIN");
    // Extraction goes into the working folder, where the image lies, with --overwrite given.
    const CommandResult result = runFiles(dir, {"-x", "--overwrite", "GAME.BIN"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "vantrex-files: GAME.BIN is the image itself; refusing to overwrite it\n");
    EXPECT_EQ(dir.read("GAME.BIN"), image);
    // The other files are still written beside the refused one.
    EXPECT_EQ(dir.read("HELLO.BAS"), content(1, 1));
}

TEST(FilesCommand, ExitStatusesAndMessages) {
    ScratchDir dir;
    dir.write("game.d88", builder::basicDisk(threeFiles()).bytes());
    const std::string usage = "Usage: vantrex-files";
    const struct {
        std::vector<std::string> args;
        int status;
        // Only a prefix is compared: usage text and system error messages follow it.
        std::string err;  // the start of standard error
    } cases[] = {
        {{"game.d88"}, 0, ""},
        {{}, 2, "vantrex-files: no image given\n" + usage},
        {{"--bogus", "game.d88"}, 2, "vantrex-files: unknown option '--bogus'\n" + usage},
        {{"-q", "game.d88"}, 2, "vantrex-files: unknown option '-q'\n" + usage},
        {{"-x", "-p", "game.d88"}, 2, "vantrex-files: choose one of -l, -x and -p, not also -p\n"},
        {{"--json", "-x", "game.d88"}, 2, "vantrex-files: --json goes with the listing"},
        {{"-C", "out", "game.d88"}, 2, "vantrex-files: -C goes with -x\n"},
        {{"--overwrite", "game.d88"}, 2, "vantrex-files: --overwrite goes with -x\n"},
        {{"--disk", "x", "game.d88"}, 2, "vantrex-files: not a disk number: 'x'\n"},
        {{"--disk"}, 2, "vantrex-files: option --disk needs a value\n"},
        {{"--json=1", "game.d88"}, 2, "vantrex-files: option --json takes no value\n"},
        {{"--system", "cpm2", "game.d88"},
         2,
         "vantrex-files: unknown system 'cpm2' (--system help lists them)\n"},
        {{"missing.d88"}, 2, "vantrex-files: missing.d88: cannot open: "},
        {{"--disk", "1", "game.d88"}, 2, "vantrex-files: game.d88: no disk 1; the image holds 1\n"},
        {{"--disk", "99999999999999", "game.d88"},
         2,
         "vantrex-files: game.d88: no disk 99999999999999; the image holds 1\n"},
        {{"game.d88", "NOPE"}, 1, "vantrex-files: NOPE: no such file on the disk\n"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"-x", "game.d88", "--", "-x"}, 1, "vantrex-files: -x: no such file on the disk\n"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        const CommandResult result = runFiles(dir, c.args);
        EXPECT_EQ(result.status, c.status);
        // A prefix comparison, so a message whose tail comes from the system, such as "cannot
        // open: ", still matches.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        // An empty expected message means standard error must be wholly empty, not merely start
        // with nothing.
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "");
        }
    }
    // The version printed is the VANTREX_VERSION macro the test is built with.
    EXPECT_EQ(runFiles(dir, {"--version"}).out, "vantrex-files " VANTREX_VERSION "\n");
    EXPECT_EQ(runFiles(dir, {"--help"}).out.rfind("Usage: vantrex-files", 0), 0u);
}

}  // namespace
