#!/usr/bin/env bash
# ThreadSanitizer run of the engine tests (label "engine"): builds build-tsan/ with
# -fsanitize=thread and runs those tests with their servers, as scripts/test.sh does.
# Qt itself is not instrumented: its mutexes, wait conditions and queued signals are invisible
# to the sanitizer, so reports whose every frame of ours is only a Qt hand-over are listed
# in tests/tsan.supp with the reason. Anything reported in the project's own frames fails.
# Extra arguments go to ctest (default: -L engine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
VELTORIN_BUILD_DIR=build-tsan bash scripts/build.sh -DVELTORIN_SANITIZE=thread -DVELTORIN_FUZZ=OFF
source scripts/lib/session.sh
source scripts/lib/netns.sh
VELTORIN_DOMAIN=$(sed -n 's/^VELTORIN_DL_DOMAIN:STRING=//p' build-tsan/CMakeCache.txt)
export VELTORIN_DOMAIN=${VELTORIN_DOMAIN:-veltorin.test}
trap session_stop EXIT
session_start
[ $# -eq 0 ] && set -- -L engine
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
netns_run ctest --test-dir build-tsan --output-on-failure "$@"
