#!/usr/bin/env bash
# Builds the page, build-web/vantrex.html, from the project's sources: the
# test tools from npm (pinned in package-lock.json, no install scripts run),
# the reader through Debian's emscripten, then the page put together in one
# file.
# Extra arguments go to the CMake configuration (-DVANTREX_WERROR=ON in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's emscripten loads acorn and its other helpers from Debian's node
# module folder, which a node from another package does not search.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
(cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
emcmake cmake -S web -B build-web "$@"
cmake --build build-web -j2
