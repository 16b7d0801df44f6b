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
# The demo course enters the library the way "Add Course" adds one; its lessons are stored
# in the user's data folder and stream from the demo server on first play.
for course in build/demo-content/*/course.json; do
  key=$(/usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d["lid"] + ":" + d["cid"])' "$course")
  build/veltorin-addcourse "$key" "${XDG_DATA_HOME:-$HOME/.local/share}/Veltorin/courses/$(basename "$(dirname "$course")")"
done
db="${XDG_DATA_HOME:-$HOME/.local/share}/Veltorin/vl5.db"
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
if [ "$headless" = 1 ]; then
  mkdir -p "$shots"
  # The tour judges itself by the screenshots it takes: none may be left from an earlier run.
  rm -f "$shots"/[1-7]-*.png
fi

# Runs inside the namespace: the server in the background, then the program.
inside() {
  local headless=$1 shots=$2 db=$3 log server app win shot status rc=0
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
    # A short tour as a student would take it: the library, the demo course, its first
    # section, its first lesson streaming from the demo server, then the entry quiz taken and
    # passed, which opens the lesson behind it; back on the courses list, the lesson it played
    # last is offered to continue.
    sleep 4
    import -window root "$shots/1-library.png"
    win=$(timeout 10 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -1)
    if [ -z "$win" ]; then
      echo "tour: the player's window did not appear" >&2
      rc=1
    else
      xdotool mousemove --window "$win" 800 88 click 1   # the course entry
      sleep 5
      import -window root "$shots/2-course.png"
      xdotool mousemove --window "$win" 800 88 click 1   # its first section
      sleep 1
      xdotool mousemove --window "$win" 800 160 click 1  # its first lesson
      sleep 8
      xdotool mousemove --window "$win" 300 300
      sleep 0.5
      import -window root "$shots/3-lesson.png"
      xdotool mousemove --window "$win" 800 263 click 1  # the entry quiz (under the open lesson's text)
      sleep 1
      xdotool mousemove --window "$win" 274 241 click 1  # "Start Exam"
      sleep 1
      # The options sit in random cells; Tab goes from question to question and lands on each
      # question's first option, the right one, and Space chooses it.
      xdotool windowfocus "$win"
      for _ in 1 2 3; do xdotool key --window "$win" Tab space; done
      scroll_down() { xdotool mousemove --window "$win" 274 300; for _ in $(seq 10); do xdotool click 5; done; }
      scroll_down
      sleep 3.5                                         # the header and buttons fade away
      import -window root "$shots/4-exam.png"
      xdotool mousemove --window "$win" 274 518 click 1  # "End Exam", at the foot of the page, above the countdown
      sleep 0.5
      scroll_down
      sleep 3.5
      import -window root "$shots/5-exam-passed.png"
      xdotool mousemove --window "$win" 800 315 click 1  # the next section, unlocked now
      sleep 1
      xdotool mousemove --window "$win" 800 387 click 1  # its first lesson
      sleep 8
      xdotool mousemove --window "$win" 300 300
      sleep 0.5
      import -window root "$shots/6-lesson-after-exam.png"
      eval "$(xdotool getwindowgeometry --shell "$win")"
      xdotool mousemove --window "$win" $((WIDTH - 30)) 30 click 1  # "Back to Courses", top right
      sleep 3
      import -window root "$shots/7-courses-continue.png"
    fi
    # A player that is gone before the tour ends it has crashed or quit on its own: the tour
    # failed, whatever the screenshots show.
    if ! kill -0 "$app" 2>/dev/null; then
      wait "$app" 2>/dev/null && status=0 || status=$?
      echo "tour: the player ended before the tour did (exit status $status)" >&2
      rc=1
    else
      kill "$app" 2>/dev/null || true
      # A player that will not end (an exam attempt still running refuses the signal) must not
      # keep the tour waiting: it is ended hard, and the tour failed.
      for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$app" 2>/dev/null; then
        echo "tour: the player did not end when asked to" >&2
        kill -9 "$app" 2>/dev/null || true
        rc=1
      fi
      wait "$app" 2>/dev/null || true
    fi
    # The quiz the tour takes must be on the course's passed list afterwards.
    if [ -n "$win" ] && [ -z "$(sqlite3 "$db" "SELECT key FROM configs WHERE key LIKE 'exams.%' AND val LIKE '%\"%'" 2>/dev/null)" ]; then
      echo "tour: the entry quiz was not passed" >&2
      rc=1
    fi
    # The lesson to continue is the one played last, the lesson behind the quiz.
    if [ -n "$win" ] && [ -z "$(sqlite3 "$db" "SELECT val FROM configs WHERE key = 'cnext'" 2>/dev/null)" ]; then
      echo "tour: the courses list has no lesson to continue" >&2
      rc=1
    fi
    for shot in 1-library 2-course 3-lesson 4-exam 5-exam-passed 6-lesson-after-exam 7-courses-continue; do
      if [ ! -s "$shots/$shot.png" ]; then
        echo "tour: no screenshot $shot.png" >&2
        rc=1
      fi
    done
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$log"
  return $rc
}
rc=0
netns_run bash -c "$(declare -f inside); inside \"\$@\"" inside "$headless" "$shots" "$db" || rc=$?
if [ "$headless" = 1 ]; then
  if [ "$rc" = 0 ]; then
    echo "No display: the player ran under Xvfb against the demo server. Screenshots: $shots"
  else
    echo "No display: the player's tour under Xvfb against the demo server FAILED (status $rc). Screenshots so far: $shots" >&2
  fi
fi
exit "$rc"
