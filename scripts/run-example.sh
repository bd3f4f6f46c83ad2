#!/usr/bin/env bash
# Runs the main-job example (examples/main_job.py) against two simulated camera cores.
# --help prints the usage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: scripts/run-example.sh [OUTPUT_DIR]

Runs examples/main_job.py through scripts/run-python.sh against two simulated cores
(a ZNT640 and a PLV1280) and prints every step. The files go into OUTPUT_DIR, else into
a new temporary directory that the example prints. The module, its GigE plug-in and the
simulator come from build/ (TESKPY_BUILD_DIR to change it) and are built first when one
is missing; TESKPY_PYTHON=PATH names the CPython 3.10. The exit status is non-zero when
a step fails, 130 when Ctrl-C (SIGINT) ends it.
EOF
}

if [ $# -gt 1 ]; then
  echo "run-example.sh: at most one OUTPUT_DIR, not $#: $*" >&2
  usage >&2
  exit 2
fi
case ${1-} in
  -h|--help) usage; exit 0 ;;
  -*) echo "run-example.sh: unknown option: $1 (an OUTPUT_DIR starting with \"-\": ./$1)" >&2; usage >&2; exit 2 ;;
esac
if [ $# -eq 1 ] && [ -z "$1" ]; then
  echo "run-example.sh: OUTPUT_DIR is empty" >&2
  usage >&2
  exit 2
fi

build="${TESKPY_BUILD_DIR:-$root/build}"
export PYTHONDONTWRITEBYTECODE=1
exec "$root/scripts/run-python.sh" "$root/examples/main_job.py" "$build/tests/sim/teskpy_camera_sim" "$@"
