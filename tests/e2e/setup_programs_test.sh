#!/usr/bin/env bash
# Presetup before and Setup after extraction: how they are started (quotes, parameters,
# full paths, the .exe fallback, /SP, the shell's error on a second try), what they inherit (sfxcmd, sfxname, the
# destination as current folder), and no Setup after a damaged install. The programs are
# copies of the probe, which record how they were started.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
build_probe || exit 1
make_payload payload
cp "$PROBE" "payload/my tool.exe"
# An installer script: started with the verb "Install", it writes a registry value. For
# the test .inf files get a default verb that does nothing, which must not be taken.
inf_key='Software\KexE2E Inf'
inf_shell='HKCR\inffile\shell'
trap 'wine reg delete "HKCU\\$inf_key" /f >/dev/null 2>&1; wine reg delete "$inf_shell\\open" /f >/dev/null 2>&1
  wine reg delete "$inf_shell" /ve /f >/dev/null 2>&1; e2e_cleanup' EXIT
wine reg add "$inf_shell\\open\\command" /ve /d 'C:\windows\system32\cmd.exe /c exit' /f >/dev/null 2>&1
wine reg add "$inf_shell" /ve /d open /f >/dev/null 2>&1
printf '[Version]\r\nSignature="$CHICAGO$"\r\n[DefaultInstall]\r\nAddReg=Keys\r\n[Keys]\r\nHKCU,"%s",Installed,,"yes"\r\n' \
  "$inf_key" >payload/setup.inf
title="程序测试"
make_script script.txt "Title=$title" "Presetup=pre first second" 'Setup="my tool.exe" /s' "Setup=setup.inf"
make_installer setup.exe script.txt -C payload . >/dev/null
export E2E_RECORD
E2E_RECORD=$(winpath "$E2E_WORK/record.txt")

# record_field N NAME: the value NAME of the Nth program started (1-based).
record_field() {
  awk -v n="$1" -v key="$2=" '/^cmd=/ {i++} i == n && index($0, key) == 1 {print substr($0, length(key) + 1)}' record.txt
}
# Setup programs are not waited for: wait until COUNT of them have ended.
wait_records() {
  local i
  for i in $(seq 100); do
    [ "$(grep -c '^end$' record.txt 2>/dev/null)" -ge "$1" ] && return 0
    sleep 0.1
  done
}

mkdir dest
cp "$PROBE" dest/pre.exe
dest=$(winpath "$E2E_WORK/dest")
start_wine 60 setup.exe "-d$dest"
press "$(find_window "$title")" Return
wait_exit
check "exit code" "$WINE_RC" 0
wait_records 2
check "two programs started" "$(grep -c '^cmd=' record.txt)" 2
check "presetup: found through .exe, parameters kept" "$(record_field 1 cmd)" '"pre" first second'
check "presetup: runs before extraction" "$(record_field 1 readme)" no
check "presetup: destination is current" "$(record_field 1 cwd)" "$dest"
check "presetup: sfxname" "$(record_field 1 sfxname)" "$(winpath "$E2E_WORK/setup.exe")"
check "setup: quoted name made full, parameters after the quote" "$(record_field 2 cmd)" "\"$dest\\my tool.exe\"  /s"
check "setup: runs after extraction" "$(record_field 2 readme)" yes
check "setup: sfxcmd is the installer's command line" "$(record_field 2 sfxcmd)" "$(record_field 1 sfxcmd)"
for i in $(seq 50); do [ "$(probe reg "$inf_key" Installed)" = yes ] && break; sleep 0.2; done
check ".inf installed through its Install verb" "$(probe reg "$inf_key" Installed)" yes
case "$(record_field 2 sfxcmd)" in *"-d$dest"*) sfxcmd=yes ;; *) sfxcmd=no ;; esac
check "sfxcmd holds the -d switch" "$sfxcmd" yes

# /SP replaces the parameters of Presetup and Setup.
rm -f record.txt
mkdir dest2
cp "$PROBE" dest2/pre.exe
wait_window_gone "$title"
start_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/dest2")" "/SP-new -x"
wait_exit
check "/SP: exit code" "$WINE_RC" 0
wait_records 2
check "/SP: presetup parameters replaced" "$(record_field 1 cmd)" '"pre" -new -x'
check "/SP: setup parameters replaced" "$(record_field 2 cmd)" "\"$(winpath "$E2E_WORK/dest2")\\my tool.exe\" -new -x"

# A Setup program that cannot be started: the second try lets the shell show its own
# error box; after it the run ends normally.
make_script missing.txt "Title=$title" "Setup=missing.exe"
make_installer nosetup.exe missing.txt -C payload . >/dev/null
start_wine 60 nosetup.exe /S "-d$(winpath "$E2E_WORK/dest4")"
box=$(find_window "错误" 30)
check_true "missing setup: the shell's error box" test -n "$box"
[ -n "$box" ] && press "$box" Return
wait_exit
check "missing setup: exit code" "$WINE_RC" 0

# A Presetup program that exists neither as named nor with .exe: nothing starts, the
# install goes on. A damaged archive: no Setup.
rm -f record.txt
corrupt_tail setup.exe
start_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/dest3")"
box=$(find_window "错误" 30)
press "$box" Return
wait_window_gone "错误" || press "$box" Return
click_ok "$(find_window "$title" 10)"
wait_exit
check "damaged: exit code" "$WINE_RC" 3
sleep 1
check_true "damaged: neither the missing presetup nor setup started" test ! -e record.txt

e2e_finish
