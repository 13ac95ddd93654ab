// vantrex-sample: writes a double-sided (2D) D88 image of 80 cylinders whose
// every sector holds recognisable text, so the tool can be tried without a
// real disk; with --files, a 2D N88-BASIC disk holding a few files, for
// vantrex-files.
#include <cstdio>
#include <cstring>
#include <string>

#include "builder.h"
#include "fat8_disk.h"

namespace builder = vantrex::builder;

namespace {

constexpr int kAscii = 0x00;
constexpr int kMachineCode = 0x01;
constexpr int kBasic = 0x80;

builder::Bytes text(const std::string& lines, bool endMark) {
    builder::Bytes bytes(lines.begin(), lines.end());
    if (endMark) {
        bytes.push_back(0x1A);
    }
    return bytes;
}

// Lines numbered from 1 up to `count`, so that a cut shows.
std::string numberedLines(const char* what, int count) {
    std::string lines;
    for (int k = 1; k <= count; ++k) {
        lines += std::string(what) + " line " + std::to_string(k) + "\r\n";
    }
    return lines;
}

builder::Bytes filesDisk() {
    builder::Fat8Disk fat8("n88-2d");
    fat8.addFile("HELLO BAS", kAscii, text("10 PRINT \"HELLO\"\r\n20 END\r\n", true));
    fat8.addFile("NOTES TXT", kAscii, text(numberedLines("NOTES", 200), true));
    builder::Bytes code = {0x00, 0xC0, 0xFF, 0xC0};  // loads at 0xC000
    code.resize(1024, 0xC9);
    fat8.addFile("GAME  BIN", kMachineCode, code);
    fat8.addFile("DATA  BAS", kBasic, text(numberedLines("DATA", 100), false));
    return fat8.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    const bool files = argc == 3 && std::strcmp(argv[1], "--files") == 0;
    if (argc != 2 && !files) {
        std::fputs("Usage: vantrex-sample [--files] <output.d88>\n", stderr);
        return 1;
    }
    const char* path = argv[argc - 1];
    const builder::Bytes image =
        files ? filesDisk() : builder::standardDisk("VANTREX SAMPLE").bytes();
    if (!builder::writeFile(path, image)) {
        std::fprintf(stderr, "vantrex-sample: cannot write %s\n", path);
        return 1;
    }
    std::printf("%s written\n", path);
    return 0;
}
