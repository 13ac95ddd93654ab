// Runs the built vantrex in a folder the way a user would, and collects what
// it printed, its exit status and the files it left.
#ifndef VANTREX_TESTS_RUN_COMMAND_H
#define VANTREX_TESTS_RUN_COMMAND_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Quotes one argument for the shell that std::system uses.
inline std::string shellQuote(const std::string& text) {
#ifdef _WIN32
    return "\"" + text + "\"";
#else
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

// How a run departs from the plain one.
struct RunOptions {
    // Shell text put right before the program, such as "ulimit -f 8 && " or
    // "cat game.d88 | ".
    std::string before;
    // Where standard output or standard error goes instead of being
    // collected: a file such as /dev/full, or "&N" for a descriptor N that
    // `before` opened.
    std::string stdoutTo;
    std::string stderrTo;
};

#ifdef __linux__
// Shell text for RunOptions::before that opens descriptor 6 on a pipe whose
// reading end is already closed, so that every write to it fails: a FIFO is
// opened for reading and writing at once, then for writing, then closed for
// reading, and its name removed.
inline const std::string kDeadPipeOnDescriptor6 =
    "mkfifo dead && exec 5<>dead 6>dead 5<&- && rm dead && ";

// Shell text for RunOptions::before that limits the program's address space
// to `kib` KiB, so that its allocations fail once they pass it.
inline std::string addressSpaceLimit(long long kib) {
    return "ulimit -v " + std::to_string(kib) + " && ";
}

// Shell text for RunOptions::before that lets the program use descriptors
// below `count` only. The limit is set in a shell of its own, which then
// becomes the program, so that the redirections of the run are made first.
inline std::string descriptorLimit(int count) {
    return "sh -c 'ulimit -n " + std::to_string(count) + " && exec \"$0\" \"$@\"' ";
}
#endif

// The shell's redirection target for one of RunOptions' destinations.
inline std::string redirectionTarget(const std::string& to) {
    return !to.empty() && to[0] == '&' ? to : shellQuote(to);
}

// Runs `exe args...` with `folder` as the current folder. Standard output and
// error land in files beside the folder, so they never show up among the
// outputs. Arguments are UTF-8; on Windows the command line is handed over
// as UTF-16, so names outside the system's code page arrive intact.
inline CommandResult runIn(const std::filesystem::path& folder, const std::string& exe,
                           const std::vector<std::string>& args, const RunOptions& options = {}) {
    const std::filesystem::path out = std::filesystem::u8path(folder.u8string() + ".stdout");
    const std::filesystem::path err = std::filesystem::u8path(folder.u8string() + ".stderr");
#ifdef _WIN32
    const std::string changeFolder = "cd /d ";  // cmd.exe keeps the drive without /d
#else
    const std::string changeFolder = "cd ";
#endif
    std::string command =
        changeFolder + shellQuote(folder.u8string()) + " && " + options.before + shellQuote(exe);
    for (const std::string& arg : args) {
        command += " " + shellQuote(arg);
    }
    const std::string stdoutTo = options.stdoutTo.empty() ? out.u8string() : options.stdoutTo;
    const std::string stderrTo = options.stderrTo.empty() ? err.u8string() : options.stderrTo;
    command += " >" + redirectionTarget(stdoutTo) + " 2>" + redirectionTarget(stderrTo);
    CommandResult result;
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd.exe strips one pair of outer quotes
    // The library's path type does the UTF-8 to UTF-16 conversion.
    result.status = _wsystem(std::filesystem::u8path(command).wstring().c_str());
#else
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    result.out = readText(out);
    result.err = readText(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// The names of the files in a folder, in UTF-8, sorted.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

#endif
