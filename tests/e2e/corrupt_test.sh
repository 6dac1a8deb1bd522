#!/usr/bin/env bash
# A damaged file: its error shows as a bold dark red line, the summary box has string
# 132, OK turns into "关闭" and the exit code is 3. The progress bar ends full.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
title="损坏的安装程序"
make_script script.txt "Title=$title"
make_installer setup.exe script.txt -C payload . >/dev/null
corrupt_tail setup.exe

start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/out")"
window=$(find_window "$title")
press "$window" Return
box=$(find_window "错误" 30)
check_true "summary box appears" test -n "$box"
check "summary text is string 132" "$(probe 错误 65535 text)" "有些安装文件已经损坏。
请重新下载一份新的安装程序，或者再试一次。"
screenshot corrupt_summary
press "$box" Return
wait_window_gone "错误"
check "OK reads Close" "$(probe "$title" 1 text)" "关闭"
check "error line names the file" "$(probe "$title" 103 text | tail -1)" 'zdata.bin CRC 失败。'
# The end block carries no data; reading it sets the bar full.
progress=$(probe "$title" 104 pos)
check "progress bar at its end" "$progress" 100
screenshot corrupt_dialog "$window"
check_true "error line drawn in dark red" test "$(red_pixels "$ARTIFACTS/corrupt_dialog.png")" -gt 50
click_ok "$window"
wait_exit
check "exit code" "$WINE_RC" 3

e2e_finish
