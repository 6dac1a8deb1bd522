#!/bin/sh
# One command for the LZ benchmark: builds lz_bench in the host preset, makes
# the corpora once (bench/make_corpora.sh) and runs every measurement on them.
# Extra arguments go to lz_bench (e.g. --levels=35 --repeat=5).
set -eu
cd "$(dirname "$0")/.."
cmake --preset host > /dev/null
cmake --build build/host --target lz_bench -j2
corpora=build/bench-corpora
[ -f $corpora/mixed.bin ] || bench/make_corpora.sh $corpora
build/host/bench/lz_bench "$@" $corpora/text.bin $corpora/binary.bin $corpora/mixed.bin
