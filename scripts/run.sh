#!/usr/bin/env bash
# Installs what is missing, builds, and runs the player. Without a display it runs under
# a private X server, saves screenshots of what it shows and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
bash scripts/build.sh
source scripts/lib/session.sh
trap session_stop EXIT
headless=0
[ -z "${DISPLAY:-}" ] && headless=1
session_start
if [ "$headless" = 0 ]; then
  build/veltorin
  exit
fi
shots=${VELTORIN_SHOTS:-$PWD/build/screenshots}
mkdir -p "$shots"
build/veltorin &
app=$!
sleep 4
import -window root "$shots/start.png"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "No display: the player ran under Xvfb. Screenshots: $shots"
