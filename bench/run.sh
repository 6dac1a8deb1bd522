#!/bin/sh
# One command for the benchmarks: builds lz_bench, ppm_bench and kexpack (host preset,
# or the build directory in $BUILD), makes the corpora once with
# bench/make_corpora.sh and runs every measurement on them. Arguments go to
# lz_bench, e.g.
#   bench/run.sh --levels=35 --repeat=5
# PPM_ARGS go to ppm_bench, e.g. PPM_ARGS="--order=8 --memory=64"; REPEAT sets the
# runs of bench/tree_bench.sh (kexpack a -j and kexpack x on a tree of files).
set -eu
cd "$(dirname "$0")/.."
targets="lz_bench ppm_bench kexpack"
. bench/prepare.sh
"$build/bench/lz_bench" "$@" $corpora/text.bin $corpora/binary.bin $corpora/mixed.bin
"$build/bench/ppm_bench" ${PPM_ARGS:-} $corpora/text.bin $corpora/binary.bin $corpora/mixed.bin
bench/tree_bench.sh "$build/tools/kexpack/kexpack" $corpora
