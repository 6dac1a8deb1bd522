#!/bin/sh
# Whole-archive lines on the mixed corpus split into 1 MiB files: kexpack a of the
# non-solid tree at `normal` with one job against two, and kexpack x of that
# archive against tar -xzf of the same tree (gzip -6). Wall times, process start
# included, the contenders taken in turn; each figure is the median of REPEAT
# runs (default 3).
# Usage: bench/tree_bench.sh KEXPACK CORPORA_DIR
set -eu
kexpack=$1
corpora=$2
repeat=${REPEAT:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/tree_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/tree"
split -b 1M -d -a 3 "$corpora/mixed.bin" "$work/tree/part"
files=$(ls "$work/tree" | wc -l)

# Seconds (wall) that the command takes.
timed() {
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=3; $1 / $2" | bc | sed 's/^\./0./'; }

: > "$work/pack1"; : > "$work/pack2"; : > "$work/ours"; : > "$work/tar"
tar -C "$work/tree" -cf - . | gzip -6 > "$work/tree.tgz"
for run in $(seq "$repeat"); do
  timed "$kexpack" a -m normal -j 1 "$work/one.kex" -C "$work/tree" . >> "$work/pack1"
  timed "$kexpack" a -m normal -j 2 "$work/two.kex" -C "$work/tree" . >> "$work/pack2"
  cmp -s "$work/one.kex" "$work/two.kex" || echo "ARCHIVES DIFFER between -j 1 and -j 2"
  rm -rf "$work/x" "$work/t" && mkdir "$work/x" "$work/t"
  timed "$kexpack" x "$work/one.kex" -o "$work/x" >> "$work/ours"
  timed tar -xzf "$work/tree.tgz" -C "$work/t" >> "$work/tar"
  diff -r "$work/tree" "$work/x" > /dev/null || echo "EXTRACTED TREE DIFFERS"
done
pack1=$(median < "$work/pack1"); pack2=$(median < "$work/pack2")
ours=$(median < "$work/ours"); tar=$(median < "$work/tar")
packRatio=$(ratio "$pack2" "$pack1")
echo
echo "=== mixed corpus as $files files, median of $repeat ==="
printf 'pack -j      normal, non-solid   -j 1 %7.2f s   -j 2 %7.2f s   (-j 2)/(-j 1) %sx\n' "$pack1" "$pack2" "$packRatio"
printf 'extract      kexpack x (normal) %7.2f s   tar -xzf (gzip -6) %7.2f s   ours/tar %sx (time; below 1 = faster)\n' \
  "$ours" "$tar" "$(ratio "$ours" "$tar")"
met=$(echo "$packRatio <= 0.6" | bc)
echo "targets: pack -j 2 <= 0.6x the time of -j 1: ${packRatio}x $([ "$met" = 1 ] && echo met || echo MISSED)"
