#!/usr/bin/env bash
# Alternate data streams under Wine (which keeps a stream as a file named
# "base:stream" beside its base): a stream attached to a read-only file is
# written, and the file is read-only again afterwards with its stored time.
source "$(dirname "$0")/lib.sh"

e2e_setup
cd "$E2E_WORK"

mkdir src
printf 'the base file\r\n' >src/base.txt
touch -d '2011-06-15 10:20:30' src/base.txt
chmod 444 src/base.txt
printf 'stream contents' >stream.bin
"$KEXPACK" a --sfx="$KEXSFX" --stream=base.txt:info=stream.bin setup.exe -C src base.txt >/dev/null ||
  check "build the installer" failed ok

run_wine 60 setup.exe /S "-d$(winpath "$E2E_WORK/out")"
check "exit code" "$?" 0
check "base file" "$(cat out/base.txt 2>/dev/null)" "$(cat src/base.txt)"
check "stream written" "$(cat 'out/base.txt:info' 2>/dev/null)" "stream contents"
check "base file read-only again (no write permission)" "$(( 0$(stat -c %a out/base.txt) & 0222 ))" 0
check "base file time put back" "$(stat -c %Y out/base.txt 2>/dev/null)" "$(stat -c %Y src/base.txt)"

e2e_finish
