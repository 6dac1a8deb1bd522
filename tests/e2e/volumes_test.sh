#!/usr/bin/env bash
# A three-volume installer under Wine: silent extraction across the volumes, the
# next-volume dialog when volumes were moved (Browse to them, then OK), and Cancel
# in that dialog, which leaves no half-written file.
source "$(dirname "$0")/lib.sh"

e2e_setup
cd "$E2E_WORK"

nextvol_title="需要下一压缩卷"
picker_title="下一压缩卷"

mkdir src
make_payload src
"$KEXPACK" a --sfx="$KEXSFX" --method=store --volume-size=160k setup.exe -C src . >/dev/null ||
  check "build the volume set" failed ok
check "three volumes" "$(ls setup.part1.exe setup.part2.kex setup.part3.kex 2>/dev/null | wc -l)" 3

run_wine 120 setup.part1.exe /S "-d$(winpath "$E2E_WORK/silent")"
check "silent: exit code" "$?" 0
check_true "silent: every file extracted" same_tree src silent

# The later volumes moved to another folder: the dialog asks for the second one,
# the picker finds it there, and the third follows from its new place.
mkdir moved
cp setup.part2.kex setup.part3.kex moved/
mkdir away
mv setup.part2.kex setup.part3.kex away/
start_wine 120 setup.part1.exe /S2 "-d$(winpath "$E2E_WORK/browse")"
window=$(find_window "$nextvol_title" 60)
check_true "next-volume dialog appears" test -n "$window"
if [ -n "$window" ]; then
  screenshot volumes_ask "$window"
  press "$window" alt+b
  picker=$(find_window "$picker_title" 30)
  check_true "Browse opens the file picker" test -n "$picker"
  if [ -n "$picker" ]; then
    xdotool type --delay 20 "$(winpath "$E2E_WORK/moved/setup.part2.kex")"
    press "$picker" Return
    wait_window_gone "$picker_title"
  fi
  press "$window" Return
fi
wait_exit
check "browse: exit code" "$WINE_RC" 0
check_true "browse: every file extracted" same_tree src browse

# Cancel: the file that runs into the missing volume is not left behind.
start_wine 120 setup.part1.exe /S2 "-d$(winpath "$E2E_WORK/cancel")"
window=$(find_window "$nextvol_title" 60)
[ -n "$window" ] && press "$window" Escape
# The run ends with the damage summary, then the dialog in its close mode.
box=$(find_window "错误" 30)
check_true "cancel: the summary of a damaged install" test -n "$box"
if [ -n "$box" ]; then
  screenshot volumes_cancelled
  press "$box" Return
  wait_window_gone "错误"
  click_ok "$(find_window "Kexora 自解压文件" 10)"
fi
wait_exit
check "cancel: exit code (the file is broken)" "$WINE_RC" 3
check_true "cancel: no half-written file" test ! -e "$E2E_WORK/cancel/zdata.bin"
check_true "cancel: the files before it stay" test -e "$E2E_WORK/cancel/readme.txt"

e2e_finish
