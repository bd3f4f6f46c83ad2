#!/usr/bin/env bash
# System calls per exchange of the benchmarks that mark their counted runs
# (bench_connection_exchange): runs the program under strace, which follows only its
# first thread, where the benchmarks run: the simulated camera's threads keep their
# pace. It counts the calls between "teskpy-syscalls begin NAME" and "... end NAME",
# divided by the run's exchanges as the program reports them.
#   bench/connection/count-syscalls.sh PROGRAM [FILTER]
#   e.g. bench/connection/count-syscalls.sh build/bench/connection/bench_connection_exchange 'Cost/'
# strace is not a project dependency: apt-get install strace.
set -euo pipefail
program=${1:?benchmark program}
filter=${2:-Cost/}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
strace -qq -s 128 -o "$out/trace" "$program" --benchmark_filter="$filter" --benchmark_format=json \
  --benchmark_out="$out/result.json" >/dev/null
python3 - "$out/trace" "$out/result.json" <<'PY'
import collections, json, re, sys
trace, result = sys.argv[1], sys.argv[2]
exchanges = {run["name"]: run.get("exchanges", 0) for run in json.load(open(result))["benchmarks"]}
open_runs, counts = {}, {}
for line in open(trace):
    pid, call = "main", line.strip()
    marker = re.search(r'"teskpy-syscalls (begin|end) ([^"]+)"', call)
    if marker:
        edge, name = marker.groups()
        if edge == "begin":
            open_runs[pid] = (name, collections.Counter())
        elif pid in open_runs:
            counts[name] = open_runs.pop(pid)[1]
        continue
    # A call that a signal interrupted shows twice: count its first half only.
    if pid in open_runs and "resumed>" not in call and not call.startswith("+++") and not call.startswith("---"):
        open_runs[pid][1][call.split("(")[0]] += 1
for name, counter in counts.items():
    total = sum(counter.values())
    # The program's run names carry suffixes such as "/iterations:2000/real_time".
    n = next((count for run, count in exchanges.items() if run == name or run.startswith(name + "/")), 0)
    per = f"{total / n:.2f}" if n else "?"
    top = ", ".join(f"{call} {count / n:.2f}" if n else f"{call} {count}" for call, count in counter.most_common(6))
    print(f"{name:40} exchanges {n:8.0f}  system calls per exchange {per:>6}  ({top})")
PY
