# Shared helpers of the end-to-end tests: Xvfb, a Wine prefix kept under build/,
# running the module, finding its windows, screenshots and pass/fail counting.
# Sourced by every tests/e2e/*_test.sh.

set -u

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WIN32_BUILD=${WIN32_BUILD:-$E2E_ROOT/build/win32}
HOST_BUILD=${HOST_BUILD:-$E2E_ROOT/build/host}
KEXSFX=${KEXSFX:-$WIN32_BUILD/kexsfx.exe}
KEXPACK=${KEXPACK:-$HOST_BUILD/tools/kexpack/kexpack}
ARTIFACTS=${ARTIFACTS:-$E2E_ROOT/build/artifacts}
E2E_TEST=$(basename "$0" .sh)
E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kexsfx-e2e.XXXXXX")
mkdir -p "$ARTIFACTS"

# The clean-up's wineserver -k ends every program of the prefix: runs that overlap
# (two developers, two terminals) need prefixes of their own (E2E_WINEPREFIX).
export WINEPREFIX=${E2E_WINEPREFIX:-$E2E_ROOT/build/win32/wineprefix}
export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export HOME=$E2E_ROOT/build/win32/winehome
mkdir -p "$HOME"

e2e_pass=0
e2e_fail=0
XVFB_PID=""

check() {  # name got want
  if [ "$2" = "$3" ]; then
    e2e_pass=$((e2e_pass + 1))
    echo "ok   $E2E_TEST: $1"
  else
    e2e_fail=$((e2e_fail + 1))
    echo "FAIL $E2E_TEST: $1: got '$2', want '$3'"
  fi
}

check_true() {  # name command...
  local name=$1
  shift
  if "$@"; then check "$name" yes yes; else check "$name" no yes; fi
}

e2e_cleanup() {
  wineserver -k >/dev/null 2>&1
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$E2E_WORK"
}

# Prints this test's counts for run.sh and exits with the test's status.
e2e_finish() {
  echo "$E2E_TEST: $e2e_pass passed, $e2e_fail failed"
  [ -n "${E2E_RESULTS:-}" ] && echo "$E2E_TEST $e2e_pass $e2e_fail" >>"$E2E_RESULTS"
  [ "$e2e_fail" = 0 ]
  exit
}

start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  done
  echo "no free X display" >&2
  return 1
}

# The prefix is made once; Managed=N saves a 2-second wait per closed window without
# a window manager, and a crash ends the program instead of opening the debugger.
# The win32 backend tests may have made the prefix first: the settings are checked
# on their own.
ensure_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1
  fi
  grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null && return 0
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
}

# Every test starts here: display, prefix, clean-up on exit.
e2e_setup() {
  trap e2e_cleanup EXIT
  start_xvfb || exit 1
  ensure_prefix
}

# run_wine SECONDS program args...: runs in the foreground and returns its exit code.
# The Chinese locale goes on the wine command only: it gives the ANSI code page 936.
run_wine() {
  local seconds=$1
  shift
  LC_ALL=zh_CN.UTF-8 timeout "$seconds" wine "$@" >>"$E2E_WORK/wine.log" 2>&1
}

# start_wine SECONDS program args...: runs in the background; WINE_PID is its process.
start_wine() {
  local seconds=$1
  shift
  LC_ALL=zh_CN.UTF-8 timeout "$seconds" wine "$@" >>"$E2E_WORK/wine.log" 2>&1 &
  WINE_PID=$!
}

# wait_exit: WINE_RC = the exit code of the program started by start_wine.
wait_exit() {
  WINE_RC=0
  wait "$WINE_PID" || WINE_RC=$?
}

# find_window TITLE [SECONDS]: the id of the visible window whose title is exactly TITLE.
find_window() {
  timeout "${2:-30}" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

# Waits until no visible window has this title (a closed program's window can linger
# for a moment and must not be taken for the next program's).
wait_window_gone() {
  local i
  for i in $(seq 50); do
    window_exists "$1" || return 0
    sleep 0.1
  done
  return 1
}

# Whether a visible window with this title exists right now.
window_exists() {
  [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)" ]
}

screenshot() {  # name [window]
  sleep 0.5
  import -window "${2:-root}" "$ARTIFACTS/$1.png" 2>/dev/null
}

# press WINDOW KEY: focus, then type through XTEST. (With --window xdotool would send
# the release to a window that the press may already have closed, leaving the key
# held down for the next program.)
press() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  # A window that has just become visible may not take keys yet (more so on a busy machine).
  sleep 0.3
  xdotool key "$2"
}

# click_from_corner WINDOW RIGHT BOTTOM DIALOG_WIDTH: clicks the point RIGHT and BOTTOM
# dialog units away from the lower right corner of a dialog DIALOG_WIDTH units wide.
# Anchoring at the corner keeps Wine's caption out of the sum; the template font's
# units are close to square, so the horizontal unit serves for both directions.
click_from_corner() {
  local window=$1 right=$2 bottom=$3 width=$4 frame=3
  local geometry w h unit100
  geometry=$(xdotool getwindowgeometry --shell "$window")
  w=$(echo "$geometry" | sed -n 's/^WIDTH=//p')
  h=$(echo "$geometry" | sed -n 's/^HEIGHT=//p')
  [ -n "$w" ] && [ -n "$h" ] || return 1
  unit100=$(((w - 2 * frame) * 100 / width))
  xdotool mousemove --window "$window" $((w - frame - right * unit100 / 100)) \
    $((h - frame - bottom * unit100 / 100)) click 1
}

# probe TITLE ID text|pos|enabled|size: reads a control of another program's dialog (see
# probe.cpp, also for its modes strings, version and fits); line ends come out as '\n'.
PROBE=$E2E_ROOT/build/win32/e2e_probe.exe
build_probe() {
  if [ ! -x "$PROBE" ] || [ "$PROBE" -ot "$E2E_ROOT/tests/e2e/probe.cpp" ]; then
    mkdir -p "$(dirname "$PROBE")"
    i686-w64-mingw32-g++ -std=c++20 -O1 -static -s -o "$PROBE" "$E2E_ROOT/tests/e2e/probe.cpp" \
      -lcomctl32 -lshell32 -lshlwapi -lole32 -luuid -ladvapi32 -lversion -lgdi32 || return 1
  fi
}
probe() {
  build_probe || return 1
  LC_ALL=zh_CN.UTF-8 timeout 20 wine "$PROBE" "$@" 2>/dev/null | sed 's/\r$//' | tr '\r' '\n'
}

# The start dialog's buttons (347 units wide). Return would not do once the focus is in
# the multi-line text area, which keeps that key for itself.
click_ok() { click_from_corner "$1" 88 12 347; }
click_cancel() { click_from_corner "$1" 32 12 347; }

# Whether the module image holds these bytes (hex, no blanks).
file_contains_hex() {
  python3 - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if bytes.fromhex(sys.argv[2]) in data else 1)
EOF
}

# Builds an installer with kexpack: make_installer OUTPUT SCRIPT_FILE_OR_EMPTY FILES...
make_installer() {
  local output=$1 script=$2
  shift 2
  if [ -n "$script" ]; then
    "$KEXPACK" a --sfx="$KEXSFX" --script "$script" "$output" "$@"
  else
    "$KEXPACK" a --sfx="$KEXSFX" "$output" "$@"
  fi
}

# The Windows form of a Unix path (drive Z: is the root).
winpath() {
  echo "Z:$1" | tr / '\\'
}

# make_payload DIR: a few files in nested folders, one of them large enough for the
# progress bar to move.
make_payload() {
  mkdir -p "$1/docs/notes"
  printf 'read me first\r\n' >"$1/readme.txt"
  printf 'a note\r\n' >"$1/docs/notes/note.txt"
  # Largest and last in the archive (entries are sorted): corrupt_tail hits its data.
  head -c 300000 /dev/urandom >"$1/zdata.bin"
}

# make_script FILE LINE...: an SFX script in the ANSI code page of the tests (936),
# one command per line.
make_script() {
  local file=$1
  shift
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t GBK >"$file"
}

# Flips a byte near the end of the file: inside the last entry's data, before the
# archive's closing block.
corrupt_tail() {
  python3 - "$1" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) - 100] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
}

# Number of pixels in the error colour of the message window (RGB 160, 0, 0).
red_pixels() {
  /usr/bin/convert "$1" txt:- 2>/dev/null | grep -ci '#A00000'
}

# same_tree A B: the two folders hold the same files with the same bytes.
same_tree() {
  diff -r "$1" "$2" >/dev/null
}
