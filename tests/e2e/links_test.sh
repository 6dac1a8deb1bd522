#!/usr/bin/env bash
# Hostile destinations under Wine, installers run silently: links that already stand
# in the destination are never written through, and device names are never opened.
# Wine maps Unix links inside the prefix to the Windows view: a link to a folder shows
# as a reparse point, a link to a file as that file, a dangling link as nothing at all.
source "$(dirname "$0")/lib.sh"
e2e_setup
dest=$WINEPREFIX/drive_c/kexlinks$$
trap 'rm -rf "$dest"; e2e_cleanup' EXIT
cd "$E2E_WORK"
title="链接测试"
# Replace without asking, as kexpack x --overwrite does: the links must hold even then.
make_script script.txt "Title=$title" "Overwrite=1"

# install_with_errors EXE DESTINATION: a silent run that meets errors ends in the summary
# box and the dialog in close mode; LINES gets the message window's text, WINE_RC the code.
install_with_errors() {
  start_wine 60 "$1" /S "-d$2"
  press "$(find_window "错误" 30)" Return
  wait_window_gone "错误"
  LINES=$(probe "$title" 103 text)
  click_ok "$(find_window "$title" 10)"
  wait_exit
}

mkdir -p links/linkdir outside/dir
printf 'evil\r\n' >links/linkdir/evil.txt
for name in linkfile.txt dangling.txt plain.txt; do printf 'new\r\n' >"links/$name"; done
make_installer links.exe script.txt -C links . >/dev/null

printf 'outside\r\n' >outside/target.txt
mkdir -p "$dest"
ln -s "$E2E_WORK/outside/dir" "$dest/linkdir"
ln -s "$E2E_WORK/outside/target.txt" "$dest/linkfile.txt"
ln -s "$E2E_WORK/outside/missing.txt" "$dest/dangling.txt"
install_with_errors links.exe "C:\\kexlinks$$"
check "links: exit code" "$WINE_RC" 9
check "links: the folder entry and the entry inside the linked folder cannot be created" \
  "$(echo "$LINES" | grep '^无法创建')" '无法创建文件夹 linkdir
无法创建 linkdir\evil.txt'
check "links: nothing written into the linked folder" "$(ls -A outside/dir)" ""
check "links: the file a link leads to is unchanged" "$(cat outside/target.txt)" $'outside\r'
check "links: a dangling link's target is not created" "$(ls outside)" $'dir\ntarget.txt'
check_true "links: the file link is replaced by the entry" test ! -L "$dest/linkfile.txt" -a -f "$dest/linkfile.txt"
check_true "links: the dangling link is replaced by the entry" test ! -L "$dest/dangling.txt" -a -f "$dest/dangling.txt"
check "links: the other files are extracted" "$(cat "$dest/plain.txt" "$dest/linkfile.txt" "$dest/dangling.txt")" \
  $'new\r\nnew\r\nnew\r'
check_true "links: the folder link stays a link" test -L "$dest/linkdir"

# Each of these would open a device (the device "exists": a replace prompt would stall
# the run); they are created under repaired names instead.
mkdir -p devices/sub
for name in CON con.txt sub/LPT1.log "NUL .txt"; do printf 'device\r\n' >"devices/$name"; done
make_installer devices.exe script.txt -C devices . >/dev/null
install_with_errors devices.exe "$(winpath "$E2E_WORK/devout")"
check "devices: exit code" "$WINE_RC" 9
check "devices: repaired names" "$(cd devout && find . -type f | sort | tr '\n' '|')" \
  "./CON_|./NUL_ .txt|./con_.txt|./sub/LPT1_.log|"

e2e_finish
