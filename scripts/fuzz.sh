#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-asan, writes their seed corpora into a scratch folder and runs each
# target for SECONDS (default 60). A crash, leak, hang or broken rule fails the
# run; the input that caused it is kept and its folder printed.
#
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVANTREX_SANITIZE=ON \
  -DVANTREX_FUZZ=ON -DVANTREX_WERROR=ON > /dev/null
cmake --build "$build" -j2 --target vantrex-fuzz-reader vantrex-fuzz-extraction \
  vantrex-fuzz-info vantrex-fuzz-files vantrex-fuzz-listing vantrex-fuzz-seeds > /dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vantrex-fuzz.XXXXXX")"
"$build/fuzz/vantrex-fuzz-seeds" "$scratch/seeds"
for target in reader extraction info files listing; do
  mkdir -p "$scratch/corpus-$target" "$scratch/crashes-$target"
  echo "== fuzzing $target for ${seconds} s =="
  # -timeout: a single input running this many seconds counts as a hang.
  if ! "$build/fuzz/vantrex-fuzz-$target" -max_total_time="$seconds" -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$scratch/crashes-$target/" \
      "$scratch/corpus-$target" "$scratch/seeds/$target" 2> "$scratch/$target.log"; then
    tail -n 80 "$scratch/$target.log"
    echo "vantrex-fuzz-$target failed; the input is in $scratch/crashes-$target" >&2
    exit 1
  fi
  grep -E '^#[0-9]+ +DONE|^stat::(number_of_executed_units|average_exec_per_sec)' \
    "$scratch/$target.log"
done
rm -rf "$scratch"
