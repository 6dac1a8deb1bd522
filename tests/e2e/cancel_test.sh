#!/usr/bin/env bash
# Cancel while extracting: the run stops, the dialog ends and the exit code is 255;
# files not reached stay absent and none is left half-written.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
# Many files: each one is a line in the message window, which keeps the run long
# enough to be cancelled under Wine.
mkdir payload
for i in $(seq 10000 11999); do echo "file $i" >"payload/f$i.txt"; done
title="取消测试"
make_script script.txt "Title=$title"
make_installer setup.exe script.txt -C payload . >/dev/null

start_wine 120 setup.exe /S2 "-d$(winpath "$E2E_WORK/out")"
window=$(find_window "$title")
sleep 2
check_true "still extracting when cancelled" kill -0 "$WINE_PID"
click_cancel "$window"
wait_exit
check "exit code" "$WINE_RC" 255
extracted=$(find out -type f | wc -l)
check_true "extraction stopped early ($extracted of 2000 files)" test "$extracted" -lt 2000
complete=0
for f in out/*; do cmp -s "$f" "payload/${f#out/}" && complete=$((complete + 1)); done
check "every extracted file complete" "$complete" "$extracted"

e2e_finish
