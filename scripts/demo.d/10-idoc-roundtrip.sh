#!/usr/bin/env bash
# IDocs both ways through the simulated SAP system: sapsim plays the system, idocharbor registers
# at it and takes over a pushed release-4 sample file, and idocferry sends a release-3 sample
# file into it. Then the server is stopped with SIGTERM and both sides show what arrived.
set -euo pipefail
bin=${EDI_BIN:?EDI_BIN must name the release build tree}
top=${EDI_TOP:?EDI_TOP must name the checkout}
samples="$top/samples/idoc"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir sap harbor

# Waits up to twenty seconds for a command to succeed.
await() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
idocs() { grep -c '^EDI_DC' "$1" || true; }
records() { grep -vc '^EDI_DC' "$1" || true; }

# The one user the simulated system knows; a demo password, not a secret.
client=800 user=EDIDEMO password=demo-pass

echo "== sapsim serve --store sap --user $user --password ***** --client $client"
"$bin/tools/sapsim/sapsim" serve --port 0 --store sap --user "$user" --password "$password" \
  --client "$client" >sapsim.out 2>sapsim.log &
pids+=($!)
listening() { port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' sapsim.out); [[ -n $port ]]; }
await listening || { echo "sapsim did not start:" >&2; cat sapsim.log >&2; exit 1; }
echo "   the simulated SAP system listens on 127.0.0.1:<port>"

echo "== idocharbor -a EDIHARBOR -g 127.0.0.1 -x <port> -c $client -u $user -p *****"
(cd harbor && exec "$bin/idoc_server/idocharbor" -a EDIHARBOR -g 127.0.0.1 -x "$port" \
  -c "$client" -u "$user" -p "$password") >harbor.out 2>harbor.err &
harbor=$!
pids+=("$harbor")
# It listens once its check thread has registered in place of main's registration.
listening_harbor() { grep -q 'Wait for next RFC call' harbor.out; }
await listening_harbor || { echo "idocharbor did not register:" >&2; cat harbor.err >&2; exit 1; }
"$bin/tools/sapsim/sapsim" status --port "$port" | sed 's/^/   /'

echo "== sapsim push --program-id EDIHARBOR --file samples/idoc/orders_r4.idoc" \
  "($(idocs "$samples/orders_r4.idoc") IDocs)"
"$bin/tools/sapsim/sapsim" push --port "$port" --program-id EDIHARBOR \
  --file "$samples/orders_r4.idoc" | sed 's/^/   /'

echo "== idocferry -c $client -u $user -p ***** -h 127.0.0.1 -s <port> -v 1" \
  "file=samples/idoc/invoices_r3.idoc ($(idocs "$samples/invoices_r3.idoc") IDocs)"
"$bin/idoc_client_nw/idocferry" -c "$client" -u "$user" -p "$password" -h 127.0.0.1 -s "$port" \
  -v 1 "file=$samples/invoices_r3.idoc" |
  sed "s|$samples|samples/idoc|; s|= $port\$|= <port>|; s/^/   /"

kill -TERM "$harbor"
status=0
wait "$harbor" || status=$?
echo "== idocharbor stopped by SIGTERM: exit status $status"

echo "== on the server's side: the files idocharbor wrote in its working directory"
for f in ALEOUTBOUND.DAT idocharbor.tid; do
  printf '   %-16s %6d bytes\n' "$f" "$(stat -c %s "harbor/$f")"
done
echo "   ALEOUTBOUND.DAT holds $(idocs harbor/ALEOUTBOUND.DAT) IDocs and" \
  "$(records harbor/ALEOUTBOUND.DAT) data records; the TID lines:"
awk '{ print "     " $0 }' harbor/idocharbor.tid
echo "== on the SAP side: the transaction the simulator stored from idocferry"
for f in sap/*.idoc; do
  echo "   $(basename "$f"): $(idocs "$f") IDocs, $(records "$f") data records as release-4 lines;" \
    "DOCNUMs $(grep '^EDI_DC' "$f" | cut -c14-29 | tr '\n' ' ')"
done
awk '{ print "     " $0 }' sap/*.manifest
