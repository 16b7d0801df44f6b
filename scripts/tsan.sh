#!/usr/bin/env bash
# ThreadSanitizer run of the engine tests (label "engine"): builds build-tsan/ with
# -fsanitize=thread and runs those tests with their servers, as scripts/test.sh does.
# Qt itself is not instrumented: the hand-overs of queued signals and calls are marked for the
# sanitizer (core/racemarks.h), and what is left inside Qt and the other uninstrumented
# libraries is listed in tests/tsan.supp with the reason.
# The verdict is the sanitizer's: the run fails when any process (the tests and the reference
# server) reported a race, a lock-order inversion or a leaked thread. The tests' own verdicts
# are printed but not judged here: the engine runs several times slower under the sanitizer,
# so checks that depend on how fast it plays against the sound server or a throttled download
# fail for the machine's sake; scripts/test.sh judges them (plain and AddressSanitizer builds).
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
reports=$PWD/build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1:report_signal_unsafe=0:log_path=$reports/report"
netns_run ctest --test-dir build-tsan --output-on-failure --parallel 2 "$@" || echo "tsan.sh: some tests failed under the sanitizer (not judged here, see above)"
found=$(cat "$reports"/report.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
if [ "$found" -gt 0 ]; then
  echo "tsan.sh: $found ThreadSanitizer reports in $reports:"
  grep -h '^SUMMARY: ThreadSanitizer' "$reports"/report.* | sort | uniq -c | sort -rn
  exit 1
fi
echo "tsan.sh: no ThreadSanitizer report"
