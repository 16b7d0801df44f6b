#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest with a private X
# server and a PulseAudio null sink (started here, outside) and, inside a private network
# namespace, the demo DNS and certificates the reference server needs (scripts/lib/netns.sh).
# Extra arguments go to ctest (e.g. -R tst_config). VELTORIN_NO_NETNS=1 runs ctest outside the
# namespace, where the tests that need the reference server skip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
bash scripts/build.sh
source scripts/lib/session.sh
source scripts/lib/netns.sh
# The namespace answers the domain the build was configured with.
VELTORIN_DOMAIN=$(sed -n 's/^VELTORIN_DL_DOMAIN:STRING=//p' build/CMakeCache.txt)
export VELTORIN_DOMAIN=${VELTORIN_DOMAIN:-veltorin.test}
trap session_stop EXIT
session_start
if [ "${VELTORIN_NO_NETNS:-0}" = 1 ]; then
  # For machines without namespaces: the tests that need the reference server skip.
  ctest --test-dir build --output-on-failure "$@"
else
  netns_run ctest --test-dir build --output-on-failure "$@"
fi
