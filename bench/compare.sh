#!/usr/bin/env bash
# Runs vantrex side by side with the plainest extraction that gives the same
# files and, for the worst case, with a plain read of the bytes it walks, on
# images made by the project's own builder, and prints a table: the median
# of the per-pair time ratios (vantrex / yardstick, run alternately) and the
# system calls of each side as counted by strace -c -f. Then what a standard
# run on the demo's image (vantrex-sample) costs in a fresh folder: its system
# calls, its reads of the image, and the bytes it read of it more than once.
# Usage: bench/compare.sh [PAIRS]    (default 41, at least 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pairs="${1:-41}"
if ! [[ "$pairs" =~ ^[0-9]+$ ]] || ((pairs < 20)); then
  echo "compare.sh: PAIRS must be a number of at least 20" >&2
  exit 1
fi
if ! command -v strace > /dev/null; then
  echo "compare.sh: needs strace (Debian: apt-get install strace)" >&2
  exit 1
fi

build="$root/build-bench"
cmake -S "$root" -B "$build" -DVANTREX_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j2 --target vantrex vantrex-baseline vantrex-stream-floor \
  vantrex-bench-images vantrex-pairs vantrex-sample > /dev/null
vantrex="$build/tool/vantrex"
baseline="$build/bench/vantrex-baseline"
floor="$build/bench/vantrex-stream-floor"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vantrex-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && "$build/bench/vantrex-bench-images" > /dev/null)
mkdir "$scratch/out" "$scratch/check"

# Total system calls of one run, all processes included.
syscalls() {
  strace -c -f -o "$scratch/strace.txt" "$@" > /dev/null 2>&1
  awk '$NF == "total" { print $4 }' "$scratch/strace.txt"
}

# The yardstick must do the same job, or the comparison means nothing.
same_outputs() {
  local image="$1" name
  (cd "$scratch/out" && "$vantrex" "$image" > /dev/null)
  (cd "$scratch/check" && "$baseline" "$image" > /dev/null)
  for name in DRIVER.BIN MDAT{1..15}; do
    cmp -s "$scratch/out/$name" "$scratch/check/$name" || {
      echo "compare.sh: vantrex and the baseline differ in $name for $image" >&2
      exit 1
    }
  done
}

# The stretches of the image that a traced run read, "first end" a line, in
# the order of the reads. strace -s 0 logs lines such as
#   openat(AT_FDCWD, "sample.d88", O_RDONLY|O_CLOEXEC) = 3
#   pread64(3, ""..., 16384, 9392) = 16384
image_reads() {
  local trace="$1" name="$2"
  sed -E -e 's/^open(at)?\(.*"([^"]*)",.*\) += ([0-9]+)$/open \2 \3/' \
    -e 's/^pread64\(([0-9]+), .*, ([0-9]+)\) += (-?[0-9]+)$/pread \1 \2 \3/' \
    -e 's/^read\(([0-9]+), .*\) += (-?[0-9]+)$/read \1 \2/' \
    -e 's/^lseek\(([0-9]+), .*\) += (-?[0-9]+)$/seek \1 \2/' \
    -e 's/^close\(([0-9]+)\) += .*/close \1/' "$trace" |
    awk -v name="$name" '
      $1 == "open" && $2 == name { at[$3] = 0; next }
      !($2 in at) { next }
      $1 == "close" { delete at[$2] }
      $1 == "seek" { at[$2] = $3 }
      $1 == "pread" && $4 > 0 { print $3, $3 + $4 }
      $1 == "read" && $3 > 0 { print at[$2], at[$2] + $3; at[$2] += $3 }'
}

# One standard run on the demo's image in a fresh folder, as scripts/demo.sh
# makes it: its system calls, its reads of the image and the bytes they
# brought, and how many of those bytes an earlier read had brought already.
demo_run() {
  local demo="$scratch/demo" calls
  mkdir "$demo"
  (cd "$demo" && "$build/builder/vantrex-sample" sample.d88 > /dev/null)
  calls="$(cd "$demo" && syscalls "$vantrex" sample.d88)"
  rm -f "$demo"/DRIVER.BIN "$demo"/MDAT*
  (cd "$demo" && strace -qq -s 0 -o "$scratch/reads.txt" \
    -e trace=open,openat,close,lseek,read,pread64 "$vantrex" sample.d88 > /dev/null)
  image_reads "$scratch/reads.txt" sample.d88 | sort -n -k1,1 |
    awk -v calls="$calls" -v size="$(stat -c %s "$demo/sample.d88")" '
      { reads++; bytes += $2 - $1
        if ($1 < reach) again += ($2 < reach ? $2 : reach) - $1
        if ($2 > reach) reach = $2 }
      END {
        printf "| %.2f MiB | %s | %d | %d | %d |\n", size / 1048576, calls, reads, bytes, again
      }'
}

row() {
  local label="$1" image="$scratch/$2" yardstick="$3" target="$4"
  local size times vantrex_calls other_calls
  size="$(stat -c %s "$image")"
  # vantrex-pairs prints: median vantrex us, median yardstick us, median ratio.
  times="$(cd "$scratch/out" && "$build/bench/vantrex-pairs" "$pairs" "$vantrex" "$image" -- \
    "$yardstick" "$image")"
  vantrex_calls="$(cd "$scratch/out" && syscalls "$vantrex" "$image")"
  other_calls="$(cd "$scratch/out" && syscalls "$yardstick" "$image")"
  read -r vantrex_us other_us ratio <<< "$times"
  awk -v label="$label" -v size="$size" -v yardstick="$(basename "$yardstick")" \
    -v a="$vantrex_us" -v b="$other_us" -v ratio="$ratio" -v target="$target" \
    -v ca="$vantrex_calls" -v cb="$other_calls" 'BEGIN {
      printf "| %s | %.2f MiB | %s | %.2f | %.2f | **%s** | %s | %s | %s |\n",
        label, size / 1048576, yardstick, a / 1000, b / 1000, ratio, target, ca, cb
    }'
}

same_outputs "$scratch/standard.d88"
same_outputs "$scratch/disks64.d88"

echo "vantrex against its yardsticks; $pairs alternating pairs per image,"
echo "$(date +%Y-%m-%d), $(nproc) cores, $(uname -sm)."
echo
echo "| Image | Size | Yardstick | vantrex ms | yardstick ms | Ratio (median of pairs) | Target | vantrex syscalls | yardstick syscalls |"
echo "|---|---|---|---|---|---|---|---|---|"
row "Standard 2D" standard.d88 "$baseline" "≤ 1.10, ≤ 1,000 calls"
row "64 disks" disks64.d88 "$baseline" "— (how cost grows)"
row "Dense chain of 65,535 records on every plan track" worst.d88 "$floor" "≤ 4"
echo
echo "ms columns are medians, for scale only; the result is the ratio."
echo
echo "A standard run on the demo's image (vantrex-sample, as scripts/demo.sh runs it):"
echo
echo "| Image | System calls | Reads of the image | Bytes read | Bytes read more than once |"
echo "|---|---|---|---|---|"
demo_run
