#!/bin/sh
# Builds the three benchmark corpora from files on this machine, the same way
# every time: sorted file lists (byte order), at most 1 MiB from the start of
# each file, concatenated and cut at a budget of 32 MiB.
#
#   text.bin    text files (no NUL byte, not a compressed or image format) under
#               /usr/share/common-licenses, /usr/share/doc, /usr/share/info, /usr/share/man
#               (files ending in .gz, such as man pages, are taken as gzip -dc gives them)
#   binary.bin  ELF files (first bytes 7F 'E' 'L' 'F') under /usr/bin, then /usr/lib;
#               16 MiB from each of the two trees
#   mixed.bin   the first 16 MiB of text.bin and of binary.bin, interleaved in 1 MiB pieces
#
# The result depends on the installed packages; the script prints a SHA-256 of
# each corpus so that runs on different machines can be told apart.
# Usage: make_corpora.sh [output directory]   (default: build/bench-corpora)
set -eu
out=${1:-build/bench-corpora}
mkdir -p "$out"
export LC_ALL=C
MiB=1048576
piece=$MiB

# Appends at most $piece bytes of each listed file (stdin, one path a line) to $1
# until it holds $2 bytes, then cuts it there.
take() {
  target=$1 budget=$2
  : > "$target"
  while IFS= read -r f; do
    size=$(stat -c %s "$target")
    [ "$size" -ge "$budget" ] && break
    head_of "$f" >> "$target"
  done
  truncate -s "$budget" "$target"
}

# The first $piece bytes of a file as they go into the corpus.
head_of() {
  case $1 in
    *.gz) gzip -dc "$1" 2>/dev/null | head -c "$piece" || true ;;
    *) head -c "$piece" "$1" ;;
  esac
}

is_text() {
  case $1 in
    *.bz2|*.xz|*.zst|*.zip|*.png|*.jpg|*.jpeg|*.gif|*.ico|*.pdf|*.svgz) return 1 ;;
  esac
  [ "$(head_of "$1" | tr -d -c '\000' | wc -c)" -eq 0 ] && [ "$(head_of "$1" | wc -c)" -gt 0 ]
}

is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; }

list_text() {
  for dir in /usr/share/common-licenses /usr/share/doc /usr/share/info /usr/share/man; do
    find "$dir" -type f 2>/dev/null | sort
  done | while IFS= read -r f; do is_text "$f" && echo "$f"; done
}

list_elf() { find "$1" -type f 2>/dev/null | sort | while IFS= read -r f; do is_elf "$f" && echo "$f"; done; }

list_text | take "$out/text.bin" $((32 * MiB))
list_elf /usr/bin | take "$out/bin-part.bin" $((16 * MiB))
list_elf /usr/lib | take "$out/lib-part.bin" $((16 * MiB))
cat "$out/bin-part.bin" "$out/lib-part.bin" > "$out/binary.bin"
rm -f "$out/bin-part.bin" "$out/lib-part.bin"

: > "$out/mixed.bin"
i=0
while [ $i -lt 16 ]; do
  dd if="$out/text.bin" bs=$MiB skip=$i count=1 status=none >> "$out/mixed.bin"
  dd if="$out/binary.bin" bs=$MiB skip=$i count=1 status=none >> "$out/mixed.bin"
  i=$((i + 1))
done

cd "$out" && sha256sum text.bin binary.bin mixed.bin
