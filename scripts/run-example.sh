#!/usr/bin/env bash
# Runs the main-job example (examples/main_job.py) against two simulated camera cores, the
# way run-python.sh runs a script.
# --help prints the usage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: scripts/run-example.sh [OUTPUT_DIR]

Runs examples/main_job.py as scripts/run-python.sh runs a script, against two simulated
cores (a ZNT640 and a PLV1280), and prints every step. The files go into OUTPUT_DIR
(checked, and made when missing, before anything is built), else into a new temporary
directory that the example prints. The module, its GigE plug-in and the
simulator come from build/ (TESKPY_BUILD_DIR to change it) and are built first when one
is missing; TESKPY_PYTHON=PATH names the CPython 3.10. The exit status is non-zero when
a step fails, 130 when Ctrl-C (SIGINT) ends it and 143 when SIGTERM does.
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

. "$root/scripts/with-module.sh"
find_python
# The job's own checks of OUTPUT_DIR, before anything is built: a folder it cannot use ends
# the run here with the job's "FAILED: ..." line.
if [ $# -eq 1 ]; then
  failed() {
    echo "FAILED: $1" >&2
    exit 1
  }
  [ ! -e "$1" ] || [ -d "$1" ] || failed "OUTPUT_DIR $1 is not a folder"
  error=$(LC_ALL=C mkdir -p -- "$1" 2>&1) || failed "cannot make OUTPUT_DIR $1: ${error##*: }"
  [ -w "$1" ] && [ -x "$1" ] || failed "OUTPUT_DIR $1 is not writable"
fi
build_module
export PYTHONDONTWRITEBYTECODE=1
# SIGINT and SIGTERM stay blocked until the job has its handlers (its first lines do that),
# so that one that comes while the interpreter starts also ends the job with its own last line.
exec env --block-signal=INT --block-signal=TERM "$python" "$root/examples/main_job.py" \
  "$build/tests/sim/teskpy_camera_sim" "$@"
