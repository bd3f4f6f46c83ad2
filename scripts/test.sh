#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

sanitize=OFF
build="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build="$root/build-asan"
fi

"$root/scripts/install-deps.sh"
python=$("$root/scripts/find-python.sh" || true)

cmake -S "$root" -B "$build" -G Ninja -DTESKPY_SANITIZE=$sanitize ${python:+-DPython3_EXECUTABLE="$python"}
cmake --build "$build"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"
