#!/usr/bin/env bash
# Builds both halves and installs kexpack, the installer module, the man page and the
# bash completion into PREFIX (default /usr/local).
#   scripts/install.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}

scripts/setup.sh
cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$(nproc)"
cmake --preset host >/dev/null && cmake --build --preset host -j "$(nproc)" --target kexpack kexpack-manual
cmake --install build/host --prefix "$prefix"
echo "installed: $prefix/bin/kexpack (module in $prefix/share/kexsfx/)"
