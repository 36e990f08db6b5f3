# Sourced by tests and benchmarks: nginx from the Debian package serving one folder on a free
# port of 127.0.0.1, with a private configuration, pid file, logs and temporary folders, so
# that it runs beside any other server and as any user.
#
#   nginx_start WORK_DIR ROOT [tls CERT KEY]   starts it; sets NGINX_PORT and NGINX_PID
#   nginx_stop                                 stops it (also done by the caller's cleanup)
#
# With "tls" it serves HTTPS with that certificate. Files are served with ETag, Last-Modified
# and ranges (nginx's own), keep-alive for many requests per connection.

nginx_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

nginx_start() {
  local work=$1 root=$2 mode=${3:-} cert=${4:-} key=${5:-}
  local bin
  bin=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$work/tmp" "$work/logs"
  # Started by root, nginx's workers run as another user, which must be able to read the files.
  local dir=$root
  while [ "$dir" != / ] && [ -n "$dir" ]; do
    case $dir in /tmp|/tmp/*|"$work"*) chmod a+rx "$dir" 2>/dev/null || true ;; esac
    dir=$(dirname "$dir")
  done
  find "$root" -type d -exec chmod a+rx {} + 2>/dev/null || true
  find "$root" -type f -exec chmod a+r {} + 2>/dev/null || true
  local listen ssl=""
  for _ in 1 2 3 4 5; do
    NGINX_PORT=$(nginx_free_port)
    listen="127.0.0.1:$NGINX_PORT"
    if [ "$mode" = tls ]; then
      listen="$listen ssl"
      ssl="ssl_certificate $cert; ssl_certificate_key $key;"
    fi
    cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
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
    "$bin" -p "$work" -c "$work/nginx.conf" -e "$work/logs/error.log" </dev/null >"$work/logs/stdout" 2>&1 &
    NGINX_PID=$!
    pids+=("$NGINX_PID")
    local i
    for i in $(seq 50); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null; then return 0; fi
      kill -0 "$NGINX_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$NGINX_PID" 2>/dev/null
    wait "$NGINX_PID" 2>/dev/null
  done
  echo "nginx did not start:" >&2
  cat "$work/logs/error.log" "$work/logs/stdout" >&2
  return 1
}

nginx_stop() {
  [ -n "${NGINX_PID:-}" ] || return 0
  kill "$NGINX_PID" 2>/dev/null
  wait "$NGINX_PID" 2>/dev/null
  NGINX_PID=
}
