#!/usr/bin/env bash
# The main job: runs the suite on emulated printers in a demo root and prints
# the sample cards. Usage: scripts/demo.sh BUILD_DIR (make demo passes the
# release build). Every wait is bounded; everything started here is stopped
# on exit.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
suite_name=demo
. "$repo/scripts/suite.sh"
build=$(cd "${1:-build/release}" && pwd)
say() { printf '\n== %s\n' "$*"; }

suite_init "$build" "$build/demo-root"
bin=$suite_bin root=$suite_root log=$suite_log
usb_addr=0:1
net_addr=127.0.0.2
say "demo root: $root"

say "starting the emulator: a USB printer at $usb_addr and a network printer at $net_addr"
suite_emulator --name demo-usb --log "$log/usb-commands.log" --usb "$usb_addr" \
               --name demo-net --log "$log/net-commands.log" --address "$net_addr" --tcp 0
suite_note "USB device $root/usb/${usb_addr/:/-}.sock, network printer on $net_addr port $(head -n 1 "$root/net/$net_addr.port")"

say "installing the driver, both port monitors, a port and a printer on each"
printers=("ZRT6200 USB" "ZRT6200 Network")
suite_driver
suite_usb_printer "${printers[0]}" USB001 "$usb_addr"
suite_net_printer "${printers[1]}" "$net_addr"
"$bin/spoolctl" printers | sed 's/^/   /'

say "starting the spooler service (spoolctl serve)"
suite_serve
suite_note "serving $root (pid $suite_serve_pid)"

say "manager services"
suite_managers

say "what the cards should look like (cardprint --preview, no printer)"
suite_run "$bin/cardprint" --preview "$root/preview" "$repo/examples/card-two-sided.json" \
  "$repo/examples/card-one-sided.json" | sed 's/^cardprint: /   /'

say "printing the sample layouts on both printers"
for p in "${printers[@]}"; do
  suite_run "$bin/cardprint" --printer "$p" "$repo/examples/card-two-sided.json" "$repo/examples/card-one-sided.json" \
    | sed 's/^/   /' || suite_die "cardprint failed on $p"
done

say "waiting (at most 60 s) for the jobs to leave the queues"
if suite_wait_queues 60 "${printers[@]}"; then
  suite_note "the queues are empty: the port monitors took every job"
else
  suite_note "jobs still queued after 60 s:"
  for p in "${printers[@]}"; do "$bin/spoolctl" jobs "$p" | sed "s/^/     $p: /"; done
fi
kill -0 "$suite_sim_pid" 2>/dev/null || suite_note "the emulator has stopped (see $log/zrtsim.log)"

say "card images written by the emulator ($root/output)"
images=$(find "$root/output" -name '*.png' 2>/dev/null | sort || true)
if [ -n "$images" ]; then
  printf '%s\n' "$images" | sed 's/^/   /'
else
  suite_note "none: see the commands the printers received in $log/usb-commands.log and $log/net-commands.log"
fi
