#!/usr/bin/env bash
# The start dialog with a script: its Title and Text are shown; Install extracts
# everything and ends with 0; Cancel before Install ends with 255 and extracts nothing.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
title="演示安装程序"
make_script script.txt "Title=$title" "Text=欢迎使用 <b>演示</b> 安装程序。</b>" "Text=第二段"
make_installer setup.exe script.txt -C payload . >/dev/null

start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/out")"
window=$(find_window "$title")
check_true "dialog titled by the script" test -n "$window"
check "script text shown" "$(probe "$title" 103 text)" "欢迎使用 演示 安装程序。
第二段"
check "destination from -d" "$(probe "$title" 101 text)" "$(winpath "$E2E_WORK/out")"
check "Install button" "$(probe "$title" 1 text)" "安装"
screenshot interactive_dialog "$window"
press "$window" Return
wait_exit
check "Install exits with 0" "$WINE_RC" 0
check_true "every file extracted" same_tree payload out

wait_window_gone "$title"
start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/cancelled")"
window=$(find_window "$title")
press "$window" Escape
wait_exit
check "Cancel exits with 255" "$WINE_RC" 255
check_true "nothing extracted after Cancel" test ! -e cancelled

# Without a script: the default introduction (strings 150 to 155, each after a blank)
# and extraction into the current folder.
wait_window_gone "$title"
make_installer plain.exe "" -C payload . >/dev/null
mkdir plain
cd plain
start_wine 60 ../plain.exe
window=$(find_window "Kexora 自解压文件")
check "default introduction" "$(probe "Kexora 自解压文件" 103 text)" \
  " 单击“安装”按钮， 即可把全部文件 解压到上面显示的 目标文件夹中。 目标文件夹可以直接输入， 也可以单击“浏览”按钮选择。"
screenshot default_introduction "$window"
press "$window" Return
wait_exit
check "no script: exit code" "$WINE_RC" 0
check_true "no script: files in the current folder" same_tree ../payload .

e2e_finish
