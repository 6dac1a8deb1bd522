#!/usr/bin/env bash
# Cancel while extracting: the run stops, the dialog ends and the exit code is 255;
# files not reached stay absent and none is left half-written. With an error already
# shown, Cancel only stops the run and the dialog stays for reading until Close.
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

# A damaged first file puts an error line up before the user cancels.
wait_window_gone "$title"
head -c 5000 /dev/urandom >payload/a_first.bin
make_installer damaged.exe script.txt -C payload . >/dev/null
python3 - damaged.exe payload/a_first.bin <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(open(sys.argv[2], "rb").read()[:64])
data[at + 1000] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
start_wine 120 damaged.exe /S2 "-d$(winpath "$E2E_WORK/damaged")"
window=$(find_window "$title")
sleep 2
click_cancel "$window"
sleep 1
check_true "with errors: the dialog stays after Cancel" window_exists "$title"
check "with errors: OK reads Close" "$(probe "$title" 1 text)" "关闭"
check "with errors: Close can be pressed" "$(probe "$title" 1 enabled)" 1
check "with errors: first line is the error" "$(probe "$title" 103 text | grep -v '^正在解压' | head -1)" "a_first.bin CRC 失败。"
click_ok "$window"
wait_exit
check "with errors: exit code" "$WINE_RC" 255

e2e_finish
