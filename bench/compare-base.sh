#!/usr/bin/env bash
# Runs one benchmark program built from this tree and the same program built against the
# code of an earlier commit, in turns, and prints each benchmark's median time per side.
# --help prints the usage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: bench/compare-base.sh BASE TARGET FILTER [ROUNDS] [REPETITIONS]
  e.g. bench/compare-base.sh ab2b623 bench_imaging 'Match.*/2047' 7

Builds the benchmark program TARGET from this tree and against the code of commit BASE,
then runs the benchmarks that FILTER (a --benchmark_filter pattern) selects on both sides
by turns, ROUNDS times (default 5) with REPETITIONS repetitions each (default 3), and
prints each benchmark's median time per side. Both sides run this tree's bench/ sources,
so only the code under test differs. The base tree and its build live in build-base/;
builds use at most 3 jobs, and ccache where it is installed. TESKPY_PYTHON=PATH names
the CPython 3.10. Exit status 2: an argument is refused, or BASE is no commit of this
repository (checked before anything is archived or built).
EOF
}

refuse() {
  echo "compare-base.sh: $1" >&2
  usage >&2
  exit 2
}

# Checked before anything is archived or built: a bad round count would otherwise end
# the run only after both builds.
case ${1-} in
  -h|--help) usage; exit 0 ;;
  -*) refuse "unknown option: $1" ;;
esac
names=(BASE TARGET FILTER ROUNDS REPETITIONS)
[ $# -ge 3 ] || refuse "${names[$#]} is missing"
[ $# -le 5 ] || refuse "at most 5 arguments, not $#: $*"
given=("$@")
for i in "${!given[@]}"; do
  [ -n "${given[i]}" ] || refuse "${names[i]} is empty"
  if [ "$i" -ge 3 ] && ! [[ ${given[i]} =~ ^[1-9][0-9]*$ ]]; then
    refuse "${names[i]} must be a whole number above 0, not \"${given[i]}\""
  fi
done
base=$1
target=$2
filter=$3
rounds=${4:-5}
repetitions=${5:-3}
if ! git -C "$root" rev-parse --verify --quiet "$base^{commit}" >/dev/null 2>&1; then
  echo "compare-base.sh: BASE \"$base\" is not a commit of the repository in $root" >&2
  exit 2
fi

# A TESKPY_PYTHON that is no CPython 3.10 ends the run; none found lets CMake look.
python=$("$root/scripts/find-python.sh" --optional)
# ccache speeds the second tree's build where it is installed; it is no dependency.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
configure() { # source build
  if [ ! -f "$2/build.ninja" ]; then
    cmake -S "$1" -B "$2" -G Ninja ${python:+-DPython3_EXECUTABLE="$python"} "${launcher[@]}" >/dev/null
  fi
  cmake --build "$2" -j 3 --target "$target" >/dev/null
}

# One temporary folder holds the archive of BASE and the benchmarks' results; it goes
# however the run ends (a failing step, Ctrl-C, SIGTERM).
work=""
remove_work() { [ -z "$work" ] || rm -rf "$work"; }
trap remove_work EXIT
# A signal ends the run by that same signal once the folder is gone, as a caller expects.
trap 'remove_work; trap - EXIT INT; kill -INT $$' INT
trap 'remove_work; trap - EXIT TERM; kill -TERM $$' TERM
work=$(mktemp -d)
src="$root/build-base/src"
stage="$work/stage"
mkdir "$stage"
git -C "$root" archive "$base" | tar -x -C "$stage"
rm -rf "$stage/bench"
cp -r "$root/bench" "$stage/bench"
# Only files whose bytes changed are written, so that a second run rebuilds nothing.
mkdir -p "$src"
(cd "$stage" && find . -type f) | while read -r file; do
  if ! cmp -s "$stage/$file" "$src/$file"; then
    mkdir -p "$(dirname "$src/$file")"
    cp "$stage/$file" "$src/$file"
  fi
done
(cd "$src" && find . -type f) | while read -r file; do
  [ -e "$stage/$file" ] || rm -f "$src/$file"
done
rm -rf "$stage"
configure "$src" "$root/build-base/build"
configure "$root" "$root/build"

program() { find "$1" -name "$target" -type f -perm -u+x | head -1; }
old=$(program "$root/build-base/build")
new=$(program "$root/build")
out="$work/results"
mkdir "$out"
for round in $(seq "$rounds"); do
  # Alternate which side goes first, so that neither always meets a warmer machine.
  if [ $((round % 2)) -eq 1 ]; then order="base new"; else order="new base"; fi
  for side in $order; do
    binary=$old
    [ "$side" = new ] && binary=$new
    "$binary" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
      --benchmark_enable_random_interleaving=true --benchmark_format=json \
      --benchmark_out="$out/$side-$round.json" >/dev/null 2>&1
  done
done

python3 - "$out" "$base" <<'EOF'
import glob, json, os, re, statistics, sys
out, base = sys.argv[1], sys.argv[2]
times = {}
faults = {}
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    side = os.path.basename(path).split("-")[0]
    for run in json.load(open(path))["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
        times.setdefault(run["name"], {}).setdefault(side, []).append(run["real_time"] * scale)
        if "faults" in run:
            faults.setdefault(run["name"], {}).setdefault(side, []).append(run["faults"])
def median(values):
    return statistics.median(values) if values else float("nan")
print(f"medians of {sum(len(v) for s in times.values() for v in s.values())} runs, milliseconds; base = {base}")
print(f"{'benchmark':34} {'base':>10} {'new':>10} {'base/new':>9} {'base/plain':>11} {'new/plain':>10} {'faults base':>12} {'faults new':>11}")
for name, sides in times.items():
    old, new = median(sides.get("base", [])), median(sides.get("new", []))
    twin = re.sub(r"^([A-Za-z_]+)/", r"\1Plain/", name)
    # A "Plain" twin (Load/0 beside LoadPlain/0) is the bare baseline of the same side's run.
    plain = times.get(twin) if twin != name else None
    ratios = (f"{old / median(plain.get('base', [])):11.2f} {new / median(plain.get('new', [])):10.2f}"
              if plain else " " * 22)
    f = faults.get(name, {})
    counts = f"{median(f.get('base', [])):12.0f} {median(f.get('new', [])):11.0f}" if f else ""
    print(f"{name:34} {old:10.3f} {new:10.3f} {old / new:9.2f} {ratios} {counts}")
EOF
