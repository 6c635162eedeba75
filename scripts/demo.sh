#!/usr/bin/env bash
# The main job: runs the suite on emulated printers in a demo root and prints
# the sample cards. Usage: scripts/demo.sh BUILD_DIR (make demo passes the
# release build). Every wait is bounded; everything started here is stopped
# on exit.
set -euo pipefail

build=$(cd "${1:-build/release}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
root="$build/demo-root"
log="$root/logs"

say() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

for p in zrtsim spoolctl cardprint cpdui.so cpdgfx.so usbpm.so netpm.so; do
  [ -e "$bin/$p" ] || die "$bin/$p is missing: build first (make build)"
done

# A fresh demo root of our own; nothing else is touched. Services an earlier
# demo left running in it are removed first.
if [ -d "$root" ]; then
  for s in netpmsvc64 usbpmsvc; do
    [ -x "$bin/$s" ] && ZRT_ROOT="$root" timeout 60 "$bin/$s" -remove >/dev/null 2>&1 || true
  done
fi
rm -rf "$root"
mkdir -p "$log"
export ZRT_ROOT="$root"

sim_pid="" serve_pid="" services=()
cleanup() {
  set +e
  # "-remove" stops the service (whose stop ends the listener hosts) and removes it.
  for s in "${services[@]}"; do timeout 60 "$bin/$s" -remove >/dev/null 2>&1; done
  for pid in $serve_pid $sim_pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "$sim_pid$serve_pid" ] && printf '\n== stopped the spooler service and the emulator (logs in %s)\n' "$log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
run() { timeout 60 "$@"; }

usb_addr=0:1
net_addr=127.0.0.2
say "demo root: $root"

say "starting the emulator: a USB printer at $usb_addr and a network printer at $net_addr"
"$bin/zrtsim" --name demo-usb --usb "$usb_addr" --log "$log/usb-commands.log" \
              --name demo-net --address "$net_addr" --tcp 0 --log "$log/net-commands.log" \
              >"$log/zrtsim.log" 2>&1 &
sim_pid=$!
wait_for 10 test -S "$root/usb/${usb_addr/:/-}.sock" || die "the emulator's USB printer did not appear (see $log/zrtsim.log)"
wait_for 10 test -s "$root/net/$net_addr.port" || die "the emulator's network printer did not appear (see $log/zrtsim.log)"
note "USB device $root/usb/${usb_addr/:/-}.sock, network printer on $net_addr port $(head -n 1 "$root/net/$net_addr.port")"

say "installing the driver, both port monitors, a port and a printer on each"
run "$bin/spoolctl" add-driver ZRT6200 --ui cpdui.dll --gfx cpdgfx.dll
run "$bin/spoolctl" add-monitor "ZRT6200U Port" usbpm.dll
run "$bin/spoolctl" add-monitor "ZRT6200N Port" netpm.dll
run "$bin/spoolctl" add-port USB001 --monitor "ZRT6200U Port" --usb "$usb_addr" --units turnover,mg-iso
run "$bin/spoolctl" add-port "NET $net_addr" --monitor "ZRT6200N Port" --ip "$net_addr" --units turnover,mg-iso
printers=("ZRT6200 USB" "ZRT6200 Network")
run "$bin/spoolctl" add-printer "${printers[0]}" --port USB001 --driver ZRT6200
run "$bin/spoolctl" add-printer "${printers[1]}" --port "NET $net_addr" --driver ZRT6200
"$bin/spoolctl" printers | sed 's/^/   /'

say "starting the spooler service (spoolctl serve)"
"$bin/spoolctl" serve >"$log/spooler.log" 2>&1 &
serve_pid=$!
wait_for 10 grep -q "spooler serving" "$log/spooler.log" || die "the spooler service did not start (see $log/spooler.log)"
note "serving $root (pid $serve_pid)"

say "manager services"
for entry in "netpmsvc64 ZRT6200NPMM" "usbpmsvc ZK-5500UPMM"; do
  set -- $entry
  if [ -x "$bin/$1" ]; then
    # "-install" creates and starts the service and starts its per-user listener host.
    if run "$bin/$1" -install >"$log/$1-install.log" 2>&1 && "$bin/scmctl" status "$2" >>"$log/$1-install.log" 2>&1; then
      services+=("$1")
      note "$1: service $2 installed and running, with its listener host"
    else
      note "$1: could not be installed or started (see $log/$1-install.log); prompts answer \"retry\""
    fi
  else
    note "$1 is not in the build: skipped (operator prompts answer \"retry\" at once)"
  fi
done

say "what the cards should look like (cardprint --preview, no printer)"
run "$bin/cardprint" --preview "$root/preview" "$repo/examples/card-two-sided.json" \
  "$repo/examples/card-one-sided.json" | sed 's/^cardprint: /   /'

say "printing the sample layouts on both printers"
for p in "${printers[@]}"; do
  run "$bin/cardprint" --printer "$p" "$repo/examples/card-two-sided.json" "$repo/examples/card-one-sided.json" \
    | sed 's/^/   /' || die "cardprint failed on $p"
done

say "waiting (at most 60 s) for the jobs to leave the queues"
queues_empty() {
  local p
  for p in "${printers[@]}"; do
    [ -z "$(timeout 10 "$bin/spoolctl" jobs "$p")" ] || return 1
  done
}
if wait_for 60 queues_empty; then
  note "the queues are empty: the port monitors took every job"
else
  note "jobs still queued after 60 s:"
  for p in "${printers[@]}"; do "$bin/spoolctl" jobs "$p" | sed "s/^/     $p: /"; done
fi
alive "$sim_pid" || note "the emulator has stopped (see $log/zrtsim.log)"

say "card images written by the emulator ($root/output)"
images=$(find "$root/output" -name '*.png' 2>/dev/null | sort || true)
if [ -n "$images" ]; then
  printf '%s\n' "$images" | sed 's/^/   /'
else
  note "none yet: the emulator writes a card when the port monitor ejects it, which needs the"
  note "monitors' per-card print sequence (load, panels, retransfer, eject per card)."
  for f in "$log/usb-commands.log" "$log/net-commands.log"; do
    if [ -s "$f" ]; then note "commands the printer received: $f ($(wc -l <"$f") lines)"; else note "no commands reached the printer of $f"; fi
  done
fi
