// ReportSink gathers a report's text and passes it on in pieces to a writer
// (standard output, or a checker in the fuzz target), so that a report of any
// length needs only a small buffer. It remembers whether every piece was taken.
#ifndef VANTREX_INFO_REPORT_SINK_H
#define VANTREX_INFO_REPORT_SINK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantrex::info {

class ReportSink {
public:
    // Takes size bytes at data; false when they could not be written.
    using Writer = std::function<bool(const char* data, std::size_t size)>;

    explicit ReportSink(Writer writer);
    ReportSink(const ReportSink&) = delete;
    ReportSink& operator=(const ReportSink&) = delete;

    ReportSink& operator<<(std::string_view text);
    ReportSink& operator<<(char c);
    ReportSink& operator<<(std::int64_t number);
    ReportSink& operator<<(int number) { return *this << static_cast<std::int64_t>(number); }
    ReportSink& operator<<(std::uint32_t number) {
        return *this << static_cast<std::int64_t>(number);
    }

    // Hands on what is held; false if this or any earlier piece failed.
    bool flush();

    // False once a write has failed: the rest of a report can be skipped.
    bool ok() const { return ok_; }

private:
    Writer writer_;
    std::string held_;
    bool ok_ = true;
};

}  // namespace vantrex::info

#endif
