#!/usr/bin/env bash
# Builds vantrex and the sample-image generator, makes a sample 2D image in a
# scratch folder and runs vantrex on it there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" > /dev/null
cmake --build "$root/build" -j2 --target vantrex vantrex-sample > /dev/null
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vantrex-demo.XXXXXX")"
cd "$scratch"
"$root/build/builder/vantrex-sample" sample.d88
"$root/build/tool/vantrex" sample.d88
echo "The outputs are in $scratch:"
ls -l "$scratch"
