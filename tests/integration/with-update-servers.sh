#!/usr/bin/env bash
# with-update-servers.sh SERVER COMMAND [ARGS...]
# Starts the native qlm-updateserver twice on 127.0.0.1 (plain HTTP and HTTPS with a fresh
# self-signed certificate, both accepting fault prefixes) over one fresh folder, runs the
# command with QLM_TEST_HTTP_BASE, QLM_TEST_HTTPS_BASE and QLM_TEST_HTTP_DIR set (the Windows
# tests under wine reach the servers this way), stops both and exits with the command's code.
set -uo pipefail
server=$1
shift
dir=$(mktemp -d /tmp/qlm-http-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$dir" "$dir".*
}
trap cleanup EXIT

# Starts one server in this shell, not in a command substitution's subshell, so that its pid
# is kept for the cleanup.
start() {  # output file, extra args...
  local out=$1
  shift
  "$server" "$dir" --listen 127.0.0.1:0 --fault-urls "$@" </dev/null >"$out" 2>&1 &
  pids+=($!)
}

port_of() {  # output file
  for _ in $(seq 100); do
    grep -q '^listening ' "$1" 2>/dev/null && break
    sleep 0.1
  done
  sed -n '1s/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1"
}

start "$dir.plain"
port=$(port_of "$dir.plain")
if [ -z "$port" ]; then
  echo "with-update-servers: qlm-updateserver did not start:"; cat "$dir.plain"; exit 1
fi
export QLM_TEST_HTTP_BASE="http://127.0.0.1:$port" QLM_TEST_HTTP_DIR="$dir"

if openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$dir.key" \
     -out "$dir.crt" -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1; then
  start "$dir.tls" --tls "$dir.crt" "$dir.key"
  tls=$(port_of "$dir.tls")
  [ -n "$tls" ] && export QLM_TEST_HTTPS_BASE="https://127.0.0.1:$tls"
fi

"$@"
