#!/usr/bin/env bash
# Standard output redirected to a file on a full file system: vantrex must
# say so on standard error and exit 1, with all sixteen outputs written as a
# clean run writes them. On Windows the C library once reported such writes
# as done, marking only the stream, so the failure passed as success.
#
# Usage: full_disk_stdout.sh VANTREX SAMPLE [EMULATOR]
#   VANTREX and SAMPLE are the built vantrex and vantrex-sample; EMULATOR
#   (wine) runs them when they are Windows programs.
# The full file system is a small tmpfs, which only root may mount: the test
# is skipped (exit 77) where mounting fails.
set -uo pipefail
vantrex="$(realpath "$1")"
sample="$(realpath "$2")"
emulator=()
if [[ $# -ge 3 && -n $3 ]]; then
  emulator=("$3")
  export WINEDEBUG="${WINEDEBUG:--all}"
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vantrex-full.XXXXXX")"
cleanup() {
  umount "$scratch/full" 2> /dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/full" "$scratch/run" "$scratch/clean"
if ! mount -t tmpfs -o size=64k tmpfs "$scratch/full" 2> /dev/null; then
  echo "cannot mount a tmpfs here (needs root): skipped"
  exit 77
fi
# Filling it ends with "No space left on device", as intended.
cat /dev/zero > "$scratch/full/filler" 2> /dev/null

# The programs are given names relative to the folder they run in, which a
# Windows program under wine reads the same way.
(cd "$scratch/run" && "${emulator[@]}" "$sample" sample.d88 > /dev/null) || exit 1
cp "$scratch/run/sample.d88" "$scratch/clean/"
(cd "$scratch/clean" && "${emulator[@]}" "$vantrex" sample.d88 > /dev/null 2>&1) ||
  { echo "a clean run failed"; exit 1; }

(cd "$scratch/run" && "${emulator[@]}" "$vantrex" sample.d88 > "$scratch/full/out" 2> "$scratch/err")
status=$?

failed=0
if [[ $status -ne 1 ]]; then
  echo "exit status $status, not 1"
  failed=1
fi
if ! grep -q '^vantrex: standard output: .' "$scratch/err"; then
  echo "no standard-output message; standard error held:"
  cat "$scratch/err"
  failed=1
fi
for name in DRIVER.BIN MDAT{1..15}; do
  if ! cmp -s "$scratch/run/$name" "$scratch/clean/$name"; then
    echo "$name is not what a clean run writes"
    failed=1
  fi
done
((failed == 0)) && echo "standard output on a full file system: reported, exit 1, every output written"
exit "$failed"
