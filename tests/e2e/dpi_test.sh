#!/usr/bin/env bash
# The module declares DPI awareness: at 150 % and 200 % its dialogs are laid out in
# the larger font, every text of every dialog still fits its control, and the
# picture grows with the dialog. Screenshots per scale and dialog.
XVFB_SCREEN=2048x1536x24
# A prefix of its own: the raised DPI must not leak into other tests.
E2E_WINEPREFIX=${E2E_WINEPREFIX:-$(cd "$(dirname "$0")/../.." && pwd)/build/win32/wineprefix-dpi}
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
make_script script.txt "Title=缩放安装" "License=许可" "{" "请仔细阅读并接受这些条款。" "}"
make_installer setup.exe script.txt -C payload . >/dev/null

# The prompts in one run: encrypted data asks for the password, an existing file for
# replace and rename, and the last entry runs into a volume that was moved away.
"$KEXPACK" a --sfx="$KEXSFX" --method=store --password=secret --volume-size=160k prompts.exe -C payload . >/dev/null ||
  check "build the prompting volume set" failed ok
mkdir moved
mv prompts.part2.kex prompts.part3.kex moved/

set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

# shown DPI NAME TITLE: finds the dialog, keeps a screenshot and checks that its
# texts fit; WINDOW is the dialog or empty.
shown() {
  WINDOW=$(find_window "$3" 30)
  check_true "$1 dpi: $2 appears" test -n "$WINDOW"
  [ -n "$WINDOW" ] || return 1
  screenshot "dpi$1_$2" "$WINDOW"
  check "$1 dpi: $2 texts fit" "$(probe "$3" fits)" ""
}

# answer TITLE KEY: presses KEY in the dialog WINDOW until it has gone (a key sent
# while a dialog is still settling can be lost). Before a second try a click on the
# caption makes sure that the dialog has the keyboard.
answer() {
  local attempt
  for attempt in 1 2 3 4; do
    if [ "$attempt" -gt 1 ]; then
      xdotool mousemove --window "$WINDOW" 40 6 click 1 2>/dev/null
      sleep 0.3
    fi
    press "$WINDOW" "$2"
    wait_window_gone "$1" && return 0
  done
  return 1
}

# The check must not pass by itself: a text made too long for its control is named.
# misfit DPI TITLE ID TEXT
misfit() {
  probe "$2" "$3" set "$4"
  check_true "$1 dpi: $2 control $3 with a text too long is caught" grep -q "^$3 '" <(probe "$2" fits)
}

# Pixels of the parcel's front face in a screenshot: the picture's drawn area.
parcel_pixels() {
  /usr/bin/convert "$ARTIFACTS/$1.png" txt:- 2>/dev/null | grep -ci '#C48C40'
}

for dpi in 144 192; do
  set_dpi "$dpi"
  start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/out$dpi")"
  if shown "$dpi" licence "许可"; then
    eval "licence_picture_$dpi=$(probe "许可" 102 size)"
    misfit "$dpi" "许可" 1 "Accept these terms and conditions now"
    answer "许可" Return
  fi
  if shown "$dpi" start_dialog "缩放安装"; then
    width=$(xdotool getwindowgeometry --shell "$WINDOW" | sed -n 's/^WIDTH=//p')
    picture=$(probe "缩放安装" 105 size)
    echo "$dpi dpi: start dialog $width pixels wide, picture $picture"
    eval "width_$dpi=$width picture_$dpi=${picture%x*} parcel_$dpi=$(parcel_pixels "dpi${dpi}_start_dialog")"
    check "$dpi dpi: both pictures alike" "$picture" "$(eval echo "\$licence_picture_$dpi")"
    # Left at its own size the 48-pixel bitmap would shrink the control to it.
    check_true "$dpi dpi: picture larger than the bitmap ($picture)" test "${picture%x*}" -gt 48
    press "$WINDOW" Escape
  fi
  wait_exit
  wait_window_gone "缩放安装"

  dest=$E2E_WORK/prompts$dpi
  mkdir -p "$dest"
  printf 'old\r\n' >"$dest/readme.txt"
  start_wine 120 prompts.part1.exe /S2 "-d$(winpath "$dest")"
  if shown "$dpi" password "输入密码"; then
    misfit "$dpi" "输入密码" 102 "一个名字很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长的文件"
    xdotool windowfocus --sync "$WINDOW" 2>/dev/null
    sleep 0.3
    xdotool type --delay 30 secret
    xdotool key Return
  fi
  if shown "$dpi" replace "确认文件替换"; then
    answer "确认文件替换" alt+r
  fi
  if shown "$dpi" rename "重命名"; then
    xdotool type --delay 20 renamed.txt
    answer "重命名" Return
  fi
  if shown "$dpi" next_volume "需要下一压缩卷"; then
    probe "需要下一压缩卷" 101 set "$(winpath "$E2E_WORK/moved/prompts.part2.kex")"
    answer "需要下一压缩卷" Return
  fi
  wait_exit
  check "$dpi dpi: prompts answered, exit code" "$WINE_RC" 0
  check "$dpi dpi: renamed file extracted" "$(cat "$dest/renamed.txt" 2>/dev/null)" "$(cat payload/readme.txt)"
  check_true "$dpi dpi: file across the volumes extracted" cmp -s payload/zdata.bin "$dest/zdata.bin"
done
set_dpi 96
# Drawn in the larger font, not stretched from a 96-dpi bitmap: 200 % is wider than 150 %.
check_true "the dialog grows with the DPI" test "${width_192:-0}" -gt "${width_144:-0}"
# The picture is drawn over the control's whole area: its pixels grow with the area.
echo "picture: ${picture_144:-?} and ${picture_192:-?} pixels wide, ${parcel_144:-?} and ${parcel_192:-?} parcel pixels"
check_true "the picture is drawn at its control's size" python3 -c "
w1, w2, p1, p2 = ${picture_144:-0}, ${picture_192:-0}, ${parcel_144:-0}, ${parcel_192:-0}
expected = (w2 / w1) ** 2 if w1 else 0
exit(0 if w2 > w1 and p1 > 0 and abs(p2 / p1 - expected) < 0.15 * expected else 1)"

e2e_finish
