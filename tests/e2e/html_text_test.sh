#!/usr/bin/env bash
# HTML texts of the script under Wine, which has no HTML engine here: the licence and
# the start dialog show the plain-text rendering in their own controls (no browser
# window is left over them), and installing goes on as usual.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
title="网页文本安装"
make_script script.txt "Title=$title" \
  "Text=<style>p{color:red}</style><P>第一段 &amp; 说明</P>第二行<BR>第三行</b>" \
  "License=许可协议" "{" "<html><h1>条款</h1>" "<p>请阅读。</p>第二段</html>" "}"
make_installer setup.exe script.txt -C payload . >/dev/null

start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/out")"
licence=$(find_window "许可协议")
check_true "licence dialog appears" test -n "$licence"
# The block's line breaks are blanks in HTML; the last one stays.
check "licence shown as plain text" "$(probe "许可协议" 101 text)" "条款 请阅读。

第二段 "
screenshot html_licence "$licence"
if [ -n "$licence" ]; then
  press "$licence" Return
  wait_window_gone "许可协议" || press "$licence" Return  # a key sent too early is lost
fi
window=$(find_window "$title")
check_true "start dialog appears" test -n "$window"
check "script text shown as plain text" "$(probe "$title" 103 text)" "第一段 说明

第二行
第三行"
screenshot html_start "$window"
[ -n "$window" ] && press "$window" Return
wait_exit
check "Install exits with 0" "$WINE_RC" 0
check_true "every file extracted" same_tree payload out

e2e_finish
