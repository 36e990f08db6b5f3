#!/usr/bin/env bash
# layout_against_commit.sh BUILD_DIR REV [ROUNDS]
# The engine's layout benchmarks of this tree against those of an earlier commit, in one run:
# REV's bench_rml_layout is built in a temporary worktree (Release), then both run in turns,
# ROUNDS (default 12) times each on one core, and the fastest of each is compared. Prints the
# ratio this tree / REV per benchmark (the layout targets are ratios against a commit).
set -euo pipefail
build=${1:?build dir}
rev=${2:?commit to compare with}
rounds=${3:-12}
root=$(cd "$(dirname "$0")/../.." && pwd)
new=$build/tests/bench/bench_rml_layout
[ -x "$new" ] || { echo "missing $new"; exit 1; }
# Inside the repository's build folder, so that a compiler cache shared with it is used.
work=$root/build/layout-against-$$
cleanup() {
  git -C "$root" worktree remove --force "$work" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
git -C "$root" worktree add -q --detach "$work" "$rev"
(cd "$work" && cmake --preset bench >/dev/null && cmake --build --preset bench --target bench_rml_layout >/dev/null)
old=$work/build/bench/tests/bench/bench_rml_layout
filter=${LAYOUT_FILTER:-FromScratch|SetClassOnLeafLayout|BodyClassRestyle}
# Both on one core, the first this script may use, so that neither gets a warmer or quieter one.
core=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
python3 - "$old" "$new" "$filter" "$rounds" "$core" "$rev" <<'PY'
import json, subprocess, sys
old, new, filt, rounds, core, rev = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
best = {}
for _ in range(rounds):
    for side, exe in (("old", old), ("new", new)):
        out = subprocess.run(["taskset", "-c", core, exe, "--benchmark_filter=" + filt,
                              "--benchmark_min_time=0.3", "--benchmark_format=json"],
                             capture_output=True, text=True, check=True).stdout
        for b in json.loads(out)["benchmarks"]:
            key = (b["name"], side)
            best[key] = min(best.get(key, float("inf")), b["cpu_time"])
            unit = b["time_unit"]
for name in sorted({n for n, _ in best}):
    o, n = best[(name, "old")], best[(name, "new")]
    print("%-36s %s %9.2f  this tree %9.2f %s  ratio %.3f" % (name, rev, o, n, unit, n / o))
PY
