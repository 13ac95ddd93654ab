#!/bin/sh
# The instructions one pass of each files_benchmark case takes, counted by
# callgrind (repeatable where times are not): one iteration of each case,
# collecting only inside the function that does the pass.
#
# Usage: bench/files_cost.sh [BUILD_DIR]   (default build; needs valgrind)
set -eu
build=${1:-build}
program="$build/bench/files_benchmark"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for case in n88_2hd fat12_2hd hu_basic_2hd; do
    for pass in everySectorOnce:readEverySector listAndReadAll:listAndReadEveryFile; do
        name=${pass%%:*}
        function=${pass#*:}
        valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
            --toggle-collect="*::$function(*" "$program" \
            --benchmark_filter="^$name/$case\$" --benchmark_min_time=0 >/dev/null 2>"$out/log"
        count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log")
        printf '%-32s %15s\n' "$name/$case" "$count"
    done
done
