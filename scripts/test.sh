#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest with a private X
# server and a PulseAudio null sink (started here, outside) and, inside a private network
# namespace, the demo DNS and certificates the reference server needs (scripts/lib/netns.sh).
# Then the same suite again from a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/; fuzz targets and the package check left out: the fuzzers carry their own
# sanitizers, the package is the plain build's). That second pass is on by default for the
# whole suite and off when ctest arguments pick a part; VELTORIN_SANITIZERS=1 or 0 overrides.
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

# Two tests at a time: most of the suite waits on real playback and the network, not the
# processor. The tests' own properties keep apart what must not overlap (tests/CMakeLists.txt).
suite() {
  local dir=$1
  shift
  if [ "${VELTORIN_NO_NETNS:-0}" = 1 ]; then
    # For machines without namespaces: the tests that need the reference server skip.
    ctest --test-dir "$dir" --output-on-failure --parallel 2 "$@"
  else
    netns_run ctest --test-dir "$dir" --output-on-failure --parallel 2 "$@"
  fi
}

if [ $# -eq 0 ]; then
  sanitizers=${VELTORIN_SANITIZERS:-1}
else
  sanitizers=${VELTORIN_SANITIZERS:-0}
fi

started=$SECONDS
suite build "$@"
echo "tests: $((SECONDS - started)) s"

if [ "$sanitizers" = 1 ]; then
  started=$SECONDS
  # -O1 keeps the sanitized run quick with useful stacks; line tables (-g1) are all a report's
  # stack needs and build in two thirds of the time of full debug information.
  VELTORIN_BUILD_DIR=build-asan bash scripts/build.sh -DVELTORIN_SANITIZE=address,undefined -DVELTORIN_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  echo "sanitizer build: $((SECONDS - started)) s"
  started=$SECONDS
  # Leaks inside the uninstrumented Qt and system libraries are listed in tests/lsan.supp.
  # tst_avsync measures lip-sync to a few milliseconds through the real sound server: at -O1
  # with the sanitizers' cost on two cores it measures the machine, not the code, so it runs
  # only in the plain pass.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    suite build-asan -LE 'fuzz|package' -E '^tst_avsync$' "$@"
  echo "sanitizer tests: $((SECONDS - started)) s"
fi
