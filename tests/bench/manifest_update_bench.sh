#!/usr/bin/env bash
# manifest_update_bench.sh BUILD_DIR [FILES]
# The manifest path against curl in the same run: FILES (default 2000) files of 10 to 100 KB
# with a signed manifest, served by nginx on a free loopback port (private configuration),
# fetched by qlm-update into an empty folder and by "curl --parallel --parallel-max 8" into
# another. Then the same against qlm-updateserver with 20 ms added to every request. Prints
# each time and the ratio qlm-update / curl (targets: 1.2 and 1.3).
set -euo pipefail
build=${1:?build dir}
count=${2:-2000}
root=$(cd "$(dirname "$0")/../.." && pwd)
update=$build/tools/qlm-update/qlm-update
publish=$build/tools/qlm-publish/qlm-publish
server=$build/tools/qlm-updateserver/qlm-updateserver
for tool in "$update" "$publish" "$server"; do [ -x "$tool" ] || { echo "missing $tool"; exit 1; }; done
[ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] || { echo "nginx is not installed (scripts/setup-deps)"; exit 1; }

work=$(mktemp -d /tmp/qlm-manifest-bench-XXXXXX)
pids=()
cleanup() {
  exec 7>&- 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# The served game folder: files of 10 to 100 KB in a few folders, the same every run.
python3 - "$work/www" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "Data", "d%02d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(10 * 1024, 100 * 1024)))
PY
"$publish" manifest "$work/www" --version bench --sign "$root/profile/dev-update-signing.pem" --release 1 >/dev/null
(cd "$work/www" && find . -type f -name '*.bin' | sed 's|^\./||' | sort) >"$work/files"
bytes=$(du -sb "$work/www" | cut -f1)

# nginx on a free port of its own, every path and log inside the work folder; it runs while
# its standard input (a pipe this script holds) is open.
mkfifo "$work/nginx.in"
"$root/tests/integration/web-servers.sh" nginx "$work/nginx" "$work/www" <"$work/nginx.in" >"$work/nginx.out" 2>&1 &
pids+=($!)
exec 7>"$work/nginx.in"
for _ in $(seq 100); do grep -q '^listening ' "$work/nginx.out" && break; sleep 0.1; done
grep -q '^listening ' "$work/nginx.out" || { echo "nginx did not start:"; cat "$work/nginx.out"; exit 1; }
base_nginx="http://127.0.0.1:$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/nginx.out")"

"$server" "$work/www" --listen 127.0.0.1:0 --delay-ms 20 </dev/null >"$work/delayed.out" 2>&1 7>&- &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening ' "$work/delayed.out" && break; sleep 0.1; done
base_delayed="http://127.0.0.1:$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/delayed.out")"

seconds() { python3 -c 'import time; print(time.monotonic())'; }

run_curl() {  # base url
  rm -rf "$work/curl"
  mkdir -p "$work/curl"
  awk -v base="$1" -v out="$work/curl" '{ print "url = \"" base "/" $0 "\""; print "output = \"" out "/" $0 "\"" }' \
    "$work/files" >"$work/curl.cfg"
  local t0 t1
  t0=$(seconds)
  curl --silent --no-progress-meter --fail --create-dirs --parallel --parallel-max 8 --config "$work/curl.cfg"
  t1=$(seconds)
  python3 -c "print($t1 - $t0)"
}

run_update() {  # base url
  rm -rf "$work/game"
  mkdir -p "$work/game"
  local t0 t1
  t0=$(seconds)
  # Run through Python so that the run's peak resident memory can be read (kB, kept per run).
  python3 -c 'import resource, subprocess, sys
r = subprocess.run(sys.argv[2:], stdout=open(sys.argv[1] + ".log", "w"), stderr=subprocess.STDOUT).returncode
open(sys.argv[1] + ".rss", "a").write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(r)' "$work/update" "$update" "$work/game" --base-url "$1" || { tail -n 5 "$work/update.log"; exit 1; }
  t1=$(seconds)
  cmp -s "$work/www/${first_file}" "$work/game/${first_file}" || { echo "qlm-update left a wrong file"; exit 1; }
  python3 -c "print($t1 - $t0)"
}
first_file=$(head -n 1 "$work/files")

report() {  # label, base url, target
  local c u
  # Each client runs twice; the faster time counts, so a cold cache does not decide.
  c=$(python3 -c "print(min($(run_curl "$2"), $(run_curl "$2")))")
  u=$(python3 -c "print(min($(run_update "$2"), $(run_update "$2")))")
  python3 - "$1" "$c" "$u" "$3" "$count" "$bytes" <<'PY'
import sys
label, c, u, target, count, size = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6])
print("%s: %s files, %.1f MB" % (label, count, size / 1e6))
print("  curl --parallel --parallel-max 8: %6.2f s" % c)
print("  qlm-update (manifest path):       %6.2f s" % u)
print("  ratio (qlm-update / curl): %.2f (target <= %s)" % (u / c, target))
PY
  python3 -c 'import sys; print("  qlm-update peak resident memory: %.1f MB (target <= 64)" % (max(int(l) for l in open(sys.argv[1])) / 1024))' \
    "$work/update.rss"
}

# The bandwidth cap: 20 MB in 8 files at 5 MB/s (5,000,000 bytes a second) should take 4 s,
# however the files share the link.
# (A folder of the served one, made after the file list above was taken.)
mkdir -p "$work/www/capped"
for i in 0 1 2 3 4 5 6 7; do head -c 2500000 /dev/urandom >"$work/www/capped/part$i.bin"; done
"$publish" manifest "$work/www/capped" --version cap --sign "$root/profile/dev-update-signing.pem" --release 1 >/dev/null
chmod -R a+rX "$work/www/capped"
capped_run() {  # extra options; prints the seconds
  rm -rf "$work/game" && mkdir -p "$work/game"
  local t0 t1
  t0=$(seconds)
  "$update" "$work/game" --base-url "$base_nginx/capped" "$@" >/dev/null 2>&1 || echo "the capped run failed" >&2
  t1=$(seconds)
  python3 -c "print($t1 - $t0)"
}
free=$(capped_run)
capped=$(capped_run --max-rate 5000000)
# What the run spends besides the transfer (start, manifest, copies) is the uncapped time.
python3 -c "c, f = $capped, $free; print('cap: 20 MB at 5 MB/s: %.2f s, %.2f s uncapped: transfer %.2f s (expected 4 s; ratio %.2f, target 0.85 to 1.15)' % (c, f, c - f, (c - f) / 4))"

report "nginx on loopback" "$base_nginx" 1.2
report "qlm-updateserver, 20 ms added per request" "$base_delayed" 1.3
