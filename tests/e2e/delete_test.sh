#!/usr/bin/env bash
# Delete before extraction: masks and names relative to the destination, read-only files
# and whole folders included; a mask at a drive root never takes folders.
source "$(dirname "$0")/lib.sh"
e2e_setup
# A drive letter of our own for the root case, gone again with the test.
drive="$WINEPREFIX/dosdevices/k:"
trap 'rm -f "$drive"; e2e_cleanup' EXIT
cd "$E2E_WORK"
mkdir payload
printf 'new\r\n' >payload/new.txt
make_script script.txt "Delete=*.tmp" "Delete=olddir" "Delete=gone.txt"
make_installer setup.exe script.txt -C payload . >/dev/null

mkdir -p dest/olddir/deeper dest/keepdir dest/sub.tmp
touch dest/a.tmp dest/B.TMP dest/keep.txt dest/gone.txt dest/olddir/deeper/x.txt dest/keepdir/y.tmp
touch dest/ro.tmp && chmod a-w dest/ro.tmp
run_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/dest")"
check "exit code" "$?" 0
check "what is left" "$(cd dest && find . | sort | tr '\n' ' ')" ". ./keep.txt ./keepdir ./keepdir/y.tmp ./new.txt "

# At a root the mask stops before the first folder it meets; a plain name still goes.
mkdir root
ln -sfn "$E2E_WORK/root" "$drive"
mkdir root/sub.tmp root/olddir
run_wine 60 setup.exe /S "-dK:\\"
check "root: exit code" "$?" 0
check_true "root: no folder taken by the mask" test -d root/sub.tmp
check_true "root: a folder named exactly goes" test ! -e root/olddir
check_true "root: extracted" test -f root/new.txt

# A running program cannot be deleted: it is moved aside, to be deleted at the next restart.
build_probe || exit 1
session='HKLM\System\CurrentControlSet\Control\Session Manager'
trap 'rm -f "$drive"; wine reg delete "$session" /v PendingFileRenameOperations /f >/dev/null 2>&1; e2e_cleanup' EXIT
mkdir busy
cp "$PROBE" busy/busy.exe
touch busy/busy.exe.0.tmp
make_script busy.txt "Delete=busy.exe"
make_installer busy_setup.exe busy.txt -C payload . >/dev/null
E2E_RECORD=$(winpath "$E2E_WORK/running.txt") E2E_SLEEP=8000 start_wine 30 busy/busy.exe
busy_pid=$WINE_PID
for i in $(seq 100); do grep -q '^cmd=' running.txt 2>/dev/null && break; sleep 0.1; done
run_wine 60 busy_setup.exe /S "-d$(winpath "$E2E_WORK/busy")"
check "in use: exit code" "$?" 0
check_true "in use: moved to the first free name" test -f busy/busy.exe.1.tmp -a ! -e busy/busy.exe
case "$(probe reg "$session" PendingFileRenameOperations)" in
  *'\busy\busy.exe.1.tmp'*) pending=yes ;;
  *) pending=no ;;
esac
check "in use: deletion at restart scheduled" "$pending" yes
wait "$busy_pid"

e2e_finish
