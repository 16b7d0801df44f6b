#!/usr/bin/env bash
# Benchmark of the player against ffplay and mpv (not a test): plays the same 720p and 1080p
# lessons with each, in the same private X server (1920x1080) and PulseAudio null sink,
# interleaved round by round, and prints time to the first picture, CPU seconds per media
# second and peak resident memory, with ratios to the peers.
# One clock: every first picture, load and seek that says "screen" is timed by build/vlwatch
# (bench/vlwatch.cpp), which starts the player itself and polls the X server's screen every
# 4 ms (XShm grabs of the root window, every 8th pixel) until the lesson's picture is on it:
# testsrc2's colour bars, or a marker frame filled with one colour at a seek's target, or for
# the courses page the screen changing from the bare root window. Time zero is vlwatch
# launching the player, or writing a command to it (the program's stdin, which bench/vlplay
# obeys as the benchmark's stand-in for a click; mpv's IPC socket), on vlwatch's own clock;
# the same poller for the program, mpv and ffplay alike. "Own clock" figures are each
# player's own and are not comparable between players: the engine counts from its process
# start, mpv from its log, ffplay from its window appearing. Parts:
#   engine   the playback engine alone (build/vlbench, 1280x720 pictures) against ffplay and
#            mpv (x11 output) in 1280x720 windows, the engine's A/V offset, and the time a
#            seek takes on a lesson with a keyframe every 10 s and where it lands (and mpv's);
#   program  the whole program (build/vlplay: the real window, sidebar closed) in windows of
#            900x600, 901x600, 1919x1080 and full screen, painter and GPU surfaces, against
#            ffplay and mpv with its x11 and gpu outputs in the same window sizes, with the
#            spread of the intervals between the program's painted pictures; the program's A/V
#            offset measured where its surface paints, at speed 1 and 2;
#   screen   one clock, window 900x600 (rows each with their ratio to mpv's in the same
#            round): process start to the first picture of a local lesson for the program
#            (painter, GPU), ffplay and mpv (x11, gpu); the program's click ("play" on its
#            stdin, the window already up) to the first picture beside mpv's IPC "loadfile"
#            while idle; exact seeks 2 s and 9 s after a keyframe (the program's slider seek,
#            mpv "seek N absolute+exact"), from the command to the target's marker frame on
#            screen; the courses page's first paint (program start to the window painted, on
#            an empty library) against mpv's start to its first picture;
#   stream   the first picture of a lesson streamed from an empty file over the loopback
#            lesson server (inside the test network namespace), also at 1 MB/s with the
#            index at the start and at the end of the file: the program (real window), ffplay
#            and mpv on the screen clock, and the engine alone on its own clock.
#   BENCH_SECONDS  lesson length (default 20)     BENCH_ROUNDS  rounds (default 1)
#   BENCH_PARTS    parts to run (default "engine program screen stream")
#   BENCH_SIZES    the program part's window sizes (default "900x600 901x600 1919x1080 full")
#   BENCH_LONG     seconds: only the memory check on a long lesson (see below)
#   BENCH_BASELINE another checkout's build folder (built there first): its vlbench and vlplay
#                  run the same rows as this build's, right after each of them in every round,
#                  with the same screen clock (this build's vlwatch) and the same peers; each part
#                  shows the baseline's figures beside this build's, and the run ends with the
#                  before/after table: for every figure this build's mean ("after"), the
#                  baseline's ("before") and after/before. A row needing a flag the baseline's
#                  binary lacks (an older vlplay has no --commands, --wait, --courses or
#                  --stream) is skipped for the baseline, and the output says so; without
#                  --commands its start rows end it as soon as the picture is seen.
#                  e.g. BENCH_BASELINE=../old/build bash scripts/bench.sh
set -euo pipefail
# Before the cd below, so that a relative path means what it meant to the caller.
baseline=
if [ -n "${BENCH_BASELINE:-}" ]; then
  baseline=$(cd "$BENCH_BASELINE" && pwd) || { echo "BENCH_BASELINE: no folder $BENCH_BASELINE" >&2; exit 2; }
  for bin in vlbench vlplay; do
    [ -x "$baseline/$bin" ] || { echo "BENCH_BASELINE: no $baseline/$bin (build that checkout first)" >&2; exit 2; }
  done
  export BENCH_BASELINE=$baseline
fi
cd "$(dirname "$0")/.."
mode=${1:-}

ms_now() { date +%s%3N; }

# The milliseconds of vlwatch's looks in LOG, in order (-1: never seen).
watched() { echo $(sed -n 's/^watch [^ ]* ms=\([-0-9]*\) .*/\1/p' "$1"); }
# A scratch HOME for one run of the program: it opens its database there.
scratch_env() {
  local h; h=$(mktemp -d "$out/home.XXXXXX")
  echo "HOME=$h XDG_DATA_HOME=$h/share XDG_CONFIG_HOME=$h/config XDG_CACHE_HOME=$h/cache"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "n/a" }'; }
MPV_QUIT='{"command":["quit"]}'

# Whether the baseline's BINARY takes FLAG: the option names are string literals in it.
base_has() { grep -qaF -e "$2" "$baseline/$1"; }
# One figure of one round for the before/after table (a line in BENCH_SUMMARY): PART FIGURE
# KIND AFTER BEFORE. KIND "ratio": after/before; "size": of the magnitudes (signed offsets);
# "none": the values alone. A value that is empty, "none" or, for "ratio", negative is missing
# (-1: never seen); "skipped": the baseline cannot run the row.
record() {
  if [ -n "$baseline" ]; then printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$BENCH_SUMMARY"; fi
}
# The median of an "av_offset_ms median=..." line, or "none".
av_median() { local m; m=$(sed -n 's/.*median=\([-0-9]*\).*/\1/p' <<<"$1" | head -1); echo "${m:-none}"; }
# The baseline's build/vlplay under vlwatch, as watch_program runs this build's. One without
# --commands ignores the flags it does not know and cannot be told to quit: it is ended as
# soon as the steps are done.
watch_baseline() {
  local tag=$1 steps=(); shift
  while [ "$1" != -- ]; do steps+=("$1"); shift; done; shift
  local how=(--stdin "${steps[@]}" --quit quit)
  base_has vlplay --commands || how=("${steps[@]}" --term)
  env $(scratch_env) build/vlwatch "${how[@]}" -- "$baseline/vlplay" "$@" >"$out/$tag.log" 2>/dev/null || true
  watched "$out/$tag.log"
}
# The before/after table: means over the rounds, in the order the figures were first measured.
print_summary() {
  printf '\nbefore/after: this build (after) against the baseline %s (before); means over %s round(s);\n' "$baseline" "$rounds"
  printf 'after/before below 1 is better for times, CPU, memory, late pictures and intervals (A/V: of the offsets'"'"' sizes)\n'
  awk -F'\t' '
    function num(v, kind) { return v != "" && v != "none" && v != "skipped" && v != "n/a" && (kind != "ratio" || v + 0 >= 0) }
    function fmt(x, v) { v = sprintf("%.3f", x); if (index(v, ".")) { sub(/0+$/, "", v); sub(/\.$/, "", v) }; return v }
    {
      k = $1 SUBSEP $2
      if (!(k in kind)) { order[++n] = k; part[k] = $1; figure[k] = $2; kind[k] = $3 }
      if (num($4, $3)) { sa[k] += $4; na[k]++ }
      if (num($5, $3)) { sb[k] += $5; nb[k]++ } else if ($5 == "skipped") skipped[k] = 1
    }
    END {
      printf "%-8s %-70s %9s %9s %12s\n", "part", "figure", "after", "before", "after/before"
      for (i = 1; i <= n; i++) {
        k = order[i]
        a = na[k] ? fmt(sa[k] / na[k]) : "n/a"
        b = nb[k] ? fmt(sb[k] / nb[k]) : (k in skipped ? "skipped" : "n/a")
        r = ""
        if (na[k] && nb[k] && kind[k] != "none") {
          x = sa[k] / na[k]; y = sb[k] / nb[k]
          if (kind[k] == "size") { x = x < 0 ? -x : x; y = y < 0 ? -y : y }
          r = y > 0 ? sprintf("%.2f", x / y) : "n/a"
        } else if (kind[k] != "none" && !(k in skipped)) r = "n/a"
        printf "%-8s %-70s %9s %9s %12s\n", part[k], figure[k], a, b, r
      }
    }' "$BENCH_SUMMARY"
}
# vlwatch STEPS... -- then the program (vlplay ARGS), mpv (its ARGS, window 900x600) or ffplay
# (its ARGS, 900x600), ended once the steps are done; prints the looks' milliseconds.
watch_program() {
  local tag=$1 steps=(); shift
  while [ "$1" != -- ]; do steps+=("$1"); shift; done; shift
  env $(scratch_env) build/vlwatch --stdin "${steps[@]}" --quit quit -- build/vlplay "$@" >"$out/$tag.log" 2>/dev/null || true
  watched "$out/$tag.log"
}
watch_mpv() {
  local tag=$1 steps=(); shift
  while [ "$1" != -- ]; do steps+=("$1"); shift; done; shift
  build/vlwatch --socket "$out/$tag.sock" "${steps[@]}" --quit "$MPV_QUIT" -- mpv --ao=pulse --really-quiet \
    --geometry=900x600 --input-ipc-server="$out/$tag.sock" "$@" >"$out/$tag.log" 2>/dev/null || true
  watched "$out/$tag.log"
}
watch_ffplay() {
  local tag=$1; shift
  build/vlwatch --look picture --term -- ffplay -loglevel quiet -x 900 -y 600 "$@" >"$out/$tag.log" 2>/dev/null || true
  watched "$out/$tag.log"
}

# Milliseconds from launching a player to its window being shown (its first picture: ffplay
# maps the window when it shows the first frame).
first_window_ms() {
  local start=$1 title=$2
  for _ in $(seq 3000); do
    if xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then echo $(( $(ms_now) - start )); return; fi
    sleep 0.01
  done
  echo -1
}

run_ffplay() {
  local f=$1 tag=$2 start
  start=$(ms_now)
  /usr/bin/time -f "%U %S %M" -o "$out/$tag.time" ffplay -autoexit -loglevel quiet -x 1280 -y 720 \
    -window_title "bench-$tag" "$f" >/dev/null 2>&1 &
  local pid=$!
  local first; first=$(first_window_ms "$start" "bench-$tag")
  wait $pid || true
  echo "$first $(cat "$out/$tag.time")"
}

run_mpv() {
  local f=$1 tag=$2
  /usr/bin/time -f "%U %S %M" -o "$out/$tag.time" mpv --vo=x11 --ao=pulse --really-quiet --geometry=1280x720 \
    --log-file="$out/$tag.mpv" "$f" >/dev/null 2>&1 || true
  local first
  first=$(grep -m1 'first video frame after restart shown' "$out/$tag.mpv" | sed -E 's/^\[ *([0-9.]+)\].*/\1/' |
    awk '{printf "%d", $1 * 1000}')
  echo "${first:--1} $(cat "$out/$tag.time")"
}

# mpv seeking to SECOND with MODE ("absolute": exact, "absolute+keyframes") one second after
# its first picture; prints the milliseconds from the seek command to the first picture of the
# new place (both from mpv's own log) and where it landed.
mpv_seek() {
  local f=$1 second=$2 how=$3 log=$4
  /usr/bin/python3 - "$f" "$second" "$how" "$log" <<'PY'
import json, os, re, socket, subprocess, sys, time
path, second, how, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
sock = log + ".sock"
mpv = subprocess.Popen(["mpv", "--vo=x11", "--ao=pulse", "--really-quiet", "--geometry=1280x720", "--keep-open=yes",
                        "--input-ipc-server=" + sock, "--log-file=" + log, path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
SHOWN = "first video frame after restart shown"
def text():
    try:
        return open(log, errors="replace").read()
    except OSError:
        return ""
def wait(pred, seconds=30):
    end = time.time() + seconds
    while time.time() < end and not pred():
        time.sleep(0.02)
wait(lambda: SHOWN in text() and os.path.exists(sock))
time.sleep(1)
s = socket.socket(socket.AF_UNIX)
s.connect(sock)
before = text().count(SHOWN)
s.sendall((json.dumps({"command": ["seek", second, how]}) + "\n").encode())
wait(lambda: text().count(SHOWN) > before, 20)
s.sendall(b'{"command": ["get_property", "time-pos"], "request_id": 7}\n')
landed = -1.0
buf = b""
end = time.time() + 5
while time.time() < end and b'"request_id":7' not in buf:
    buf += s.recv(65536)
for line in buf.splitlines():
    if b'"request_id":7' in line:
        landed = json.loads(line).get("data") or -1.0
s.sendall(b'{"command": ["quit"]}\n')
mpv.wait(10)
stamp = lambda l: float(re.match(r"\[\s*([0-9.]+)\]", l).group(1))
lines = text().splitlines()
start = [i for i, l in enumerate(lines) if "Run command: seek" in l][-1]
shown = next(l for l in lines[start:] if SHOWN in l)
print("%d %.3f" % (round((stamp(shown) - stamp(lines[start])) * 1000), landed))
PY
}

# Inside the namespace: serve FILE from the reference lesson server and play it from an empty
# lesson file (the engine) or from its lesson URL (the peers); with RATE (bytes per second)
# every lesson answer is throttled to it.
if [ "$mode" = --stream ]; then
  file=$2
  rate=${3:-}
  out=$(mktemp -d)
  trap 'kill $server 2>/dev/null || true; rm -rf "$out"' EXIT
  mid=$(basename "$file" .velt)
  lid=5f1e0a0b0c0d0e0f10111213 cid=6a6b6c6d6e6f707172737475 access=0123456789abcdef0123456789abcdef
  size=$(stat -c %s "$file")
  mkdir -p "$out/content/bench/files" "$out/content/bench/img"
  cp "$file" "$out/content/bench/files/$mid.velt"
  cat >"$out/content/bench/course.json" <<JSON
{"lid": "$lid", "cid": "$cid", "access": "$access", "stamp": 1, "refresh_status": 0,
 "info": {"name": "Benchmark", "access": "$access"},
 "data": [{"type": "vid", "_id": "$mid", "name": "Lesson", "stat": 1, "size": [$size, 0]}]}
JSON
  domain=${VELTORIN_DOMAIN:-veltorin.test}
  faults=()
  if [ -n "$rate" ]; then
    echo "[{\"host\": \"dl*\", \"action\": \"throttle\", \"rate\": $rate, \"count\": 0}]" >"$out/faults.json"
    faults=(--faults "$out/faults.json")
  fi
  build/vlserver --content "$out/content" --domain "$domain" "${faults[@]}" >"$out/server.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do grep -q "vlserver ready" "$out/server.log" && break; sleep 0.1; done
  url="http://dl0.$domain/$lid/$access/$cid/$mid.velt?bytes=0&r=0&f=3&v=24"
  base=".$domain/$lid/$access/$cid/"
  first=$(build/vlbench "$file" --size 1280x720 --stream "$base" 2>/dev/null |
    grep -o 'from_start_ms=[-0-9]*' | cut -d= -f2)
  read -r prog _ < <(watch_program stream-program --look picture -- "$file" --commands --stream "$base")
  read -r ff _ < <(watch_ffplay stream-ffplay "$url")
  read -r mp _ < <(watch_mpv stream-mpv --look picture -- --vo=x11 "$url")
  if [ -n "$baseline" ]; then
    bfirst=$("$baseline/vlbench" "$file" --size 1280x720 --stream "$base" 2>/dev/null |
      grep -o 'from_start_ms=[-0-9]*' | cut -d= -f2) || true
    bprog=skipped
    if base_has vlplay --stream; then
      read -r bprog _ < <(watch_baseline stream-baseline --look picture -- "$file" --commands --stream "$base") || true
    else
      echo "(the baseline's vlplay takes no --stream: its program row is skipped)"
    fi
    case_name=${BENCH_STREAM_CASE:-720p streamed}
    record stream "$case_name: program first picture ms (screen)" ratio "${prog:--1}" "${bprog:--1}"
    record stream "$case_name: engine first picture ms (own clock)" ratio "${first:--1}" "${bfirst:--1}"
    bratio=
    [ "$bprog" = skipped ] || bratio=$(ratio "${prog:--1}" "${bprog:--1}")
    printf '%-34s %8s %10s %8s %12s\n' 'player' 'ms' 'ratio mpv' 'before' 'after/before' \
      'program, screen' "${prog:--1}" "$(ratio "${prog:--1}" "${mp:--1}")" "${bprog:--1}" "$bratio" \
      'ffplay, screen' "${ff:--1}" "$(ratio "${ff:--1}" "${mp:--1}")" '' '' \
      'mpv x11, screen' "${mp:--1}" "$(ratio "${mp:--1}" "${mp:--1}")" '' '' \
      'engine alone, own clock (no window)' "${first:--1}" '' "${bfirst:--1}" "$(ratio "${first:--1}" "${bfirst:--1}")"
    exit 0
  fi
  printf '%-34s %8s %10s\n' 'player' 'ms' 'ratio mpv' \
    'program, screen' "${prog:--1}" "$(ratio "${prog:--1}" "${mp:--1}")" \
    'ffplay, screen' "${ff:--1}" "$(ratio "${ff:--1}" "${mp:--1}")" \
    'mpv x11, screen' "${mp:--1}" "$(ratio "${mp:--1}" "${mp:--1}")" \
    'engine alone, own clock (no window)' "${first:--1}" ''
  exit 0
fi

bash scripts/deps.sh bench
bash scripts/build.sh
source scripts/lib/session.sh
source scripts/lib/netns.sh
trap session_stop EXIT
if [ -n "$baseline" ]; then
  BENCH_SUMMARY=$(mktemp)
  export BENCH_SUMMARY
  trap 'session_stop; rm -f "$BENCH_SUMMARY"' EXIT
fi
# Our own X server, so no real display is disturbed; full screen is 1920x1080.
VELTORIN_OWN_X=1 VELTORIN_SCREEN=1920x1080x24 session_start
echo "X display $DISPLAY (mpv turns shared memory off from :10 on)"
sleep 2 # the null sink's first stream stalls until the keep-alive runs
if [ -n "$baseline" ]; then
  echo "baseline $baseline (its vlbench and vlplay, each run right after this build's; the same screen clock and peers)"
fi

# BENCH_LONG=SECONDS: only the memory check, a 640x360 lesson of that length played through
# (resident memory once settled and at the end: flat means nothing grows with the lesson).
if [ -n "${BENCH_LONG:-}" ]; then
  mkdir -p build/bench-media
  f=build/bench-media/0123456789abcdef00000360.velt
  if [ "$(cat "$f.len" 2>/dev/null)" != "long $BENCH_LONG" ]; then
    ffmpeg -y -v error -f lavfi -i testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 \
      -t "$BENCH_LONG" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac -b:a 128k -ac 2 \
      -movflags +faststart -f mp4 "$f"
    echo "long $BENCH_LONG" >"$f.len"
  fi
  build/vlbench "$f" --size 640x360 2>/dev/null
  exit 0
fi

seconds=${BENCH_SECONDS:-20}
rounds=${BENCH_ROUNDS:-1}
media=build/bench-media
mkdir -p "$media"
declare -A files=([720p]=1280x720 [1080p]=1920x1080)
declare -A ids=([720p]=0123456789abcdef00000720 [1080p]=0123456789abcdef00001080)
for name in 720p 1080p; do
  f="$media/${ids[$name]}.velt"
  if [ ! -s "$f" ] || [ "$(cat "$f.len" 2>/dev/null)" != "tone $seconds" ]; then
    # The sound is a 0.1 s tone at the start of every second, so the A/V offset can be measured.
    ffmpeg -y -v error -f lavfi -i "testsrc2=size=${files[$name]}:rate=30" \
      -f lavfi -i "aevalsrc=exprs=if(lt(mod(t\\,1)\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=44100" \
      -t "$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac -b:a 128k -ac 2 \
      -movflags +faststart -f mp4 "$f"
    echo "tone $seconds" >"$f.len"
  fi
done

out=$(mktemp -d)
parts=${BENCH_PARTS:-engine program screen stream}
has_part() { case " $parts " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

run_ours() {
  local f=$1 tag=$2 bin=${3:-build/vlbench}
  /usr/bin/time -f "%U %S %M" -o "$out/$tag.time" "$bin" "$f" --size 1280x720 >"$out/$tag.log" 2>/dev/null || true
  local first; first=$(grep -o 'from_start_ms=[-0-9]*' "$out/$tag.log" | cut -d= -f2)
  local settled last
  settled=$(grep -o 'settled_kib=[-0-9]*' "$out/$tag.log" | cut -d= -f2)
  last=$(grep -o 'last_kib=[-0-9]*' "$out/$tag.log" | cut -d= -f2)
  echo "$first $(cat "$out/$tag.time") $settled $last"
}

if has_part engine; then
# The engine alone draws no window: its first picture is on its own clock (from its process
# start), ffplay's from its window appearing, mpv's from its log. The screen part has the
# first pictures on one clock.
printf '\nengine alone; first picture on each player'"'"'s own clock (not comparable; see the screen part)\n'
printf 'lesson  player     first picture ms  CPU s / media s  peak RSS MiB\n'
declare -A sum_first sum_cpu sum_rss
engine_players="engine ffplay mpv"
peers="ffplay mpv"
if [ -n "$baseline" ]; then engine_players="engine baseline ffplay mpv" peers="ffplay mpv baseline"; fi
for round in $(seq "$rounds"); do
  for name in 720p 1080p; do
    f="$media/${ids[$name]}.velt"
    for player in $engine_players; do
      case $player in
        engine) read -r first user sys rss settled last < <(run_ours "$f" "$name-$player-$round") ;;
        baseline) read -r first user sys rss settled last < <(run_ours "$f" "$name-$player-$round" "$baseline/vlbench") ;;
        ffplay) read -r first user sys rss < <(run_ffplay "$f" "$name-$player-$round") ;;
        mpv) read -r first user sys rss < <(run_mpv "$f" "$name-$player-$round") ;;
      esac
      cpu=$(awk -v u="$user" -v s="$sys" -v m="$seconds" 'BEGIN { printf "%.3f", (u + s) / m }')
      mib=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
      printf '%-7s %-10s %16s  %15s  %12s\n' "$name" "$player" "$first" "$cpu" "$mib"
      key="$name-$player"
      sum_first[$key]=$(awk -v a="${sum_first[$key]:-0}" -v b="$first" 'BEGIN { print a + b }')
      sum_cpu[$key]=$(awk -v a="${sum_cpu[$key]:-0}" -v b="$cpu" 'BEGIN { print a + b }')
      sum_rss[$key]=$(awk -v a="${sum_rss[$key]:-0}" -v b="$mib" 'BEGIN { print a + b }')
      if [ "$player" = engine ] || [ "$player" = baseline ]; then
        printf '%-7s %-10s resident after 5 s %s KiB, at the end %s KiB\n' "$name" "" "$settled" "$last"
      fi
      # The baseline runs right after this build: its figures pair with the ones just kept.
      if [ "$player" = engine ]; then e=("$first" "$cpu" "$mib" "$settled" "$last"); fi
      if [ "$player" = baseline ]; then
        record engine "$name first picture ms (own clock)" ratio "${e[0]}" "$first"
        record engine "$name CPU s / media s" ratio "${e[1]}" "$cpu"
        record engine "$name peak RSS MiB" ratio "${e[2]}" "$mib"
        record engine "$name resident after 5 s KiB" ratio "${e[3]}" "$settled"
        record engine "$name resident at the end KiB" ratio "${e[4]}" "$last"
      fi
    done
  done
done

printf '\nratios of the engine to its peers (means over %s round(s); below 1 is better)\n' "$rounds"
printf 'lesson  peer       first picture (own clocks)  CPU / media s  peak RSS\n'
for name in 720p 1080p; do
  for peer in $peers; do
    printf '%-7s %-10s %26s  %13s  %8s\n' "$name" "$peer" \
      "$(ratio "${sum_first[$name-engine]}" "${sum_first[$name-$peer]}")" \
      "$(ratio "${sum_cpu[$name-engine]}" "${sum_cpu[$name-$peer]}")" \
      "$(ratio "${sum_rss[$name-engine]}" "${sum_rss[$name-$peer]}")"
  done
done

# Pictures handed out by the engine against the sound heard at the sink, at speed 1 and 2.
printf '\nA/V offset of the engine, 720p (picture minus sound, ms; negative: picture early)\n'
for speed in 1 2; do
  av=$(build/vlbench "$media/${ids[720p]}.velt" --size 1280x720 --speed "$speed" --av 2>/dev/null | grep -o 'av_offset_ms.*' || echo none)
  printf 'speed %s  %s\n' "$speed" "$av"
  if [ -n "$baseline" ]; then
    bav=$("$baseline/vlbench" "$media/${ids[720p]}.velt" --size 1280x720 --speed "$speed" --av 2>/dev/null | grep -o 'av_offset_ms.*' || echo none)
    printf 'speed %s  baseline %s\n' "$speed" "$bav"
    record engine "720p A/V offset at speed $speed, median ms" size "$(av_median "$av")" "$(av_median "$bav")"
  fi
done

# Seeks on a 720p lesson of 30 s with a keyframe every 10 s (the shape of a screen recording),
# one second after the first picture. The engine's slider lands exactly where it was clicked
# (decoding from the keyframe before); its ten-second jumps land on keyframes. mpv's slider
# ("absolute") is exact too; "absolute+keyframes" is its keyframe seek.
gop="$media/0123456789abcdef00000710.velt"
if [ ! -s "$gop" ]; then
  ffmpeg -y -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 30 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 300 -x264-params keyint=300:min-keyint=300:scenecut=0 \
    -c:a aac -b:a 128k -ac 2 -movflags +faststart -f mp4 "$gop"
fi
engine_seek() {
  "${2:-build/vlbench}" "$gop" --size 1280x720 --seek "$1" 2>/dev/null |
    sed -n 's/^seek_ms=\([-0-9]*\) .*landed_s=\([-0-9.]*\).*/\1 \2/p'
}
# The baseline's engine on the seek just measured (SEEK, its row's words, this build's ms and
# landing), in a row of its own.
baseline_seek() {
  [ -n "$baseline" ] || return 0
  local bms=-1 bat=-1
  read -r bms bat < <(engine_seek "$1" "$baseline/vlbench") || true
  printf '%-46s %8s %10s\n' "baseline $2" "${bms:--1}" "${bat:--1}"
  record engine "seek: $2, ms" ratio "$3" "${bms:--1}"
  record engine "seek: $2, landed s" none "$4" "${bat:--1}"
}
printf '\nseek, 720p with a keyframe every 10 s (keyframes at 0, 10, 20; the lesson ends at 30)\n'
printf '%-46s %8s %10s\n' 'player and seek' 'ms' 'landed s'
for round in $(seq "$rounds"); do
  read -r ms at < <(engine_seek 12:0); printf '%-46s %8s %10s\n' 'engine slider to 12 (exact)' "$ms" "$at"
  baseline_seek 12:0 'slider to 12 (exact)' "$ms" "$at"
  read -r ms at < <(mpv_seek "$gop" 12 absolute "$out/seek-$round-a.mpv"); printf '%-46s %8s %10s\n' 'mpv absolute to 12 (exact)' "$ms" "$at"
  read -r ms at < <(engine_seek 12:1); printf '%-46s %8s %10s\n' 'engine jump back to 12 (keyframe before)' "$ms" "$at"
  baseline_seek 12:1 'jump back to 12 (keyframe before)' "$ms" "$at"
  read -r ms at < <(mpv_seek "$gop" 12 absolute+keyframes "$out/seek-$round-k.mpv"); printf '%-46s %8s %10s\n' 'mpv absolute+keyframes to 12' "$ms" "$at"
  read -r ms at < <(engine_seek 12:16); printf '%-46s %8s %10s\n' 'engine jump forward to 12 (keyframe after)' "$ms" "$at"
  baseline_seek 12:16 'jump forward to 12 (keyframe after)' "$ms" "$at"
  read -r ms at < <(engine_seek 22:16); printf '%-46s %8s %10s\n' 'engine jump forward to 22 (last interval)' "$ms" "$at"
  baseline_seek 22:16 'jump forward to 22 (last interval)' "$ms" "$at"
done
fi

if has_part screen; then
# One clock for every player: vlwatch starts it (or sends it the command) and watches the
# screen; windows of 900x600. Each row has its ratio to mpv's figure of the same round.
# The seek lesson is 30 s with keyframes at 0, 10 and 20; the pictures at 12 s (2 s after a
# keyframe) and 19 s (9 s after) begin half a second of frames filled with one colour, the
# marker the screen is watched for.
marked="$media/0123456789abcdef00000712.velt"
if [ ! -s "$marked" ]; then
  ffmpeg -y -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 30 \
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=0xFF8000:t=fill:enable='between(t,12,12.5)',drawbox=x=0:y=0:w=iw:h=ih:color=0x0080FF:t=fill:enable='between(t,19,19.5)'" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 300 -x264-params keyint=300:min-keyint=300:scenecut=0 \
    -c:a aac -b:a 128k -ac 2 -movflags +faststart -f mp4 "$marked"
fi
declare -A marker=([12]=ff8000 [19]=0080ff)
# With a baseline, a row of the program also has the baseline's figure ("skipped" when it cannot
# run the row) and after/before.
row() {
  if [ -n "$baseline" ] && [ $# -ge 4 ]; then
    local r=
    [ "$4" = skipped ] || r=$(ratio "${2:--1}" "${4:--1}")
    printf '%-52s %8s %10s %8s %12s\n' "$1" "${2:--1}" "$3" "${4:--1}" "$r"
    record screen "$1, ms" ratio "${2:--1}" "${4:--1}"
  else
    printf '%-52s %8s %10s\n' "$1" "${2:--1}" "$3"
  fi
}
# The looks' milliseconds of the baseline's vlplay (see watch_baseline), or "skipped skipped"
# when it lacks FLAG (none: "").
baseline_looks() {
  local flag=$1; shift
  if [ -z "$baseline" ]; then echo
  elif [ -n "$flag" ] && ! base_has vlplay "$flag"; then echo skipped skipped
  else watch_baseline "$@"; fi
}
printf '\none clock (the screen, polled by build/vlwatch; zero: launch or command sent), window 900x600\n'
if [ -n "$baseline" ]; then
  printf '%-52s %8s %10s %8s %12s\n' 'what' 'ms' 'ratio mpv' 'before' 'after/before'
  base_has vlplay --commands ||
    echo "(the baseline's vlplay takes no --commands: its start rows end it once the picture is seen, its seek rows are skipped)"
  base_has vlplay --wait || echo "(the baseline's vlplay takes no --wait: its click rows are skipped)"
  base_has vlplay --courses || echo "(the baseline's vlplay takes no --courses: its courses page row is skipped)"
else
  printf '%-52s %8s %10s\n' 'what' 'ms' 'ratio mpv'
fi
for round in $(seq "$rounds"); do
  [ "$rounds" -gt 1 ] && printf 'round %s\n' "$round"
  for name in 720p 1080p; do
    f="$media/${ids[$name]}.velt"
    t="$name-$round"
    read -r painter _ < <(watch_program "start-painter-$t" --look picture -- "$f" --commands)
    read -r bpainter _ < <(baseline_looks '' "start-base-painter-$t" --look picture -- "$f" --commands) || true
    read -r mx11 _ < <(watch_mpv "start-mpv-x11-$t" --look picture -- --vo=x11 "$f")
    read -r gpu _ < <(watch_program "start-gpu-$t" --look picture -- "$f" --commands --gpu)
    read -r bgpu _ < <(baseline_looks '' "start-base-gpu-$t" --look picture -- "$f" --commands --gpu) || true
    read -r mgpu _ < <(watch_mpv "start-mpv-gpu-$t" --look picture -- --vo=gpu --gpu-sw "$f")
    read -r ff _ < <(watch_ffplay "start-ffplay-$t" "$f")
    row "$name start -> picture: program painter" "$painter" "$(ratio "$painter" "$mx11")" "$bpainter"
    row "$name start -> picture: program gpu (vs mpv gpu)" "$gpu" "$(ratio "$gpu" "$mgpu")" "$bgpu"
    row "$name start -> picture: ffplay" "$ff" "$(ratio "$ff" "$mx11")"
    row "$name start -> picture: mpv x11" "$mx11" "$(ratio "$mx11" "$mx11")"
    row "$name start -> picture: mpv gpu" "$mgpu" "$(ratio "$mgpu" "$mx11")"
    [ "$name" = 720p ] && mpv_start=$mx11
    # The window (or mpv's idle window) is up and settled before the command.
    read -r click _ < <(watch_program "click-$t" --sleep 2000 --send play --look picture -- "$f" --commands --wait)
    read -r bclick _ < <(baseline_looks --wait "click-base-$t" --sleep 2000 --send play --look picture -- "$f" --commands --wait) || true
    read -r load _ < <(watch_mpv "load-$t" --sleep 2000 --send "{\"command\":[\"loadfile\",\"$PWD/$f\"]}" --look picture -- \
      --vo=x11 --idle=yes --force-window=yes)
    row "$name click -> picture: program" "$click" "$(ratio "$click" "$load")" "$bclick"
    row "$name loadfile -> picture: mpv x11 (idle)" "$load" "$(ratio "$load" "$load")"
  done
  # Each seek from about 1 s in, a second after the first picture, to the target's marker.
  for target in 12 19; do
    read -r _ ps _ < <(watch_program "seek-$target-$round" --look picture --sleep 1000 --send "seek $target" \
      --look "colour:${marker[$target]}" -- "$marked" --commands)
    read -r _ bps _ < <(baseline_looks --commands "seek-base-$target-$round" --look picture --sleep 1000 --send "seek $target" \
      --look "colour:${marker[$target]}" -- "$marked" --commands) || true
    read -r _ ms _ < <(watch_mpv "seek-mpv-$target-$round" --look picture --sleep 1000 \
      --send "{\"command\":[\"seek\",$target,\"absolute+exact\"]}" --look "colour:${marker[$target]}" -- --vo=x11 "$marked")
    row "exact seek to $target ($(( target - 10 )) s after a keyframe): program" "$ps" "$(ratio "$ps" "$ms")" "$bps"
    row "exact seek to $target ($(( target - 10 )) s after a keyframe): mpv x11" "$ms" "$(ratio "$ms" "$ms")"
  done
  read -r courses _ < <(watch_program "courses-$round" --look change -- "${media}/${ids[720p]}.velt" --courses)
  read -r bcourses _ < <(baseline_looks --courses "courses-base-$round" --look change -- "${media}/${ids[720p]}.velt" --courses) || true
  row "courses page painted (empty library): program" "$courses" "$(ratio "$courses" "$mpv_start")" "$bcourses"
  row "  beside 720p start -> picture: mpv x11" "$mpv_start" "1.00"
done
fi

if has_part program; then
# The whole program: the real window playing the lesson file, against the peers in windows of
# the same size (or full screen) in the same X server and null sink.
# Each run is started by vlwatch, which times the first picture on the screen (the one clock);
# /usr/bin/time inside it reads CPU time and peak memory. Prints: screen ms, own-clock ms, user
# s, system s, peak KiB.
# SURFACE "base-painter" or "base-gpu": the baseline's vlplay.
run_program() {
  local f=$1 tag=$2 surface=$3 mode=$4 bin=build/vlplay
  shift 4
  case $surface in base-*) bin=$baseline/vlplay surface=${surface#base-} ;; esac
  local opts=()
  [ "$surface" = gpu ] && opts+=(--gpu)
  if [ "$mode" = full ]; then opts+=(--fullscreen); else opts+=(--size "$mode"); fi
  env $(scratch_env) build/vlwatch --look picture -- \
    /usr/bin/time -f "%U %S %M" -o "$out/$tag.time" "$bin" "$f" "${opts[@]}" "$@" >"$out/$tag.log" 2>/dev/null || true
  local first screen; first=$(grep -o 'from_start_ms=[-0-9]*' "$out/$tag.log" | cut -d= -f2)
  read -r screen _ < <(watched "$out/$tag.log")
  echo "${screen:--1} ${first:--1} $(cat "$out/$tag.time")"
}
run_ffplay_mode() {
  local f=$1 tag=$2 mode=$3 start size=(-x "${3%x*}" -y "${3#*x}")
  # Without a window manager the full-screen request alone may be ignored: the size says it too.
  [ "$mode" = full ] && size=(-fs -x 1920 -y 1080 -left 0 -top 0)
  start=$(ms_now)
  build/vlwatch --look picture -- /usr/bin/time -f "%U %S %M" -o "$out/$tag.time" ffplay -autoexit -loglevel quiet "${size[@]}" \
    -window_title "bench-$tag" "$f" >"$out/$tag.log" 2>&1 &
  local pid=$!
  local first screen; first=$(first_window_ms "$start" "bench-$tag")
  wait $pid || true
  read -r screen _ < <(watched "$out/$tag.log")
  echo "${screen:--1} $first $(cat "$out/$tag.time")"
}
run_mpv_mode() {
  local f=$1 tag=$2 vo=$3 mode=$4 size=(--geometry="$4") vos=(--vo=x11)
  [ "$mode" = full ] && size=(--fs --geometry=1920x1080+0+0)
  [ "$vo" = gpu ] && vos=(--vo=gpu --gpu-sw)
  build/vlwatch --look picture -- /usr/bin/time -f "%U %S %M" -o "$out/$tag.time" mpv "${vos[@]}" --ao=pulse --really-quiet \
    "${size[@]}" --log-file="$out/$tag.mpv" "$f" >"$out/$tag.log" 2>/dev/null || true
  local first screen
  first=$(grep -m1 'first video frame after restart shown' "$out/$tag.mpv" | sed -E 's/^\[ *([0-9.]+)\].*/\1/' |
    awk '{printf "%d", $1 * 1000}')
  read -r screen _ < <(watched "$out/$tag.log")
  echo "${screen:--1} ${first:--1} $(cat "$out/$tag.time")"
}

players="painter gpu ffplay mpv-x11 mpv-gpu"
# Widths of the player column and of the pairs compared (the baseline's names are longer).
pw=10 vw=8 aw=8
pairs="painter:mpv-x11 painter:ffplay gpu:mpv-gpu gpu:painter"
if [ -n "$baseline" ]; then
  players="painter base-painter gpu base-gpu ffplay mpv-x11 mpv-gpu" pw=12 vw=12 aw=12
  pairs="$pairs painter:base-painter gpu:base-gpu"
fi
# Window sizes (WxH, or "full": full screen on the 1920x1080 screen). Odd sizes are in the list
# on purpose: the picture's width follows the window's.
modes=${BENCH_SIZES:-900x600 901x600 1919x1080 full}
printf '\nwhole program (sidebar closed) and peers; window sizes %s (full: full screen 1920x1080)\n' "$modes"
printf 'first picture ms: screen, on the one clock (from launch); own, each player'"'"'s own clock (the program from\n'
printf 'its process start, ffplay from its window appearing, mpv from its log: not comparable)\n'
printf 'intervals: between pictures painted by the program, median ms, share over 1.5 frame periods, worst ms\n'
printf '%-9s %-7s %-*s %9s %6s  %15s  %12s  %s\n' size lesson "$pw" player 'screen ms' 'own ms' 'CPU s / media s' 'peak RSS MiB' intervals
declare -A pcpu prss pfirst
for round in $(seq "$rounds"); do
  for mode in $modes; do
    for name in 720p 1080p; do
      f="$media/${ids[$name]}.velt"
      for player in $players; do
        tag="$mode-$name-$player-$round"
        case $player in
          painter) read -r first own user sys rss < <(run_program "$f" "$tag" painter "$mode") ;;
          gpu) read -r first own user sys rss < <(run_program "$f" "$tag" gpu "$mode") ;;
          base-*) read -r first own user sys rss < <(run_program "$f" "$tag" "$player" "$mode") ;;
          ffplay) read -r first own user sys rss < <(run_ffplay_mode "$f" "$tag" "$mode") ;;
          mpv-x11) read -r first own user sys rss < <(run_mpv_mode "$f" "$tag" x11 "$mode") ;;
          mpv-gpu) read -r first own user sys rss < <(run_mpv_mode "$f" "$tag" gpu "$mode") ;;
        esac
        cpu=$(awk -v u="$user" -v s="$sys" -v m="$seconds" 'BEGIN { printf "%.3f", (u + s) / m }')
        mib=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
        spread=
        case $player in
          painter | gpu | base-*) spread=$(sed -n 's/^intervals_ms median=\([0-9.]*\) period=[0-9.]* over_1_5=\([0-9.]*%\).*worst=\([0-9]*\).*/\1 \2 \3/p' "$out/$tag.log") ;;
        esac
        printf '%-9s %-7s %-*s %9s %6s  %15s  %12s  %s\n' "$mode" "$name" "$pw" "$player" "$first" "$own" "$cpu" "$mib" "$spread"
        # The baseline runs right after this build on the same surface: its figures pair with
        # the ones just kept.
        case $player in
          painter | gpu) kept=("$first" "$own" "$cpu" "$mib" ${spread:-none none none}) ;;
          base-*)
            read -r median over worst <<<"${spread:-none none none}"
            at="$mode $name ${player#base-}"
            record program "$at: first picture ms (screen)" ratio "${kept[0]}" "$first"
            record program "$at: first picture ms (own clock)" ratio "${kept[1]}" "$own"
            record program "$at: CPU s / media s" ratio "${kept[2]}" "$cpu"
            record program "$at: peak RSS MiB" ratio "${kept[3]}" "$mib"
            record program "$at: intervals median ms" ratio "${kept[4]:-none}" "$median"
            record program "$at: intervals over 1.5 periods %" ratio "${kept[5]%\%}" "${over%\%}"
            record program "$at: worst interval ms" ratio "${kept[6]:-none}" "$worst"
            ;;
        esac
        key="$mode-$name-$player"
        pcpu[$key]=$(awk -v a="${pcpu[$key]:-0}" -v b="$cpu" 'BEGIN { print a + b }')
        prss[$key]=$(awk -v a="${prss[$key]:-0}" -v b="$mib" 'BEGIN { print a + b }')
        pfirst[$key]=$(awk -v a="${pfirst[$key]:-0}" -v b="$first" 'BEGIN { print a + b }')
      done
    done
  done
done

printf '\nratios of the program (means over %s round(s); below 1 is better)\n' "$rounds"
printf '%-9s %-7s %-*s %13s  %8s  %13s\n' size lesson $(( vw + 8 )) 'program vs' 'CPU / media s' 'peak RSS' 'first (screen)'
for mode in $modes; do
  for name in 720p 1080p; do
    for pair in $pairs; do
      a=${pair%%:*} b=${pair#*:}
      printf '%-9s %-7s %-7s/%-*s %13s  %8s  %13s\n' "$mode" "$name" "$a" "$vw" "$b" \
        "$(ratio "${pcpu[$mode-$name-$a]}" "${pcpu[$mode-$name-$b]}")" \
        "$(ratio "${prss[$mode-$name-$a]}" "${prss[$mode-$name-$b]}")" \
        "$(ratio "${pfirst[$mode-$name-$a]}" "${pfirst[$mode-$name-$b]}")"
    done
  done
done

# A/V offset where the program's surface paints against the sound heard at the sink (the
# recording runs inside the program, so these runs are not counted above). The peers have no
# such hook: their offset is not measured here.
printf '\nA/V offset of the program, 720p in the window (picture minus sound, ms; negative: picture early)\n'
for surface in painter gpu; do
  for speed in 1 2; do
    tag="av-$surface-$speed"
    run_program "$media/${ids[720p]}.velt" "$tag" "$surface" 900x600 --av --speed "$speed" >/dev/null
    av=$(grep -o 'av_offset_ms.*' "$out/$tag.log" || echo none)
    printf '%-*s speed %s  %s\n' "$aw" "$surface" "$speed" "$av"
    if [ -n "$baseline" ]; then
      run_program "$media/${ids[720p]}.velt" "base-$tag" "base-$surface" 900x600 --av --speed "$speed" >/dev/null
      bav=$(grep -o 'av_offset_ms.*' "$out/base-$tag.log" || echo none)
      printf '%-*s speed %s  %s\n' "$aw" "base-$surface" "$speed" "$bav"
      record program "900x600 720p $surface: A/V offset at speed $speed, median ms" size "$(av_median "$av")" "$(av_median "$bav")"
    fi
  done
done
fi

rm -rf "$out"

# First picture of a lesson that starts as an empty file, streamed over the loopback lesson
# server (the peers play the same lesson URL).
if has_part stream; then
printf '\nfirst picture ms, 720p streamed from an empty file over the loopback lesson server\n'
VELTORIN_DOMAIN=$(sed -n 's/^VELTORIN_DL_DOMAIN:STRING=//p' build/CMakeCache.txt)
export VELTORIN_DOMAIN=${VELTORIN_DOMAIN:-veltorin.test}
BENCH_STREAM_CASE='720p streamed' netns_run bash scripts/bench.sh --stream "$media/${ids[720p]}.velt" ||
  echo "(the test network namespace is not available here)"

# The same lesson at 1 MB/s, with its index at the start ("faststart") and, remuxed, at the end.
tail_first="$media/0123456789abcdef00000721.velt"
if [ ! -s "$tail_first" ]; then
  ffmpeg -y -v error -i "$media/${ids[720p]}.velt" -c copy -f mp4 "$tail_first"
fi
printf '\nfirst picture ms, 720p streamed from an empty file at 1 MB/s, index at the start\n'
BENCH_STREAM_CASE='720p at 1 MB/s, index at the start' netns_run bash scripts/bench.sh --stream "$media/${ids[720p]}.velt" 1000000 || true
printf '\nfirst picture ms, 720p streamed from an empty file at 1 MB/s, index at the end\n'
BENCH_STREAM_CASE='720p at 1 MB/s, index at the end' netns_run bash scripts/bench.sh --stream "$tail_first" 1000000 || true
fi

if [ -n "$baseline" ]; then print_summary; fi
