#!/usr/bin/env bash
# Starts or stops a transaction-mode pooler in front of the private server of
# scripts/pg.sh, for the database tests that run through one.
#   scripts/pgbouncer.sh start DIR SERVER_DIR  # prints the libpq connection string on stdout
#   scripts/pgbouncer.sh stop DIR
# It listens only on a Unix socket in DIR (port 6432), serves the database
# "postgres" alone (any other is refused at start-up, as a pooler refuses a
# database it does not serve) from a pool of 3 server sessions, and runs as
# the postgres user when started by root (it will not run as root).
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?directory}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
  start)
    server=${3:?socket directory of the server}
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    user=$([ "$(id -u)" -eq 0 ] && echo postgres || id -un)
    as_owner tee "$dir/pgbouncer.ini" >/dev/null <<INI
[databases]
postgres = host=$server port=5432 dbname=postgres user=postgres

[pgbouncer]
listen_addr =
listen_port = 6432
unix_socket_dir = $dir
auth_type = trust
auth_file = $dir/userlist.txt
pool_mode = transaction
default_pool_size = 3
max_client_conn = 500
server_reset_query =
pidfile = $dir/pgbouncer.pid
logfile = $dir/pgbouncer.log
admin_users = $user
INI
    echo '"postgres" ""' | as_owner tee "$dir/userlist.txt" >/dev/null
    as_owner pgbouncer -d -q "$dir/pgbouncer.ini" || { cat "$dir/pgbouncer.log" >&2 || true; exit 1; }
    # Ready once its socket is there.
    for _ in $(seq 1 100); do
      [ -S "$dir/.s.PGSQL.6432" ] && break
      sleep 0.1
    done
    [ -S "$dir/.s.PGSQL.6432" ] || { echo "pgbouncer did not start" >&2; cat "$dir/pgbouncer.log" >&2 || true; exit 1; }
    echo "host=$dir port=6432 user=postgres dbname=postgres"
    ;;
  stop)
    if [ -f "$dir/pgbouncer.pid" ]; then
      pid=$(cat "$dir/pgbouncer.pid")
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    ;;
  *) echo "usage: $0 start DIR SERVER_DIR | stop DIR" >&2; exit 2 ;;
esac
