#!/usr/bin/env bash
# Shortcut after extraction: the shell folder by letter, a sub-folder, description, name
# (".lnk" added unless present), icon, and arguments split off a quoted name or off the
# longest leading text that names an existing file. Read back through the shell link.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
build_probe || exit 1
desktop=$(winepath -u "$(probe folder 16)")
programs=$(winepath -u "$(probe folder 2)")
start_menu=$(winepath -u "$(probe folder 11)")
startup=$(winepath -u "$(probe folder 7)")
trap 'rm -rf "$desktop/tool.exe.lnk" "$programs/Kex E2E Menu" "$start_menu/named.lnk" "$startup/tool.exe"*; e2e_cleanup' EXIT
mkdir payload
printf 'MZ' >payload/tool.exe
printf 'icon' >payload/app.ico
make_script script.txt "Shortcut=D,tool.exe" \
  'Shortcut=P,"""tool.exe"" -a b",Kex E2E Menu,说明文字,Tool Link.LNK,app.ico' \
  "Shortcut=s,tool.exe /x,,,named" "Shortcut=T,tool.exe  -q"
make_installer setup.exe script.txt -C payload . >/dev/null
dest=$(winpath "$E2E_WORK/dest")
run_wine 60 setup.exe /S "-d$dest"
check "exit code" "$?" 0

check "desktop: target and working folder, no arguments" "$(probe lnk "$(winpath "$desktop/tool.exe.lnk")")" \
  "target=$dest\\tool.exe
args=
dir=$dest
icon=,0
desc="
check_true "programs: no second .lnk" test -f "$programs/Kex E2E Menu/Tool Link.LNK"
check "programs: quoted name, arguments, description, icon" \
  "$(probe lnk "$(winpath "$programs/Kex E2E Menu/Tool Link.LNK")")" \
  "target=$dest\\tool.exe
args= -a b
dir=$dest
icon=app.ico,0
desc=说明文字"
check "start menu: arguments after an existing file's name" \
  "$(probe lnk "$(winpath "$start_menu/named.lnk")" | sed -n '1,2p')" \
  "target=$dest\\tool.exe
args=/x"

# Without item 5 the link is named after the file, not after file and arguments.
check "startup: named after the file" "$(cd "$startup" && ls tool.exe*)" tool.exe.lnk
check "startup: blanks before the arguments skipped" "$(probe lnk "$(winpath "$startup/tool.exe.lnk")" | sed -n 2p)" "args=-q"

e2e_finish
