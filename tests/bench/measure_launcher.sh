#!/usr/bin/env bash
# measure_launcher.sh BUILD_DIR: the running launcher's own figures, with the development
# service and update server on 127.0.0.1 and the launcher on a private Xvfb: time from the
# start of the process to its first drawn frame and to the home page, resident memory and CPU
# use on the home page with nothing else happening, and how long a close takes.
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/qlm-measure-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/game" "$work/updates" "$work/stage" "$work/run"
# The test variant, which writes the probe these figures are read from, under the product's name.
cp "$bin/app/launcher/quilmora-launcher-test" "$work/game/quilmora-launcher"
printf 'build 2\n' >"$work/stage/readme.txt"
(cd "$work/stage" && bsdtar -a -cf "$work/updates/01.zip" readme.txt)
"$bin/tools/qlm-updateserver/qlm-updateserver" "$work/updates" --listen 127.0.0.1:0 >"$work/us.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening ' "$work/us.out" 2>/dev/null && break; sleep 0.1; done
base="http://127.0.0.1:$(sed -n '1s/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/us.out")/"
"$bin/tools/qlm-publish/qlm-publish" list "$work/updates" --base-url "$base" \
  --sign "$root/profile/dev-update-signing.pem" --release 1 >/dev/null
sed "s#http://127.0.0.1:8080/updates/#$base#" "$root/tools/qlm-service/sample/config.json" >"$work/config.json"
"$bin/tools/qlm-service/qlm-service" --listen 127.0.0.1:0 --control off --config "$work/config.json" \
  --rankings "$root/tools/qlm-service/sample/rankings.json" --lang "$root/tools/qlm-service/sample/lang" \
  </dev/null >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q 'listening 127' "$work/service.log" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -1)
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 160 199); do [ -e /tmp/.X11-unix/X$n ] || { display=:$n; break; }; done
  Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  export DISPLAY=$display
fi
export LIBGL_ALWAYS_SOFTWARE=1 QLM_TEST_SERVICE_PORT=$port XDG_RUNTIME_DIR=$work/run \
  XDG_CONFIG_HOME=$work/config QLM_TEST_PROBE=$work/probe.txt

now_ms() { date +%s%3N; }
start=$(now_ms)
(cd "$work/game" && exec ./quilmora-launcher) &
launcher=$!
pids+=($launcher)
until grep -qE $'^firstframe\t[1-9]' "$work/probe.txt" 2>/dev/null; do sleep 0.01; done
first=$(( $(sed -n 's/^firstframe\t\([0-9]*\).*/\1/p' "$work/probe.txt") - start ))
# Ready: connected, configured and the update run finished (the probe is written every 200 ms).
until grep -qE $'^boot-status\t[^\t]*\tReady' "$work/probe.txt" 2>/dev/null; do sleep 0.01; done
ready=$(( $(now_ms) - start ))
until grep -q $'^boot\tdone gone' "$work/probe.txt" 2>/dev/null; do sleep 0.02; done
home=$(( $(now_ms) - start ))
sleep 2
rss=$(awk '/VmRSS/ {print $2}' /proc/$launcher/status)
# What of that is the software GL driver's own code (Mesa's llvmpipe and the LLVM it JIT-compiles
# with; a real GPU driver is far smaller), and where the rest lies.
breakdown=$(awk '
  /^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
  /^Rss:/ {
    if (name ~ /libLLVM|\/dri\/|libgallium|libglapi/) driver += $2
    else if (name == "[heap]") heap += $2
    else if (name == "") anon += $2
    else if (name ~ /quilmora-launcher$/) exe += $2
    else if (name ~ /^\/SYSV/) shm += $2
    else other += $2
  }
  END { printf "%d %d %d %d %d %d", driver / 1024, heap / 1024, anon / 1024, exe / 1024, shm / 1024, other / 1024 }' \
  /proc/$launcher/smaps)
read -r driver heap anon exe shm other <<<"$breakdown"
ticks() { awk '{print $14 + $15}' /proc/$launcher/stat; }
drawn() { sed -n 's/^frames\t[0-9]* \([0-9]*\).*/\1/p' "$work/probe.txt"; }
t0=$(ticks); f0=$(drawn); sleep 10; t1=$(ticks); f1=$(drawn)
hz=$(getconf CLK_TCK)
cpu=$(awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "%.1f", 100 * d / hz / 10}')
close_start=$(now_ms)
kill -TERM $launcher
wait $launcher || true
closed=$(( $(now_ms) - close_start ))
# Once more against a service that stops answering pings: the session worker then waits in its
# receive, and the close may take up to the receive bound (10 s), not more.
"$bin/tools/qlm-service/qlm-service" --listen 127.0.0.1:0 --control off --config "$work/config.json" \
  --rankings "$root/tools/qlm-service/sample/rankings.json" --lang "$root/tools/qlm-service/sample/lang" \
  --fault ping:silent:1000 </dev/null >"$work/hung.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q 'listening 127' "$work/hung.log" 2>/dev/null && break; sleep 0.1; done
export QLM_TEST_SERVICE_PORT=$(sed -n 's/.*listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/hung.log" | head -1)
(cd "$work/game" && exec ./quilmora-launcher) &
launcher=$!
pids+=($launcher)
sleep 5
hung_start=$(now_ms)
kill -TERM $launcher
wait $launcher || true
hung=$(( $(now_ms) - hung_start ))
echo "launcher: first frame ${first} ms after start (aim 300), ready (connected, updated) ${ready} ms, home page ${home} ms (the boot screen shows for at least 1400 ms and fades for 501 ms)"
echo "launcher: resident memory on the home page $((rss / 1024)) MB (aim 60), idle CPU ${cpu} % of one core over 10 s, $(( (f1 - f0) / 10 )) frames drawn a second"
echo "launcher: of that the GL driver's libraries ${driver} MB; the rest $((rss / 1024 - driver)) MB: heap ${heap}, other anonymous ${anon}, executable ${exe}, window image shared with X ${shm}, other files ${other} MB"
echo "launcher: close took ${closed} ms (aim 1000); with the service hung ${hung} ms (aim: the 10 s receive bound)"
