#!/usr/bin/env bash
# The driver's document sheet end to end: cardprint --dialog opens it through
# the spooler, uictl checks "Magnetic encode" and sets or clears "Prints after
# encoding" on the Encode page and presses OK, and the card with magnetic data
# goes through the spooler service to an emulated USB printer. With the box
# set the emulator's command log has the magnetic write before the first film
# print; with it clear, after the front side.
set -euo pipefail
build=${1:?build folder}
repo=$(cd "$(dirname "$0")/../.." && pwd)
e2e_name="driver sheet"
suite_name="driver sheet"
. "$repo/tests/e2e/checks.sh"
. "$repo/scripts/suite.sh"
suite_init "$build" "$build/e2e-driver-sheet"
# A cardprint whose sheet a failed step left open goes with the services.
cardprint_pid=""
trap '[ -n "$cardprint_pid" ] && kill "$cardprint_pid" 2>/dev/null; suite_stop' EXIT
layout="$repo/examples/card-two-sided.json"
printer=sheet
log="$suite_log/$printer.log"
sheet="$printer Properties"
tabs=12320  # the sheet's tab control

suite_emulator --name "$printer" --log "$log" --usb 0:1
suite_driver
suite_usb_printer "$printer" USB001 0:1
suite_serve

# Waits for cardprint PID to show the sheet (its socket comes with its first window).
open_sheet() {
  suite_wait_for 20 test -S "$suite_root/run/ui/$1.sock" || e2e_fail "cardprint --dialog shows no window"
  "$suite_bin/uictl" --pid "$1" wait "$sheet" 10000 >/dev/null || e2e_fail "the document sheet did not open"
}

# Prints the layout through the sheet with "Prints after encoding" at STATE
# (0 or 1); the command log's lines of that job go to FILE.
print_through_sheet() {
  local state=$1 file=$2 before pid encode
  before=0
  [ -f "$log" ] && before=$(wc -l <"$log")
  ZRT_UI=headless "$suite_bin/cardprint" --dialog --printer "$printer" "$layout" >"$suite_log/cardprint-$state.log" 2>&1 &
  pid=$! cardprint_pid=$!
  open_sheet "$pid"
  encode=$("$suite_bin/uictl" --pid "$pid" dump "$sheet#$tabs" | jq '.items | index("Encode")')
  [ "$encode" != null ] || e2e_fail "the sheet has no Encode page"
  "$suite_bin/uictl" --pid "$pid" select "$sheet#$tabs" "$encode" >/dev/null
  "$suite_bin/uictl" --pid "$pid" tick "$sheet#3406" 1 >/dev/null || e2e_fail "\"Magnetic encode\" cannot be checked"
  "$suite_bin/uictl" --pid "$pid" tick "$sheet#3414" "$state" >/dev/null ||
    e2e_fail "\"Prints after encoding\" cannot be set to $state"
  "$suite_bin/uictl" --pid "$pid" click "$sheet#1" >/dev/null  # OK
  wait "$pid" || e2e_fail "cardprint --dialog failed: $(cat "$suite_log/cardprint-$state.log")"
  cardprint_pid=""
  suite_wait_queues 120 "$printer" || e2e_fail "the job did not leave the queue"
  suite_wait_for 30 grep -q RetransferAndEject "$log" || e2e_fail "no card was ejected"
  tail -n +"$((before + 1))" "$log" >"$file"
}
# The line number of the first command NAME in FILE (0 when none).
first() { awk -v c="$1" '$2 == c { print NR; found = 1; exit } END { if (!found) print 0 }' "$2"; }

print_through_sheet 1 "$suite_log/after-encoding.log"
mag=$(first WriteMag "$suite_log/after-encoding.log") film=$(first Print "$suite_log/after-encoding.log")
[ "$mag" -gt 0 ] || e2e_fail "the card got no magnetic write"
[ "$mag" -lt "$film" ] || e2e_fail "with \"Prints after encoding\" the magnetic write ($mag) came after the film print ($film)"

print_through_sheet 0 "$suite_log/before-encoding.log"
mag=$(first WriteMag "$suite_log/before-encoding.log") film=$(first Print "$suite_log/before-encoding.log")
[ "$mag" -gt 0 ] || e2e_fail "the second card got no magnetic write"
[ "$mag" -gt "$film" ] || e2e_fail "without \"Prints after encoding\" the magnetic write ($mag) came before the front side ($film)"

# Cancel prints nothing and says so in its exit code.
ZRT_UI=headless "$suite_bin/cardprint" --dialog --printer "$printer" "$layout" >/dev/null 2>&1 &
pid=$! cardprint_pid=$!
open_sheet "$pid"
"$suite_bin/uictl" --pid "$pid" click "$sheet#2" >/dev/null  # Cancel
rc=0; wait "$pid" || rc=$?
cardprint_pid=""
[ "$rc" -eq 3 ] || e2e_fail "cardprint after Cancel exited with $rc, not 3"
[ -z "$("$suite_bin/spoolctl" jobs "$printer")" ] || e2e_fail "a job was spooled after Cancel"
echo "driver sheet: passed"
