// vantrex-sample: writes a double-sided (2D) D88 image of 80 cylinders whose
// every sector holds recognisable text, so the tool can be tried without a
// real disk.
#include <cstdio>

#include "builder.h"

namespace builder = vantrex::builder;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vantrex-sample <output.d88>\n", stderr);
        return 1;
    }
    if (!builder::writeFile(argv[1], builder::standardDisk("VANTREX SAMPLE").bytes())) {
        std::fprintf(stderr, "vantrex-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s written\n", argv[1]);
    return 0;
}
