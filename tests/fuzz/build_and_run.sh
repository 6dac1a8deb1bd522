#!/usr/bin/env bash
# Builds every tests/fuzz/fuzz_*.cpp with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the portable sources and the posix backend (the
# same folders as the host build), then runs each target briefly on its seeds.
#   FUZZ_TIME=seconds per target (default 20)
# Seeds: tests/fuzz/corpus/<name>/ for fuzz_<name>.cpp; the module parsers get the
# module as built and its icon, the archive target also
# gets the shared vector archives. New inputs go to a scratch folder, crashes to
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build/fuzz
time_per_target=${FUZZ_TIME:-20}
jobs=$(nproc)
mkdir -p "$out/obj" "$out/artifacts"

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$root/src" -I"$root/tools/kexpack"
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)

# The core: what cmake/host.cmake puts into the host library.
sources=()
for dir in platform core crypt archive extract unpack frontend; do
  for f in "$root"/src/$dir/*.cpp; do [ -e "$f" ] && sources+=("$f"); done
done
for f in "$root"/src/platform/posix/*.cpp; do [ -e "$f" ] && sources+=("$f"); done
sources+=("$root/tools/kexpack/archive_cipher.cpp")  # encrypts for the encrypted-header target
for f in pe_image resource_section icon_resource version_resource utf16_text; do  # kexpack's module parsers
  sources+=("$root/tools/kexpack/$f.cpp")
done
sources+=("$root/tests/fuzz/fuzz_ui.cpp")

compile() {  # source -> object, only when the source or a header is newer
  local src=$1 obj=$out/obj/$(echo "${1#$root/}" | tr '/' '_').o
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src" -name '*.h' -newer "$obj" -print -quit)" ]; then
    clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj" || return 1
  fi
  echo "$obj"
}
export -f compile
export root out
export flags_string="${flags[*]}"

objects=()
while read -r obj; do objects+=("$obj"); done < <(
  printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c 'flags=($flags_string); compile "$@"' _ {})
if [ "${#objects[@]}" != "${#sources[@]}" ]; then
  echo "fuzz: $(( ${#sources[@]} - ${#objects[@]} )) source(s) failed to compile" >&2
  exit 1
fi
rm -f "$out/libfuzzcore.a"
ar rcs "$out/libfuzzcore.a" $(printf '%s\n' "${objects[@]}" | grep -v 'tests_fuzz_fuzz_ui\.cpp\.o$')
ui_object=$(printf '%s\n' "${objects[@]}" | grep 'tests_fuzz_fuzz_ui\.cpp\.o$')

status=0
for target_source in "$root"/tests/fuzz/fuzz_*.cpp; do
  target=$(basename "$target_source" .cpp)
  [ "$target" = fuzz_ui ] && continue
  name=${target#fuzz_}
  echo "--- $target"
  clang++ "${flags[@]}" -fsanitize=fuzzer "$target_source" "$ui_object" "$out/libfuzzcore.a" -o "$out/$target"

  scratch=$(mktemp -d)
  seeds=$(mktemp -d)
  [ -d "$root/tests/fuzz/corpus/$name" ] && cp -r "$root/tests/fuzz/corpus/$name/." "$seeds/"
  if [ "$name" = pe_resources ]; then  # the module as built and its icon
    [ -e "$root/build/win32/kexsfx.exe" ] && cp "$root/build/win32/kexsfx.exe" "$seeds/module.exe"
    cp "$root/src/resources/kexsfx.ico" "$seeds/module.ico"
  fi
  if [ "$name" = archive ]; then
    for a in "$root"/tests/data/archives/*/archive.kex; do
      [ -e "$a" ] && cp "$a" "$seeds/vector_$(basename "$(dirname "$a")").kex"
    done
  fi
  if ! (cd "$scratch" && ASAN_OPTIONS=detect_leaks=1 "$out/$target" -max_total_time="$time_per_target" \
          -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
          "$scratch" "$seeds" 2>&1 | tail -n 12); then
    status=1
  fi
  rm -rf "$scratch" "$seeds"
done
exit $status
