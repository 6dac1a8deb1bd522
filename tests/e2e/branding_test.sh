#!/usr/bin/env bash
# An installer with its product's icon, version information and execution level,
# and one signed with a throw-away certificate: Wine reads them back, the signed
# one verifies and still extracts silently.
source "$(dirname "$0")/lib.sh"
e2e_setup
cd "$E2E_WORK"
make_payload payload
make_script script.txt "Title=品牌安装"
# Magenta at every size: easy to tell from the module's own icon in a screenshot.
/usr/bin/convert -size 256x256 xc:'#FF00FF' -define icon:auto-resize=256,48,32,16 brand.ico

echo "module: $(stat -c %s "$KEXSFX") bytes"
module_sum=$(md5sum <"$KEXSFX")
"$KEXPACK" a --sfx="$KEXSFX" --script script.txt --icon brand.ico \
  --version-info "FileDescription=演示安装程序" --version-info ProductName=Demo \
  --version-info FileVersion=1.2.3.4 --version-info ProductVersion=2.5 \
  --version-info CompanyName=Maker --version-info "LegalCopyright=(c) Maker" --version-info Comments=hello \
  --elevation highestAvailable setup.exe -C payload . >/dev/null
check "kexpack a with branding" $? 0
check "module file untouched" "$(md5sum <"$KEXSFX")" "$module_sum"
"$KEXPACK" info setup.exe >info.txt
check "info: icon sizes" "$(sed -n 's/^icon: //p' info.txt)" "256x256 32-bit, 48x48 32-bit, 32x32 32-bit, 16x16 32-bit"
check "info: execution level" "$(sed -n 's/^execution level: //p' info.txt)" highestAvailable

probe "$(winpath "$E2E_WORK/setup.exe")" version >version.txt
cat >want_version.txt <<'TXT'
FileVersionNumber=1.2.3.4
ProductVersionNumber=2.5.0.0
FileDescription=演示安装程序
ProductName=Demo
ProductVersion=2.5
FileVersion=1.2.3.4
CompanyName=Maker
LegalCopyright=(c) Maker
Comments=hello
TXT
check_true "GetFileVersionInfo reads the values given" diff want_version.txt version.txt

# The caption icon of the start dialog: Wine draws the caption (Managed=N), the
# icon at its left end.
start_wine 60 setup.exe "-d$(winpath "$E2E_WORK/shown")"
window=$(find_window "品牌安装")
check_true "start dialog appears" test -n "$window"
if [ -n "$window" ]; then
  screenshot branding_start_dialog "$window"
  /usr/bin/convert "$ARTIFACTS/branding_start_dialog.png" -crop 32x28+0+0 +repage "$ARTIFACTS/branding_caption_icon.png"
  magenta=$(/usr/bin/convert "$ARTIFACTS/branding_caption_icon.png" txt:- 2>/dev/null | grep -ci '#FF00FF')
  check_true "caption shows the custom icon ($magenta magenta pixels)" test "$magenta" -ge 100
  press "$window" Escape
fi
wait_exit
check "Escape exits with 255" "$WINE_RC" 255

# Signed with a throw-away certificate: verifies, extracts silently.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Throwaway Test Signer" >/dev/null 2>&1
"$KEXPACK" a --sfx="$KEXSFX" --icon brand.ico --verify \
  --sign-with "osslsigncode sign -certs cert.pem -key key.pem -n Demo -in {in} -out {out}" \
  signed.exe -C payload . >/dev/null
check "kexpack a --sign-with" $? 0
osslsigncode verify -CAfile cert.pem signed.exe >verify.txt 2>&1
check "osslsigncode verify" $? 0
check "checksum not flagged" "$(grep -c -i 'invalid PE checksum\|MISMATCH' verify.txt)" 0
check_true "info says signed" grep -q '^signed: yes' <("$KEXPACK" info signed.exe)
start_wine 60 signed.exe /S "-d$(winpath "$E2E_WORK/out")"
wait_exit
check "signed installer: silent exit code" "$WINE_RC" 0
check_true "signed installer: every file extracted" same_tree payload out

# A signed volume set: the first volume, the installer, carries the signature after
# its part of the archive; the signature covers that part, and the set still extracts.
sign="osslsigncode sign -certs cert.pem -key key.pem -n Demo -in {in} -out {out}"
"$KEXPACK" a --sfx="$KEXSFX" --method=store --volume-size=160k --verify --sign-with "$sign" \
  signed_set.exe -C payload . >/dev/null
check "kexpack a --sign-with --volume-size" $? 0
check "three volumes" "$(ls signed_set.part1.exe signed_set.part2.kex signed_set.part3.kex 2>/dev/null | wc -l)" 3
osslsigncode verify -CAfile cert.pem signed_set.part1.exe >verify_set.txt 2>&1
check "first volume: osslsigncode verify" $? 0
check "first volume: checksum not flagged" "$(grep -c -i 'invalid PE checksum\|MISMATCH' verify_set.txt)" 0
check_true "first volume: info says signed" grep -q '^signed: yes' <("$KEXPACK" info signed_set.part1.exe)
# A byte of the archive part changed (the last entry's data, well before the table).
python3 - signed_set.part1.exe tampered.exe <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) - 4096] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
check_true "the signature covers the archive part" test "$(osslsigncode verify -CAfile cert.pem tampered.exe 2>&1 | grep -c '^Succeeded')" = 0
start_wine 120 signed_set.part1.exe /S "-d$(winpath "$E2E_WORK/out_set")"
wait_exit
check "signed volume set: silent exit code" "$WINE_RC" 0
check_true "signed volume set: every file extracted" same_tree payload out_set
# Unsigned volume sets get the image checksum of their first volume too.
"$KEXPACK" a --sfx="$KEXSFX" --method=store --volume-size=160k plain_set.exe -C payload . >/dev/null
check "unsigned first volume: checksum not flagged" \
  "$(osslsigncode verify plain_set.part1.exe 2>&1 | grep -c -i 'invalid PE checksum')" 0

e2e_finish
