#!/usr/bin/env bash
# Builds the Debian package: build/package/veltorin_<version>_<arch>.deb (program, desktop entry,
# icon and AppStream metadata; dependencies computed from the program by dpkg-shlibdeps).
# Extra arguments go to CMake's configure step, e.g. -DVELTORIN_APP_HOST=app.example.org
# Install it with: apt-get install ./build/package/veltorin_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh package
bash scripts/build.sh "$@"
rm -f build/package/*.deb
cpack --config build/CPackConfig.cmake -B "$PWD/build/package" >/dev/null
ls "$PWD"/build/package/*.deb
