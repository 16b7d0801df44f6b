#!/usr/bin/env bash
# Renders the main window's states (start logo, loading, a playing video with header and
# footer, an audio lesson, error views, a text page, the exam page in four states, a narrow
# window, the settings page, the downloads page off, empty, downloading and with an error, the
# next-lessons settings, and the downloads page with lessons the program chose and the night's
# report) into PNGs under a private X server. Usage: screenshots.sh [OUTPUT_FOLDER] (default build/screenshots/states)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
bash scripts/build.sh
out=${1:-$PWD/build/screenshots/states}
mkdir -p "$out"
out=$(cd "$out" && pwd)
source scripts/lib/session.sh
trap session_stop EXIT
VELTORIN_OWN_X=1 session_start
# A data folder of its own, so the user's library is never touched.
export HOME="$SESSION_DIR/home" XDG_DATA_HOME="$SESSION_DIR/home/share" XDG_CONFIG_HOME="$SESSION_DIR/home/config"
build/tests/vlshots "$out"
ls "$out"/*.png
