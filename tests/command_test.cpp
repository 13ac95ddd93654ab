// The vantrex command run as a user runs it, in scratch folders: what it
// writes, prints and returns for good, damaged and dangerous inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "builder.h"
#include "d88_layout.h"
#include "expected_outputs.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

using builder::Bytes;
using builder::Disk;

namespace fs = std::filesystem;

namespace {

const std::string kExe = VANTREX_EXE;
constexpr int kSectorSize = 256;
constexpr int kRecordSize = d88::kRecordHeaderSize + kSectorSize;

std::string progressLines(const std::vector<std::string>& skipped = {}) {
    std::string lines;
    for (const Output& output : kOutputs) {
        if (std::find(skipped.begin(), skipped.end(), output.name) == skipped.end()) {
            lines += std::string(output.name) + " is created.\n";
        }
    }
    return lines;
}

// How many data bytes of sector (track, r) the image holds: 256, fewer when
// it is cut short, 0 when it is missing.
using SectorBytes = SectorHeld;

// What a window must hold: its sectors in order from the start, up to the
// first one that is not whole, and zeros after that.
Bytes expectedWindow(const Output& output, const SectorBytes& available) {
    return ::expectedWindow(output.track, output.r, output.length, available,
                            [](int track, int r) { return builder::sectorData(track, r); })
        .content;
}

const SectorBytes kEverySector = [](int, int) { return kSectorSize; };

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> imageAndOutputs(const std::string& image) {
    std::vector<std::string> names{image};
    for (const Output& output : kOutputs) {
        names.push_back(output.name);
    }
    return sortedNames(names);
}

// Twenty tracks of sixteen records each, stored in a scrambled order so that
// nothing depends on records lying in R order.
Disk scrambledDisk(const std::string& name) {
    Disk disk;
    disk.name(name);
    std::mt19937 shuffle(20261213);
    for (int t = 0; t < 20; ++t) {
        builder::Track track = builder::standardTrack(t);
        std::shuffle(track.begin(), track.end(), shuffle);
        disk.track(t, track);
    }
    return disk;
}

// Twenty standard tracks whose every data byte is 0xAB: outputs made from
// it differ from the windows of any other test disk.
Disk filledDisk() {
    Disk disk;
    for (int t = 0; t < 20; ++t) {
        builder::Track track = builder::standardTrack(t);
        for (builder::Record& record : track) {
            std::fill(record.data.begin(), record.data.end(), 0xAB);
        }
        disk.track(t, track);
    }
    return disk;
}

void expectWindows(const ScratchDir& scratch, const SectorBytes& available,
                   const std::vector<std::string>& skipped = {}) {
    for (const Output& output : kOutputs) {
        if (std::find(skipped.begin(), skipped.end(), output.name) != skipped.end()) {
            continue;
        }
        SCOPED_TRACE(output.name);
        EXPECT_EQ(scratch.read(output.name), expectedWindow(output, available));
    }
}

// Files named in UTF-8, whatever the code page of a Windows build.
fs::path writeBytes(const fs::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
}

Bytes readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names that stand outside one code page or another: Windows must open them
// all, whatever its locale.
const char* const kNonAsciiNames[] = {"ディスク.d88", "disk’s.d88", "€.d88", "диск.d88",
                                      "café.d88"};

TEST(Command, CopiesEveryWindowOfAFullImage) {
    ScratchDir scratch;
    scratch.write("game.d88", scrambledDisk("GAME").bytes());
    scratch.write("MDAT1", Bytes(10000, 0xFF));  // an older, longer output is replaced whole
    const CommandResult result = runIn(scratch.path(), kExe, {"game.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, progressLines());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(filesIn(scratch.path()), imageAndOutputs("game.d88"));
    expectWindows(scratch, kEverySector);
}

TEST(Command, OpensImagesWhateverTheirName) {
    for (const char* name : kNonAsciiNames) {
        SCOPED_TRACE(name);
        ScratchDir scratch;
        writeBytes(scratch.path() / fs::u8path(name), scrambledDisk("NAME").bytes());
        const CommandResult result = runIn(scratch.path(), kExe, {name});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, progressLines());
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(filesIn(scratch.path()), imageAndOutputs(name));
        expectWindows(scratch, kEverySector);
    }
}

#ifndef _WIN32
TEST(Command, ReadsAnImageFromAPipeAsFromAFile) {
    struct Case {
        const char* what;
        std::string before;
        std::string arg;
    };
    const Case cases[] = {
        {"standard input from a pipe", "cat game.d88 | ", "/dev/stdin"},
        {"a FIFO", "mkfifo fifo && { cat game.d88 > fifo & } && ", "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        scratch.write("game.d88", scrambledDisk("PIPE").bytes());
        const CommandResult result = runIn(scratch.path(), kExe, {c.arg}, {c.before, "", ""});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, progressLines());
        EXPECT_EQ(result.err, "");
        expectWindows(scratch, kEverySector);
    }
}
#endif

#ifdef _WIN32
// The run registered with a Japanese LANG must really see code page 932,
// where names outside it once went wrong; otherwise it proves nothing.
TEST(Command, RunsInTheCodePageOfItsLocale) {
    const char* lang = std::getenv("LANG");
    if (lang == nullptr || std::string(lang).rfind("ja_JP", 0) != 0) {
        GTEST_SKIP() << "not a Japanese locale";
    }
    EXPECT_EQ(GetACP(), 932u);
}
#endif

TEST(Command, ReadsOnlyDiskZero) {
    const Disk other = filledDisk();
    struct Case {
        const char* what;
        Bytes image;
        SectorBytes available;
    };
    const Case cases[] = {
        {"full disk 0 first", builder::concat({scrambledDisk("ZERO").bytes(), other.bytes()}),
         kEverySector},
        {"empty disk 0 first", builder::concat({Disk().bytes(), scrambledDisk("ONE").bytes()}),
         [](int, int) { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        scratch.write("multi.d88", c.image);
        const CommandResult result = runIn(scratch.path(), kExe, {"multi.d88"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, progressLines());
        expectWindows(scratch, c.available);
    }
}

TEST(Command, DamagedImagesGiveFullSizeFilesWithZerosWhereNothingWasRead) {
    // Records in R order, tracks in index order: sector data sits at a known offset.
    const Bytes whole = builder::standardDisk("PLAIN", 20).bytes();
    auto dataOffset = [](int track, int r) {
        return d88::kDiskHeaderSize + (track * 16 + r - 1) * kRecordSize + d88::kRecordHeaderSize;
    };
    const int cut = dataOffset(12, 5) + 100;
    Disk noTrack9 = builder::standardDisk("HOLE", 20);
    noTrack9.trackOffset(9, 0);
    struct Case {
        const char* what;
        Bytes image;
        SectorBytes available;
    };
    const Case cases[] = {
        {"shorter than a disk header", Bytes(d88::kDiskHeaderSize - 1, 0x41),
         [](int, int) { return 0; }},
        // MDAT4 stops halfway and MDAT5 gets nothing: neither may hold bytes
        // of the output read before it.
        {"track index 9 missing", noTrack9.bytes(),
         [](int track, int) { return track == 9 ? 0 : kSectorSize; }},
        {"image cut inside a sector of track index 12", Bytes(whole.begin(), whole.begin() + cut),
         [&](int track, int r) { return std::clamp(cut - dataOffset(track, r), 0, kSectorSize); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        scratch.write("damaged.d88", c.image);
        const CommandResult result = runIn(scratch.path(), kExe, {"damaged.d88"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, progressLines());
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(filesIn(scratch.path()), imageAndOutputs("damaged.d88"));
        expectWindows(scratch, c.available);
    }
}

TEST(Command, RefusesBadArgumentsAndUnopenableImagesWithoutCreatingFiles) {
    const std::string usage = "Usage: vantrex [d88file]\n";
    const std::string openFailure =
        "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
        "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
    ASSERT_EQ(openFailure.size(), 30u);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"no argument", {}, usage},
        {"two arguments", {"a.d88", "b.d88"}, usage},
        {"missing file", {"missing.d88"}, openFailure},
        {"empty argument", {""}, openFailure},
        {"a directory", {"."}, openFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const CommandResult result = runIn(scratch.path(), kExe, c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(filesIn(scratch.path()).empty());
    }
}

TEST(Command, RefusesAnImageThatIsOneOfItsOutputs) {
    const Bytes image = scrambledDisk("SELF").bytes();
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> arrange;  // given the scratch folder
        std::string folder;                            // where the command runs in it
        std::string arg;
        std::vector<std::string> files;  // what that folder holds afterwards
    };
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    std::vector<Case> cases = {
        {"named like an output, spelled with ./",
         [&](const fs::path& s) { writeBytes(s / "MDAT3", image); },
         "",
         "./MDAT3",
         {"MDAT3"}},
        {"an output is a hard link to it",
         [&](const fs::path& s) {
             fs::create_hard_link(writeBytes(s / "game.d88", image), s / "DRIVER.BIN");
         },
         "",
         "game.d88",
         {"DRIVER.BIN", "game.d88"}},
        {"named like an output in a non-ASCII folder, spelled through its parent",
         [&](const fs::path& s) {
             fs::create_directory(s / fs::u8path("ゲーム"));
             writeBytes(s / fs::u8path("ゲーム") / "MDAT3", image);
         },
         "ゲーム",
         ".." + sep + "ゲーム" + sep + "MDAT3",
         {"MDAT3"}},
    };
    for (const char* name : kNonAsciiNames) {
        cases.push_back({std::string(name) + " with an output as a hard link to it",
                         [&, name](const fs::path& s) {
                             fs::create_hard_link(writeBytes(s / fs::u8path(name), image),
                                                  s / "MDAT5");
                         },
                         "", name, sortedNames({"MDAT5", name})});
    }
#ifndef _WIN32
    const std::vector<Case> links = {
        {"an output is a symbolic link to it",
         [&](const fs::path& s) {
             writeBytes(s / "game.d88", image);
             fs::create_symlink("game.d88", s / "MDAT15");
         },
         "",
         "game.d88",
         {"MDAT15", "game.d88"}},
        {"the image path is a symbolic link to an output",
         [&](const fs::path& s) {
             writeBytes(s / "MDAT9", image);
             fs::create_symlink("MDAT9", s / "game.d88");
         },
         "",
         "game.d88",
         {"MDAT9", "game.d88"}},
    };
    cases.insert(cases.end(), links.begin(), links.end());
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        c.arrange(scratch.path());
        const fs::path folder =
            c.folder.empty() ? scratch.path() : scratch.path() / fs::u8path(c.folder);
        const CommandResult result = runIn(folder, kExe, {c.arg});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("vantrex: ", 0), 0u) << result.err;
        EXPECT_EQ(filesIn(folder), c.files);
        EXPECT_EQ(readBytes(folder / fs::u8path(c.arg)), image);
    }
}

#ifdef __linux__
TEST(Command, ReportsWritesThatFailAndGoesOn) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> arrange;
        RunOptions options;
        std::vector<std::string> notWritten;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // Opening a FIFO for writing waits for a reader: a run that tried
        // would never end, so a time limit turns that into a failure.
        {"outputs that are a directory or a FIFO are left alone",
         [](const fs::path& s) {
             fs::create_directory(s / "MDAT7");
             ASSERT_EQ(mkfifo((s / "MDAT3").c_str(), 0666), 0);
         },
         {"timeout 60 ", "", ""},
         {"MDAT3", "MDAT7"},
         progressLines({"MDAT3", "MDAT7"}),
         "vantrex: cannot write MDAT3: Is a FIFO\n"
         "vantrex: cannot write MDAT7: Is a directory\n"},
        // 4,096 bytes allowed (the shell counts 512-byte blocks): DRIVER.BIN
        // needs 4,608.
        {"a file-size limit smaller than an output",
         [](const fs::path&) {},
         {"ulimit -f 8 && ", "", ""},
         {"DRIVER.BIN"},
         progressLines({"DRIVER.BIN"}),
         "vantrex: cannot write DRIVER.BIN: File too large\n"},
        {"standard output is a full device",
         [](const fs::path&) {},
         {"", "/dev/full", ""},
         {},
         "",
         "vantrex: standard output: No space left on device\n"},
        {"standard output is a pipe nobody reads",
         [](const fs::path&) {},
         {kDeadPipeOnDescriptor6, "&6", ""},
         {},
         "",
         "vantrex: standard output: Broken pipe\n"},
        // The message about MDAT2 is lost, and nothing else.
        {"standard error is a pipe nobody reads, and an output cannot be written",
         [](const fs::path& s) { fs::create_directory(s / "MDAT2"); },
         {kDeadPipeOnDescriptor6, "", "&6"},
         {"MDAT2"},
         progressLines({"MDAT2"}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        scratch.write("game.d88", scrambledDisk("GAME").bytes());
        c.arrange(scratch.path());
        std::vector<fs::file_type> kinds;
        for (const std::string& name : c.notWritten) {
            kinds.push_back(fs::symlink_status(scratch.path() / name).type());
        }
        const CommandResult result = runIn(scratch.path(), kExe, {"game.d88"}, c.options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        expectWindows(scratch, kEverySector, c.notWritten);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            EXPECT_EQ(fs::symlink_status(scratch.path() / c.notWritten[i]).type(), kinds[i])
                << c.notWritten[i] << " was replaced";
        }
        for (const std::string& name : filesIn(scratch.path())) {
            EXPECT_NE(name.rfind(".vantrex-", 0), 0u) << "left behind: " << name;
        }
    }
}

// An output's name is a symbolic link: the link goes, a regular file takes
// its place, and whatever it pointed at is left alone, wherever it is. A
// link that leads nowhere the system can find holds back neither its own
// output nor any other.
TEST(Command, ReplacesSymbolicLinksNamedLikeOutputsAndLeavesTheirTargets) {
    const Bytes target(1000, 0x5A);
    const bool root = geteuid() == 0;
    // Root searches any folder; the run then goes as another user.
    const bool canDropRoot = std::system("command -v setpriv > /dev/null") == 0;
    struct Case {
        const char* what;
        std::string link;   // where MDAT4 leads; "@" stands for the other folder
        bool targetExists;  // a file named "target" is made there
        bool lockFolder;    // the other folder cannot be searched during the run
    };
    const Case cases[] = {
        {"a link to a file outside the folder", "@/target", true, false},
        {"a link to nothing", "@/target", false, false},
        {"a link to itself", "MDAT4", false, false},
        {"a link whose target has a name too long for the system", std::string(300, 'x'), false,
         false},
        {"a link into a folder that cannot be searched", "@/target", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lockFolder && root && !canDropRoot) {
            std::cout << "skipped: " << c.what
                      << " (root, and no setpriv to run as another user)\n";
            continue;
        }
        ScratchDir scratch;
        ScratchDir elsewhere;
        scratch.write("game.d88", scrambledDisk("LINK").bytes());
        const fs::path pointed = elsewhere.path() / "target";
        if (c.targetExists) {
            writeBytes(pointed, target);
        }
        const std::string link =
            c.link.rfind('@', 0) == 0 ? elsewhere.path().string() + c.link.substr(1) : c.link;
        fs::create_symlink(link, scratch.path() / "MDAT4");
        RunOptions options;
        if (c.lockFolder) {
            fs::permissions(elsewhere.path(), fs::perms::none);
            if (root) {
                fs::permissions(scratch.path(), fs::perms::all);
                options.before = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
            }
        }
        const CommandResult result = runIn(scratch.path(), kExe, {"game.d88"}, options);
        fs::permissions(elsewhere.path(), fs::perms::owner_all);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, progressLines());
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(filesIn(scratch.path()), imageAndOutputs("game.d88"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.path() / "MDAT4")));
        expectWindows(scratch, kEverySector);
        if (c.targetExists) {
            EXPECT_EQ(readBytes(pointed), target);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(pointed)));
        }
    }
}

// Files that stand at every temporary name an earlier version took for the
// run's process id (".vantrex-NAME-PID-0.tmp" up to 99; the shell's process
// id is the command's, as the shell execs it), as someone who guessed the
// process id could make them in a shared folder: they are a user's files,
// left as they were, and hold back no output.
TEST(Command, TakesTemporaryNamesNobodyCanMakeAhead) {
    ScratchDir scratch;
    scratch.write("game.d88", scrambledDisk("TEMP").bytes());
    std::string names;
    for (const Output& output : kOutputs) {
        names += std::string(" ") + output.name;
    }
    RunOptions options;
    options.before = "for name in" + names +
                     "; do for n in $(seq 0 99); do printf mine > .vantrex-$name-$$-$n.tmp; "
                     "done; done && echo $$ > pid && exec ";
    const CommandResult result = runIn(scratch.path(), kExe, {"game.d88"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, progressLines());
    EXPECT_EQ(result.err, "");
    const std::string text = readText(scratch.path() / "pid");
    const std::string pid = text.substr(0, text.find('\n'));
    fs::remove(scratch.path() / "pid");
    for (const Output& output : kOutputs) {
        for (int n = 0; n < 100; ++n) {
            const std::string planted = ".vantrex-" + std::string(output.name) + "-" + pid + "-" +
                                        std::to_string(n) + ".tmp";
            EXPECT_EQ(readText(scratch.path() / planted), "mine") << planted;
            fs::remove(scratch.path() / planted);
        }
    }
    EXPECT_EQ(filesIn(scratch.path()), imageAndOutputs("game.d88"));
    expectWindows(scratch, kEverySector);
}

// A piped image is held in memory once: at most its size and 64 MiB more
// (a reader that grew one buffer by doubling peaked near twice the size).
// The peak is the largest of the processes the run started (the command, the
// shell, cat and head), as the system counts it for this test's children.
TEST(Command, HoldsAPipedImageInItsSizeAndLittleMore) {
#ifdef VANTREX_INSTRUMENTED
    GTEST_SKIP() << "sanitizer runtimes hold memory of their own";
#endif
    constexpr long long kStream = (1LL << 30) + (1LL << 20);
    constexpr long long kAllowance = 64LL << 20;
    ScratchDir scratch;
    const Bytes disk = scrambledDisk("BIG").bytes();
    scratch.write("game.d88", disk);
    // The disk, then zeros up to the stream's length.
    const std::string before = "{ cat game.d88 && head -c " +
                               std::to_string(kStream - static_cast<long long>(disk.size())) +
                               " /dev/zero; } | ";
    const CommandResult result = runIn(scratch.path(), kExe, {"/dev/stdin"}, {before, "", ""});
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, progressLines());
    expectWindows(scratch, kEverySector);
    const long long peak = static_cast<long long>(usage.ru_maxrss) * 1024;
    EXPECT_LE(peak, kStream + kAllowance) << "peak " << (peak >> 20) << " MiB";
}

// A run that cannot write anything (a file-size limit of 1,024 bytes) after a
// good one: every earlier output stays whole, and no temporary file is left.
TEST(Command, AFailedRunLeavesTheEarlierOutputsWhole) {
    const Disk other = filledDisk();
    ScratchDir scratch;
    scratch.write("game.d88", scrambledDisk("GOOD").bytes());
    scratch.write("other.d88", other.bytes());
    ASSERT_EQ(runIn(scratch.path(), kExe, {"game.d88"}).status, 0);
    const CommandResult result =
        runIn(scratch.path(), kExe, {"other.d88"}, {"ulimit -f 2 && ", "", ""});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string err;
    for (const Output& output : kOutputs) {
        err += "vantrex: cannot write " + std::string(output.name) + ": File too large\n";
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(filesIn(scratch.path()), sortedNames([] {
                  std::vector<std::string> names = imageAndOutputs("game.d88");
                  names.push_back("other.d88");
                  return names;
              }()));
    expectWindows(scratch, kEverySector);
}

// The start of a process's memory opens and then fails to read (EIO): the
// image is reported as unreadable, not as one that cannot be opened, and no
// output is made from it.
TEST(Command, ReportsAnImageThatFailsToReadAndWritesNothing) {
    ScratchDir scratch;
    const CommandResult result = runIn(scratch.path(), kExe, {"/proc/self/mem"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantrex: /proc/self/mem: cannot read: Input/output error\n");
    EXPECT_TRUE(filesIn(scratch.path()).empty());
}
#endif

}  // namespace
