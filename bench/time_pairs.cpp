// vantrex-pairs: times two commands run alternately, PAIRS times each, in
// one folder with their output discarded, and prints the median time of
// each and the median of the per-pair ratios (first / second). Alternating
// and taking ratios pair by pair keeps drift of the machine out of the result.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Runs argv to its end with stdout and stderr on /dev/null; returns the wall
// time in microseconds, or a negative value if it did not exit with 0.
double timeOnce(char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = -1;
    const bool spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) == 0;
    if (spawned) {
        waitpid(child, &status, 0);
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // vantrex-pairs PAIRS FIRST-COMMAND... -- SECOND-COMMAND...
    char** split =
        std::find_if(argv, argv + argc, [](const char* a) { return std::strcmp(a, "--") == 0; });
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (argc < 5 || pairs < 1 || split == argv + argc || split == argv + 2 ||
        split + 1 == argv + argc) {
        std::fputs("Usage: vantrex-pairs PAIRS /path/first [ARGS] -- /path/second [ARGS]\n",
                   stderr);
        return 1;
    }
    *split = nullptr;
    char** first = argv + 2;
    char** second = split + 1;

    // One untimed run each, so both start with the image in the page cache.
    if (timeOnce(first) < 0 || timeOnce(second) < 0) {
        std::fputs("vantrex-pairs: a command failed\n", stderr);
        return 1;
    }
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        // Which one goes first alternates too, so neither always runs warm.
        const bool firstLeads = pair % 2 == 0;
        const double a = firstLeads ? timeOnce(first) : 0.0;
        const double b = timeOnce(second);
        const double a2 = firstLeads ? a : timeOnce(first);
        if (a2 < 0 || b < 0) {
            std::fputs("vantrex-pairs: a command failed\n", stderr);
            return 1;
        }
        firstTimes.push_back(a2);
        secondTimes.push_back(b);
        ratios.push_back(a2 / b);
    }
    std::printf("%.1f %.1f %.3f\n", median(firstTimes), median(secondTimes), median(ratios));
    return 0;
}
