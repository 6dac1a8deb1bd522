#!/usr/bin/env bash
# DLLs planted beside the installer under system DLL names (each leaves a marker when
# loaded, and Wine is told to prefer them to its own) are never loaded, neither by the
# loader before the module's first line nor later; the install still works, silent and
# interactive. A plain program in the same folder does load them: the plants are live.
source "$(dirname "$0")/lib.sh"

# Not version.dll: Wine's own user32 imports it, the Windows one does not.
planted="uxtheme dwmapi cryptbase riched20 riched32 comctl32 comdlg32"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$(echo $planted | tr ' ' ,)=n,b"

e2e_setup
cd "$E2E_WORK"
mkdir site
i686-w64-mingw32-gcc -O1 -s -shared -nostdlib -Wl,--entry,_DllMain@12 \
  -o planted.dll "$E2E_ROOT/tests/e2e/planted_dll.c" -lkernel32 || check "build the planted DLL" failed ok
i686-w64-mingw32-gcc -O1 -s -o site/loader.exe "$E2E_ROOT/tests/e2e/planted_loader.c" ||
  check "build the loader" failed ok
for name in $planted; do cp planted.dll "site/$name.dll"; done

# markers: the names of the planted DLLs that were loaded since the last call.
markers() {
  local found
  # The loader keeps the case in which the name was asked for.
  found=$(cd site && ls -- *.loaded 2>/dev/null | tr A-Z a-z | sed 's/\.dll\.loaded$//' | sort | tr '\n' ' ')
  rm -f site/*.loaded
  echo "${found% }"
}

run_wine 30 site/loader.exe $(printf '%s.dll ' $planted)
check "a careless program loads every plant" "$(markers)" "$(echo $planted | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')"

make_payload payload
title="植入测试"
make_script script.txt "Title=$title"
# Volumes, so that the interactive run meets the next-volume question too.
"$KEXPACK" a --sfx="$KEXSFX" --script script.txt --method=store --volume-size=160k \
  site/setup.exe -C payload . >/dev/null || check "build the installer" failed ok

run_wine 60 site/setup.part1.exe /S "-d$(winpath "$E2E_WORK/silent")"
check "silent: exit code" "$?" 0
check_true "silent: every file extracted" same_tree payload silent
check "silent: no planted DLL loaded" "$(markers)" ""

# Interactive, through every window that needs a DLL beyond the imported ones: the
# start dialog with its progress bar, the folder picker (a tree of the common controls),
# and, as the later volumes were moved away, the next-volume question and its file
# picker (the common dialogs).
mkdir elsewhere
mv site/setup.part2.kex site/setup.part3.kex elsewhere/
volume_title="需要下一压缩卷"
start_wine 60 site/setup.part1.exe "-d$(winpath "$E2E_WORK/interactive")"
window=$(find_window "$title")
check_true "interactive: dialog appears" test -n "$window"
if [ -n "$window" ]; then
  xdotool windowfocus --sync "$window"
  xdotool key alt+w
  picker=$(find_window "选择文件夹" 20)
  check_true "interactive: folder picker opens" test -n "$picker"
  [ -n "$picker" ] && press "$picker" Escape
  wait_window_gone "选择文件夹"
  click_ok "$window"
  question=$(find_window "$volume_title" 30)
  check_true "interactive: next volume asked for" test -n "$question"
fi
if [ -n "${question:-}" ]; then
  xdotool windowfocus --sync "$question"
  xdotool key alt+b
  picker=$(find_window "下一压缩卷" 20)
  check_true "interactive: file picker opens" test -n "$picker"
  if [ -n "$picker" ]; then
    screenshot planted_file_picker "$picker"
    xdotool windowfocus --sync "$picker"
    sleep 0.3
    xdotool type "$(winpath "$E2E_WORK/elsewhere/setup.part2.kex")"
    xdotool key Return
    wait_window_gone "下一压缩卷"
  fi
  check "interactive: picked volume taken" "$(probe "$volume_title" 101 text)" "$(winpath "$E2E_WORK/elsewhere/setup.part2.kex")"
  press "$question" Return
fi
wait_exit
check "interactive: exit code" "$WINE_RC" 0
check_true "interactive: every file extracted" same_tree payload interactive
check "interactive: no planted DLL loaded" "$(markers)" ""

e2e_finish
