#!/usr/bin/env bash
# Fails the system calls of vantrex runs (the image a file, then a pipe, then
# with a FIFO named MDAT3), of vantrex-info runs (text, JSON, then a
# comparison) and of vantrex-files runs (text, JSON, then extracting into a
# folder holding older files, with --overwrite and without) one at a time,
# with strace's fault injection, in a folder that already holds older
# outputs, and checks that no failure passes as success and that no earlier
# output is lost:
# - the images are never changed, and a FIFO named MDAT3 stays that FIFO;
# - every output holds either its older content (or is missing, as before
#   the run) or, if the run writes it, its complete new content; an older
#   one is named in a message when the run wrote others, and nothing else
#   is left in the folders (a temporary file only when removing it was the
#   call that failed);
# - a run that ends as the clean run does (the same status, standard output
#   and standard error) has made every output new; exit status 0 only so;
# - any other ending only with a message on standard error;
# - a failed read is told as one: "cannot read", never "cannot open".
# Each call a clean run makes is failed at each of its occurrences with EIO,
# and write calls with ENOSPC as well; a call made more than $per_call times
# (vantrex-info's reads of the image) at $per_call occurrences: its first
# $first_calls, then the rest spread over the run. Then the ways around what a file system may lack (files without a
# name, renames that replace nothing or exchange two files) are taken by
# making the calls fail as such a system does, and the runs must end as
# clean ones. The cases run in as many jobs at once as there are
# processors. Prints the calls with their counts in a clean run, one line
# per case that breaks a rule, then "N passed, M failed"; exits 1 when any
# case failed.
#
# Usage: scripts/inject_faults.sh [BUILD_DIR]   (default: build)
set -uo pipefail
shopt -s dotglob nullglob

build="$(cd "${1:-build}" && pwd)"
vantrex="$build/tool/vantrex"
info="$build/info/vantrex-info"
files="$build/files_tool/vantrex-files"
sample="$build/builder/vantrex-sample"
per_call=64
first_calls=8

for program in "$vantrex" "$info" "$files" "$sample"; do
  [[ -x $program ]] || { echo "inject_faults: $program is not built" >&2; exit 2; }
done
command -v strace > /dev/null || { echo "inject_faults: strace is not installed" >&2; exit 2; }

# The calls that touch files, and the random source of temporary names;
# others (memory, signals) are left alone.
fs_calls=" open openat openat2 creat read pread64 readv preadv preadv2 write pwrite64 writev
  pwritev pwritev2 close fstat newfstatat statx stat lstat lseek rename renameat renameat2
  unlink unlinkat link linkat symlink symlinkat fsync fdatasync ftruncate access faccessat
  faccessat2 ioctl readlink readlinkat getdents64 fcntl mkdir mkdirat getrandom "
write_calls=" write pwrite64 writev pwritev pwritev2 "
read_calls=" read pread64 readv preadv preadv2 "

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vantrex-faults.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# vantrex's outputs, and the files vantrex-files writes from files.d88 into
# out/, where two of them stand already.
vantrex_outputs=(DRIVER.BIN)
for k in $(seq 1 15); do vantrex_outputs+=("MDAT$k"); done
files_outputs=(out/HELLO.BAS out/NOTES.TXT out/GAME.BIN out/DATA.BAS)
files_older=(out/HELLO.BAS out/DATA.BAS)
outputs=("${vantrex_outputs[@]}" "${files_outputs[@]}")

# The folder every case starts from: the images and an older version of
# each output that stands there, longer than the new one so that a
# cut-short file shows.
mkdir -p "$scratch/start/out" "$scratch/older/out" "$scratch/new"
"$sample" "$scratch/start/sample.d88" > /dev/null
"$sample" --files "$scratch/start/files.d88" > /dev/null
for name in "${vantrex_outputs[@]}" "${files_older[@]}"; do
  for _ in $(seq 1 400); do printf 'older %s\n' "$name"; done > "$scratch/older/$name"
  cp "$scratch/older/$name" "$scratch/start/$name"
done

# The runs whose calls are failed: vantrex on the image as a file, as a
# pipe, and with a FIFO named MDAT3 that it must leave alone; vantrex-info's
# text and JSON reports and a comparison; vantrex-files' listings, and its
# extraction into out/ replacing the older files there and keeping them.
# Runs run $1 in the current folder, with the words after it (strace and its
# options, or none) before the program; its status is the program's.
runs=(vantrex vantrex-pipe vantrex-fifo info info-json info-compare files files-json
  files-extract files-keep)
run() {
  local which=$1
  shift
  case $which in
    vantrex) "$@" "$vantrex" sample.d88 ;;
    vantrex-pipe) cat sample.d88 | "$@" "$vantrex" /dev/stdin ;;
    vantrex-fifo) rm MDAT3 && mkfifo MDAT3 && "$@" "$vantrex" sample.d88 ;;
    info) "$@" "$info" sample.d88 ;;
    info-json) "$@" "$info" --json sample.d88 ;;
    # The image against itself: "no differences", exit 0.
    info-compare) "$@" "$info" --compare sample.d88 sample.d88 ;;
    files) "$@" "$files" files.d88 ;;
    files-json) "$@" "$files" --json files.d88 ;;
    files-extract) "$@" "$files" -x --overwrite -C out files.d88 ;;
    # Ends with status 1: the two older files are kept, and said so.
    files-keep) "$@" "$files" -x -C out files.d88 ;;
  esac
}

# The outputs run $1 may write.
writes() {
  case $1 in
    vantrex | vantrex-pipe) echo "${vantrex_outputs[@]}" ;;
    vantrex-fifo) echo "${vantrex_outputs[@]/MDAT3/}" ;;
    files-extract) echo "${files_outputs[@]}" ;;
    files-keep) echo out/NOTES.TXT out/GAME.BIN ;;
  esac
}

# Sets the associative array named $1 to the SHA-1 of each file given after
# it, keyed by the path as given; a file that cannot be read gets none.
declare -A sums
hash_files() {
  local -n into=$1
  local sum path
  shift
  into=()
  while read -r sum path; do
    into[$path]=$sum
  done < <(sha1sum -- "$@" 2> /dev/null)
}

# The clean runs give the new outputs, their endings and the reports.
declare -A clean_status
for which in "${runs[@]}"; do
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && run "$which" > "$scratch/$which.out" 2> "$scratch/$which.err")
  clean_status[$which]=$?
done
for which in vantrex vantrex-pipe info info-json files files-json files-extract; do
  if ((clean_status[$which] != 0)) || [[ -s $scratch/$which.err ]]; then
    echo "inject_faults: a clean $which run failed" >&2
    cat "$scratch/$which.err" >&2
    exit 2
  fi
done
if ((clean_status[files-keep] != 1)) || [[ $(< "$scratch/files-keep.err") != \
  "vantrex-files: out/HELLO.BAS: exists; not replaced (--overwrite replaces it)"*"out/DATA.BAS: exists;"* ]]; then
  echo "inject_faults: a clean vantrex-files run that keeps files said something unexpected" >&2
  exit 2
fi
cp -a "$scratch/start/." "$scratch/new/"
(cd "$scratch/new" && "$vantrex" sample.d88 > /dev/null && "$files" -x --overwrite -C out files.d88)
if [[ $(wc -l < "$scratch/vantrex.out") -ne 16 ]] ||
  ! cmp -s "$scratch/vantrex.out" "$scratch/vantrex-pipe.out" ||
  ((clean_status[vantrex-fifo] != 1)) ||
  [[ $(< "$scratch/vantrex-fifo.err") != "vantrex: cannot write MDAT3: Is a FIFO" ]]; then
  echo "inject_faults: a clean vantrex run printed something unexpected" >&2
  exit 2
fi
declare -A older_sums new_sums clean_sums
hash_files older_sums "${outputs[@]/#/$scratch/older/}"
hash_files new_sums "${outputs[@]/#/$scratch/new/}"
hash_files clean_sums "$scratch/start/sample.d88" "$scratch/start/files.d88" "$scratch"/*.out \
  "$scratch"/*.err

passed=0
failed=0

# Prints "CALL COUNT" for each call of $fs_calls a clean run of $1 makes.
calls_of() {
  local table="$scratch/table"
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && run "$1" strace -f -c -o "$table" > /dev/null 2>&1)
  awk -v calls="$fs_calls" '
    BEGIN { split(calls, list, " "); for (i in list) wanted[list[i]] = 1 }
    $NF in wanted && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "$table"
}

# Every occurrence number from 1..count, or $per_call of them: the first
# $first_calls, where the images are opened and their disks indexed, then
# the rest spread evenly up to the last.
occurrences() {
  local count=$1 i spread=$((per_call - first_calls))
  if ((count <= per_call)); then
    seq 1 "$count"
  else
    seq 1 "$first_calls"
    for ((i = 1; i <= spread; ++i)); do
      echo $((first_calls + i * (count - first_calls) / spread))
    done
  fi
}

# Runs one case of run $1 with the strace injection $2 (CALL:error=E:when=N)
# in the folder $case_dir/work, and checks it; with a third word, "clean",
# it must end as the clean run.
check_case() {
  local which=$1 inject=$2 expect=${3:-} call=${2%%:*} status problems=() name
  local work=$case_dir/work out=$case_dir/out err_file=$case_dir/err
  rm -rf "$work" && cp -a "$scratch/start" "$work"
  (cd "$work" && run "$which" timeout 30 strace -f -qq -o /dev/null -e trace="$call" \
    -e inject="$inject" > "$out" 2> "$err_file")
  status=$?

  local writable=" $(writes "$which") "
  if [[ $which == vantrex-fifo && ! -p $work/MDAT3 ]]; then
    problems+=("the FIFO MDAT3 was replaced")
  fi
  # Never MDAT3 when it is the FIFO: reading it would wait for ever.
  local hashed=()
  for name in "${outputs[@]}"; do
    [[ $which == vantrex-fifo && $name == MDAT3 ]] || hashed+=("$work/$name")
  done
  hash_files sums "$work/sample.d88" "$work/files.d88" "${hashed[@]}" "$out" "$err_file"
  for name in sample.d88 files.d88; do
    [[ ${sums[$work/$name]-} == "${clean_sums[$scratch/start/$name]}" ]] ||
      problems+=("the image $name changed")
  done
  local kept=() some_new=no sum err
  for name in "${outputs[@]}"; do
    [[ $which == vantrex-fifo && $name == MDAT3 ]] && continue
    sum=${sums[$work/$name]-none}
    if [[ $writable == *" $name "* && $sum == "${new_sums[$scratch/new/$name]}" ]]; then
      some_new=yes
    elif [[ $sum == "${older_sums[$scratch/older/$name]-none}" ]]; then
      [[ $writable == *" $name "* ]] && kept+=("$name")
    else
      problems+=("$name is neither its older nor its new content")
    fi
  done
  # A run that wrote some outputs names each one it did not.
  err=$(< "$err_file")
  if [[ $some_new == yes ]]; then
    for name in "${kept[@]}"; do
      [[ $err == *"cannot write $name:"* || ($which == files* && $err == *"$name"*) ]] ||
        problems+=("$name kept its older content unreported")
    done
  fi
  if [[ $read_calls == *" $call "* && $err == *": cannot open: "* ]]; then
    problems+=("a failed read told as one that cannot open")
  fi
  local extra=() path
  for path in "$work"/* "$work"/out/*; do
    name=${path#"$work"/}
    [[ $name == sample.d88 || $name == files.d88 || $name == out || " ${outputs[*]} " == *" $name "* ]] ||
      extra+=("$name")
  done
  if ((${#extra[@]})) && [[ $status -eq 0 || $call != unlink* || $expect == clean ]]; then
    problems+=("left behind: ${extra[*]}")
  fi
  # Standard error may be what failed to be written, if anything was.
  local ends_clean=no
  if ((status == clean_status[$which])) &&
    [[ ${sums[$out]-} == "${clean_sums[$scratch/$which.out]}" ]] &&
    [[ ${sums[$err_file]-} == "${clean_sums[$scratch/$which.err]}" ||
      ($write_calls == *" $call "* && ! -s $err_file) ]]; then
    ends_clean=yes
  fi
  if [[ $ends_clean == yes ]]; then
    ((${#kept[@]} == 0)) || problems+=("ends as a clean run with older outputs: ${kept[*]}")
  elif [[ $expect == clean ]]; then
    problems+=("does not end as the clean run: $(head -c 200 "$err_file")")
  elif ((status == 0)); then
    problems+=("exit 0 with other standard output or a message: $(head -c 200 "$err_file")")
  elif [[ ! -s $err_file ]]; then
    problems+=("exit $status without a message")
  fi

  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    local IFS=';'
    echo "FAIL $which $inject (exit $status): ${problems[*]}"
  fi
}

# The cases, as the words check_case takes.
cases=()
for which in "${runs[@]}"; do
  while read -r call count; do
    echo "$which: $call, $count in a clean run"
    for when in $(occurrences "$count"); do
      cases+=("$which $call:error=EIO:when=$when")
      if [[ $write_calls == *" $call "* ]]; then
        cases+=("$which $call:error=ENOSPC:when=$when")
      fi
    done
  done < <(calls_of "$which")
done

# The ways around what a file system may lack. Every rename with flags
# fails as on a file system without them (vantrex-files, keeping what stands
# at a name, then puts a file in place by a link that never replaces), and
# every link of a file without a name as where /proc is missing and linking
# by descriptor is not allowed. Each file made without a name fails in turn
# as on a file system without them; those are found among the openat calls
# of a traced clean run.
for which in vantrex files-extract files-keep; do
  echo "$which: file systems without renames that replace nothing, or without linking unnamed files"
  cases+=("$which renameat2:error=EINVAL:when=1+ clean" "$which linkat:error=ENOENT:when=1+ clean")
  rm -rf "$scratch/work" && cp -a "$scratch/start" "$scratch/work"
  (cd "$scratch/work" && run "$which" strace -qq -o "$scratch/trace" -e trace=openat > /dev/null 2>&1)
  unnamed=$(grep -n '^openat' "$scratch/trace" | grep O_TMPFILE | cut -d: -f1)
  echo "$which: a file system without unnamed files, $(wc -w <<< "$unnamed") of them in a clean run"
  for line in $unnamed; do
    cases+=("$which openat:error=EOPNOTSUPP:when=$line clean")
  done
done

# The cases are shared among as many jobs as there are processors, each in
# a folder of its own.
jobs=$(nproc 2> /dev/null || echo 1)
for ((job = 0; job < jobs; ++job)); do
  (
    case_dir="$scratch/job$job"
    mkdir "$case_dir"
    for ((i = job; i < ${#cases[@]}; i += jobs)); do
      # shellcheck disable=SC2086 # a case is words
      check_case ${cases[i]}
    done
    echo "$passed $failed" > "$case_dir/counts"
  ) &
done
wait
for ((job = 0; job < jobs; ++job)); do
  if read -r job_passed job_failed < "$scratch/job$job/counts"; then
    passed=$((passed + job_passed))
    failed=$((failed + job_failed))
  else
    echo "FAIL job $job did not finish"
    failed=$((failed + 1))
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))
