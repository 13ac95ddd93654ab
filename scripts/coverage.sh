#!/usr/bin/env bash
# Line and branch coverage of the reader (image/), the plan (plan/), the
# commands (tool/, files_tool/) and the platform layer they write files
# through (platform/) by the whole test suite, printed as a table. Uses clang's
# source-based coverage, so a branch is a condition of the source, true or
# false, not a jump the compiler made. Builds into build-coverage/, or the folder given.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-coverage}
# DWARF 4, which the suite's valgrind run can read.
flags="-fprofile-instr-generate -fcoverage-mapping -gdwarf-4"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DVANTREX_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j2

# Every process of the suite writes its own profile, the command's runs included.
profiles="$PWD/$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
# Whether the suite passes is for the normal build to say: here a run that
# must fail on a file-size limit cannot write its profile either, and says so.
LLVM_PROFILE_FILE="$profiles/%p-%m.profraw" ctest --test-dir "$build" --output-on-failure ||
  echo "coverage: tests failed in the instrumented build (above); the figures count what ran" >&2
llvm-profdata merge -sparse -failure-mode=all -o "$build/suite.profdata" "$profiles"/*.profraw

# Every program built holds code the suite may have run.
mapfile -t programs < <(find "$build" -mindepth 2 -maxdepth 2 -type f -perm -u+x | sort)
objects=("${programs[0]}")
for program in "${programs[@]:1}"; do
  objects+=(-object "$program")
done
llvm-cov report -instr-profile="$build/suite.profdata" "${objects[@]}" \
  -show-region-summary=false -show-instantiation-summary=false \
  "$PWD/image" "$PWD/plan" "$PWD/tool" "$PWD/platform" "$PWD/files_tool"
