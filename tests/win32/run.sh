#!/bin/bash
# Runs kexsfx_wintests.exe under Wine with ANSI code page 936.
# Usage: tests/win32/run.sh [win32 build dir]   (default: build/win32)
set -u

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win32}" && pwd) || exit 2
EXE="$BUILD/tests/win32/kexsfx_wintests.exe"
[ -f "$EXE" ] || { echo "missing $EXE: build the kexsfx_wintests target first" >&2; exit 2; }

export WINEPREFIX="$BUILD/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export HOME="$BUILD/winehome"
mkdir -p "$HOME"
# Links for the links test, made on the Unix side: Wine shows them in the Windows view.
links=$WINEPREFIX/drive_c/kexlinks
xvfb=""
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$links"; [ -z "$xvfb" ] || kill "$xvfb"' EXIT

# The text viewer's tests make windows: without a display they get a virtual one.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=$(mktemp)
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display")"
  rm -f "$display"
fi

# The prefix is made once and kept; a crash must end the program, not open a debugger.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "could not create the Wine prefix" >&2; exit 2; }
fi

rm -rf "$links"
mkdir -p "$links/dest" "$links/outside/dir" "$links/outside/empty"
printf inside >"$links/outside/dir/inside.txt"
printf outside >"$links/outside/target.txt"
printf outside >"$links/outside/target2.txt"
for pair in linkdir:dir linkempty:empty linkfile:target.txt linkfile2:target2.txt dangling:missing.txt; do
  ln -s "$links/outside/${pair#*:}" "$links/dest/${pair%%:*}"
done
export KEXLINKS='C:\kexlinks'

output=$(LC_ALL=zh_CN.UTF-8 timeout 120 wine "$EXE" 2>/dev/null | tr -d '\r')
status=${PIPESTATUS[0]}
echo "$output"
summary=$(echo "$output" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)
if [ -z "$summary" ]; then
  echo "kexsfx_wintests printed no result (exit status $status)" >&2
  exit 1
fi
case "$summary" in
  *" 0 failed") [ "$status" = 0 ] || { echo "exit status $status" >&2; exit 1; } ;;
  *) exit 1 ;;
esac
