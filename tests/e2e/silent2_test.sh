#!/usr/bin/env bash
# /S2: the dialog shows only progress and starts without a click.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
title="自动安装"
make_script script.txt "Title=$title"
make_installer setup.exe script.txt -C payload . >/dev/null

run_wine 60 setup.exe /S2 "-d$(winpath "$E2E_WORK/out")"
check "exit code" "$?" 0
check_true "every file extracted" same_tree payload out

# With a damaged file the dialog stays up, so it can be seen to have run by itself.
corrupt_tail setup.exe
start_wine 120 setup.exe /s2 "-d$(winpath "$E2E_WORK/damaged")"
box=$(find_window "错误" 90)  # the damaged file comes last; slow under load
check_true "ran to the summary without a click" test -n "$box"
check_true "dialog shown" window_exists "$title"
check "destination box disabled" "$(probe "$title" 101 enabled)" 0
progress=$(probe "$title" 104 pos)
check "progress bar at its end" "$progress" 100
check_true "the intact files extracted" cmp -s payload/readme.txt damaged/readme.txt
screenshot silent2_dialog "$(find_window "$title")"
press "$box" Return
wait_window_gone "错误"
click_ok "$(find_window "$title")"
wait_exit
check "damaged run exit code" "$WINE_RC" 3

e2e_finish
