#!/usr/bin/env bash
# run-remote.sh SERVICE TESTS [gtest arguments...]
# Starts the native qlm-service on 127.0.0.1 (free ports, the sample files), runs the remote
# session tests against it (a .exe runs under wine with the caller's WINEPREFIX) and stops
# the service again. Exits with the tests' exit code.
set -uo pipefail
service=$1
tests=$2
shift 2
sample="$(cd "$(dirname "$0")/../../tools/qlm-service/sample" && pwd)"
log=$(mktemp)
"$service" --listen 127.0.0.1:0 --control 127.0.0.1:0 --config "$sample/config.json" \
  --rankings "$sample/rankings.json" --lang "$sample/lang" </dev/null >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q '^.\{13\}control 127.0.0.1:' "$log" && break
  sleep 0.05
done
port=$(sed -n 's/^.\{13\}listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
control=$(sed -n 's/^.\{13\}control 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
if [ -z "$port" ] || [ -z "$control" ]; then
  echo "run-remote: qlm-service did not start:"; cat "$log"; exit 1
fi
export QLM_SERVICE_PORT=$port QLM_CONTROL_PORT=$control
case "$tests" in
  *.exe) wine "$tests" "$@" ;;
  *) "$tests" "$@" ;;
esac
