#!/usr/bin/env bash
# /S: no window, every file extracted, exit code 0; with an error the dialog shows.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
head -c 20000000 /dev/urandom >payload/zzbig.bin  # long enough to be caught extracting
make_script script.txt "Title=静默安装" "Text=不应显示"
make_installer setup.exe script.txt -C payload . >/dev/null

# The install runs inside the dialog's initialisation, so the dialog is never seen
# while files are being extracted. (Wine itself maps a modal dialog for an instant
# even when it ended during its initialisation, so a window may flash at the end.)
start_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/out")"
seen_early=no
while kill -0 "$WINE_PID" 2>/dev/null; do
  if window_exists "静默安装" && ! same_tree payload out; then seen_early=yes; fi
  sleep 0.05
done
wait_exit
check "exit code" "$WINE_RC" 0
check "no window during the install" "$seen_early" no
check_true "every file extracted" same_tree payload out

# A silent run that meets an error shows the dialog in close mode after the summary.
corrupt_tail setup.exe
start_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/damaged")"
box=$(find_window "错误" 30)
check "damaged: summary is string 132" "$(probe 错误 65535 text)" "有些安装文件已经损坏。
请重新下载一份新的安装程序，或者再试一次。"
press "$box" Return
window=$(find_window "静默安装" 10)
check "damaged: dialog shown in close mode" "$(probe 静默安装 1 text)" "关闭"
click_ok "$window"
wait_exit
check "damaged: exit code" "$WINE_RC" 3

e2e_finish
