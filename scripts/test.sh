#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test: in build/, or with
# --sanitize (AddressSanitizer + UBSan) in build-asan/. --help prints the usage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

usage() {
  cat <<'EOF'
Usage: scripts/test.sh [--sanitize]

Installs the missing Debian packages, then configures and builds the project in build/
and runs every test under CTest. With --sanitize: the same with AddressSanitizer and
UndefinedBehaviorSanitizer, in build-asan/.
CTEST_PARALLEL_LEVEL=N runs at most N tests at once (default: one per core), and
CMAKE_BUILD_PARALLEL_LEVEL=N compiles with at most N jobs.
TESKPY_PYTHON=PATH names the CPython 3.10 to build for (default: scripts/find-python.sh).
EOF
}

# Checked before anything is installed or configured: a mistyped option must not run
# the plain build.
sanitize=OFF
build="$root/build"
if [ $# -gt 1 ]; then
  echo "test.sh: at most one argument, not $#: $*" >&2
  usage >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  case $1 in
    -h|--help) usage; exit 0 ;;
    --sanitize) sanitize=ON; build="$root/build-asan" ;;
    *) echo "test.sh: unknown argument: \"$1\"" >&2; usage >&2; exit 2 ;;
  esac
fi

# CTEST_PARALLEL_LEVEL bounds the test jobs, as with ctest itself; else one per core.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: CTEST_PARALLEL_LEVEL must be a whole number above 0, not \"$jobs\"" >&2
  exit 2
fi

# A TESKPY_PYTHON that is no CPython 3.10 ends the script here, before anything is
# installed; with none found at all, CMake looks for one and says what is missing.
python=$("$root/scripts/find-python.sh" --optional)
"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DTESKPY_SANITIZE=$sanitize ${python:+-DPython3_EXECUTABLE="$python"}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"
