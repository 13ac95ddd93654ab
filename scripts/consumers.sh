#!/usr/bin/env bash
# Builds tests/consumer, a small program that reads the sample image from
# memory, against the reader library in each way a user's build takes it, and
# runs it:
#   find_package on an installed static and an installed shared library, and
#   on both build trees; add_subdirectory and FetchContent of the sources;
#   pkg-config on both installs; find_package and pkg-config on the unpacked
#   Debian packages.
# It also runs the shared build's programs, installed and unpacked from its
# packages, which it leaves in WORK/shared for .ci/run to list.
# Usage: scripts/consumers.sh [WORK]   (default: build-consumers)
# WORK is emptied first, if this script made it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mkdir -p "${1:-$root/build-consumers}" && cd "${1:-$root/build-consumers}" && pwd)"
if [[ -e $work/.vantrex-consumers ]]; then
  rm -rf "${work:?}"/*
elif [[ -n $(ls -A "$work") ]]; then
  echo "consumers: $work is not empty and was not made by this script" >&2
  exit 1
fi
touch "$work/.vantrex-consumers"
consumer_source="$root/tests/consumer"
sample="$work/sample.d88"
files_sample="$work/files.d88"
expected=$'disks: 1\nname: VANTREX SAMPLE\nsector bytes: 256\nfirst line: T002 R09 LINE00\nfile system: none'

# Runs a command with its output in a log, shown only if it fails.
logs=0
quiet() {
  local log="$work/log.$((logs += 1))"
  if ! "$@" > "$log" 2>&1; then
    cat "$log" >&2
    echo "failed: $*" >&2
    return 1
  fi
}

fail() {
  echo "consumers: $*" >&2
  exit 1
}

# check NAME PROGRAM [ENV...]: runs a built consumer on the sample image.
check() {
  local name=$1 program=$2 out
  shift 2
  out="$(env "$@" "$program" "$sample")" || fail "$name: $program failed"
  [[ $out == "$expected" ]] || fail "$name printed:"$'\n'"$out"$'\n'"expected:"$'\n'"$expected"
  echo "ok: $name"
}

# Says whether a program loads the shared reader; fails if that is not
# what the way it was built must give.
expect_link() {
  local program=$1 want=$2 has=static
  # Whole outputs are matched: grep -q may end before its writer, failing the pipe.
  if [[ $(readelf -d "$program") == *"(NEEDED)"*"[libvantrex.so.2]"* ]]; then
    has=shared
    [[ $(readelf -d "$program") == *"(NEEDED)"*"[libvantrex-files.so.2]"* ]] ||
      fail "$program takes the shared reader but not the shared file-system library"
  fi
  [[ $has == "$want" ]] || fail "$program uses the $has library, not the $want one"
}

# consume NAME WANT [CMAKE ARGS...]: configures, builds and runs the consumer
# project, which takes the library as the arguments say, in WORK/NAME.
consume() {
  local name=$1 want=$2 build="$work/$1"
  shift 2
  quiet cmake -S "$consumer_source" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
  quiet cmake --build "$build" -j2
  expect_link "$build/vantrex-consumer" "$want"
  check "$name" "$build/vantrex-consumer"
}

# pkgconfig NAME WANT PC_DIR COMPILER [PKG-CONFIG OPTION]: builds the consumer
# with one compiler command, as a Makefile would, and runs it.
pkgconfig() {
  local name=$1 want=$2 pc_dir=$3 compiler=$4 flags
  shift 4
  flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config "$@" --cflags --libs vantrex-files)"
  # shellcheck disable=SC2086 # the flags are words
  quiet "$compiler" -std=c++17 "$consumer_source/main.cpp" $flags -o "$work/pkg-config-$name"
  expect_link "$work/pkg-config-$name" "$want"
  check "pkg-config-$name" "$work/pkg-config-$name" LD_LIBRARY_PATH="$pc_dir/.."
}

echo "-- the static library alone, installed and packaged"
static="$work/static"
quiet cmake -S "$root" -B "$static" -DCMAKE_BUILD_TYPE=Release -DVANTREX_BUILD_PROGRAMS=OFF \
  -DVANTREX_BUILD_TESTS=OFF -DVANTREX_WERROR=ON
quiet cmake --build "$static" -j2
quiet cmake --install "$static" --prefix "$work/static-prefix"
[[ ! -e $work/static-prefix/bin ]] || fail "a build without programs installed programs"
(cd "$static" && quiet cpack -G DEB)
packages=("$static"/*.deb)
[[ ${#packages[@]} == 1 && ${packages[0]} == */libvantrex-dev_* ]] ||
  fail "a build of the library alone made ${packages[*]}"
dpkg-deb -x "${packages[0]}" "$work/static-root"

echo "-- the shared library with the programs, installed and packaged"
shared="$work/shared"
quiet cmake -S "$root" -B "$shared" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DVANTREX_BUILD_TESTS=OFF -DVANTREX_WERROR=ON
quiet cmake --build "$shared" -j2
quiet cmake --install "$shared" --prefix "$work/shared-prefix"
(cd "$shared" && quiet cpack -G DEB)
for package in "$shared"/*.deb; do
  dpkg-deb -x "$package" "$work/shared-root"
done
"$shared/builder/vantrex-sample" "$sample" > /dev/null
"$shared/builder/vantrex-sample" --files "$files_sample" > /dev/null

library="$work/shared-prefix/lib/libvantrex.so.2"
[[ $(readelf -d "$library") == *"(SONAME)"*"[libvantrex.so.2]"* ]] || fail "$library: no SONAME"
symbols="$(nm -DC --defined-only "$library")"
grep -q 'vantrex::DiskImage::open' <<< "$symbols" || fail "$library does not export DiskImage"
# Nothing but the public class leaves: not its state, the internal classes,
# nor instances of the C++ library's templates.
! grep -vE '^[0-9a-f]+ T vantrex::DiskImage::' <<< "$symbols" ||
  fail "$library exports more than vantrex::DiskImage"
! grep -q 'vantrex::DiskImage::State' <<< "$symbols" || fail "$library exports the reader's state"
files_library="$work/shared-prefix/lib/libvantrex-files.so.2"
[[ $(readelf -d "$files_library") == *"(SONAME)"*"[libvantrex-files.so.2]"* ]] ||
  fail "$files_library: no SONAME"
symbols="$(nm -DC --defined-only "$files_library")"
grep -q 'vantrex::files::Volume::open' <<< "$symbols" || fail "$files_library does not export Volume"
! grep -vE '^[0-9a-f]+ [TR] vantrex::files::' <<< "$symbols" ||
  fail "$files_library exports more than vantrex::files"
! grep -q 'vantrex::files::Volume::State' <<< "$symbols" ||
  fail "$files_library exports the volume's state"

# The programs find the library next to them, wherever they were put.
for bin in "$work/shared-prefix/bin" "$work/shared-root/usr/bin"; do
  [[ $(ldd "$bin/vantrex") == *"libvantrex.so.2 => $bin/../lib/libvantrex.so.2 "* ]] ||
    fail "$bin/vantrex does not take the library beside it"
  run="$(mktemp -d "$work/run.XXXXXX")"
  created="$(cd "$run" && env -u LD_LIBRARY_PATH "$bin/vantrex" "$sample")" ||
    fail "$bin/vantrex failed"
  [[ $(grep -c 'is created\.$' <<< "$created") == 16 && -s $run/MDAT15 ]] ||
    fail "$bin/vantrex printed:"$'\n'"$created"
  info="$(env -u LD_LIBRARY_PATH "$bin/vantrex-info" "$sample")" || fail "$bin/vantrex-info failed"
  grep -q '"VANTREX SAMPLE"' <<< "$info" || fail "$bin/vantrex-info printed:"$'\n'"$info"
  listing="$(env -u LD_LIBRARY_PATH "$bin/vantrex-files" "$files_sample")" ||
    fail "$bin/vantrex-files failed"
  grep -q ' HELLO\.BAS$' <<< "$listing" || fail "$bin/vantrex-files printed:"$'\n'"$listing"
  echo "ok: vantrex, vantrex-info and vantrex-files from $bin"
done

echo "-- consumers"
consume installed-static static -DCMAKE_PREFIX_PATH="$work/static-prefix"
consume installed-shared shared -DCMAKE_PREFIX_PATH="$work/shared-prefix"
consume build-tree-static static -Dvantrex_DIR="$static"
consume build-tree-shared shared -Dvantrex_DIR="$shared"
consume unpacked-static-package static -DCMAKE_PREFIX_PATH="$work/static-root/usr"
consume unpacked-shared-packages shared -DCMAKE_PREFIX_PATH="$work/shared-root/usr"

# Embedded, vantrex must add no tests, programs, packages or install rules,
# nor ask for GoogleTest; a parent's BUILD_SHARED_LIBS makes it shared.
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
consume add_subdirectory-clang static -DVANTREX_FROM=subdirectory -DVANTREX_SOURCE_DIR="$root" \
  -DCMAKE_CXX_COMPILER=clang++ "$no_gtest"
consume fetchcontent-shared shared -DVANTREX_FROM=fetchcontent -DVANTREX_SOURCE_DIR="$root" \
  -DBUILD_SHARED_LIBS=ON "$no_gtest"
for build in "$work/add_subdirectory-clang/vantrex" "$work/fetchcontent-shared/_deps/vantrex-build"; do
  for extra in tests tool info builder ../CPackConfig.cmake ../../CPackConfig.cmake; do
    [[ ! -e $build/$extra ]] || fail "the embedded build has $build/$extra"
  done
  ! grep -q 'file(INSTALL' "$build/image/cmake_install.cmake" ||
    fail "the embedded build has install rules"
done

pkgconfig installed-static static "$work/static-prefix/lib/pkgconfig" g++
pkgconfig installed-static-clang static "$work/static-prefix/lib/pkgconfig" clang++ --static
pkgconfig installed-shared shared "$work/shared-prefix/lib/pkgconfig" g++
pkgconfig installed-shared-clang shared "$work/shared-prefix/lib/pkgconfig" clang++
pkgconfig unpacked-static-package static "$work/static-root/usr/lib/pkgconfig" g++
pkgconfig unpacked-shared-packages shared "$work/shared-root/usr/lib/pkgconfig" g++
