#!/usr/bin/env bash
# /S: no window at all, every file extracted, exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
make_script script.txt "Title=静默安装" "Text=不应显示"
make_installer setup.exe script.txt -C payload . >/dev/null

start_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/out")"
seen=no
while kill -0 "$WINE_PID" 2>/dev/null; do
  window_exists "静默安装" && seen=yes
  sleep 0.1
done
wait_exit
check "exit code" "$WINE_RC" 0
check "no window shown" "$seen" no
check_true "every file extracted" same_tree payload out

e2e_finish
