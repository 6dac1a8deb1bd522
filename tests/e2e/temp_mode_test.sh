#!/usr/bin/env bash
# TempMode: extraction into a fresh KexSFX folder under the temp folder, the Setup program
# waited for, the folder removed afterwards; the question (split at '@', "\n" a line
# break) answered Yes or No, not asked under /S. A folder planted under the proposed name
# before Install is never used: Install takes the next free name and shows it.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
build_probe || exit 1
make_payload payload
cp "$PROBE" payload/app.exe
title="临时模式测试"
make_script script.txt "Title=$title" 'TempMode=第一行\n第二行@临时模式' "Setup=app.exe"
make_installer setup.exe script.txt -C payload . >/dev/null
export E2E_RECORD E2E_SLEEP=1500
E2E_RECORD=$(winpath "$E2E_WORK/record.txt")
unix_path() { winepath -u "$1" 2>/dev/null; }
record_cwd() { sed -n 's/^cwd=//p' record.txt; }

start_wine 60 setup.exe
box=$(find_window 临时模式 30)
check "question split at '@', \\n a line break" "$(probe 临时模式 65535 text)" "第一行
第二行"
proposed=$(probe "$title" 101 text)
case "$proposed" in *\\KexSFX[0-9]*) named=yes ;; *) named=no ;; esac
check "proposed folder carries the prefix" "$named" yes
planted=$(unix_path "$proposed")
mkdir -p "$planted"
echo planted >"$planted/helper.dll"
press "$box" Return
# A key sent while the box was still taking the focus can be lost: once more then.
for i in $(seq 20); do window_exists 临时模式 || break; sleep 0.2; done
window_exists 临时模式 && press "$box" Return
for i in $(seq 100); do grep -q '^cmd=' record.txt 2>/dev/null && break; sleep 0.1; done
used="${proposed%KexSFX*}KexSFX$((${proposed##*KexSFX} + 1))"
check "install made the next free folder and shows it" "$(probe "$title" 101 text)" "$used"
wait_exit
check "exit code" "$WINE_RC" 0
check "setup ran in the new folder" "$(record_cwd)" "$used"
check "setup was waited for before the end" "$(grep -c '^end$' record.txt)" 1
check_true "the temp folder is removed" test ! -e "$(unix_path "$used")"
check "the planted folder is left as it was" "$(ls "$planted")" helper.dll
rm -rf "$planted"

# No: nothing is extracted, no folder made, exit code 255.
rm -f record.txt
wait_window_gone "$title"
start_wine 60 setup.exe
box=$(find_window 临时模式 30)
proposed=$(probe "$title" 101 text)
press "$box" n
wait_exit
check "declined: exit code" "$WINE_RC" 255
check_true "declined: no folder made" test ! -e "$(unix_path "$proposed")"
check_true "declined: nothing started" test ! -e record.txt

# /S: no question; the folder still goes after the program ends.
start_wine 60 setup.exe /S
wait_exit
check "silent: exit code" "$WINE_RC" 0
check "silent: setup ran to its end" "$(grep -c '^end$' record.txt)" 1
check_true "silent: ran in a temp-mode folder" sh -c "sed -n 's/^cwd=//p' record.txt | grep -q 'KexSFX[0-9]*\$'"
check_true "silent: the temp folder is removed" test ! -e "$(unix_path "$(record_cwd)")"

e2e_finish
