#!/usr/bin/env bash
# Prints the path of a CPython 3.10 interpreter: TESKPY_PYTHON when it is set, else the
# one the repository's .python-version selects through pyenv, else python3.10 on PATH,
# else one of pyenv's versions/3.10*. Exit status 1: none found (0 and nothing printed
# with --optional, for a caller that lets CMake look); 2: TESKPY_PYTHON is not an
# executable CPython 3.10 (it is never replaced by another).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
optional=0
case ${1-} in
  "") ;;
  --optional) optional=1 ;;
  *) echo "find-python.sh: unknown argument: \"$1\" (only --optional)" >&2; exit 2 ;;
esac

# Run from the repository, where a pyenv shim resolves through .python-version; CMake gets
# the real binary (sys.executable). Standard input is closed, the answer cut at two lines
# and the wait bounded, so a program that is no interpreter cannot stall the script.
# Python 2 answers too, to be named in the refusal.
PROBE='import sys; sys.stdout.write("%s %d.%d\n%s\n" % (getattr(getattr(sys, "implementation", None), "name",
  "cpython"), sys.version_info[0], sys.version_info[1], sys.executable))'
# Sets kind ("cpython 3.10") and path (its sys.executable), both empty when $1 does not
# answer, and error: the last line it wrote on standard error (say, the loader's reason
# when its libpython is not found). Only the tail of standard error is kept.
identify() {
  kind="" path="" error=""
  if [ -f "$1" ] && [ -x "$1" ]; then
    local errors line
    errors=$(mktemp 2>/dev/null) || errors=/dev/null
    { read -r kind; read -r path; } <<<"$(cd "$root" && { timeout 60 "$1" -c "$PROBE" </dev/null 2>&1 >&3 3>&- |
      tail -c 4096 >"$errors"; } 3>&1 | head -n 2)"
    while IFS= read -r line || [ -n "$line" ]; do
      line=${line%$'\r'}
      [ -n "${line// /}" ] && error=$line
    done <"$errors"
    [ "$errors" = /dev/null ] || rm -f "$errors"
  fi
}
# Prints the path of $1 when it is CPython 3.10.
is310() {
  identify "$1"
  [ "$kind" = "cpython 3.10" ] && [ -n "$path" ] && printf '%s\n' "$path"
}

if [ -n "${TESKPY_PYTHON:-}" ]; then
  given=$TESKPY_PYTHON
  # A bare name is looked up on PATH, as the shell would run it.
  if [[ $given != */* ]]; then
    given=$(type -P -- "$given") || given=""
  fi
  is310 "$given" && exit 0
  if [ -z "$given" ]; then
    why="is not found on PATH"
  elif [ ! -e "$given" ]; then
    why="does not exist"
  elif [ ! -f "$given" ] || [ ! -x "$given" ]; then
    why="is not an executable file"
  elif [[ $kind =~ ^[a-z]+\ [0-9]+\.[0-9]+$ ]]; then
    why="is $kind, not cpython 3.10"
  else
    why="does not answer as a Python interpreter${error:+: $error}"
  fi
  echo "find-python.sh: TESKPY_PYTHON=$TESKPY_PYTHON $why; name a CPython 3.10 interpreter, or unset it" >&2
  exit 2
fi

candidates=()
if command -v pyenv >/dev/null 2>&1; then
  candidates+=("$(cd "$root" && pyenv which python 2>/dev/null)")
fi
candidates+=("$(command -v python3.10 2>/dev/null)")
for c in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.10*/bin/python3.10; do candidates+=("$c"); done
for c in "${candidates[@]}"; do
  if [ -n "$c" ] && is310 "$c"; then
    exit 0
  fi
done
echo "find-python.sh: no CPython 3.10 found (pyenv's for .python-version, python3.10 on PATH," \
  "${PYENV_ROOT:-$HOME/.pyenv}/versions/3.10*); name one with TESKPY_PYTHON=/path/to/python3.10" >&2
[ "$optional" -eq 1 ] || exit 1
