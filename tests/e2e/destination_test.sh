#!/usr/bin/env bash
# The destination from the command line: a quoted -d token with a blank in the folder
# name, and -d alone, which counts as no destination (the current folder).
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
title="目标文件夹测试"
make_script script.txt "Title=$title"
make_installer setup.exe script.txt -C payload . >/dev/null

folder=$(winpath "$E2E_WORK/my folder/sub dir")
# Wine puts an argument with blanks in double quotes: the module receives the token
# "-dZ:\...\my folder\sub dir" with its quotes.
start_wine 60 setup.exe "-d$folder"
window=$(find_window "$title")
check "box shows the folder with blanks" "$(probe "$title" 101 text)" "$folder"
press "$window" Return
wait_exit
check "exit code" "$WINE_RC" 0
check_true "files in the folder with blanks" same_tree payload "my folder/sub dir"

wait_window_gone "$title"
mkdir here
cd here
start_wine 60 ../setup.exe -d
window=$(find_window "$title")
check "-d alone: box shows the current folder" "$(probe "$title" 101 text)" "$(winpath "$E2E_WORK/here")"
press "$window" Return
wait_exit
check "-d alone: exit code" "$WINE_RC" 0
check_true "-d alone: files in the current folder" test -f readme.txt -a -f zdata.bin

e2e_finish
