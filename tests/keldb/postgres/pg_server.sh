#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL server for the database tests.
#   pg_server.sh start <info file>   writes "port user password database folder" to <info file>
#   pg_server.sh stop <info file>
# Without PostgreSQL's binaries or its ODBC driver, start writes "skip <reason>".
set -euo pipefail
action=$1
info=$2
bin=/usr/lib/postgresql/15/bin

as_owner() {
  # The server refuses to run as root: hand the work to the postgres user.
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

if [ "$action" = stop ]; then
  [ -f "$info" ] || exit 0
  read -r port user password database folder < "$info" || true
  if [ "${port:-skip}" != skip ] && [ -d "${folder:-}" ]; then
    as_owner "$bin/pg_ctl" -D "$folder/data" -m fast -w stop > /dev/null 2>&1 || true
    rm -rf "$folder"
  fi
  rm -f "$info"
  exit 0
fi

if [ ! -x "$bin/initdb" ] || ! odbcinst -q -d -n "PostgreSQL Unicode" > /dev/null 2>&1; then
  echo "skip PostgreSQL 15 or its ODBC driver is missing: install the Debian packages postgresql and odbc-postgresql" > "$info"
  exit 0
fi
folder=$(mktemp -d /tmp/keldb_pg_XXXXXX)
chmod 755 "$folder"
[ "$(id -u)" = 0 ] && chown postgres "$folder"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pwfile="$folder/superuser.pw"
echo "super;pw" > "$pwfile"
[ "$(id -u)" = 0 ] && chown postgres "$pwfile"
as_owner "$bin/initdb" -D "$folder/data" -U admin --pwfile="$pwfile" -A scram-sha-256 -E UTF8 --locale=C.UTF-8 > "$folder/initdb.log" 2>&1
as_owner "$bin/pg_ctl" -D "$folder/data" -w -l "$folder/server.log" \
  -o "-h 127.0.0.1 -p $port -k $folder -c fsync=off" start > /dev/null
# A role whose password holds the characters that must be quoted.
password='p;w}d=1'
PGPASSWORD='super;pw' "$bin/psql" -h 127.0.0.1 -p "$port" -U admin -d postgres -q -v ON_ERROR_STOP=1 <<SQL > /dev/null
CREATE ROLE keldb LOGIN PASSWORD 'p;w}d=1';
CREATE DATABASE keldbtest OWNER keldb;
SQL
echo "$port keldb $password keldbtest $folder" > "$info"
