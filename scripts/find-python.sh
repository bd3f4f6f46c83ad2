#!/usr/bin/env bash
# Prints the path of a CPython 3.10 interpreter: TESKPY_PYTHON when it is set, else the
# one the repository's .python-version selects through pyenv, else python3.10 on PATH,
# else one of pyenv's versions/3.10*. Exit status 1: none found, each candidate passed
# over named with why (0 and nothing printed with --optional, for a caller that lets CMake
# look); 2: TESKPY_PYTHON is not an executable CPython 3.10 (it is never replaced by
# another). It makes no file, so nothing is left behind however it ends.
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
# Prefixes each line of standard input with $1 and a space.
tagged() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do printf '%s %s\n' "$1" "$line"; done
}
# Sets kind ("cpython 3.10") and path (its sys.executable), both empty when $1 does not
# answer, and error: the last line it wrote on standard error (say, the loader's reason
# when its libpython is not found). Only the tail of standard error is kept; both streams
# come back through one pipe, tagged, with no temporary file for a signal to strand.
identify() {
  kind="" path="" error=""
  if [ -f "$1" ] && [ -x "$1" ]; then
    local line answer=()
    while IFS= read -r line; do
      case $line in
        "o "*) answer+=("${line#o }") ;;
        "e "*) line=${line#e }; line=${line%$'\r'}; [ -n "${line// /}" ] && error=$line ;;
      esac
    done < <(cd "$root" && {
      { timeout 60 "$1" -c "$PROBE" </dev/null 2>&3 3>&- 4>&- | head -n 2 | tagged o >&4; } 3>&1 |
        tail -c 4096 | tagged e; } 4>&1)
    # The shell does not wait for a process substitution by itself: one still ending
    # would outlive the script.
    wait "$!" 2>/dev/null
    kind=${answer[0]-} path=${answer[1]-}
  fi
}
# Prints the path of $1 when it is CPython 3.10.
is310() {
  identify "$1"
  [ "$kind" = "cpython 3.10" ] && [ -n "$path" ] && printf '%s\n' "$path"
}
# Sets why: what $1, found no CPython 3.10 by is310, is instead.
refusal() {
  if [ -z "$1" ]; then
    why="is not found on PATH"
  elif [ ! -e "$1" ]; then
    why="does not exist"
  elif [ ! -f "$1" ] || [ ! -x "$1" ]; then
    why="is not an executable file"
  elif [[ $kind =~ ^[a-z]+\ [0-9]+\.[0-9]+$ ]] && [ "$kind" != "cpython 3.10" ]; then
    why="is $kind, not cpython 3.10"
  else
    why="does not answer as a Python interpreter${error:+: $error}"
  fi
}

if [ -n "${TESKPY_PYTHON:-}" ]; then
  given=$TESKPY_PYTHON
  # A bare name is looked up on PATH, as the shell would run it.
  if [[ $given != */* ]]; then
    given=$(type -P -- "$given") || given=""
  fi
  is310 "$given" && exit 0
  refusal "$given"
  echo "find-python.sh: TESKPY_PYTHON=$TESKPY_PYTHON $why; name a CPython 3.10 interpreter, or unset it" >&2
  exit 2
fi

candidates=()
if command -v pyenv >/dev/null 2>&1; then
  candidates+=("$(cd "$root" && pyenv which python 2>/dev/null)")
fi
candidates+=("$(command -v python3.10 2>/dev/null)")
for c in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.10*/bin/python3.10; do candidates+=("$c"); done
declare -A tried
passed=()
for c in "${candidates[@]}"; do
  # An empty pyenv answer or an unmatched pattern offers nothing; a path offered twice is
  # tried once.
  { [ -e "$c" ] || [ -L "$c" ]; } && [ -z "${tried[$c]-}" ] || continue
  tried[$c]=1
  is310 "$c" && exit 0
  refusal "$c"
  passed+=("find-python.sh: passed over $c, which $why")
done
[ ${#passed[@]} -eq 0 ] || printf '%s\n' "${passed[@]}" >&2
echo "find-python.sh: no CPython 3.10 found (pyenv's for .python-version, python3.10 on PATH," \
  "${PYENV_ROOT:-$HOME/.pyenv}/versions/3.10*); name one with TESKPY_PYTHON=/path/to/python3.10" >&2
[ "$optional" -eq 1 ] || exit 1
