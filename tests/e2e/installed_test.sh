#!/usr/bin/env bash
# The installed tool: kexpack from `cmake --install` builds an installer with the module
# installed beside it (no module named) that extracts under Wine; then every example of
# the user's guide runs with the installed kexpack, the Wine ones included.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
cmake --install "$HOST_BUILD" --prefix "$E2E_WORK/prefix" >/dev/null
installed=$E2E_WORK/prefix/bin
make_payload files

"$installed/kexpack" a --sfx setup.exe files/ >/dev/null
check "a --sfx without a module: exit status" "$?" 0
module=$E2E_WORK/prefix/share/kexsfx/kexsfx.exe
# The same bytes but the image checksum, which the installer's own replaces.
size=$(stat -c %s "$module")
checksum=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(64); print(struct.unpack_from("<I",d,60)[0]+88)' "$module")
check_true "the installer begins with the installed module" cmp -s -n "$checksum" "$module" setup.exe
check_true "the installer begins with the installed module (after its checksum)" \
  cmp -s -i $((checksum + 4)) -n $((size - checksum - 4)) "$module" setup.exe
run_wine 120 setup.exe /S "-d$(winpath "$E2E_WORK/out")" && status=0 || status=$?
check "silent run: exit code" "$status" 0
check_true "every file extracted" same_tree files out/files

python3 "$E2E_ROOT/tests/docs/run_guide.py" "$E2E_ROOT/docs/guide.md" --kexpack-dir "$installed" --wine \
  >"$E2E_WORK/guide.log" 2>&1 && status=0 || status=$?
[ "$status" = 0 ] || cat "$E2E_WORK/guide.log"
check "the guide's examples with the installed kexpack and Wine" "$status" 0

e2e_finish
