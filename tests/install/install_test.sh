#!/usr/bin/env bash
# What a user gets from `cmake --install` and from the Debian package: kexpack finds
# the installed module by itself (also after the tree moved), builds, lists and
# extracts an installer with nothing of the build tree; the man page renders without
# warnings; the bash completion completes commands, options and values.
#   install_test.sh HOST_BUILD_DIR MODULE
# Exit 77 (skipped) when the module of the win32 build is missing.
set -uo pipefail
[ -f "$2" ] || { echo "no module at $2: build the win32 preset first"; exit 77; }
build=$(cd "$1" && pwd)
module=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/kexsfx-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # name got want
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: got '$2', want '$3'"
    failed=1
  fi
}

mkdir -p "$work/files/docs"
printf 'the program\n' >"$work/files/program.exe"
printf 'read me\n' >"$work/files/docs/readme.txt"
version=$("$build/tools/kexpack/kexpack" --version | sed -n '1s/^kexpack (kexsfx) //p')

# build_list_extract NAME KEXPACK: an installer from files/ with the module kexpack finds itself.
build_list_extract() {
  local name=$1 kexpack=$2 dir="$work/$1-run"
  mkdir -p "$dir"
  (cd "$dir" && "$kexpack" a --sfx setup.exe -C "$work/files" . >/dev/null 2>"$dir/err")
  check "$name: a --sfx without a module" "$?:$(cat "$dir/err")" "0:"
  # The same bytes but the image checksum, which the installer's own replaces.
  local size checksum
  size=$(stat -c %s "$module")
  checksum=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(64); print(struct.unpack_from("<I",d,60)[0]+88)' "$module")
  check "$name: the installer begins with the installed module" \
    "$(cmp -n "$checksum" "$module" "$dir/setup.exe" && cmp -i $((checksum + 4)) -n $((size - checksum - 4)) \
      "$module" "$dir/setup.exe" && echo same)" same
  check "$name: l names the module's version" \
    "$("$kexpack" l "$dir/setup.exe" | sed -n 2p)" "module: kexsfx $version"
  LANG=C.UTF-8 "$kexpack" x "$dir/setup.exe" -o "$dir/out" >/dev/null
  check "$name: x gives the files back" "$(diff -r "$work/files" "$dir/out" && echo same)" same
  check "$name: --version names the installed module" \
    "$("$kexpack" --version | sed -n 2p)" "installer module: $(dirname "$(dirname "$kexpack")")/share/kexsfx/kexsfx.exe (kexsfx $version)"
}

# --- cmake --install into a prefix, then moved elsewhere
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
prefix=$work/moved
for f in bin/kexpack share/kexsfx/kexsfx.exe share/man/man1/kexpack.1.gz share/bash-completion/completions/kexpack; do
  check "installed $f" "$([ -f "$prefix/$f" ] && echo yes)" yes
done
build_list_extract prefix "$prefix/bin/kexpack"

# --- the man page: every command and the exit statuses, no roff warnings
page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/kexpack.1.gz" 2>"$work/man.err")
check "man -l renders without warnings" "$?:$(cat "$work/man.err")" "0:"
for text in "kexpack a [OPTION]... OUT PATH..." "kexpack x [OPTION]... ARCHIVE" "--sfx[=MODULE]" \
  "SOURCE_DATE_EPOCH" "255    stopped by the user" "kexpack a --sfx --script=script.txt"; do
  check "man page shows '$text'" "$(grep -cF -- "$text" <<<"$page" | sed 's/^[1-9][0-9]*$/yes/')" yes
done

# --- bash completion
complete_line() {  # words...: what completes the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kexpack; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/kexpack" "$@"
}
mkdir -p "$work/complete/somedir" && touch "$work/complete/somefile"
cd "$work/complete"
check "completes commands" "$(complete_line kexpack "")" "a l info t x messages --help --version"
check "completes options" "$(complete_line kexpack a --m)" "--messages --method --mtime"
check "completes method names" "$(complete_line kexpack a -m "")" "store fastest fast normal good best ppm"
check "completes a value after '='" "$(complete_line kexpack a --method = b)" "best"
check "completes folders for -o" "$(complete_line kexpack x -o s)" "somedir"
check "--sfx alone takes no value: OUT follows" "$(complete_line kexpack a --sfx some)" "somedir somefile"
cd "$work"

# --- the Debian package
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; check "cpack" failed ok; }
deb=$build/package/kexsfx_${version}_amd64.deb
check "package file name" "$([ -f "$deb" ] && echo yes)" yes
check "package fields" "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" \
  "Package: kexsfx Version: $version Architecture: amd64 "
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libgcc-s1; do
  check "depends on $lib" "$(grep -c "$lib (" <<<"$depends")" 1
done
check "package contents" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')" \
  "./usr/bin/kexpack ./usr/share/bash-completion/completions/kexpack ./usr/share/kexsfx/kexsfx.exe ./usr/share/man/man1/kexpack.1.gz "
dpkg -x "$deb" "$work/root"
build_list_extract deb "$work/root/usr/bin/kexpack"

exit "$failed"
