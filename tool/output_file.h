// OutputFile: one output written whole or reported as failed, with the
// system's reason kept for the message. The file closes itself if the caller
// never gets to close it.
#ifndef VANTREX_TOOL_OUTPUT_FILE_H
#define VANTREX_TOOL_OUTPUT_FILE_H

#include <cerrno>
#include <cstdint>
#include <cstdio>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // Creates or truncates the file for binary writing.
    bool create(const char* name) {
        file_ = std::fopen(name, "wb");
        return succeeded(file_ != nullptr);
    }

    bool write(const std::uint8_t* data, int length) {
        const auto size = static_cast<std::size_t>(length);
        return succeeded(std::fwrite(data, 1, size, file_) == size);
    }

    // A full disk often shows only here, when the buffered bytes go out.
    bool close() {
        const int status = std::fclose(file_);
        file_ = nullptr;
        return succeeded(status == 0);
    }

    int error() const { return error_; }

private:
    bool succeeded(bool ok) {
        if (!ok && error_ == 0) {
            error_ = errno;
        }
        return ok;
    }

    std::FILE* file_ = nullptr;
    int error_ = 0;
};

#endif
