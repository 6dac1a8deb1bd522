#!/usr/bin/env bash
# The module declares DPI awareness: at 150 % and 200 % its dialogs are laid out in
# the larger font, and every text still fits its control. Screenshots per scale.
XVFB_SCREEN=2048x1536x24
# A prefix of its own: the raised DPI must not leak into other tests.
E2E_WINEPREFIX=${E2E_WINEPREFIX:-$(cd "$(dirname "$0")/../.." && pwd)/build/win32/wineprefix-dpi}
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
make_script script.txt "Title=缩放安装" "License=许可" "{" "请仔细阅读并接受这些条款。" "}"
make_installer setup.exe script.txt -C payload . >/dev/null

set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

for dpi in 144 192; do
  set_dpi "$dpi"
  start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/out$dpi")"
  licence=$(find_window "许可")
  check_true "$dpi dpi: licence dialog appears" test -n "$licence"
  if [ -n "$licence" ]; then
    screenshot "dpi${dpi}_licence" "$licence"
    check "$dpi dpi: licence texts fit" "$(probe "许可" fits)" ""
    press "$licence" Return
  fi
  window=$(find_window "缩放安装")
  check_true "$dpi dpi: start dialog appears" test -n "$window"
  if [ -n "$window" ]; then
    screenshot "dpi${dpi}_start_dialog" "$window"
    check "$dpi dpi: start dialog texts fit" "$(probe "缩放安装" fits)" ""
    width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
    echo "$dpi dpi: start dialog $width pixels wide"
    eval "width_$dpi=$width"
    press "$window" Escape
  fi
  wait_exit
  wait_window_gone "缩放安装"
done
set_dpi 96
# Drawn in the larger font, not stretched from a 96-dpi bitmap: 200 % is wider than 150 %.
check_true "the dialog grows with the DPI" test "${width_192:-0}" -gt "${width_144:-0}"

e2e_finish
