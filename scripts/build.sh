#!/usr/bin/env bash
# Configures and builds into build/ (the program is build/veltorin).
# Extra arguments go to CMake's configure step, e.g. -DVELTORIN_APP_HOST=app.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja "$@" >/dev/null
# Qt's automoc sometimes misses headers that a merge added to an existing build tree; making
# it look again costs a second and saves a confusing link failure.
find build -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build build -- -j"$(nproc)"
