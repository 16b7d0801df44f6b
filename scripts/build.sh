#!/usr/bin/env bash
# Configures and builds into build/ (the program is build/veltorin).
# Extra arguments go to CMake's configure step, e.g. -DVELTORIN_APP_HOST=app.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build -- -j"$(nproc)"
