#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo course, and runs the player against the
# reference course server, both inside a private network namespace that answers the demo
# host names (scripts/lib/netns.sh). Without a display it runs under a private X server,
# saves screenshots of what it shows and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
bash scripts/build.sh
/usr/bin/python3 tools/make_demo_course.py build/demo-content
source scripts/lib/session.sh
source scripts/lib/netns.sh
# The namespace answers the domain the build was configured with.
VELTORIN_DOMAIN=$(sed -n 's/^VELTORIN_DL_DOMAIN:STRING=//p' build/CMakeCache.txt)
export VELTORIN_DOMAIN=${VELTORIN_DOMAIN:-veltorin.test}
trap session_stop EXIT
headless=0
[ -z "${DISPLAY:-}" ] && headless=1
session_start
shots=${VELTORIN_SHOTS:-$PWD/build/screenshots}
[ "$headless" = 1 ] && mkdir -p "$shots"

# Runs inside the namespace: the server in the background, then the program.
inside() {
  local headless=$1 shots=$2 log server app rc=0
  log=$(mktemp /tmp/veltorin-server.XXXXXX)
  build/vlserver --content build/demo-content >"$log" 2>&1 &
  server=$!
  for _ in $(seq 100); do grep -q "vlserver ready" "$log" && break; sleep 0.1; done
  if ! grep -q "vlserver ready" "$log"; then
    cat "$log" >&2
    kill "$server" 2>/dev/null || true
    rm -f "$log"
    return 1
  fi
  if [ "$headless" = 0 ]; then
    build/veltorin || rc=$?
  else
    build/veltorin &
    app=$!
    # A first picture once the window is up, a second after the start-up requests settled.
    sleep 4
    import -window root "$shots/start.png"
    sleep 4
    import -window root "$shots/settled.png"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$log"
  return $rc
}
netns_run bash -c "$(declare -f inside); inside \"\$@\"" inside "$headless" "$shots"
if [ "$headless" = 1 ]; then
  echo "No display: the player ran under Xvfb against the demo server. Screenshots: $shots"
fi
