#!/usr/bin/env bash
# measure_launcher.sh BUILD_DIR: the running launcher's own figures, with the development
# service and update server on 127.0.0.1 and the launcher on a private Xvfb: time from the
# start of the process to its first drawn frame and to the home page, resident memory and CPU
# use on the home page with nothing else happening, and how long a close takes; then, over
# SECONDS (10) each, the CPU, frames drawn and pixels filled a second in each state a player
# leaves the launcher in (home visible, covered by another window, minimised, rankings,
# hosting a client, the boot screen), and the home page without the video.
# MEASURE=memory runs only the memory part: the home page with and without the video, each
# SETTLE (20) s after it showed, and the launcher's heap blocks by owner (with heaptrack).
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
# The development client stands in for the game, so that a client can be hosted.
sed -e "s#http://127.0.0.1:8080/updates/#$base#" -e 's#"Main.exe"#"qlm-devclient"#' \
  "$root/tools/qlm-service/sample/config.json" >"$work/config.json"
cp "$bin/tools/qlm-devclient/qlm-devclient" "$work/game/"
seconds=${SECONDS_PER_STATE:-10}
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
# Starts the launcher afresh in the game folder, with the environment values given (NAME=value),
# and makes it the one measured.
relaunch() {
  rm -f "$work/probe.txt"
  (cd "$work/game" && exec env "$@" ./quilmora-launcher) &
  launcher=$!
  pids+=($launcher)
}
start=$(now_ms)
relaunch
until grep -qE $'^firstframe\t[1-9]' "$work/probe.txt" 2>/dev/null; do sleep 0.01; done
first=$(( $(sed -n 's/^firstframe\t\([0-9]*\).*/\1/p' "$work/probe.txt") - start ))
# Ready: connected, configured and the update run finished (the probe is written every 200 ms).
until grep -qE $'^boot-status\t[^\t]*\tReady' "$work/probe.txt" 2>/dev/null; do sleep 0.01; done
ready=$(( $(now_ms) - start ))
until grep -q $'^boot\tdone gone' "$work/probe.txt" 2>/dev/null; do sleep 0.02; done
home=$(( $(now_ms) - start ))
# memory_split PID: where a running launcher's resident memory lies (MB): the GL driver's libraries
# (Mesa's llvmpipe and the LLVM it compiles with; a real GPU driver is far smaller), the main
# heap (the UI thread's allocations, the GL driver's among them), the heaps glibc makes for other
# threads, the threads' stacks, the other anonymous mappings (large blocks mapped on their own:
# the GL driver's window and layer buffers and textures, the video's frames and libvlc's picture
# pool), the executable, the window image shared with X, and the other files.
memory_split() {
  awk -v tasks="$(ls /proc/$1/task | wc -l)" '
    function hex(h,   i, n) { n = 0; for (i = 1; i <= length(h); i++) n = n * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return n }
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = $6; split($1, range, "-"); start = hex(range[1]); size = hex(range[2]) - start
      # A thread arena is 64 MiB aligned; a thread stack is the 8 MiB (or less) above a guard page.
      kind = name == "" ? (start % 67108864 == 0 ? "arena" : (lastguard && lastend == start && size <= 8388608 + 4096 ? "stack" : "anon")) : name
      lastguard = (name == "" && $2 ~ /^---/); lastend = hex(range[2])
    }
    /^Rss:/ {
      if (kind ~ /libLLVM|\/dri\/|libgallium|libglapi/) driver += $2
      else if (kind == "[heap]") heap += $2
      else if (kind == "arena") arena += $2
      else if (kind == "stack" || kind == "[stack]") stack += $2
      else if (kind == "anon") anon += $2
      else if (kind ~ /quilmora-launcher$/) exe += $2
      else if (kind ~ /^\/SYSV/) shm += $2
      else other += $2
      total += $2
    }
    END { printf "%d MB: GL driver libraries %d, main heap %d, thread heaps %d, stacks of %d threads %.1f, other anonymous %d, executable %d, window image shared with X %d, other files %d MB", total / 1024, driver / 1024, heap / 1024, arena / 1024, tasks, stack / 1024, anon / 1024, exe / 1024, shm / 1024, other / 1024 }' \
    /proc/$1/smaps
}
settle=${SETTLE:-20}
if [ "${MEASURE:-}" = memory ]; then
  sleep "$settle"
  echo "launcher: home page with the video, ${settle} s after it showed: $(memory_split $launcher)"
  kill -TERM $launcher; wait $launcher 2>/dev/null || true
  relaunch QLM_LIBVLC=/nonexistent/libvlc.so
  until grep -q $'^boot\tdone gone' "$work/probe.txt" 2>/dev/null; do sleep 0.02; done
  sleep "$settle"
  echo "launcher: home page without the video: $(memory_split $launcher)"
  kill -TERM $launcher; wait $launcher 2>/dev/null || true
fi
# The heap blocks held on the home page with the video, by whose code allocated them (with
# heaptrack; no other launcher may run): the process is killed while recorded, so that every
# block it holds counts.
heap_owners() {
  if ! command -v heaptrack >/dev/null; then
    echo "launcher: heap blocks by owner: heaptrack is not installed"
    return
  fi
  # From a folder of its own, as at a first start: a later start first checks the files the
  # update installed, and recorded, that check outlasted the session's wait for a ping.
  rm -rf "$work/probe.txt" "$work"/heap.* "$work/recorded"
  mkdir "$work/recorded"
  cp "$work/game/quilmora-launcher" "$work/game/qlm-devclient" "$work/recorded/"
  (cd "$work/recorded" && QLM_TEST_SERVICE_PORT=$port exec heaptrack -o "$work/heap" ./quilmora-launcher >/dev/null 2>&1) &
  local recorder=$! recorded
  pids+=($recorder)
  # Recorded, the launcher runs several times slower; on a loaded machine its session may time
  # out and the boot screen come back: then there is no home page to report on.
  local home=0
  for _ in $(seq 1200); do grep -q $'^boot\tdone gone' "$work/probe.txt" 2>/dev/null && { home=1; break; }; sleep 0.05; done
  [ $home = 1 ] && sleep 10
  recorded=$(pgrep -P $recorder -x quilmora-launch || true)
  [ -n "$recorded" ] && kill -KILL $recorded
  wait $recorder 2>/dev/null || true
  if [ $home = 0 ]; then
    echo "launcher: heap blocks by owner: the recorded launcher did not reach the home page in 60 s"
    return
  fi
  local owners
  owners=$(heaptrack_print -f "$work"/heap.* --print-leaks 1 --print-peaks 0 --print-allocators 0 \
    --print-temporary 0 --merge-backtraces 0 -n 1000000 -s 1000000 2>/dev/null |
    "$root/tests/bench/heap_owners.py" quilmora-launcher)
  echo "launcher: heap blocks held on the home page with the video (allocated, not all resident): $owners (aim: ours 16)"
}
if [ "${MEASURE:-}" = memory ]; then
  heap_owners
  exit 0
fi
sleep 2
ticks() { awk '{print $14 + $15}' /proc/$launcher/stat; }
drawn() { sed -n 's/^frames\t[0-9]* \([0-9]*\).*/\1/p' "$work/probe.txt"; }
# Pixels the renderer filled so far (0 from a launcher that does not count them).
filled() { local p; p=$(sed -n 's/^pixels\t\([0-9]*\).*/\1/p' "$work/probe.txt"); echo "${p:-0}"; }
hz=$(getconf CLK_TCK)
# state NAME: CPU, frames and pixels a second over $seconds s of the launcher as it is now.
state() {
  sleep 1  # what the change started settles (the probe is written every 200 ms)
  local t0 f0 p0 t1 f1 p1
  t0=$(ticks); f0=$(drawn); p0=$(filled); sleep "$seconds"; t1=$(ticks); f1=$(drawn); p1=$(filled)
  awk -v name="$1" -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v f=$((f1 - f0)) -v p=$((p1 - p0)) \
    -v rss=$(awk '/VmRSS/ {print $2}' /proc/$launcher/status) \
    'BEGIN {printf "launcher: %-22s CPU %5.1f %% of one core, %5.1f frames drawn a second, %7.1f Mpixels filled a second, resident %d MB\n", name, 100 * d / hz / s, f / s, p / s / 1e6, rss / 1024}'
}
t0=$(ticks); f0=$(drawn); sleep "$seconds"; t1=$(ticks); f1=$(drawn)
cpu=$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.1f", 100 * d / hz / s}')
states=()
states+=("$(state "home visible")")
# Memory once the video has run for a while (its decoder fills its picture pool as it goes).
rss=$(awk '/VmRSS/ {print $2}' /proc/$launcher/status)
home_split=$(memory_split $launcher)
# Another window over the whole screen (Xlib through ctypes: no X tool makes a plain window).
python3 - "$work/cover.ready" <<'PY' &
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 4000, 4000, 0, 0, 0)
x.XMapRaised(d, w)
x.XSync(d, 0)
open(sys.argv[1], "w").close()
time.sleep(3600)
PY
cover=$!
pids+=($cover)
until [ -e "$work/cover.ready" ]; do sleep 0.05; done
states+=("$(state "home covered")")
kill $cover; wait $cover 2>/dev/null || true
window=$(xdotool search --pid $launcher 2>/dev/null | head -1 || true)
if [ -n "$window" ]; then
  # Without a window manager a minimised window is an unmapped one.
  xdotool windowunmap "$window"
  states+=("$(state "minimised")")
  xdotool windowmap "$window"
fi
printf 'click-attr page=rankings\n' >"$work/probe.txt.commands"
until grep -qE $'^page-rankings\t[^\t]*on' "$work/probe.txt" 2>/dev/null; do sleep 0.05; done
states+=("$(state "rankings")")
printf 'click-attr page=home\n' >"$work/probe.txt.commands"
sleep 1
close_start=$(now_ms)
kill -TERM $launcher
wait $launcher || true
closed=$(( $(now_ms) - close_start ))

# A client hosted in the window: only the rail shows.
relaunch QLM_DEVCLIENT_ARGS="--windowed 1 --width 800 --height 500 --nick Measured --phase-ms 100"
until grep -q $'^boot\tdone gone' "$work/probe.txt" 2>/dev/null; do sleep 0.02; done
sleep 1
printf 'click btn-play\n' >"$work/probe.txt.commands"
hosted=0
for _ in $(seq 300); do grep -qE $'^body\t[^\t]*hosting' "$work/probe.txt" && { hosted=1; break; }; sleep 0.05; done
if [ $hosted = 1 ]; then
  # In game, the rail shows the character instead of a waiting spinner.
  until grep -qE $'^rail-clients\t[^\t]*\t.*Measured' "$work/probe.txt"; do sleep 0.05; done
  states+=("$(state "hosting a client")")
else
  states+=("launcher: hosting a client: the client did not start")
fi
# The hosted client is the launcher's child; it goes by its id with the launcher.
clients=$(pgrep -P $launcher || true)
kill -KILL $launcher; wait $launcher 2>/dev/null || true
for pid in $clients; do kill -KILL "$pid" 2>/dev/null || true; done

# The boot screen, kept up by a service port nobody answers on.
relaunch QLM_TEST_SERVICE_PORT=1
until grep -qE $'^firstframe\t[1-9]' "$work/probe.txt" 2>/dev/null; do sleep 0.01; done
states+=("$(state "boot screen") ($(sed -n 's/^boot-status\t[^\t]*\t//p' "$work/probe.txt"))")
kill -TERM $launcher; wait $launcher 2>/dev/null || true

# Without the video (no libvlc to load).
relaunch QLM_LIBVLC=/nonexistent/libvlc.so
until grep -q $'^boot\tdone gone' "$work/probe.txt" 2>/dev/null; do sleep 0.02; done
sleep 2
states+=("$(state "home without video")")
novideo_split=$(memory_split $launcher)
kill -TERM $launcher; wait $launcher 2>/dev/null || true
# Once more against a service that stops answering pings: the session worker then waits in its
# receive, and the close may take up to the receive bound (10 s), not more.
"$bin/tools/qlm-service/qlm-service" --listen 127.0.0.1:0 --control off --config "$work/config.json" \
  --rankings "$root/tools/qlm-service/sample/rankings.json" --lang "$root/tools/qlm-service/sample/lang" \
  --fault ping:silent:1000 </dev/null >"$work/hung.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q 'listening 127' "$work/hung.log" 2>/dev/null && break; sleep 0.1; done
export QLM_TEST_SERVICE_PORT=$(sed -n 's/.*listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/hung.log" | head -1)
relaunch
sleep 5
hung_start=$(now_ms)
kill -TERM $launcher
wait $launcher || true
hung=$(( $(now_ms) - hung_start ))
echo "launcher: first frame ${first} ms after start (aim 300), ready (connected, updated) ${ready} ms, home page ${home} ms (the boot screen shows for at least 1400 ms and fades for 501 ms)"
echo "launcher: resident memory on the home page $((rss / 1024)) MB (aim 120; 80 without the video), idle CPU ${cpu} % of one core over 10 s, $(( (f1 - f0) / 10 )) frames drawn a second"
echo "launcher: home page with the video, after its CPU was measured: ${home_split}"
echo "launcher: close took ${closed} ms (aim 1000); with the service hung ${hung} ms (aim: the 10 s receive bound)"
echo "launcher: without the video: ${novideo_split}"
printf '%s\n' "${states[@]}"
heap_owners
echo "launcher: load average during the run: $(cut -d' ' -f1-3 /proc/loadavg)"
