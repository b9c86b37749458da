#!/usr/bin/env bash
# rodar-report's metrics as a fleet sees them: Debian's node_exporter serves the file that
# `rodar-report --metrics --output` writes into its textfile folder, a real Prometheus server
# scrapes it and evaluates the alert rules, and a query for the drives in danger returns exactly
# the drives that `rodar-report --json` judges in danger. Both servers listen on free loopback
# ports and end with the test.
#   rodar_metrics_prometheus_test.sh BUILD_DIR
# Exit status 77 (skipped) when prometheus, prometheus-node-exporter, curl or Debian's python3
# are not installed.
set -euo pipefail

BUILD=${1:?usage: $0 BUILD_DIR}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
REPORT=$BUILD/bin/rodar-report
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3

for tool in prometheus prometheus-node-exporter curl "$PYTHON"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages prometheus, prometheus-node-exporter, curl, python3)"
    exit 77
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rodar-metrics-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# Each server runs under timeout, so that it ends on its own even if this script is killed.
LIFETIME=110

step_start=${EPOCHREALTIME/[.,]/}
step() { local now=${EPOCHREALTIME/[.,]/}; printf '[%5d ms] %s\n' $(( (now - step_start) / 1000 )) "$*"; }
fail() { echo "FAIL: $*"; for log in "$WORK"/*.log; do echo "--- $log"; tail -n 20 "$log"; done; exit 1; }

# The demo drives, and a recorded drive that flags one of its attributes itself: in danger.
mkdir -p "$WORK/sim" "$WORK/textfile" "$WORK/program"
cp -r "$ROOT/demo/." "$WORK/sim/"
rm -rf "$WORK/sim/.state"
"$PYTHON" - "$ROOT/tests/data/corpus/ata-blobs/ST9100821AS--3.CME" "$WORK/sim/Flagged.blob" <<'PY'
import sys
blob = bytearray(open(sys.argv[1], "rb").read())
at = 0
while at + 8 <= len(blob):
    tag, length = bytes(blob[at:at + 4]), int.from_bytes(blob[at + 4:at + 8], "big")
    if tag == b"SMDT":
        blob[at + 8 + 2 + 2] |= 0x01  # first attribute: the drive's own failure flag
    at += 8 + length
open(sys.argv[2], "wb").write(blob)
PY

# The program folder of the run: its own settings and device files, nothing of the build's.
cp "$REPORT" "$WORK/program/rodar-report"
cp -r "$BUILD/bin/Language" "$WORK/program/" 2>/dev/null || true
export RODAR_SIMULATION=$WORK/sim
status=0
"$WORK/program/rodar-report" --json --output "$WORK/report.json" 2>"$WORK/report-json.log" || status=$?
[ "$status" -eq 8 ] || [ "$status" -eq 12 ] || fail "rodar-report --json ended with $status, not 8 or 12"
"$WORK/program/rodar-report" --metrics --output "$WORK/textfile/rodar.prom" 2>"$WORK/report-metrics.log" || true
[ -s "$WORK/textfile/rodar.prom" ] || fail "no metrics file"
step "metrics written"

# The devices in danger and the failing demo drive's state, by the JSON report.
read -r danger maxtor_device maxtor_state < <("$PYTHON" - "$WORK/report.json" <<'PY'
import json, sys
drives = json.load(open(sys.argv[1]))["drives"]
danger = sorted(d["device"] for d in drives if d["state"] == "danger")
maxtor = [d for d in drives if d["serial"] == "N80BR8EC"][0]
print(",".join(danger), maxtor["device"], maxtor["state"])
PY
)
[ -n "$danger" ] || fail "the JSON report has no drive in danger"
case ",$danger," in *",$WORK/sim/Flagged.blob,"*) ;; *) fail "the flagged drive is not in danger: $danger" ;; esac
[ "$maxtor_state" != good ] || fail "the failing demo drive is judged good"

free_port() { "$PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
EXPORTER_PORT=$(free_port)
PROMETHEUS_PORT=$(free_port)

timeout "$LIFETIME" prometheus-node-exporter --web.listen-address="127.0.0.1:$EXPORTER_PORT" \
  --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$WORK/textfile" >"$WORK/node-exporter.log" 2>&1 &
pids+=($!)

wait_for() {  # wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
wait_for 20 curl -sf "http://127.0.0.1:$EXPORTER_PORT/metrics" || fail "node_exporter does not answer"
curl -sf "http://127.0.0.1:$EXPORTER_PORT/metrics" >"$WORK/scraped.txt"
grep -q '^rodar_drive_state{' "$WORK/scraped.txt" || fail "node_exporter serves no rodar_ series"
grep -q '^node_textfile_scrape_error 0$' "$WORK/scraped.txt" || fail "node_exporter could not read the metrics file"
step "node_exporter serves $(grep -c '^rodar_' "$WORK/scraped.txt") rodar_ samples"

cat >"$WORK/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $ROOT/packaging/prometheus/rodar.rules.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$EXPORTER_PORT"]
YML
timeout "$LIFETIME" prometheus --config.file="$WORK/prometheus.yml" --storage.tsdb.path="$WORK/tsdb" \
  --web.listen-address="127.0.0.1:$PROMETHEUS_PORT" >"$WORK/prometheus.log" 2>&1 &
pids+=($!)

# query EXPRESSION: the sorted device labels of the answer, comma-separated.
query() {
  curl -sf "http://127.0.0.1:$PROMETHEUS_PORT/api/v1/query" --data-urlencode "query=$1" |
    "$PYTHON" -c 'import json, sys; r = json.load(sys.stdin)["data"]["result"]; print(",".join(sorted(x["metric"].get("device", "") for x in r)))'
}
has_answer() { [ -n "$(query "$1")" ]; }
wait_for 30 has_answer 'rodar_drive_state{state="danger"} == 1' || fail "Prometheus has no drive in danger"
step "Prometheus scraped the drives"

got=$(query 'rodar_drive_state{state="danger"} == 1')
[ "$got" = "$danger" ] || fail "drives in danger: Prometheus says '$got', the JSON report '$danger'"
got=$(query "rodar_drive_state{state=\"$maxtor_state\",serial=\"N80BR8EC\"} == 1")
[ "$got" = "$maxtor_device" ] || fail "the failing demo drive in state $maxtor_state: '$got'"
wait_for 20 has_answer 'ALERTS{alertname="RodarDriveDanger",alertstate="firing"}' ||
  fail "the RodarDriveDanger alert does not fire"
got=$(query 'ALERTS{alertname="RodarDriveDanger",alertstate="firing"}')
[ "$got" = "$danger" ] || fail "RodarDriveDanger fires for '$got', not '$danger'"
step "danger: $danger; the failing demo drive: $maxtor_state; RodarDriveDanger fires"
echo "PASS"
