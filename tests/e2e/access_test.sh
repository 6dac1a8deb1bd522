#!/usr/bin/env bash
# A destination the module cannot write to. Access denied: the module starts an
# elevated copy of itself (Wine runs "runas" without a prompt); that copy is refused
# too and must report the folder instead of starting yet another copy; the first process
# ends with the copy's code when that is not 0. Other causes:
# the box with string 130 at once and exit code 1.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
title="权限测试"
make_script script.txt "Title=$title"
make_installer setup.exe script.txt -C payload . >/dev/null

# Even root may not make folders in sysfs; Wine reports that as access denied.
denied=$(winpath /sys/kexsfx-e2e/out)
no_access_text() {
  printf '"%s"\n文件夹无法访问' "$1"
}

start_wine 60 setup.exe -el "-d$denied"
press "$(find_window "$title")" Return
box=$(find_window "错误" 20)
check "elevated copy: box with string 130" "$(probe 错误 65535 text)" "$(no_access_text "$denied")"
press "$box" Return
wait_exit
check "elevated copy: exit code" "$WINE_RC" 1

wait_window_gone "$title"
start_wine 60 setup.exe "-d$denied"
press "$(find_window "$title")" Return
# The box comes from the elevated copy, which installs by itself (-s2).
box=$(find_window "错误" 20)
check "relaunch: the copy reports the folder" "$(probe 错误 65535 text)" "$(no_access_text "$denied")"
press "$box" Return
wait_window_gone "错误"
sleep 1
check_true "relaunch: no further copy asks again" sh -c '! xdotool search --onlyvisible --name "^错误\$" >/dev/null'
wait_exit
check "relaunch: the first process ends with its copy's code" "$WINE_RC" 1

# The copy's licence dialog declined: the first process ends with 255 too.
printf 'Title=%s\r\nLicense=Licence Test\r\n{\r\nTerms.\r\n}\r\n' "$title" | iconv -f UTF-8 -t GBK >licence.txt
make_installer licence.exe licence.txt -C payload . >/dev/null
wait_window_gone "$title"
start_wine 60 licence.exe "-d$denied"
press "$(find_window "Licence Test")" Return
wait_window_gone "Licence Test"
press "$(find_window "$title")" Return
press "$(find_window "Licence Test" 20)" Escape
wait_exit
check "relaunch declined: the first process ends with 255" "$WINE_RC" 255

wait_window_gone "$title"
invalid=$(winpath "$E2E_WORK/bad|name")
start_wine 60 setup.exe "-d$invalid"
press "$(find_window "$title")" Return
box=$(find_window "错误" 20)
check "invalid name: box with string 130" "$(probe 错误 65535 text)" "$(no_access_text "$invalid")"
press "$box" Return
wait_exit
check "invalid name: exit code" "$WINE_RC" 1
check_true "nothing extracted anywhere" test ! -e "$E2E_WORK/bad|name"

e2e_finish
