#!/usr/bin/env bash
# A throw-away PostgreSQL server for the test suite.
#   test-postgresql.sh start <folder>   initdb in <folder>, start the server on a Unix socket in
#                                       <folder> only (no TCP), print its URL on standard output
#   test-postgresql.sh stop <folder>    stop the server and remove <folder>
#   test-postgresql.sh standby <primary folder> <folder>
#                                       a streaming standby of the server in <primary folder>, on a
#                                       socket in <folder>; prints its URL
#   test-postgresql.sh promote <folder> makes the standby in <folder> the primary
# The server refuses to run as root, so under root it runs as the postgres user (created by
# the postgresql package) or, failing that, as nobody.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "test-postgresql: no PostgreSQL server installed" >&2; exit 1; }
as=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    owner=postgres
    id -u "$owner" >/dev/null 2>&1 || owner=nobody
    as=(runuser -u "$owner" --)
fi
port=54329
case "$cmd" in
start)
    mkdir -p "$dir"
    chown "$owner" "$dir"
    chmod 755 "$dir"
    "${as[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    # One role must give a password, so the tests can walk the password dialog.
    { echo "local all koravex_password_check scram-sha-256"; cat "$dir/data/pg_hba.conf"; } >"$dir/hba.new"
    "${as[@]}" cp "$dir/hba.new" "$dir/data/pg_hba.conf"
    # Test databases come and go by the hundred; durability is not what these tests check.
    "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -p $port -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql://postgres@/postgres?host=$dir&port=$port"
    ;;
stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
        "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
standby)
    standby=${3:?standby folder}
    mkdir -p "$standby"
    chown "$owner" "$standby"
    chmod 755 "$standby"
    # -R: the copy starts as a standby streaming from the primary's socket.
    "${as[@]}" "$bindir/pg_basebackup" -h "$dir" -p $port -U postgres -D "$standby/data" -R -X stream --no-sync \
        >"$standby/basebackup.log" 2>&1 || { cat "$standby/basebackup.log" >&2; exit 1; }
    "${as[@]}" "$bindir/pg_ctl" -D "$standby/data" -l "$standby/server.log" -w -t 60 \
        -o "-k $standby -p $port -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null || { cat "$standby/server.log" >&2; exit 1; }
    echo "postgresql://postgres@/postgres?host=$standby&port=$port"
    ;;
promote)
    "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
    ;;
restart)
    "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart \
        -o "-k $dir -p $port -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" >/dev/null
    ;;
*)
    echo "usage: test-postgresql.sh start|stop|restart|promote <folder> | standby <primary folder> <folder>" >&2; exit 2 ;;
esac
