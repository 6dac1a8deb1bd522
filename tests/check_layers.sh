#!/usr/bin/env bash
# Holds src/ to its layers: each folder includes only itself and the folders
# below it. Usage: check_layers.sh [ROOT]   (default: the repository)
#                  check_layers.sh --self-test
set -euo pipefail

# folder: what its files may include (by the first part of the include path).
declare -A allowed=(
  [platform]="platform resources"  # resources: the posix backend reads the string table
  [core]="core platform"
  [crypt]="crypt core platform"
  [unpack]="unpack crypt core platform"
  [archive]="archive unpack crypt core platform"
  [extract]="extract archive unpack crypt core platform"
  [htmlview]="htmlview core platform"
  [frontend]="frontend htmlview resources extract archive unpack crypt core platform"
  [resources]="resources"
)

check() {
  local src=$1/src bad=0 file folder target
  while IFS= read -r file; do
    folder=${file#"$src"/}
    folder=${folder%%/*}
    if [ -z "${allowed[$folder]+set}" ]; then
      echo "$file: folder '$folder' has no place in the layer table"
      bad=1
      continue
    fi
    while IFS= read -r target; do
      case "$target" in */*) ;; *) continue ;; esac  # same-folder resource includes
      target=${target%%/*}
      if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
        echo "$file: $folder/ may not include $target/"
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.rc' \) | sort)
  return $bad
}

if [ "${1:-}" = "--self-test" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/src/platform" "$scratch/src/extract"
  printf '#include "platform/types.h"\n' >"$scratch/src/platform/ok.cpp"
  printf '#include "extract/data_io.h"\n' >"$scratch/src/extract/data_io.h"
  check "$scratch" >/dev/null || { echo "self-test: a clean tree was refused"; exit 1; }
  printf '#include "extract/data_io.h"\n' >"$scratch/src/platform/file.cpp"
  if out=$(check "$scratch"); then
    echo "self-test: an upward include from platform/ to extract/ passed"
    exit 1
  fi
  echo "self-test: refused as expected: $out"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
check "$root" && echo "layers: every include goes down"
