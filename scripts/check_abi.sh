#!/usr/bin/env bash
# Checks the binary interface of the shared reader, libvantrex.so.N, and of
# the file-system library over it, libvantrex-files.so.N, against the
# baselines kept in abi/ (libvantrex.so.N.abi and libvantrex-files.so.N.abi):
# builds the libraries shared,
# with debug information, writes what its public headers expose with abidw
# and compares that with the baseline with abidiff (Debian: abigail-tools).
#
# It fails on any difference from the baseline: abidiff marks only a removed
# function as incompatible, and leaves a changed type (a field moved, a
# struct grown that programs lay out) to be judged. So every change is
# either undone, or recorded on purpose with --update: a change the header's
# promise for 2.x allows (a function added, for one) as it is, any other
# only after the major version, and with it SOVERSION and N, went up. A
# recorded baseline also keeps guarding what was added.
# abi/libvantrex.abignore names the changes that are no difference: those
# inside the C++ library's own types, enumerators added at the end (which
# abidiff passes itself), and fields added at the end of the structs the
# header lets grow.
#
# Usage: scripts/check_abi.sh [BUILD]            check (BUILD: build-abi)
#        scripts/check_abi.sh --update [BUILD]   record the built interface
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
update=no
if [[ ${1:-} == --update ]]; then
  update=yes
  shift
fi
build="${1:-$root/build-abi}"
for tool in abidw abidiff readelf g++; do
  command -v "$tool" > /dev/null || {
    echo "check_abi: needs $tool (Debian: abigail-tools, binutils, g++)" >&2
    exit 1
  }
done

# Always g++, with debug information: the baseline describes what one
# compiler's DWARF says, and another compiler's would differ in its details.
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_SHARED_LIBS=ON -DVANTREX_BUILD_PROGRAMS=OFF -DVANTREX_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j2 --target vantrex_image vantrex_files > /dev/null

# Checks (or with --update records) one library: check_library DIR NAME for
# $build/DIR/NAME.so, whose public headers lie in DIR/include/vantrex (the
# reader's too, which the file-system library's build on); returns 1 when it
# differs from its baseline.
check_library() {
  local dir=$1 name=$2 library soname major baseline current report status
  library="$(readlink -f "$build/$dir/$name.so")"
  soname="$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  major="${soname##*.}"
  baseline="$root/abi/$soname.abi"
  current="$build/$soname.abi"
  abidw --headers-dir "$root/$dir/include/vantrex" --headers-dir "$build/$dir/include/vantrex" \
    --headers-dir "$root/image/include/vantrex" --headers-dir "$build/image/include/vantrex" \
    --drop-private-types --no-corpus-path --no-comp-dir-path --no-show-locs \
    --out-file "$current" "$library"
  if [[ $update == yes ]]; then
    cp "$current" "$baseline"
    echo "check_abi: recorded the interface of $soname in abi/$soname.abi"
    for old in "$root"/abi/$name.so.*.abi; do
      [[ $old == "$baseline" ]] || echo "check_abi: abi/$(basename "$old") is no longer checked"
    done
    return 0
  fi

  if [[ ! -e $baseline ]]; then
    echo "check_abi: there is no baseline for $soname." >&2
    for old in "$root"/abi/$name.so.*.abi; do
      [[ -e $old ]] && echo "check_abi: the major version went up from abi/$(basename "$old")." >&2
    done
    echo "check_abi: record the new interface on purpose: scripts/check_abi.sh --update" >&2
    return 1
  fi

  report="$build/abidiff-$name.txt"
  status=0
  abidiff --suppressions "$root/abi/libvantrex.abignore" "$baseline" "$current" > "$report" ||
    status=$?
  if ((status == 0)); then
    echo "check_abi: $soname matches abi/$soname.abi"
    return 0
  fi
  cat "$report" >&2
  if ((status & 8)); then
    echo "check_abi: this change breaks programs built against $soname (major version $major):" >&2
    echo "check_abi: undo it, or raise the major version (project VERSION in CMakeLists.txt," >&2
    echo "check_abi: which SOVERSION follows) and then record the new interface with --update." >&2
  elif ((status & 4)); then
    echo "check_abi: the interface of $soname differs from abi/$soname.abi, as above." >&2
    echo "check_abi: if the header's promise for $major.x allows the change, record it with" >&2
    echo "check_abi: scripts/check_abi.sh --update; if not, undo it, or raise the major version" >&2
    echo "check_abi: (project VERSION in CMakeLists.txt) and then record the new interface." >&2
  else
    echo "check_abi: abidiff failed (status $status)." >&2
  fi
  return 1
}

failed=0
check_library image libvantrex || failed=1
check_library files libvantrex-files || failed=1
exit "$failed"
