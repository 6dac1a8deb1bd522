#!/bin/sh
# The filter benchmark: builds filter_bench (host preset, or the build
# directory in $BUILD), makes the corpora once and runs it on the binary
# corpus. Arguments go to filter_bench, e.g.
#   bench/run_filters.sh --level=5 --repeat=5
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build/host}
if [ "$build" = build/host ]; then
  cmake --preset host > /dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" --target filter_bench -j2
corpora=build/bench-corpora
[ -f $corpora/mixed.bin ] || bench/make_corpora.sh $corpora
"$build/bench/filter_bench" "$@" $corpora/binary.bin
