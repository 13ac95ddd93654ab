// What a vantrex run reads of its image, as the system sees it: strace logs
// every read call of the run, and the bytes each one brought are laid side
// by side. Linux only, and only where strace is installed and may trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "builder.h"
#include "expected_outputs.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace builder = vantrex::builder;

namespace {

#ifdef __linux__

// A stretch of the image: the bytes [first, end).
struct Stretch {
    std::int64_t first;
    std::int64_t end;
};

// The bytes of `image` that the traced run read, one stretch per read call,
// in the order of the calls. A read call that the trace cannot place (one
// with several buffers) fails the test.
std::vector<Stretch> imageReads(const std::string& trace, const std::string& image) {
    // strace -f -s 0 writes lines such as
    //   1234 openat(AT_FDCWD, "sample.d88", O_RDONLY|O_CLOEXEC) = 3
    //   1234 pread64(3, ""..., 16384, 9392) = 16384
    static const std::regex kOpen(R"re(^\d+ +open(?:at)?\(.*"([^"]*)",.*\) += (\d+))re");
    static const std::regex kCall(R"re(^\d+ +(\w+)\((\d+)(.*)\) += (-?\d+))re");
    static const std::regex kPositioned(R"re(^, .*, (\d+), (\d+)$)re");
    static const std::regex kCounted(R"re(^, .*, (\d+)$)re");
    static const std::regex kSeek(R"re(^, (-?\d+), SEEK_\w+$)re");
    std::map<int, std::int64_t> positions;  // the image's open descriptors
    std::vector<Stretch> reads;
    std::ifstream in(trace);
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_search(line, match, kOpen)) {
            if (match[1] == image) {
                positions[std::stoi(match[2])] = 0;
            }
            continue;
        }
        if (!std::regex_search(line, match, kCall)) {
            continue;
        }
        const std::string call = match[1];
        const auto descriptor = positions.find(std::stoi(match[2]));
        const std::string rest = match[3];
        const std::int64_t result = std::stoll(match[4]);
        if (descriptor == positions.end()) {
            continue;
        }
        std::smatch arguments;
        if (call == "close") {
            positions.erase(descriptor);
        } else if (call == "lseek" && std::regex_match(rest, arguments, kSeek)) {
            descriptor->second = result;
        } else if (call == "pread64" && std::regex_match(rest, arguments, kPositioned)) {
            const std::int64_t at = std::stoll(arguments[2]);
            reads.push_back({at, at + std::max<std::int64_t>(result, 0)});
        } else if (call == "read" && std::regex_match(rest, arguments, kCounted)) {
            const std::int64_t got = std::max<std::int64_t>(result, 0);
            reads.push_back({descriptor->second, descriptor->second + got});
            descriptor->second += got;
        } else if (call.find("read") != std::string::npos) {
            ADD_FAILURE() << "a read call this test cannot place: " << line;
        }
    }
    return reads;
}

// A standard run on the demo's image (the sample vantrex-sample writes)
// reads no byte of the image twice: not the disk's header for each window,
// nor the tracks that two windows share, nor a stretch a window read ahead.
TEST(CommandReads, AStandardRunReadsNoByteOfTheImageTwice) {
    if (std::system("strace -qq -o /dev/null true > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed, or may not trace here";
    }
    ScratchDir scratch;
    scratch.write("sample.d88", builder::standardDisk("VANTREX SAMPLE").bytes());
    const std::string trace = scratch.path().string() + ".trace";
    RunOptions options;
    // A leak check cannot run in a traced process: in a sanitizer build the
    // run keeps the sanitizer's other checks only.
    options.before =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "strace -f -qq -s 0 -o " +
        shellQuote(trace) + " -e trace=open,openat,close,lseek,read,pread64,readv,preadv,preadv2 ";
    const CommandResult result = runIn(scratch.path(), VANTREX_EXE, {"sample.d88"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    for (const Output& output : kOutputs) {
        ASSERT_EQ(scratch.read(output.name).size(), static_cast<std::size_t>(output.length));
    }

    std::vector<Stretch> reads = imageReads(trace, "sample.d88");
    std::remove(trace.c_str());
    ASSERT_FALSE(reads.empty()) << "the trace shows no read of the image";
    std::sort(reads.begin(), reads.end(),
              [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
    std::int64_t readUpTo = 0;  // the end of the furthest stretch so far
    for (const Stretch& read : reads) {
        EXPECT_LE(readUpTo, read.first)
            << "bytes " << read.first << ".." << std::min(readUpTo, read.end) << " are read again";
        readUpTo = std::max(readUpTo, read.end);
    }
}

#endif

}  // namespace
