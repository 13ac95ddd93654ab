#!/usr/bin/env bash
# Fails the file-system calls of a vantrex run and of a vantrex-info run one
# at a time, with strace's fault injection, in a folder that already holds
# older outputs, and checks that no failure passes as success and that no
# earlier output is lost:
# - the image is never changed;
# - every output holds either its older content or its complete new content,
#   and nothing else is left in the folder (a temporary file only when
#   removing it was the call that failed);
# - exit status 0 only with every output new, the usual lines on standard
#   output (or the usual report) and nothing on standard error;
# - any other exit status only with a message on standard error.
# Each call the clean run makes is failed at up to $per_call of its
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

# The clean runs give the new outputs, the lines and the report.
cp -a "$scratch/start/." "$scratch/new/"
(cd "$scratch/new" && "$vantrex" sample.d88 > "$scratch/vantrex.out" 2> "$scratch/vantrex.err") ||
  { echo "inject_faults: a clean vantrex run failed" >&2; cat "$scratch/vantrex.err" >&2; exit 2; }
(cd "$scratch/start" && "$info" sample.d88 > "$scratch/info.out" 2> "$scratch/info.err") ||
  { echo "inject_faults: a clean vantrex-info run failed" >&2; cat "$scratch/info.err" >&2; exit 2; }
if [[ -s $scratch/vantrex.err || -s $scratch/info.err ]] ||
  [[ $(wc -l < "$scratch/vantrex.out") -ne 16 ]]; then
  echo "inject_faults: a clean run printed something unexpected" >&2
  exit 2
fi

passed=0
failed=0

# Prints "CALL COUNT" for each file-system call a clean run of "$@" makes.
calls_of() {
  local table="$scratch/table"
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && strace -f -c -o "$table" "$@" > /dev/null 2>&1)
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

# Runs one case and checks it; $1 is "vantrex" or "info".
check_case() {
  local which=$1 call=$2 error=$3 when=$4 exe expected_out status problems=() name
  if [[ $which == vantrex ]]; then
    exe=$vantrex expected_out=$scratch/vantrex.out
  else
    exe=$info expected_out=$scratch/info.out
  fi
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && timeout 30 strace -f -qq -o /dev/null -e trace="$call" \
    -e inject="$call:error=$error:when=$when" "$exe" sample.d88 \
    > "$scratch/out" 2> "$scratch/err")
  status=$?

  cmp -s "$scratch/work/sample.d88" "$scratch/image" || problems+=("the image changed")
  local all_new=yes
  for name in "${outputs[@]}"; do
    if [[ $which == vantrex ]] && cmp -s "$scratch/work/$name" "$scratch/new/$name"; then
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
    [[ $which == info || $all_new == yes ]] || problems+=("exit 0 without every output new")
    cmp -s "$scratch/out" "$expected_out" || problems+=("exit 0 with other standard output")
    [[ -s $scratch/err ]] && problems+=("exit 0 with a message: $(head -c 200 "$scratch/err")")
  elif [[ ! -s $scratch/err ]]; then
    problems+=("exit $status without a message")
  fi

  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    local IFS=';'
    echo "FAIL ${exe##*/} $call:error=$error:when=$when (exit $status): ${problems[*]}"
  fi
}

for which in vantrex info; do
  if [[ $which == vantrex ]]; then exe=$vantrex; else exe=$info; fi
  while read -r call count; do
    echo "${exe##*/}: $call, $count in a clean run"
    for when in $(occurrences "$count"); do
      check_case "$which" "$call" EIO "$when"
      if [[ $write_calls == *" $call "* ]]; then
        check_case "$which" "$call" ENOSPC "$when"
      fi
    done
  done < <(calls_of "$exe" sample.d88)
done

echo "$passed passed, $failed failed"
((failed == 0))
