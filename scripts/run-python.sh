#!/usr/bin/env bash
# Runs CPython 3.10 with the built module on its path: one's own script against the
# module (and the simulated cores). --help prints the usage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: scripts/run-python.sh SCRIPT [ARGUMENTS...]
       scripts/run-python.sh [INTERPRETER ARGUMENTS...]   (-c CODE, -m MODULE; none: a prompt)

Runs CPython 3.10 (scripts/find-python.sh) with build/python, the folder of the module
teskpy and its GigE plug-in, first on PYTHONPATH. Every argument goes to the interpreter
unchanged; only a first argument -h or --help prints this text. The module, its plug-in
and the simulator build/tests/sim/teskpy_camera_sim are built first when one is missing.
TESKPY_BUILD_DIR names another build folder, TESKPY_PYTHON=PATH another CPython 3.10.
EOF
}

case ${1-} in
  -h|--help) usage; exit 0 ;;
esac

. "$root/scripts/with-module.sh"
find_python
build_module
exec "$python" "$@"
