// Where each of vantrex's sixteen windows starts (track index, R) and how
// long it is, written out here rather than taken from the tool's plan, so
// that the tests hold the plan to what it must be.
#ifndef VANTREX_TESTS_EXPECTED_OUTPUTS_H
#define VANTREX_TESTS_EXPECTED_OUTPUTS_H

struct Output {
    const char* name;
    int track;
    int r;
    int length;
};

inline constexpr Output kOutputs[] = {
    {"DRIVER.BIN", 2, 9, 4608}, {"MDAT1", 6, 9, 4096},   {"MDAT2", 7, 9, 4096},
    {"MDAT3", 8, 1, 4096},      {"MDAT4", 8, 9, 4096},   {"MDAT5", 9, 1, 4096},
    {"MDAT6", 10, 1, 4096},     {"MDAT7", 10, 9, 4096},  {"MDAT8", 11, 9, 4096},
    {"MDAT9", 12, 9, 4096},     {"MDAT10", 13, 9, 4096}, {"MDAT11", 14, 9, 4096},
    {"MDAT12", 15, 1, 4096},    {"MDAT13", 16, 1, 4096}, {"MDAT14", 16, 9, 4096},
    {"MDAT15", 17, 9, 4096},
};

#endif
