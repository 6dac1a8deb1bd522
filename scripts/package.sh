#!/usr/bin/env bash
# Builds both halves and makes the Debian package build/host/package/kexsfx_<version>_amd64.deb
# (kexpack, the installer module, the man page and the bash completion).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$(nproc)"
cmake --preset host >/dev/null && cmake --build --preset host -j "$(nproc)" --target kexpack kexpack-manual
(cd build/host && cpack -G DEB)
ls build/host/package/*.deb
