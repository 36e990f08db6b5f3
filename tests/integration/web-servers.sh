#!/usr/bin/env bash
# Real web servers from the Debian archive for tests and benchmarks, each on a free port of
# 127.0.0.1 with a private configuration, pid file, logs and temporary folders under WORK, so
# that they run beside any other server and as any user. Run (not sourced):
#
#   web-servers.sh nginx WORK ROOT [CERT KEY]  nginx serving ROOT (HTTPS with CERT and KEY)
#   web-servers.sh proxy WORK                  tinyproxy, a forward proxy (CONNECT to any port)
#   web-servers.sh ca WORK                     makes a test CA and a certificate for 127.0.0.1
#                                              signed by it: WORK/ca.crt, server.crt, server.key
#
# A server prints "listening 127.0.0.1:PORT" once it accepts connections and runs until its
# standard input closes or it gets SIGTERM. nginx serves files with ETag, Last-Modified and
# ranges, and keeps connections open for many requests.
set -uo pipefail

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

accepts() {  # port
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

child=
reader=
stop() {
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  [ -n "$child" ] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
  exit 0
}
trap stop TERM INT

# Runs the server command (a port is free until it binds, so a lost race is tried again),
# reports the port and waits for the end of standard input.
serve() {  # config writer, command...
  local write=$1
  shift
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    "$write" "$port"
    "$@" </dev/null >>"$work/server.log" 2>&1 &
    child=$!
    for _ in $(seq 100); do
      if accepts "$port"; then
        echo "listening 127.0.0.1:$port"
        # Until standard input closes; waited for in the background, so that a signal is
        # handled at once.
        cat <&0 >/dev/null &
        reader=$!
        wait "$reader"
        stop
      fi
      kill -0 "$child" 2>/dev/null || break
      sleep 0.05
    done
    kill "$child" 2>/dev/null
    wait "$child" 2>/dev/null
    child=
  done
  echo "the server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
}

# Started by root, the servers' workers run as another user, which must be able to read.
open_up() {  # folder...
  local dir
  for dir in "$@"; do
    chmod -R a+rX "$dir" 2>/dev/null || true
    while [ "$dir" != / ] && [ -n "$dir" ]; do
      case $dir in /tmp/*) chmod a+x "$dir" 2>/dev/null || true ;; esac
      dir=$(dirname "$dir")
    done
  done
}

nginx_config() {  # port
  local listen="127.0.0.1:$1" ssl=""
  if [ -n "$cert" ]; then
    listen="$listen ssl"
    ssl="ssl_certificate $cert; ssl_certificate_key $key;"
  fi
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  types { application/octet-stream bin zip; application/json json; }
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server {
    listen $listen;
    $ssl
    root $root;
  }
}
CONF
}

proxy_config() {  # port
  cat >"$work/tinyproxy.conf" <<CONF
Port $1
Listen 127.0.0.1
Timeout 60
MaxClients 64
Allow 127.0.0.1
PidFile "$work/tinyproxy.pid"
LogFile "$work/tinyproxy.log"
LogLevel Warning
CONF
  [ "$(id -u)" -eq 0 ] && printf 'User nobody\nGroup nogroup\n' >>"$work/tinyproxy.conf"
}

command=${1:?nginx, proxy or ca}
work=${2:?work folder}
mkdir -p "$work/tmp"
work=$(cd "$work" && pwd)
case $command in
  nginx)
    root=$(cd "${3:?root folder}" && pwd)
    cert=${4:-}
    key=${5:-}
    open_up "$root" "$work"
    bin=$(command -v nginx || echo /usr/sbin/nginx)
    serve nginx_config "$bin" -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
    ;;
  proxy)
    open_up "$work"
    serve proxy_config tinyproxy -d -c "$work/tinyproxy.conf"
    ;;
  ca)
    cd "$work" || exit 1
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt \
      -days 2 -subj "/CN=Quilmora test CA" -addext basicConstraints=critical,CA:true >/dev/null 2>&1 &&
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
        -subj /CN=127.0.0.1 >/dev/null 2>&1 &&
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
        -extfile <(printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:false\n') >/dev/null 2>&1 ||
      { echo "openssl could not make the test certificates" >&2; exit 1; }
    open_up "$work"
    ;;
  *)
    echo "web-servers.sh: unknown command $command" >&2
    exit 2
    ;;
esac
