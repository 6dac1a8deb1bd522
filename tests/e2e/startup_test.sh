#!/usr/bin/env bash
# The bare module: no archive marker in its image, only known system DLLs, no static
# constructors; under Wine its start dialog shows Chinese and Cancel exits with 255.
source "$(dirname "$0")/lib.sh"

echo "module: $KEXSFX, $(stat -c %s "$KEXSFX") bytes"

# The first marker in the file is taken as the archive, so the image must not hold it;
# its first six bytes end the message-block search.
marker=4b6578211a0700
if file_contains_hex "$KEXSFX" "$marker"; then check "no archive marker in the module" found absent
else check "no archive marker in the module" absent absent; fi
if file_contains_hex "$KEXSFX" "${marker:0:12}"; then check "no marker prefix in the module" found absent
else check "no marker prefix in the module" absent absent; fi

# Built without stack probes: the whole stack must be committed when the process starts.
stack=$(i686-w64-mingw32-objdump -p "$KEXSFX" | awk '/SizeOfStackReserve/ {r = $2} /SizeOfStackCommit/ {c = $2} END {print (r == c) ? "whole" : "partly"}')
check "stack committed up front" "$stack" whole

dlls=$(i686-w64-mingw32-objdump -p "$KEXSFX" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "imports: $dlls"
# Only DLLs the loader always takes from the system directory (known DLLs): any other
# import would be looked for beside the installer before the module runs.
foreign=$(echo "$dlls" | tr ' ' '\n' | grep -v -x -E 'kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|' | tr '\n' ' ')
check "imports only known system DLLs" "$foreign" ""

# Nothing would run static constructors: no object of the module may need them.
ctors=$(find "$WIN32_BUILD" -name '*.obj' -path '*kexsfx.dir*' -o -name '*.obj' -path '*modulecore.dir*' |
  xargs -r i686-w64-mingw32-objdump -h 2>/dev/null | grep -c -E ' \.(ctors|init_array)')
check "no static constructors" "$ctors" 0

e2e_setup
cp "$KEXSFX" "$E2E_WORK/kexsfx.exe"
cd "$E2E_WORK"

# The string table as the module holds it (read through LoadStringW) against
# strings.inc: Chinese, line breaks and the double quotes of 104 survive the
# resource compiler.
python3 - "$E2E_ROOT/src/resources/strings.inc" >expected_strings.txt <<'PY'
import re, sys
escapes = {"n": "\\n", '"': '"', "\\": "\\"}
def resolve(text):
    text = re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), text)
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), text)
source = open(sys.argv[1], encoding="utf-8").read()
for m in re.finditer(r'^STR\((\d+), "((?:[^"\\]|\\.)*)"\)', source, re.M):
    print(f"{m.group(1)}={resolve(m.group(2))}")
PY
probe "$(winpath "$E2E_WORK/kexsfx.exe")" strings >module_strings.txt
check "string table count" "$(wc -l <module_strings.txt)" "$(wc -l <expected_strings.txt)"
check_true "string table matches strings.inc" diff expected_strings.txt module_strings.txt
check "string 104 keeps its quotes" "$(grep '^104=' module_strings.txt)" '104=文件"%s"头损坏'
title="Kexora 自解压文件"

start_wine 60 kexsfx.exe
window=$(find_window "$title")
check_true "start dialog appears" test -n "$window"
# The module alone holds no archive: the reader's error replaces the introduction.
check "error line instead of the introduction" "$(probe "$title" 103 text)" "压缩文件格式未知或已经损坏"
if [ -n "$window" ]; then
  screenshot startup_dialog "$window"
  press "$window" Escape
fi
wait_exit
check "Escape exits with 255" "$WINE_RC" 255

wait_window_gone "$title"
start_wine 60 kexsfx.exe
window=$(find_window "$title")
sleep 0.5
check_true "dialog waits for the user" kill -0 "$WINE_PID"
[ -n "$window" ] && click_cancel "$window"
wait_exit
check "Cancel button exits with 255" "$WINE_RC" 255

# Browse: the folder picker (title text string 100) puts its choice into the box.
wait_window_gone "$title"
start_wine 60 kexsfx.exe "-dC:\\start"
window=$(find_window "$title")
xdotool windowfocus --sync "$window"
xdotool key alt+w
picker=$(find_window "选择文件夹" 20)
check_true "Browse opens the folder picker" test -n "$picker"
screenshot startup_browse
press "$picker" Return
wait_window_gone "选择文件夹"
chosen=$(probe "$title" 101 text)
check_true "picked folder replaces the destination ($chosen)" test "${chosen##*\\}" = Desktop
press "$window" Escape
wait_exit
check "exit code after browsing" "$WINE_RC" 255

e2e_finish
