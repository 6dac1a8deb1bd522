#!/usr/bin/env bash
# A message block made from `kexpack messages --template` and put into the installer
# with `kexpack a --messages`: the start dialog shows the translated caption and texts,
# an error box the translated caption of string 126, and a scale entry of 120*100
# widens the start dialog and keeps its height.
source "$(dirname "$0")/lib.sh"

e2e_setup
cd "$E2E_WORK"

# translate_block TEMPLATE OUTPUT ENTRY...: fills in translations. An entry is
# s|DEFAULT|TEXT for a string-table text, $DIALOG|DEFAULT|TEXT for a dialog text,
# scale|DIALOG|H*V or layout|LTR|RTL. The keys are computed here with zlib's CRC-32 over the code page
# 936 form of the texts; an entry whose line the template lacks fails the test.
translate_block() {
  python3 - "$@" <<'EOF'
import sys, zlib
template, output, entries = sys.argv[1], sys.argv[2], sys.argv[3:]
lines = open(template, "rb").read().decode("gbk").split("\n")
def key(text):
    return "%08x" % zlib.crc32(text.encode("gbk"))
for entry in entries:
    kind, first, second = entry.split("|")
    if kind in ("scale", "layout"):
        k = key("$" + first) if kind == "scale" else key("$LTRLTR")
        index = lines.index(";%s=\"%s\"" % (k, "100*100" if kind == "scale" else "LTR"))
        new = "%s=\"%s\"" % (k, second)
    else:
        k = key(kind + first)
        index = lines.index("%s=\"%s\"" % (k, first))
        new = "%s=\"%s\"" % (k, second)
    lines[index] = new
open(output, "wb").write("\n".join(lines).encode("gbk"))
EOF
}

start_title="Kexora 自解压文件"
mkdir src
printf 'PAYLOAD-CONTENT-0123456789\n' >src/payload.txt

"$KEXPACK" messages --template >template.txt
check "template written" "$?" 0
translate_block template.txt block.txt \
  '$STARTDLG|Kexora 自解压文件|Translated Setup' \
  '$STARTDLG|安装|Install' \
  '$STARTDLG|取消|Cancel' \
  's|错误|Install Error' \
  's|单击“安装”按钮，|Click Install to put' \
  's|即可把全部文件|every file into the folder above.'
check "translations filled in" "$?" 0
translate_block block.txt scaled.txt 'scale|STARTDLG|120*100'
check "scale entry filled in" "$?" 0
translate_block template.txt rtl.txt 'layout|LTR|RTL'
check "layout entry filled in" "$?" 0

make_installer plain.exe "" -C src . >/dev/null
"$KEXPACK" a --sfx="$KEXSFX" --messages block.txt translated.exe -C src . >/dev/null
check "installer with messages built" "$?" 0
"$KEXPACK" a --sfx="$KEXSFX" --messages scaled.txt scaled.exe -C src . >/dev/null
"$KEXPACK" a --sfx="$KEXSFX" --messages rtl.txt rtl.exe -C src . >/dev/null

# measure INSTALLER TITLE [SHOT]: WIDTH and HEIGHT of the start dialog (empty when it
# did not appear); the run is cancelled.
measure() {
  local window geometry
  WIDTH="" HEIGHT=""
  start_wine 60 "$1"
  window=$(find_window "$2")
  if [ -n "$window" ]; then
    sleep 0.5
    geometry=$(xdotool getwindowgeometry --shell "$window")
    WIDTH=$(echo "$geometry" | sed -n 's/^WIDTH=//p')
    HEIGHT=$(echo "$geometry" | sed -n 's/^HEIGHT=//p')
    [ -n "${3:-}" ] && screenshot "$3" "$window"
    press "$window" Escape
  fi
  wait_exit
}

measure plain.exe "$start_title"
plain_width=$WIDTH plain_height=$HEIGHT
check_true "plain start dialog measured" test -n "$plain_width"

measure translated.exe "Translated Setup" translation_start_dialog
check_true "start dialog shows the translated caption" test -n "$WIDTH"
check "unscaled dialog keeps its width" "$WIDTH" "$plain_width"

measure scaled.exe "Translated Setup" translation_scaled_dialog
check_true "scaled start dialog measured" test -n "$WIDTH"
if [ -n "$WIDTH" ] && [ -n "$plain_width" ]; then
  ratio=$((WIDTH * 1000 / plain_width))
  check_true "120*100 widens the dialog by about 20 % (ratio $ratio/1000)" test "$ratio" -ge 1180 -a "$ratio" -le 1210
  # The frame arithmetic adds at most one pixel.
  check_true "120*100 keeps the height ($plain_height -> $HEIGHT)" \
    test "$HEIGHT" -ge "$plain_height" -a "$HEIGHT" -le $((plain_height + 1))
fi

# bitmap_side SHOT: the upper corner of the dialog where the colourful module bitmap
# is, told by the mean saturation of the two corners.
bitmap_side() {
  local shot=$ARTIFACTS/$1.png width left right
  width=$(/usr/bin/identify -format %w "$shot" 2>/dev/null) || return
  left=$(/usr/bin/convert "$shot" -crop 60x60+10+28 +repage -colorspace HSL -channel G -separate -format "%[fx:mean*100]" info:)
  right=$(/usr/bin/convert "$shot" -crop 60x60+$((width - 70))+28 +repage -colorspace HSL -channel G -separate -format "%[fx:mean*100]" info:)
  if [ "${left%.*}" -gt $((${right%.*} + 5)) ]; then echo left; elif [ "${right%.*}" -gt $((${left%.*} + 5)) ]; then echo right; fi
}

# Right-to-left layout: the dialog is mirrored, so the bitmap moves to the right.
measure rtl.exe "$start_title" translation_rtl_dialog
check "right-to-left dialog keeps its width" "$WIDTH" "$plain_width"
check "left-to-right dialog: bitmap on the left" "$(bitmap_side translation_start_dialog)" left
check "right-to-left dialog: bitmap on the right" "$(bitmap_side translation_rtl_dialog)" right

# A damaged file: the run ends with the summary box, whose caption is string 126.
python3 - translated.exe <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.index(b"PAYLOAD-CONTENT-0123456789")
data[at + 20] ^= 0x01
open(path, "wb").write(data)
EOF
mkdir dest
start_wine 60 translated.exe /S2 "-d$(winpath "$E2E_WORK/dest")"
box=$(find_window "Install Error")
check_true "error box shows the translated caption" test -n "$box"
if [ -n "$box" ]; then
  screenshot translation_error_box
  press "$box" Return
fi
window=$(find_window "Translated Setup" 10)
[ -n "$window" ] && press "$window" Return
wait_exit
check "damaged file: exit code" "$WINE_RC" 3

e2e_finish
