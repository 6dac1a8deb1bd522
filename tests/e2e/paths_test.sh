#!/usr/bin/env bash
# Path: below the Program Files folder, relative to the start folder (".\"), absolute,
# quoted, empty; ignored under /D. SavePath: the folder chosen in the first run is
# proposed by the second, with the script's folder still in the list.
source "$(dirname "$0")/lib.sh"
e2e_setup
saved_key='Software\Kexora SFX'
trap 'wine reg delete "HKCU\\$saved_key" /f >/dev/null 2>&1; e2e_cleanup' EXIT
cd "$E2E_WORK"
make_payload payload
title="路径测试"
program_files=$(probe folder 38)  # CSIDL_PROGRAM_FILES

# proposed PATH_LINE [ARGS...]: the destination box of an installer with that Path line.
proposed() {
  local line=$1
  shift
  make_script script.txt "Title=$title" "$line"
  make_installer path.exe script.txt -C payload . >/dev/null
  wait_window_gone "$title"
  start_wine 60 path.exe "$@"
  local window
  window=$(find_window "$title")
  probe "$title" 101 text
  click_cancel "$window"
  wait_exit
}
check "below Program Files" "$(proposed 'Path=Kex App\sub')" "$program_files\\Kex App\\sub"
check "empty: Program Files itself" "$(proposed 'Path=')" "$program_files\\"
check "relative to the start folder" "$(proposed 'Path=.\rel\sub')" 'rel\sub'
check "drive path" "$(proposed 'Path=D:\abs dir')" 'D:\abs dir'
check "path from the root" "$(proposed 'Path=\top\x')" '\top\x'
check "quoted" "$(proposed 'Path="C:\quoted dir"')" 'C:\quoted dir'
check "ignored under /D" "$(proposed 'Path=D:\abs' -dC:\\given)" 'C:\given'

# A relative destination is taken in the folder the installer was started from.
make_script script.txt "Title=$title" 'Path=.\rel'
make_installer setup.exe script.txt -C payload . >/dev/null
mkdir start
cd start
wait_window_gone "$title"
start_wine 60 ../setup.exe
press "$(find_window "$title")" Return
wait_exit
check "relative: exit code" "$WINE_RC" 0
check_true "relative: installed below the start folder" same_tree ../payload rel
cd ..

make_script script.txt "Title=$title" "SavePath" 'Path=Kex E2E App'
make_installer saved.exe script.txt -C payload . >/dev/null
chosen=$(winpath "$E2E_WORK/chosen")
wait_window_gone "$title"
start_wine 60 saved.exe
window=$(find_window "$title")
probe "$title" 101 set "$chosen"
click_ok "$window"
wait_exit
check "first run: exit code" "$WINE_RC" 0
check_true "first run: installed into the chosen folder" same_tree payload chosen
check "stored under the script's folder, ':' and '\\' as '%'" \
  "$(probe reg "$saved_key" "${program_files//[:\\]/%}%Kex E2E App")" "$chosen"
wait_window_gone "$title"
start_wine 60 saved.exe
window=$(find_window "$title")
check "second run proposes the chosen folder" "$(probe "$title" 101 text)" "$chosen"
check "list: the script's folder, then the saved one" "$(probe "$title" 101 items)" "$program_files\\Kex E2E App
$chosen"
click_cancel "$window"
wait_exit

e2e_finish
