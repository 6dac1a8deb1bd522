#!/usr/bin/env bash
# Builds both halves, makes build/demo-setup.exe from examples/demo/ and runs it under
# Wine silently into a temporary folder, then lists what it extracted.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
jobs=$(nproc)
cmake --preset host >/dev/null && cmake --build --preset host -j "$jobs"
cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs"

# The script is kept in UTF-8; the module reads it in the ANSI code page (936 here).
script=$(mktemp)
iconv -f UTF-8 -t GBK examples/demo/script.utf8.txt | sed 's/$/\r/' >"$script"
build/host/tools/kexpack/kexpack a --sfx=build/win32/kexsfx.exe --script "$script" \
  -C examples/demo/files build/demo-setup.exe .
rm -f "$script"
echo "installer: build/demo-setup.exe, $(stat -c %s build/demo-setup.exe) bytes" \
  "(module $(stat -c %s build/win32/kexsfx.exe) bytes)"

# Wine set-up shared with the end-to-end tests: prefix under build/, a virtual display.
source tests/e2e/lib.sh
trap e2e_cleanup EXIT
start_xvfb
ensure_prefix

target="$E2E_WORK/demo target"
run_wine 120 "$root/build/demo-setup.exe" /S "-d$(winpath "$target")" && status=0 || status=$?
echo "silent run into '$target': exit code $status"
(cd "$target" && find . -type f | sort | while read -r f; do printf '  %8d  %s\n' "$(stat -c %s "$f")" "${f#./}"; done)
diff -r examples/demo/files "$target" >/dev/null && echo "extracted files match examples/demo/files"

cat <<EOT

To run the installer with its window (needs an X display):
  WINEPREFIX=$WINEPREFIX LC_ALL=zh_CN.UTF-8 wine build/demo-setup.exe
Switches: /S silent, /S2 progress only, -d<folder> destination.
EOT
exit "$status"
