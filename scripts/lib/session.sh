# Sourced by the run and test scripts: a private X server and a private PulseAudio with
# a null sink, both stopped again by session_stop (installed as an EXIT trap).
# VELTORIN_SCREEN sets the X screen (default 1280x800x24).

SESSION_DIR=""
SESSION_PIDS=()

session_start() {
  SESSION_DIR=$(mktemp -d /tmp/veltorin-session.XXXXXX)
  mkdir -p "$SESSION_DIR/home" "$SESSION_DIR/run"
  chmod 700 "$SESSION_DIR/run"
  export XDG_RUNTIME_DIR="$SESSION_DIR/run"

  if [ -z "${DISPLAY:-}" ] || [ "${VELTORIN_OWN_X:-0}" = 1 ]; then
    # -displayfd picks a free display number and tells us which.
    Xvfb -displayfd 3 -screen 0 "${VELTORIN_SCREEN:-1280x800x24}" -nolisten tcp 3>"$SESSION_DIR/display" >"$SESSION_DIR/xvfb.log" 2>&1 &
    SESSION_PIDS+=($!)
    for _ in $(seq 100); do [ -s "$SESSION_DIR/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$SESSION_DIR/display")"
    export VELTORIN_OWN_X=1
  fi

  HOME="$SESSION_DIR/home" pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit \
    --disable-shm=yes --log-target="file:$SESSION_DIR/pa.log" \
    --load="module-null-sink sink_name=nullsink rate=48000" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$SESSION_DIR/native" >/dev/null 2>&1 &
  SESSION_PIDS+=($!)
  export PULSE_SERVER="unix:$SESSION_DIR/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  # An idle null sink stalls the first second of every stream; a silent stream keeps it awake.
  pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 /dev/zero >/dev/null 2>&1 &
  SESSION_PIDS+=($!)
}

session_stop() {
  local pid
  for pid in "${SESSION_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SESSION_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SESSION_PIDS=()
  [ -n "$SESSION_DIR" ] && rm -rf "$SESSION_DIR"
  SESSION_DIR=""
}
