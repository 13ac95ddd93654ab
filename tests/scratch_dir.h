// ScratchDir: a fresh, empty folder for one test, removed with everything in
// it when the test ends.
#ifndef VANTREX_TESTS_SCRATCH_DIR_H
#define VANTREX_TESTS_SCRATCH_DIR_H

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "builder.h"

class ScratchDir {
public:
    // Joins the steady clock's ticks with a counter shared by all instances, so two folders made
    // in one tick still get distinct names.
    ScratchDir() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("vantrex-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    // Copying is refused because each object removes its folder when destroyed, so a copy would
    // delete it under the other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // The error_code form keeps a failed removal from throwing out of the destructor, and the
    // folder is then left behind.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

    std::string write(const std::string& name, const vantrex::builder::Bytes& bytes) const {
        const std::string file = (path_ / name).string();
        vantrex::builder::writeFile(file, bytes);
        return file;
    }

    // A file that cannot be opened reads as no bytes.
    vantrex::builder::Bytes read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return vantrex::builder::Bytes(std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

#endif
