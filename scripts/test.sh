#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest with a private X
# server, a PulseAudio null sink and the reference servers started here and stopped after.
# Extra arguments go to ctest (e.g. -R tst_config).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
bash scripts/build.sh
source scripts/lib/session.sh
trap session_stop EXIT
session_start
ctest --test-dir build --output-on-failure "$@"
