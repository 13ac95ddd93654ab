#include "report_sink.h"

#include <utility>

namespace vantrex::info {

namespace {

// Large enough that a long listing goes out in few writes.
constexpr std::size_t kPieceSize = 64 * 1024;

}  // namespace

ReportSink::ReportSink(Writer writer) : writer_(std::move(writer)) { held_.reserve(kPieceSize); }

ReportSink& ReportSink::operator<<(std::string_view text) {
    if (!ok_) {
        return *this;
    }
    held_.append(text);
    if (held_.size() >= kPieceSize) {
        flush();
    }
    return *this;
}

ReportSink& ReportSink::operator<<(char c) { return *this << std::string_view(&c, 1); }

// Listings print millions of numbers on a long track: formatted in place,
// without an allocation each.
ReportSink& ReportSink::operator<<(std::int64_t number) {
    char digits[24];  // 19 digits and a sign at most
    char* end = digits + sizeof digits;
    char* at = end;
    // Counted in the negative range, which holds every int64_t value.
    std::int64_t rest = number < 0 ? number : -number;
    do {
        *--at = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (number < 0) {
        *--at = '-';
    }
    return *this << std::string_view(at, static_cast<std::size_t>(end - at));
}

bool ReportSink::flush() {
    if (ok_ && !held_.empty()) {
        ok_ = writer_(held_.data(), held_.size());
    }
    held_.clear();
    return ok_;
}

}  // namespace vantrex::info
