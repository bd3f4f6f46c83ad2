#!/usr/bin/env bash
# Runs the main-job example (examples/main_job.py) against two simulated camera cores.
#   scripts/run-example.sh [OUTPUT_DIR]
# The files go into OUTPUT_DIR, else into a new temporary directory that the example
# prints. The module and the simulator come from build/ (TESKPY_BUILD_DIR to change it)
# and are built first when either is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TESKPY_BUILD_DIR:-$root/build}"
python="${TESKPY_PYTHON:-}"
if [ -z "$python" ]; then
  python=$("$root/scripts/find-python.sh")
fi
simulator="$build/tests/sim/teskpy_camera_sim"

module_present() {
  compgen -G "$build/python/teskpy*.so" >/dev/null
}

if ! module_present || [ ! -x "$simulator" ]; then
  echo "building the module and the simulator in $build" >&2
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DPython3_EXECUTABLE="$python"
  cmake --build "$build" --target teskpy teskpy_camera_sim
fi

export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1
exec "$python" "$root/examples/main_job.py" "$simulator" "$@"
