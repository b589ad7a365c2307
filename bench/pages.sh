#!/usr/bin/env bash
# Load benchmark of pages: halv against nginx + PHP-FPM running the same
# scripts in PHP (Debian: nginx, php8.2-fpm, php8.2-opcache, php8.2-sqlite3,
# wrk; scripts/bench-setup.sh installs them).
#   (a) hello, (b) a 100,000-iteration loop, (c) 10,000 concatenations,
#   (d) 10 query values written HTML-encoded,
#   (e) data: a SQLite database opened per request (KELDB over ODBC in halv,
#       the SQLite3 extension in PHP), 100 rows x 4 columns written as an HTML
#       table with HTML-encoding, number formatting and a running total,
#   (f) datasess: the same table with sessions on, each cell converted
#       (CDbl/CLng/CStr in halv, casts in PHP), reading and writing Session
#       values; requests carry the cookie of one of 32 sessions in turn
#       (PHP: session_start with its files handler),
#   (g) objects: 1,000 instances of a small class, each writing an <li> with
#       HTML-encoding and number formatting, appended into one text,
#   (h) dataconv: the data page as pages write it: each cell read as
#       rs("col").Value, price and quantity converted (CDbl/CLng in halv,
#       casts in PHP), two money columns formatted, the name HTML-encoded,
#       row classes alternating by n Mod 2, a running total, the connection
#       closed; sessions left at their default (on) in halv, its requests
#       carrying the cookie of one of 32 sessions as a browser would (PHP:
#       PDO, no session),
#   (i) regexp: 10,000 e-mail addresses (split from a list) tested with one
#       RegExp, and the dates of 1.4 MB of text rewritten by a Global Replace
#       with $1-$3 (PHP: preg_match and preg_replace).
#   (j) bitwise: a Base64 encoder written with And, \ and * (in PHP &,
#       intdiv and *) over a 10 KB text the page builds, the encoded text
#       written.
#   (k) dict: 100,000 counts d(k) = d(k) + 1 in a Scripting.Dictionary over
#       the 19 words of a sentence (14 distinct), then every word and its count (PHP: an
#       array),
#   (l) datediff: the days between a fixed date and 10,000 dates three days
#       apart, summed (PHP: date_diff between DateTimeImmutable values),
#   (m) formatdatetime: 10,000 date-times written as long date and long time
#       under LCID 1033 (PHP: gmdate), the text's length and its end written,
#   (n) formatcurrency: 10,000 amounts, negative ones included, written as
#       currency under LCID 1033 (PHP: number_format with "$" and parentheses).
#   (o) table: a table of 500 rows as pages write one, each cell an
#       expression block (<%= %>; PHP <?= ?>): a counter, an HTML-encoded
#       name, two amounts through a Function of two statements, one of them
#       from a method of three statements of a class of three members.
# Both servers run on the same cores (CPUS, default 0-3) with their logs off,
# wrk on two others (WRK_CPUS; unpinned, with a note, when there are none);
# nginx reaches PHP-FPM over a unix socket (over TCP, answers of tens of KB
# stall on Nagle against delayed ACKs). Before measuring, each page's answer
# from halv must equal PHP's byte for byte; a page whose answers differ is
# reported and not measured. Each page runs ROUNDS times, halv and PHP
# alternating; the median requests/s of each side gives the ratio. halv runs
# with session state off for the pages without sessions and a second halv
# with it on for datasess and dataconv, for the hello page (a new session per request) and
# for a page that reads and writes a few Session values with the session
# cookie of one of 32 sessions. Prints requests/s, p50/p99, the ratio
# halv/PHP per page and halv's host/script split from its timing headers. It
# never fails: a missing tool skips its lines.
#   bash bench/pages.sh
#   DURATION=10 CONNECTIONS=16 CPUS=0,1 WRK_CPUS=2,3 BUILD=build ROUNDS=3 bash bench/pages.sh
#   PAGES="data datasess objects" bash bench/pages.sh
set -u
cd "$(dirname "$0")/.."
PHP_FPM=${PHP_FPM:-php-fpm8.2}

. bench/wrk_common.sh

site="$work/site"
mkdir -p "$site"
# halv's pages are bench/pages/*.asp (the data pages written with their
# database's path below); their PHP twins are written here.
cp bench/pages/*.asp "$site"
cat >"$site/hello.php" <<'PHP'
<?php echo "Hello, world";
PHP
cat >"$site/loop.php" <<'PHP'
<?php $s = 0; for ($i = 1; $i <= 100000; $i++) { $s += $i; } echo $s;
PHP
cat >"$site/concat.php" <<'PHP'
<?php $t = ""; for ($i = 1; $i <= 10000; $i++) { $t .= "x"; } echo strlen($t);
PHP
cat >"$site/query.php" <<'PHP'
<?php for ($i = 1; $i <= 10; $i++) { echo htmlspecialchars($_GET["q$i"] ?? ""), "<br>"; }
PHP
# The data page and its database are shared with bench/host_cost.sh.
. bench/pages/data_site.sh
write_data_site "$site"
# FormatNumber with only the digits given groups no thousands: number_format
# is told the same.
cat >"$site/data.php" <<PHP
<?php
\$db = new SQLite3("$site/shop.db", SQLITE3_OPEN_READONLY);
\$rs = \$db->query("SELECT id, name, price, qty FROM items ORDER BY id");
\$total = 0;
echo "<table>\n";
while (\$row = \$rs->fetchArray(SQLITE3_ASSOC)) {
  \$line = \$row["price"] * \$row["qty"];
  \$total += \$line;
  echo "<tr><td>", \$row["id"], "</td><td>", htmlspecialchars(\$row["name"]), "</td><td>",
    number_format(\$row["price"], 2, ".", ""), "</td><td>", \$row["qty"], "</td><td>", number_format(\$line, 2, ".", ""),
    "</td><td>", number_format(\$total, 2, ".", ""), "</td></tr>\n";
}
\$rs->finalize();
\$db->close();
echo "</table>";
PHP
# The data page with sessions on: every cell goes through a conversion, the
# page reads a Session value into the answer and writes two more.
cat >"$site/datasess.php" <<PHP
<?php
session_start();
if (!isset(\$_SESSION["user"])) { \$_SESSION["user"] = "Ann & <co>"; }
\$_SESSION["views"] = (\$_SESSION["views"] ?? 0) + 1;
\$db = new SQLite3("$site/shop.db", SQLITE3_OPEN_READONLY);
\$rs = \$db->query("SELECT id, name, price, qty FROM items ORDER BY id");
\$total = 0;
echo "<p>", htmlspecialchars(\$_SESSION["user"]), "</p>\n<table>\n";
while (\$row = \$rs->fetchArray(SQLITE3_ASSOC)) {
  \$price = (float)\$row["price"];
  \$qty = (int)\$row["qty"];
  \$line = \$price * \$qty;
  \$total += \$line;
  echo "<tr><td>", (int)\$row["id"], "</td><td>", htmlspecialchars((string)\$row["name"]), "</td><td>",
    number_format(\$price, 2, ".", ""), "</td><td>", \$qty, "</td><td>", number_format(\$line, 2, ".", ""),
    "</td><td>", number_format(\$total, 2, ".", ""), "</td></tr>\n";
}
\$rs->finalize();
\$db->close();
\$_SESSION["total"] = \$total;
echo "</table>";
PHP
# The converting data page (bench/pages/dataconv.asp, written with data.asp).
cat >"$site/dataconv.php" <<PHP
<?php
\$db = new PDO("sqlite:$site/shop.db");
\$rs = \$db->query("SELECT id, name, price, qty FROM items ORDER BY id");
\$n = 0;
\$total = 0;
echo "<table>\n";
while (\$row = \$rs->fetch(PDO::FETCH_ASSOC)) {
  \$n++;
  \$price = (float)\$row["price"];
  \$qty = (int)\$row["qty"];
  \$amount = \$price * \$qty;
  \$total += \$amount;
  \$rowClass = \$n % 2 == 0 ? "even" : "odd";
  echo "<tr class=\"", \$rowClass, "\"><td>", \$row["id"], "</td><td>", htmlspecialchars(\$row["name"]), "</td><td>",
    number_format(\$price, 2, ".", ""), "</td><td>", \$qty, "</td><td>", number_format(\$amount, 2, ".", ""), "</td></tr>\n";
}
\$rs = null;
\$db = null;
echo "<tr><td colspan=\"4\">", \$n, " items</td><td>", number_format(\$total, 2, ".", ""), "</td></tr>\n</table>";
PHP
cat >"$site/objects.php" <<'PHP'
<?php
class Item {
  public $name;
  public $price;
  function html() { return "<li>" . htmlspecialchars($this->name) . ": " . number_format($this->price, 2, ".", "") . "</li>\n"; }
}
$items = [];
for ($i = 0; $i <= 999; $i++) {
  $items[$i] = new Item();
  $items[$i]->name = "Item <" . $i . "> & co";
  $items[$i]->price = $i * 1.25;
}
$s = "";
for ($i = 0; $i <= 999; $i++) { $s .= $items[$i]->html(); }
echo "<ul>\n", $s, "</ul>";
PHP
cat >"$site/table.php" <<'PHP'
<?php
class Product {
  public $name;
  public $price;
  public $qty;
  function total() {
    $t = $this->price * $this->qty;
    if ($t > 1000) $t = $t - 10;
    return $t;
  }
}
function money($v) {
  $s = number_format($v, 2, ".", "");
  return "$" . $s;
}
$items = [];
for ($i = 0; $i <= 499; $i++) {
  $p = new Product();
  $p->name = "Item <" . $i . ">";
  $p->price = $i * 1.25;
  $p->qty = ($i % 7) + 1;
  $items[$i] = $p;
}
?><table>
<?php for ($i = 0; $i <= 499; $i++) { ?><tr class="r<?= $i % 2 ?>"><td><?= $i + 1 ?></td><td><?= htmlspecialchars($items[$i]->name) ?></td><td><?= money($items[$i]->price) ?></td><td><?= $items[$i]->qty ?></td><td><?= money($items[$i]->total()) ?></td></tr>
<?php }
echo "</table>";
PHP
# The D modifier: "$" only at the very end, as the RegExp reads it.
cat >"$site/regexp.php" <<'PHP'
<?php
$block = "ann.lee@example.org,bob_99@mail.example.com,carol+news@shop.example.net,dave@@example.org," .
         "Eve.Stone@Example.ORG,frank@localhost,grace-h@uni.example.edu,heidi@example..org,ivan@example.io,judy@x.co,";
$list = str_repeat($block, 1000);
$valid = 0;
foreach (explode(",", substr($list, 0, -1)) as $addr) {
  if (preg_match('/^[\w.+-]+@[\w-]+(\.[\w-]+)+$/iD', $addr)) $valid++;
}
$text = "Order 1234 shipped on 2024-03-15 to ann@example.org; call 555-0100 before 2024-04-01. ";
for ($k = 1; $k <= 14; $k++) { $text .= $text; }
$text = preg_replace('/(\d{4})-(\d{2})-(\d{2})/', '$3/$2/$1', $text);
echo $valid, " ", strlen($text), " ", substr($text, 0, 90);
PHP
# The bitwise page: the encoder classic pages carry, the same steps in PHP.
cat >"$site/bitwise.php" <<'PHP'
<?php
$b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
$src = "";
for ($i = 0; $i <= 10239; $i++) { $src .= chr(32 + ($i * 7) % 95); }
$n = strlen($src);
$encoded = "";
for ($i = 0; $i < $n; $i += 3) {
  $b1 = ord($src[$i]);
  $b2 = $i + 1 < $n ? ord($src[$i + 1]) : 0;
  $b3 = $i + 2 < $n ? ord($src[$i + 2]) : 0;
  $encoded .= $b64[intdiv($b1, 4)] . $b64[($b1 & 3) * 16 + intdiv($b2, 16)];
  $encoded .= $i + 1 < $n ? $b64[($b2 & 15) * 4 + intdiv($b3, 64)] : "=";
  $encoded .= $i + 2 < $n ? $b64[$b3 & 63] : "=";
}
echo $encoded;
PHP
# The date and currency pages, under en-US (LCID 1033) as PHP writes them.
cat >"$site/datediff.php" <<'PHP'
<?php
$base = new DateTimeImmutable("1990-01-01", new DateTimeZone("UTC"));
$start = new DateTimeImmutable("2000-01-01", new DateTimeZone("UTC"));
$t = 0;
for ($i = 0; $i <= 9999; $i++) { $t += date_diff($base, $start->modify("+" . ($i * 3) . " days"))->days; }
echo $t;
PHP
cat >"$site/formatdatetime.php" <<'PHP'
<?php
$s = "";
$base = gmmktime(0, 0, 1, 1, 1, 2024);
for ($i = 0; $i <= 9999; $i++) { $s .= gmdate("l, F j, Y g:i:s A", $base + $i * 86413) . "\n"; }
echo strlen($s), " ", substr($s, -60);
PHP
cat >"$site/formatcurrency.php" <<'PHP'
<?php
$s = "";
for ($i = 1; $i <= 10000; $i++) {
  $v = $i * 12.34 - 50000;
  $s .= ($v < 0 ? "($" . number_format(-$v, 2) . ")" : "$" . number_format($v, 2)) . "|";
}
echo strlen($s), " ", substr($s, 0, 60), " ", substr($s, -60);
PHP
# The dictionary page: word counts as classic pages keep them.
cat >"$site/dict.php" <<'PHP'
<?php
$words = explode(" ", "the quick brown fox jumps over the lazy dog and the cat sat on the mat with a hat");
$n = count($words);
$d = [];
for ($i = 0; $i <= 99999; $i++) {
  $k = $words[$i % $n];
  $d[$k] = ($d[$k] ?? 0) + 1;
}
$out = "";
foreach ($d as $k => $v) { $out .= $k . "=" . $v . " "; }
echo $out;
PHP
# A line break after a page's last %> is page text, written as classic pages
# write it; PHP's files end without one.
for page_file in "$site"/*.asp; do printf '%s' "$(cat "$page_file")" >"$page_file"; done
chmod -R a+rX "$site"
query=""
for i in $(seq 1 10); do query="$query&q$i=%3Cb%3Evalue+$i+%26+more%3C%2Fb%3E"; done
query=${query#&}
read -r -a pages <<<"${PAGES:-hello loop concat query data datasess objects dataconv regexp bitwise dict datediff formatdatetime formatcurrency table}"
: "${ROUNDS:=3}"
path_of() { if [ "$1" = query ]; then echo "/query.$2?$query"; else echo "/$1.$2"; fi; }

# start_halv <sessions 0|1> <variable>: sets the variable to the port, or to
# nothing when halv does not answer. Not run in a subshell, so that the
# cleanup knows the process.
start_halv() {
  local port
  port=$(free_port)
  HALVERN_ENABLE_REQUEST_LOG=0 OMBRISA_ALLOW_SESSION_STATE=$1 "${pin[@]}" "$HALV" --port "$port" --docroot "$site" \
    >"$work/halv$1.log" 2>&1 &
  pids+=($!)
  wait_http "http://127.0.0.1:$port/hello.asp" || port=
  printf -v "$2" '%s' "$port"
}

# The average of the named numbers of a timing header over 20 requests; a
# second argument goes out as the Cookie header.
timing_split() {
  python3 - "$1" "${2:-}" <<'PY'
import re, sys, urllib.request
url, cookie = sys.argv[1], sys.argv[2]
sums, n = {}, 0
for _ in range(20):
    request = urllib.request.Request(url, headers={"Cookie": cookie} if cookie else {})
    with urllib.request.urlopen(request, timeout=10) as r:
        engine = r.headers.get("X-Ombrisa-EngineTiming", "")
        runtime = r.headers.get("X-Ombrisa-RuntimeTiming", "")
    values = {}
    for text, prefix in ((engine, "engine_"), (runtime, "runtime_")):
        for k, v in re.findall(r"(\w+)=(\d+)", text):
            values[prefix + k] = int(v)
    if "runtime_total_us" not in values or "engine_total_us" not in values:
        print("no timing headers"); sys.exit(0)
    for k, v in values.items():
        sums[k] = sums.get(k, 0) + v
    n += 1
avg = {k: v / n for k, v in sums.items()}
total = avg["runtime_total_us"]
script = avg.get("engine_setstate_us", 0) + avg.get("engine_parse_us", 0) + avg.get("engine_emit_us", 0)
print("total %.0f us, script %.0f us (%.0f%%), host %.0f us" % (total, script, 100 * script / total if total else 0,
                                                                total - script))
PY
}

# session_ids <url> <cookie name>: the ids of 32 sessions, one a line, each
# made by a request without a cookie.
session_ids() {
  local id
  for _ in $(seq 1 32); do
    id=$(curl -s -D - -o /dev/null "$1" | tr -d '\r' | sed -n "s/^[Ss]et-[Cc]ookie: $2=\([^;]*\).*/\1/p" | head -1)
    [ -n "$id" ] && echo "$id"
  done
}

# cookie_script <file> <cookie name> <ids...>: a wrk script whose requests
# carry the cookies of the sessions in turn. Requests of one session wait for
# each other on both servers, so each wrk thread starts at its own place in
# the list and the connections rarely meet on a session.
cookie_script() {
  local file=$1 name=$2; shift 2
  local list
  list=$(printf '"%s",' "$@")
  cat >"$file" <<LUA
local ids = { ${list%,} }
local threads_made = 0
function setup(thread)
  thread:set("next_id", threads_made * math.floor(#ids / $THREADS))
  threads_made = threads_made + 1
end
next_id = 0
request = function()
  next_id = next_id % #ids + 1
  return wrk.format(nil, nil, { ["Cookie"] = "$name=" .. ids[next_id] })
end
LUA
}

start_halv 0 halv_port
if [ -z "$halv_port" ]; then echo "halv did not start"; cat "$work/halv0.log"; exit 0; fi
if [ "$(curl -s "http://127.0.0.1:$halv_port/hello.asp")" != "Hello, world" ]; then
  echo "halv does not run pages with script in this build; nothing measured"
  exit 0
fi
# Session state on: the datasess page and the session lines at the end.
start_halv 1 session_port

php_port=
if command -v nginx >/dev/null && command -v "$PHP_FPM" >/dev/null; then
  fpm_socket="$work/php/fpm.sock"
  php_port=$(free_port)
  mkdir -p "$work/php/sessions" "$work/nginx"
  user=$(id -un)
  group=$(id -gn)
  cat >"$work/php/pool.conf" <<CONF
[global]
pid = $work/php/fpm.pid
error_log = $work/php/error.log
daemonize = no
[bench]
user = $user
group = $group
listen = $fpm_socket
listen.mode = 0666
pm = static
pm.max_children = $CONNECTIONS
php_admin_value[opcache.enable] = 1
; PHP's own files handler, its files kept in the work folder
php_admin_value[session.save_path] = $work/php/sessions
CONF
  "${pin[@]}" "$PHP_FPM" -F -R -y "$work/php/pool.conf" >"$work/php/out.log" 2>&1 &
  pids+=($!)
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  upstream fpm { server unix:$fpm_socket; keepalive 64; }
  server {
    listen 127.0.0.1:$php_port;
    root $site;
    location ~ \.php\$ {
      fastcgi_pass fpm;
      fastcgi_keep_conn on;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_param QUERY_STRING \$query_string;
      fastcgi_param REQUEST_METHOD \$request_method;
    }
  }
}
CONF
  "${pin[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx/out.log" 2>&1 &
  pids+=($!)
  # nginx answers 502 until PHP-FPM listens: wait for the page itself.
  if ! wait_http "http://127.0.0.1:$php_port/hello.php" "Hello, world"; then
    echo "nginx + PHP-FPM did not answer; no yardstick"
    php_port=
  fi
else
  echo "nginx or $PHP_FPM is not installed; no yardstick (bash scripts/bench-setup.sh installs them)"
fi

# Where each page is asked, and with which cookie and wrk script, on each side.
# A page left without a halv URL is not measured; one without a PHP URL is
# measured without a yardstick.
declare -A halv_url php_url halv_script php_script halv_cookie php_cookie
for page in "${pages[@]}"; do
  if [ "$page" != datasess ] && [ "$page" != dataconv ]; then
    halv_url[$page]="http://127.0.0.1:$halv_port$(path_of "$page" asp)"
    [ -n "$php_port" ] && php_url[$page]="http://127.0.0.1:$php_port$(path_of "$page" php)"
    continue
  fi
  # The pages with sessions on in halv: its requests carry the cookies of 32 sessions.
  if [ -z "$session_port" ]; then echo "halv with sessions on did not start; $page not measured"; continue; fi
  mapfile -t ids < <(session_ids "http://127.0.0.1:$session_port/$page.asp" OMBRISASESSIONID)
  if [ "${#ids[@]}" -eq 0 ]; then echo "halv set no session cookie on $page; not measured"; continue; fi
  halv_url[$page]="http://127.0.0.1:$session_port/$page.asp"
  halv_script[$page]="$work/halv_$page.lua"
  halv_cookie[$page]="OMBRISASESSIONID=${ids[0]}"
  cookie_script "${halv_script[$page]}" OMBRISASESSIONID "${ids[@]}"
  [ -n "$php_port" ] || continue
  # PHP's converting data page starts no session.
  if [ "$page" = dataconv ]; then
    php_url[$page]="http://127.0.0.1:$php_port/dataconv.php"
    continue
  fi
  mapfile -t ids < <(session_ids "http://127.0.0.1:$php_port/datasess.php" PHPSESSID)
  if [ "${#ids[@]}" -eq 0 ]; then echo "PHP set no session cookie on datasess; no yardstick for it"; continue; fi
  php_url[$page]="http://127.0.0.1:$php_port/datasess.php"
  php_script[$page]="$work/php_datasess.lua"
  php_cookie[$page]="PHPSESSID=${ids[0]}"
  cookie_script "${php_script[$page]}" PHPSESSID "${ids[@]}"
done

# same_answer <page>: true when halv's body equals PHP's byte for byte; prints
# where they part otherwise.
same_answer() {
  local page=$1
  curl -s -o "$work/$page.halv.out" ${halv_cookie[$page]:+-H "Cookie: ${halv_cookie[$page]}"} "${halv_url[$page]}"
  curl -s -o "$work/$page.php.out" ${php_cookie[$page]:+-H "Cookie: ${php_cookie[$page]}"} "${php_url[$page]}"
  if [ -s "$work/$page.halv.out" ] && cmp -s "$work/$page.halv.out" "$work/$page.php.out"; then return 0; fi
  echo "page $page: halv and PHP answer differently, not measured; first differing lines:"
  diff "$work/$page.halv.out" "$work/$page.php.out" | head -4
  return 1
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

echo "wrk: $THREADS threads, $CONNECTIONS connections (keep-alive), ${DURATION}s per run, $ROUNDS rounds alternating; $pin_note; logs off"
declare -A med
measured=()
for page in "${pages[@]}"; do
  [ -n "${halv_url[$page]:-}" ] || continue
  if [ -n "${php_url[$page]:-}" ] && ! same_answer "$page"; then continue; fi
  measured+=("$page")
  halv_args=() php_args=()
  [ -n "${halv_script[$page]:-}" ] && halv_args=(-s "${halv_script[$page]}")
  [ -n "${php_script[$page]:-}" ] && php_args=(-s "${php_script[$page]}")
  halv_runs=() php_runs=()
  for round in $(seq 1 "$ROUNDS"); do
    run_wrk "halv $page #$round" "${halv_url[$page]}" "${halv_args[@]}"
    halv_runs+=("${rps[halv $page #$round]}")
    if [ -n "${php_url[$page]:-}" ]; then
      run_wrk "php-fpm $page #$round" "${php_url[$page]}" "${php_args[@]}"
      php_runs+=("${rps[php-fpm $page #$round]}")
    fi
  done
  med[halv $page]=$(median "${halv_runs[@]}")
  [ -n "${php_url[$page]:-}" ] && med[php-fpm $page]=$(median "${php_runs[@]}")
done
echo
printf "%-10s %16s %16s %14s   (median requests/s of %s rounds)\n" page "halv" "php-fpm" "halv/php-fpm" "$ROUNDS"
for page in "${measured[@]}"; do
  awk -v a="${med[halv $page]}" -v b="${med[php-fpm $page]:-0}" -v k="$page" \
    'BEGIN { if (b > 0) printf "%-10s %16.0f %16.0f %13.2fx\n", k, a, b, a / b;
             else printf "%-10s %16.0f %16s %14s\n", k, a, "-", "-" }'
done
echo
for page in "${measured[@]}"; do
  url=${halv_url[$page]}
  case $url in *\?*) url="$url&ombrisa_engine_timing=1" ;; *) url="$url?ombrisa_engine_timing=1" ;; esac
  printf "halv split %-8s %s\n" "$page" "$(timing_split "$url" "${halv_cookie[$page]:-}")"
done

if [ -n "$session_port" ]; then
  echo
  # Each wrk connection sends no cookie, so every request makes a session: the
  # figure is the cost of a new session per request.
  run_wrk "halv hello, sessions on" "http://127.0.0.1:$session_port/hello.asp"
  mapfile -t ids < <(session_ids "http://127.0.0.1:$session_port/session.asp" OMBRISASESSIONID)
  if [ "${#ids[@]}" -gt 0 ]; then
    cookie_script "$work/session_cookies.lua" OMBRISASESSIONID "${ids[@]}"
    answer=$(curl -s -H "Cookie: OMBRISASESSIONID=${ids[0]}" "http://127.0.0.1:$session_port/session.asp")
    if [ "$answer" = "ann True 39.98" ]; then
      run_wrk "halv session values" "http://127.0.0.1:$session_port/session.asp" -s "$work/session_cookies.lua"
    else
      echo "session page answers \"$answer\", not measured"
    fi
  fi
fi
exit 0
