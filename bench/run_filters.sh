#!/bin/sh
# The filter benchmark: builds filter_bench (host preset, or the build
# directory in $BUILD), makes the corpora once and runs it on the binary
# corpus. Arguments go to filter_bench, e.g.
#   bench/run_filters.sh --level=5 --repeat=5
set -eu
cd "$(dirname "$0")/.."
targets="filter_bench"
. bench/prepare.sh
"$build/bench/filter_bench" "$@" $corpora/binary.bin
