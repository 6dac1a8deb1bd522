#!/usr/bin/env bash
# Encrypted installers under Wine: the password dialog for encrypted data and for
# encrypted headers with the right password, a wrong one (message 112, exit code 3,
# no file left) and Cancel (255); /P with /S never shows the dialog.
source "$(dirname "$0")/lib.sh"

e2e_setup
cd "$E2E_WORK"

password_title="输入密码"
start_title="Kexora 自解压文件"
make_payload src
"$KEXPACK" a --sfx="$KEXSFX" --password=secret data.exe -C src . >/dev/null ||
  check "build the data installer" failed ok
"$KEXPACK" a --sfx="$KEXSFX" --password=secret --encrypt-headers headers.exe -C src . >/dev/null ||
  check "build the header installer" failed ok

# answer_password WINDOW_SHOT TEXT|cancel: types TEXT into the dialog and presses OK, or cancels.
answer_password() {
  local window
  window=$(find_window "$password_title" 30)
  if [ -z "$window" ]; then
    check "$1: password dialog appears" missing shown
    return 1
  fi
  screenshot "$1" "$window"
  if [ "$2" = cancel ]; then
    press "$window" Escape
  else
    xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 0.3
    xdotool type --delay 30 "$2"
    xdotool key Return
  fi
}

for kind in data headers; do
  start_wine 90 "$kind.exe" /S2 "-d$(winpath "$E2E_WORK/${kind}_right")"
  answer_password "password_${kind}" secret
  wait_exit
  check "$kind, right password: exit code" "$WINE_RC" 0
  check_true "$kind, right password: files extracted" same_tree src "${kind}_right"

  # The error ends in the summary box and a start dialog whose OK reads Close.
  start_wine 90 "$kind.exe" /S2 "-d$(winpath "$E2E_WORK/${kind}_wrong")"
  answer_password "password_${kind}_wrong" wrong
  box=$(find_window "错误" 30)
  check_true "$kind, wrong password: summary box appears" test -n "$box"
  [ -n "$box" ] && press "$box" Return
  wait_window_gone "错误"
  window=$(find_window "$start_title" 30)
  # Headers: the start's comment read and the extraction each report it.
  check_true "$kind, wrong password: message 112" test "$(probe "$start_title" 103 text | grep -c '(密码错误?)')" -ge 1
  screenshot "password_${kind}_wrong_dialog" "$window"
  [ -n "$window" ] && click_ok "$window"
  wait_exit
  check "$kind, wrong password: exit code" "$WINE_RC" 3
  check_true "$kind, wrong password: no file left" test ! -e "${kind}_wrong/zdata.bin" -a ! -e "${kind}_wrong/readme.txt"

  start_wine 90 "$kind.exe" /S2 "-d$(winpath "$E2E_WORK/${kind}_cancel")"
  answer_password "password_${kind}_cancel" cancel
  wait_exit
  check "$kind, Cancel: exit code" "$WINE_RC" 255
  check_true "$kind, Cancel: no file" test ! -e "${kind}_cancel/zdata.bin" -a ! -e "${kind}_cancel/readme.txt"

  # /P answers every prompt: a dialog would hold the silent run until its time-out.
  run_wine 90 "$kind.exe" /S -psecret "-d$(winpath "$E2E_WORK/${kind}_command")"
  check "$kind, /P with /S: exit code" "$?" 0
  check_true "$kind, /P with /S: files extracted" same_tree src "${kind}_command"
done

e2e_finish
