#!/usr/bin/env bash
# Fails the file-system calls of vantrex runs (the image a file, then a pipe)
# and of vantrex-info runs (text, JSON, then a comparison) one at a time, with strace's
# fault injection, in a folder that already holds older outputs, and checks
# that no failure passes as success and that no earlier output is lost:
# - the image is never changed;
# - every output holds either its older content or its complete new content,
#   and nothing else is left in the folder (a temporary file only when
#   removing it was the call that failed);
# - exit status 0 only with every output new, the usual lines on standard
#   output (or the usual report) and nothing on standard error;
# - any other exit status only with a message on standard error.
# Each call a clean run makes is failed at up to $per_call of its
# occurrences, spread over the run, with EIO, and write calls with ENOSPC as
# well. Prints the calls with their counts in a clean run, one line per case
# that breaks a rule, then "N passed, M failed"; exits 1 when any case failed.
#
# Usage: scripts/inject_faults.sh [BUILD_DIR]   (default: build)
set -uo pipefail

build="$(cd "${1:-build}" && pwd)"
vantrex="$build/tool/vantrex"
info="$build/info/vantrex-info"
sample="$build/builder/vantrex-sample"
per_call=24

for program in "$vantrex" "$info" "$sample"; do
  [[ -x $program ]] || { echo "inject_faults: $program is not built" >&2; exit 2; }
done
command -v strace > /dev/null || { echo "inject_faults: strace is not installed" >&2; exit 2; }

# The calls that touch files; others (memory, signals) are left alone.
fs_calls=" open openat openat2 creat read pread64 readv preadv preadv2 write pwrite64 writev
  pwritev pwritev2 close fstat newfstatat statx stat lstat lseek rename renameat renameat2
  unlink unlinkat link linkat symlink symlinkat fsync fdatasync ftruncate access faccessat
  faccessat2 ioctl readlink readlinkat getdents64 fcntl mkdir mkdirat "
write_calls=" write pwrite64 writev pwritev pwritev2 "

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vantrex-faults.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
outputs=(DRIVER.BIN)
for k in $(seq 1 15); do outputs+=("MDAT$k"); done

# The folder every case starts from: the image and an older version of each
# output, longer than the new one so that a cut-short file shows.
mkdir "$scratch/start" "$scratch/older" "$scratch/new"
"$sample" "$scratch/start/sample.d88" > /dev/null
cp "$scratch/start/sample.d88" "$scratch/image"
for name in "${outputs[@]}"; do
  for _ in $(seq 1 400); do printf 'older %s\n' "$name"; done > "$scratch/older/$name"
  cp "$scratch/older/$name" "$scratch/start/$name"
done

# The runs whose calls are failed: vantrex on the image as a file and as a
# pipe, vantrex-info's text and JSON reports and a comparison. Runs run $1 in
# the current folder, with the words after it (strace and its options, or
# none) before the program; its status is the program's.
runs=(vantrex vantrex-pipe info info-json info-compare)
run() {
  local which=$1
  shift
  case $which in
    vantrex) "$@" "$vantrex" sample.d88 ;;
    vantrex-pipe) cat sample.d88 | "$@" "$vantrex" /dev/stdin ;;
    info) "$@" "$info" sample.d88 ;;
    info-json) "$@" "$info" --json sample.d88 ;;
    # The image against itself: "no differences", exit 0.
    info-compare) "$@" "$info" --compare sample.d88 sample.d88 ;;
  esac
}

# The clean runs give the new outputs, the lines and the reports.
for which in "${runs[@]}"; do
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  if ! (cd "$scratch/work" && run "$which" > "$scratch/$which.out" 2> "$scratch/$which.err") ||
    [[ -s $scratch/$which.err ]]; then
    echo "inject_faults: a clean $which run failed" >&2
    cat "$scratch/$which.err" >&2
    exit 2
  fi
done
cp -a "$scratch/work/." "$scratch/new/"
(cd "$scratch/new" && "$vantrex" sample.d88 > /dev/null)
if [[ $(wc -l < "$scratch/vantrex.out") -ne 16 ]] ||
  ! cmp -s "$scratch/vantrex.out" "$scratch/vantrex-pipe.out"; then
  echo "inject_faults: a clean vantrex run printed something unexpected" >&2
  exit 2
fi

passed=0
failed=0

# Prints "CALL COUNT" for each file-system call a clean run of $1 makes.
calls_of() {
  local table="$scratch/table"
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && run "$1" strace -f -c -o "$table" > /dev/null 2>&1)
  awk -v calls="$fs_calls" '
    BEGIN { split(calls, list, " "); for (i in list) wanted[list[i]] = 1 }
    $NF in wanted && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "$table"
}

# Up to $per_call occurrence numbers from 1..count, spread evenly.
occurrences() {
  local count=$1 i
  if ((count <= per_call)); then
    seq 1 "$count"
  else
    for ((i = 0; i < per_call; ++i)); do
      echo $((1 + i * (count - 1) / (per_call - 1)))
    done
  fi
}

# Runs one case of run $1 and checks it.
check_case() {
  local which=$1 call=$2 error=$3 when=$4 status problems=() name
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && run "$which" timeout 30 strace -f -qq -o /dev/null -e trace="$call" \
    -e inject="$call:error=$error:when=$when" > "$scratch/out" 2> "$scratch/err")
  status=$?

  cmp -s "$scratch/work/sample.d88" "$scratch/image" || problems+=("the image changed")
  local all_new=yes
  for name in "${outputs[@]}"; do
    if [[ $which == vantrex* ]] && cmp -s "$scratch/work/$name" "$scratch/new/$name"; then
      continue
    fi
    all_new=no
    cmp -s "$scratch/work/$name" "$scratch/older/$name" ||
      problems+=("$name is neither its older nor its new content")
  done
  local extra
  extra="$(cd "$scratch/work" && ls -A | grep -vxF -e sample.d88 "${outputs[@]/#/-e}")"
  if [[ -n $extra && ! ($status -ne 0 && $call == unlink*) ]]; then
    problems+=("left behind: $(echo $extra)")
  fi
  if ((status == 0)); then
    [[ $which == info* || $all_new == yes ]] || problems+=("exit 0 without every output new")
    cmp -s "$scratch/out" "$scratch/$which.out" || problems+=("exit 0 with other standard output")
    [[ -s $scratch/err ]] && problems+=("exit 0 with a message: $(head -c 200 "$scratch/err")")
  elif [[ ! -s $scratch/err ]]; then
    problems+=("exit $status without a message")
  fi

  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    local IFS=';'
    echo "FAIL $which $call:error=$error:when=$when (exit $status): ${problems[*]}"
  fi
}

for which in "${runs[@]}"; do
  while read -r call count; do
    echo "$which: $call, $count in a clean run"
    for when in $(occurrences "$count"); do
      check_case "$which" "$call" EIO "$when"
      if [[ $write_calls == *" $call "* ]]; then
        check_case "$which" "$call" ENOSPC "$when"
      fi
    done
  done < <(calls_of "$which")
done

echo "$passed passed, $failed failed"
((failed == 0))
