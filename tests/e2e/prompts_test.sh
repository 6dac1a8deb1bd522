#!/usr/bin/env bash
# The prompts under Wine: the licence dialog accepted and declined, and the replace
# prompt with each of its answers, the rename dialog, Overwrite=2 and a read-only file.
# Installers run with /S2, so the start dialog begins by itself and only the prompt
# waits for the keyboard.
source "$(dirname "$0")/lib.sh"

e2e_setup
cd "$E2E_WORK"

start_title="Kexora 自解压文件"
replace_title="确认文件替换"
rename_title="重命名"

mkdir src
for name in a b c; do printf 'new %s\n' "$name" >"src/$name.txt"; done
make_installer plain.exe "" -C src . >/dev/null || check "build the installer" failed ok

# dest_with NAME FILES...: a fresh destination holding old copies of the given files.
dest_with() {
  local dest=$E2E_WORK/$1 name
  shift
  rm -rf "$dest"
  mkdir -p "$dest"
  for name in "$@"; do printf 'old %s\n' "$name" >"$dest/$name.txt"; done
}

install_into() {  # installer destination
  start_wine 60 "$1" /S2 "-d$(winpath "$E2E_WORK/$2")"
}

content() { cat "$E2E_WORK/$1" 2>/dev/null || echo missing; }

# answer_replace KEY [SHOT]: answers the replace prompt with the key of a button.
answer_replace() {
  local window
  window=$(find_window "$replace_title" 30)
  if [ -z "$window" ]; then
    check "replace prompt appears" missing shown
    return 1
  fi
  [ -n "${2:-}" ] && screenshot "$2" "$window"
  press "$window" "$1"
}

# --- licence ---

printf 'License=Licence Test\r\n{\r\nPlease read and accept these terms.\r\n}\r\n' >licence.txt
make_installer licence.exe licence.txt -C src . >/dev/null

start_wine 60 licence.exe /S2 "-d$(winpath "$E2E_WORK/licence_yes")"
window=$(find_window "Licence Test")
check_true "licence dialog appears with the script's title" test -n "$window"
if [ -n "$window" ]; then
  screenshot prompts_licence "$window"
  press "$window" Return
fi
wait_exit
check "licence accepted: exit code" "$WINE_RC" 0
check "licence accepted: files extracted" "$(content licence_yes/c.txt)" "new c"

start_wine 60 licence.exe /S2 "-d$(winpath "$E2E_WORK/licence_no")"
window=$(find_window "Licence Test")
[ -n "$window" ] && press "$window" Escape
wait_exit
check "licence declined: exit code" "$WINE_RC" 255
check_true "licence declined: nothing extracted" test ! -e "$E2E_WORK/licence_no/a.txt"

# --- replace prompt ---

dest_with yes a
install_into plain.exe yes
answer_replace alt+y prompts_replace
wait_exit
check "Yes: exit code" "$WINE_RC" 0
check "Yes: file replaced" "$(content yes/a.txt)" "new a"
check "Yes: the others extracted" "$(content yes/b.txt)" "new b"

dest_with no a
install_into plain.exe no
answer_replace alt+n
wait_exit
check "No: exit code" "$WINE_RC" 0
check "No: file kept" "$(content no/a.txt)" "old a"
check "No: the others extracted" "$(content no/c.txt)" "new c"

# A second prompt would block the run until its time-out.
dest_with yes_all a b
install_into plain.exe yes_all
answer_replace alt+a
wait_exit
check "Yes to all: one prompt, exit code" "$WINE_RC" 0
check "Yes to all: first file replaced" "$(content yes_all/a.txt)" "new a"
check "Yes to all: second file replaced" "$(content yes_all/b.txt)" "new b"

dest_with no_all a b
install_into plain.exe no_all
answer_replace alt+l
wait_exit
check "No to all: one prompt, exit code" "$WINE_RC" 0
check "No to all: first file kept" "$(content no_all/a.txt)" "old a"
check "No to all: second file kept" "$(content no_all/b.txt)" "old b"
check "No to all: new file extracted" "$(content no_all/c.txt)" "new c"

# Rename, cancelled once (back to the prompt), then a bare name longer than the
# dialog takes: the file lands next to the old one under the first 79 characters.
long_name=$(printf 'r%.0s' $(seq 86)).txt
dest_with rename a
install_into plain.exe rename
answer_replace alt+r
window=$(find_window "$rename_title" 30)
check_true "Rename: rename dialog appears" test -n "$window"
[ -n "$window" ] && press "$window" Escape
# The prompt comes back while the rename dialog is still going away; a key sent in
# that moment can reach neither, so send it again until the rename dialog shows.
for _ in 1 2 3; do
  answer_replace alt+r
  window=$(find_window "$rename_title" 10)
  [ -n "$window" ] && break
done
if [ -n "$window" ]; then
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool type --window "$window" "$long_name"
  screenshot prompts_rename "$window"
  press "$window" Return
fi
wait_exit
check "Rename: exit code" "$WINE_RC" 0
check "Rename: old file kept" "$(content rename/a.txt)" "old a"
check "Rename: new file under the cut name" "$(content "rename/${long_name:0:79}")" "new a"

# Cancel stops the run with 255; the fatal stop leaves the start dialog open for reading
# until its Cancel button is clicked (the keyboard has no dialog navigation there).
dest_with cancel b
install_into plain.exe cancel
answer_replace alt+c
for _ in $(seq 20); do
  kill -0 "$WINE_PID" 2>/dev/null || break
  window=$(xdotool search --onlyvisible --name "^$start_title\$" 2>/dev/null | head -1)
  [ -n "$window" ] && click_from_corner "$window" 32 12 347
  sleep 0.5
done
wait_exit
check "Cancel: exit code" "$WINE_RC" 255
check "Cancel: existing file untouched" "$(content cancel/b.txt)" "old b"
leftovers=$(cd "$E2E_WORK/cancel" && ls -A | grep -v -x -e a.txt -e b.txt | tr '\n' ' ')
check "Cancel: no half-written file" "$leftovers" ""
check "Cancel: file before the prompt complete" "$(content cancel/a.txt)" "new a"

printf 'Overwrite=2\r\n' >skip.txt
make_installer skip.exe skip.txt -C src . >/dev/null
dest_with skip a
start_wine 30 skip.exe /S2 "-d$(winpath "$E2E_WORK/skip")"
wait_exit
check "Overwrite=2: no prompt, exit code" "$WINE_RC" 0
check "Overwrite=2: existing file kept" "$(content skip/a.txt)" "old a"
check "Overwrite=2: new file extracted" "$(content skip/b.txt)" "new b"

dest_with readonly a
chmod a-w "$E2E_WORK/readonly/a.txt"
install_into plain.exe readonly
answer_replace alt+y
wait_exit
check "read-only file: exit code" "$WINE_RC" 0
check "read-only file: replaced after Yes" "$(content readonly/a.txt)" "new a"

e2e_finish
