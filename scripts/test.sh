#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
# CTEST_PARALLEL_LEVEL=N runs at most N tests at once (default: one per core), and
# CMAKE_BUILD_PARALLEL_LEVEL=N compiles with at most N jobs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

sanitize=OFF
build="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build="$root/build-asan"
fi

# CTEST_PARALLEL_LEVEL bounds the test jobs, as with ctest itself; else one per core.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: CTEST_PARALLEL_LEVEL must be a whole number above 0, not \"$jobs\"" >&2
  exit 2
fi

"$root/scripts/install-deps.sh"
python=$("$root/scripts/find-python.sh" || true)

cmake -S "$root" -B "$build" -G Ninja -DTESKPY_SANITIZE=$sanitize ${python:+-DPython3_EXECUTABLE="$python"}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"
