#!/usr/bin/env bash
# Builds and runs one group of libFuzzer targets:
#   scripts/fuzz.sh <fuzz-target> <source folder of its targets> [seconds per target, default 60]
# Separate build in build-fuzz/ with clang, ASan and UBSan; findings land in
# build-fuzz/<source folder>/findings/<target>/. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=$1
folder=$2
seconds=${3:-60}

# libFuzzer and the sanitizer runtimes are only a recommendation of Debian's clang.
"$root/scripts/install-deps.sh" clang libclang-rt-dev
python=$("$root/scripts/find-python.sh" || true)
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESKPY_FUZZ=ON -DTESKPY_SANITIZE=ON -DTESKPY_BUILD_BENCHMARKS=OFF \
  -DTESKPY_FUZZ_SECONDS="$seconds" ${python:+-DPython3_EXECUTABLE="$python"}
cmake --build "$build" --target "$target"
findings="$build/$folder/findings"
if find "$findings" -type f | grep -q .; then
  echo "Findings:"; find "$findings" -type f
  exit 1
fi
echo "No findings."
