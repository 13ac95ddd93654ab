#include "report_sink.h"

#include <utility>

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

ReportSink& ReportSink::operator<<(std::int64_t number) {
    return *this << std::string_view(std::to_string(number));
}

bool ReportSink::flush() {
    if (ok_ && !held_.empty()) {
        ok_ = writer_(held_.data(), held_.size());
    }
    held_.clear();
    return ok_;
}
