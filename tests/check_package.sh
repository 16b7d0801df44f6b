#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build folder with cpack, its files where
# the desktop looks for them and nothing else, the desktop entry and AppStream metadata valid,
# no trace of the build machine, its dependencies resolvable here, and the program taken out
# of it starting and showing its window on the test session's X server.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR APP_ID       (exit 77: cannot run here, skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
id=$3

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli apt-get readelf xdotool; do
  command -v "$tool" >/dev/null || skip "$tool is missing (bash scripts/deps.sh test installs it)"
done
[ -n "${DISPLAY:-}" ] || skip "no X server (run through scripts/test.sh)"

work=$build/testenv/check_package
rm -rf "$work"
mkdir -p "$work"
started=$(date +%s)

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"

# Exactly these files: no test program, no reference server, no tools.
expected=$(printf '%s\n' \
  usr/bin/veltorin \
  "usr/share/applications/$id.desktop" \
  usr/share/doc/veltorin/copyright \
  "usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "usr/share/metainfo/$id.metainfo.xml" | sort)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "package files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual") || true)"
[ -x "$root/usr/bin/veltorin" ] || fail "the program is not executable"

# The standard validators. desktop-file-validate's hints (two main categories, Education and
# AudioVideo, on purpose) are fine; warnings and errors are not.
desktop-file-validate "$root/usr/share/applications/$id.desktop" >"$work/desktop.log" 2>&1 || true
if grep -E ': (error|warning):' "$work/desktop.log"; then fail "desktop-file-validate"; fi
grep -qx 'Exec=veltorin' "$root/usr/share/applications/$id.desktop" || fail "the entry does not start veltorin from the path"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "the entry names another icon"
grep -q '^Categories=.*Education;' "$root/usr/share/applications/$id.desktop" || fail "no Education category"
grep -q '^Categories=.*AudioVideo;' "$root/usr/share/applications/$id.desktop" || fail "no AudioVideo category"
grep -q '^Name\[fa\]=' "$root/usr/share/applications/$id.desktop" || fail "no Persian name"
grep -q '^Comment\[fa\]=' "$root/usr/share/applications/$id.desktop" || fail "no Persian comment"
# validate-tree also checks that the metadata's launchable entry and icon are in the tree.
appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate-tree"; }
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >>"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log"; fail "appstreamcli validate"; }
grep -q '<screenshot' "$root/usr/share/metainfo/$id.metainfo.xml" || fail "no screenshot in the metadata"
grep -q '<release ' "$root/usr/share/metainfo/$id.metainfo.xml" || fail "no release in the metadata"
# The program links Debian's FFmpeg (GPL parts) and Qt: the whole is GPL-3.0-or-later, the
# fonts keep their OFL.
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata does not name the project's licence"
grep -q '^License: GPL-3.0-or-later$' "$root/usr/share/doc/veltorin/copyright" || fail "the copyright file does not name GPL-3.0-or-later"
grep -q '^License: OFL-1.1$' "$root/usr/share/doc/veltorin/copyright" || fail "the fonts lost their OFL stanza"

# Nothing of the build machine: no source or build path in any file, no run path, no debug
# information.
if grep -rlaF -e "$source" -e "$build" "$root" "$work/control"; then fail "build paths inside the package"; fi
if readelf -d "$root/usr/bin/veltorin" | grep -E 'RPATH|RUNPATH'; then fail "the program carries a run path"; fi
if readelf -S "$root/usr/bin/veltorin" | grep -q '\.debug_'; then fail "the program carries debug information"; fi

# Dependencies computed from the program, and all of them to be had on this machine.
depends=$(sed -n 's/^Depends: //p' "$work/control/control")
for lib in libqt5core5a libqt5widgets5 libavcodec libavformat libqt5sql5-sqlite; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the dependencies do not resolve (apt-get install -s)"; }
grep -q '^Inst veltorin' "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get would not install the package"; }

# The program from the package, on its own data folder, shows its window.
home=$work/home
mkdir -p "$home/run"
chmod 700 "$home/run"
HOME=$home XDG_DATA_HOME=$home/share XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=xcb "$root/usr/bin/veltorin" >"$work/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1) || true
kill -0 "$pid" 2>/dev/null || { cat "$work/program.log"; fail "the program ended"; }
[ -n "$window" ] || { cat "$work/program.log"; fail "the program showed no window within 30 s"; }
read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
[ "${width:-0}" -ge 352 ] && [ "${height:-0}" -ge 199 ] || fail "the window is ${width}x${height}"
[ -s "$home/share/Veltorin/vl5.db" ] || fail "the program made no database in its data folder"
kill "$pid"
wait "$pid" 2>/dev/null || true
trap - EXIT
echo "package checked in $(( $(date +%s) - started )) s"
