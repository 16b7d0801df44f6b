#!/usr/bin/env bash
# Configures and builds into build/ (the program is build/veltorin), or into the folder
# named by VELTORIN_BUILD_DIR (the sanitizer builds use their own).
# Extra arguments go to CMake's configure step, e.g. -DVELTORIN_APP_HOST=app.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache, when the machine has it, makes rebuilds in other work trees of the same sources cheap.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
dir=${VELTORIN_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
# Qt's automoc sometimes misses headers that a merge added to an existing build tree; making
# it look again costs a second and saves a confusing link failure.
find "$dir" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$dir" -- -j"$(nproc)"
