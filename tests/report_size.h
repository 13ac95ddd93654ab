// Counts the bytes a report writer produces without keeping them, so that
// the bound tests can measure reports of tens of megabytes.
#ifndef VANTREX_TESTS_REPORT_SIZE_H
#define VANTREX_TESTS_REPORT_SIZE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "report_sink.h"

inline std::size_t reportSize(const std::function<void(vantrex::info::ReportSink&)>& write) {
    std::size_t bytes = 0;
    vantrex::info::ReportSink sink([&bytes](const char*, std::size_t size) {
        bytes += size;
        return true;
    });
    write(sink);
    EXPECT_TRUE(sink.flush());
    return bytes;
}

#endif
