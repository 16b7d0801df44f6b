#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest with a private X
# server and a PulseAudio null sink (started here, outside) and, inside a private network
# namespace, the demo DNS and certificates the reference server needs (scripts/lib/netns.sh).
# With VELTORIN_SANITIZERS=1, then the same suite again from a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, fuzz targets left out: they carry their own).
# Extra arguments go to ctest (e.g. -R tst_config). VELTORIN_NO_NETNS=1 runs ctest outside the
# namespace, where the tests that need the reference server skip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
started=$SECONDS
bash scripts/build.sh
echo "build: $((SECONDS - started)) s"
source scripts/lib/session.sh
source scripts/lib/netns.sh
# The namespace answers the domain the build was configured with.
VELTORIN_DOMAIN=$(sed -n 's/^VELTORIN_DL_DOMAIN:STRING=//p' build/CMakeCache.txt)
export VELTORIN_DOMAIN=${VELTORIN_DOMAIN:-veltorin.test}
trap session_stop EXIT
session_start

suite() {
  local dir=$1
  shift
  if [ "${VELTORIN_NO_NETNS:-0}" = 1 ]; then
    # For machines without namespaces: the tests that need the reference server skip.
    ctest --test-dir "$dir" --output-on-failure "$@"
  else
    netns_run ctest --test-dir "$dir" --output-on-failure "$@"
  fi
}

sanitizers=${VELTORIN_SANITIZERS:-0}

started=$SECONDS
suite build "$@"
echo "tests: $((SECONDS - started)) s"

if [ "$sanitizers" = 1 ]; then
  started=$SECONDS
  # -O1 keeps the sanitized build and run quick enough for CI with useful stacks.
  VELTORIN_BUILD_DIR=build-asan bash scripts/build.sh -DVELTORIN_SANITIZE=address,undefined -DVELTORIN_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG"
  echo "sanitizer build: $((SECONDS - started)) s"
  started=$SECONDS
  # Leaks inside the uninstrumented Qt and system libraries are listed in tests/lsan.supp.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    suite build-asan -LE 'fuzz|package' "$@"
  echo "sanitizer tests: $((SECONDS - started)) s"
fi
