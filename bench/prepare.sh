# Sourced by the benchmark scripts: builds $targets ($build: the host
# preset, or the build directory in $BUILD) and makes the corpora once.
# Usage: targets="lz_bench ..."; . bench/prepare.sh
build=${BUILD:-build/host}
if [ "$build" = build/host ]; then
  cmake --preset host > /dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" --target $targets -j2
corpora=build/bench-corpora
[ -f $corpora/mixed.bin ] || bench/make_corpora.sh $corpora
