#!/usr/bin/env bash
# Load benchmark of a page drawing a cached template file through Plix next to
# a page writing the same bytes with Response.Write, on the same halv, with
# the ratio of their requests/s. It never fails: a missing tool skips it.
#   bash bench/plix_files.sh
#   DURATION=10 CONNECTIONS=16 CPUS=0-3 BUILD=build bash bench/plix_files.sh
set -u
cd "$(dirname "$0")/.."

. bench/wrk_common.sh

site="$work/site"
mkdir -p "$site/tpl"
# 2 KB of text around ten View tags.
python3 - "$site" <<'PY'
import sys
site = sys.argv[1]
chunk = "x" * 190
template = "".join(chunk + "(#/v%d#)" % i for i in range(10))
expanded = "".join(chunk + "value %d" % i for i in range(10))
open(site + "/tpl/page.html", "w").write(template)
views = "".join('    p.SetView "v%d", "value %d"\n' % (i, i) for i in range(10))
open(site + "/template.asp", "w").write('''<%@ language="VBScript" %><%
Class H
  Public Function OnCommand_(p, a)
''' + views + '''  End Function
End Class
Set p = Server.CreateObject("Plix.Plix")
p.TemplateFolder = Server.MapPath("tpl")
p.TemplateExt = ".html"
p.Template = "page"
p.AddScript New H
p.Process
%>''')
open(site + "/write.asp", "w").write('<%@ language="VBScript" %><%\nResponse.Write "' + expanded + '"\n%>')
PY
chmod -R a+rX "$site"

port=$(free_port)
HALVERN_ENABLE_REQUEST_LOG=0 OMBRISA_ALLOW_SESSION_STATE=0 "${pin[@]}" "$HALV" --port "$port" --docroot "$site" \
  >"$work/halv.log" 2>&1 &
pids+=($!)
if ! wait_http "http://127.0.0.1:$port/write.asp"; then echo "halv did not start"; cat "$work/halv.log"; exit 0; fi
a=$(curl -s "http://127.0.0.1:$port/template.asp")
b=$(curl -s "http://127.0.0.1:$port/write.asp")
if [ "$a" != "$b" ]; then echo "the two pages differ; nothing measured"; echo "$a" | head -c 300; exit 0; fi

run_wrk "cached template" "http://127.0.0.1:$port/template.asp"
run_wrk "Response.Write" "http://127.0.0.1:$port/write.asp"
awk -v a="${rps[cached template]}" -v b="${rps[Response.Write]}" \
  'BEGIN { if (a > 0) printf "ratio Response.Write/template %.2fx\n", b / a }'
