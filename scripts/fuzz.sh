#!/usr/bin/env bash
# Builds and runs one group of libFuzzer targets. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: scripts/fuzz.sh FUZZ-TARGET SOURCE-FOLDER [SECONDS]
       scripts/fuzz-rkilib.sh [SECONDS]     the ".rki" container, TIFF and CSV readers
       scripts/fuzz-firmware.sh [SECONDS]   the ".uznt" and ".utesk" package readers

Builds the group's targets with clang, ASan and UBSan in build-fuzz/ and runs each for
SECONDS (a whole number, default 60), every one of them even after a finding. Findings
land in build-fuzz/SOURCE-FOLDER/findings/<target>/ and are listed at the end; the exit
status is non-zero when there is any. TESKPY_PYTHON=PATH names the CPython 3.10 to build
for (default: scripts/find-python.sh).
EOF
}

# Errors name the script the user ran: a wrapper passes its own name.
me=${TESKPY_FUZZ_SCRIPT:-fuzz.sh}

args=()
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    -*) echo "$me: unknown option: $arg" >&2; usage >&2; exit 2 ;;
    *) args+=("$arg") ;;
  esac
done
if [ ${#args[@]} -lt 2 ] || [ ${#args[@]} -gt 3 ]; then
  usage >&2
  exit 2
fi
target=${args[0]}
folder=${args[1]}
seconds=${args[2]:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "$me: SECONDS must be a whole number above 0, not \"$seconds\"" >&2
  usage >&2
  exit 2
fi

# A TESKPY_PYTHON that is no CPython 3.10 ends the script before anything is installed.
python=$("$root/scripts/find-python.sh" --optional)
# libFuzzer and the sanitizer runtimes are only a recommendation of Debian's clang.
"$root/scripts/install-deps.sh" clang libclang-rt-dev
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESKPY_FUZZ=ON -DTESKPY_SANITIZE=ON -DTESKPY_BUILD_BENCHMARKS=OFF \
  -DTESKPY_FUZZ_SECONDS="$seconds" ${python:+-DPython3_EXECUTABLE="$python"}

findings="$build/$folder/findings"
rm -rf "$findings"
# The targets write each input to a file of their own and remove it; one left by a crash
# goes with this folder.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/teskpy-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

status=0
cmake --build "$build" --target "$target" || status=$?
if [ -d "$findings" ] && find "$findings" -type f | grep -q .; then
  echo "Findings:"
  find "$findings" -type f | sort
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "$me: building or running $target failed (status $status), with no findings" >&2
  exit "$status"
fi
echo "No findings."
