#!/usr/bin/env bash
# Longer libFuzzer run than the one ctest does. Usage: fuzz.sh [seconds] [target]
# (default 600 s of fuzz_course). New inputs collect in build/fuzz-corpus/<target>; findings
# land in build/fuzz/artifacts/ and can be replayed with: build/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
target=${2:-fuzz_course}
bash scripts/deps.sh test
bash scripts/build.sh -DVELTORIN_FUZZ=ON
bin=build/fuzz/$target
if [ ! -x "$bin" ]; then
  echo "$bin was not built (clang++ or libFuzzer missing?)" >&2
  exit 1
fi
seeds=tests/fuzz/corpus/${target#fuzz_}
work=build/fuzz-corpus/$target
mkdir -p "$work" build/fuzz/artifacts
dict=()
[ -f "tests/fuzz/${target#fuzz_}.dict" ] && dict=(-dict="tests/fuzz/${target#fuzz_}.dict")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen \
ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp \
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "${dict[@]}" "$work" "$seeds"
