#!/usr/bin/env bash
# measure_service_load.sh BUILD_DIR [SESSIONS] [SECONDS]: one qlm-service with SESSIONS
# launchers' sessions at once (qlm-probe --load) on 127.0.0.1: the time until all are online,
# whether any dropped, the ping latency, and the service's CPU time and peak resident memory.
# The targets for a small server: 5,000 online within 5 s, none dropped, p99 under 50 ms.
set -euo pipefail
bin=$1
sessions=${2:-5000}
seconds=${3:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/qlm-load-XXXXXX)
pid=
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
sample=$root/tools/qlm-service/sample
"$bin/tools/qlm-service/qlm-service" --listen 127.0.0.1:0 --control off --max-sessions $((sessions + 100)) \
  --config "$sample/config.json" --rankings "$sample/rankings.json" --lang "$sample/lang" \
  </dev/null >"$work/service.log" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'listening 127' "$work/service.log" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -1)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu)
status=0
"$bin/tools/qlm-probe/qlm-probe" "127.0.0.1:$port" --load "$sessions" --for $((seconds * 1000)) | grep '^load:' || status=1
after=$(cpu)
rss=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status")
awk -v t="$((after - before))" -v hz="$ticks" -v s="$seconds" -v rss="$rss" -v n="$sessions" -v th="$threads" 'BEGIN {
  printf "service: %d sessions, CPU %.2f s over the run (%.1f%% of one core for %d s), peak RSS %.1f MiB (%.1f KiB a session), %d threads\n",
    n, t / hz, 100 * t / hz / s, s, rss / 1024, rss / n, th }'
echo "service: log lines $(wc -l <"$work/service.log"), refused $(grep -c 'refused addr=' "$work/service.log" || true)"
exit $status
