#!/usr/bin/env bash
# Prints the path of a CPython 3.10 interpreter: the one the repository's
# .python-version selects through pyenv, else any python3.10 on the machine.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
is310() { [ -x "$1" ] && "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 10))' 2>/dev/null; }
candidates=()
if command -v pyenv >/dev/null 2>&1; then
  candidates+=("$(cd "$root" && pyenv which python 2>/dev/null)")
fi
candidates+=("$(command -v python3.10 2>/dev/null)")
for c in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.10*/bin/python3.10; do candidates+=("$c"); done
for c in "${candidates[@]}"; do
  if [ -n "$c" ] && is310 "$c"; then
    # The shim resolves through .python-version; give CMake the real binary.
    "$c" -c 'import sys; print(sys.executable)'
    exit 0
  fi
done
echo "no CPython 3.10 found" >&2
exit 1
