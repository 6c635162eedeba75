#!/usr/bin/env bash
# A card job prints once, whatever happens to the spooler service while it
# runs: stopped with SIGTERM it ends the job at the next card and takes it up
# again after a restart; killed with SIGKILL it makes only the cards the job
# has not made yet; a job deleted while printing stays deleted across a kill.
# Real processes throughout (emulator daemon, spooler service, driver,
# monitors), on a USB and on a network printer.
set -euo pipefail
build=${1:?build folder}
repo=$(cd "$(dirname "$0")/../.." && pwd)
e2e_name="job safety"
suite_name="job safety"
. "$repo/tests/e2e/checks.sh"
. "$repo/scripts/suite.sh"
suite_init "$build" "$build/e2e-job-safety"
root=$suite_root out=$suite_root/output
one="$repo/examples/card-one-sided.json"

cases=(stop:usb stop:net kill:usb kill:net delete:usb)
args=() n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  name=${c/:/-}
  if [[ $c == *:usb ]]; then args+=(--name "$name" --log "$suite_log/$name.log" --usb "0:$n")
  else args+=(--name "$name" --log "$suite_log/$name.log" --address "127.0.0.$((30 + n))" --tcp 0); fi
done
suite_emulator "${args[@]}"
suite_driver
suite_case_printers 30 "${cases[@]}"
suite_serve

cards_of() { find "$out" -name "${1/:/-}-card-*.json" 2>/dev/null | wc -l; }
# The printed count and the id of the printer's first job (empty: no job).
printed_of() { timeout 10 "$suite_bin/spoolctl" jobs "$1" | sed -n 's/.*printed=\([0-9]*\).*/\1/p' | head -n 1; }
job_of() { timeout 10 "$suite_bin/spoolctl" jobs "$1" | cut -f 1 | head -n 1; }
printed_at_least() { local p; p=$(printed_of "$1"); [ -n "$p" ] && [ "$p" -ge "$2" ]; }
serve_gone() { ! kill -0 "$suite_serve_pid" 2>/dev/null; }
# Sends SIGNAL to the spooler service and waits (bounded) for it to end.
end_serve() {
  kill "-$1" "$suite_serve_pid"
  suite_wait_for 90 serve_gone || e2e_fail "the spooler service did not end on SIG$1"
  wait "$suite_serve_pid" 2>/dev/null || true
  suite_serve_pid=""
}
print_job() {
  suite_run "$suite_bin/cardprint" --printer "$1" --copies "$2" "$one" >/dev/null || e2e_fail "cardprint failed on $1"
}
finish_queue() {
  suite_wait_queues 180 "$1" || e2e_fail "the job on $1 did not leave the queue: $("$suite_bin/spoolctl" jobs "$1")"
}

for p in stop:usb stop:net; do
  print_job "$p" 6
  suite_wait_for 120 printed_at_least "$p" 1 || e2e_fail "$p: no card was counted"
  end_serve TERM
  grep -q "jobs in progress end at their next card" "$suite_log/spooler.log" || e2e_fail "$p: the service did not stop in order"
  printed=$(printed_of "$p")
  [ -n "$printed" ] || e2e_fail "$p: the job did not stay in the queue"
  [ "$(cards_of "$p")" -eq "$printed" ] || e2e_fail "$p: $(cards_of "$p") cards out, $printed counted at the stop"
  [ "$printed" -lt 6 ] || e2e_fail "$p: the stop came after the last card; the test proves nothing"
  suite_serve
  finish_queue "$p"
  [ "$(cards_of "$p")" -eq 6 ] || e2e_fail "$p: $(cards_of "$p") cards for six copies across a stop"
  echo "job safety: $p: stopped after $printed cards, six cards in all after the restart"
done

for p in kill:usb kill:net; do
  print_job "$p" 4
  suite_wait_for 120 printed_at_least "$p" 2 || e2e_fail "$p: no card was counted"
  end_serve KILL
  suite_serve
  finish_queue "$p"
  [ "$(cards_of "$p")" -eq 4 ] || e2e_fail "$p: $(cards_of "$p") cards for four copies across a kill"
  echo "job safety: $p: killed in the middle of the job, four cards in all after the restart"
done

p=delete:usb
print_job "$p" 5
suite_wait_for 120 printed_at_least "$p" 1 || e2e_fail "$p: no card was counted"
id=$(job_of "$p")
suite_run "$suite_bin/spoolctl" delete-job "$p" "$id" >/dev/null
printed=$(printed_of "$p")
end_serve KILL
suite_serve
finish_queue "$p"
made=$(cards_of "$p")
[ "$made" -le $((${printed:-5} + 1)) ] || e2e_fail "$p: $made cards after a delete at ${printed:-?} counted: printed again"
echo "job safety: $p: deleted while printing, stayed deleted across a kill ($made cards)"

# Japanese text in a Japanese face: the characters come out in ink, none is
# left without a glyph.
cat >"$root/japanese.json" <<'JSON'
{"document": "japanese", "front": {"panel": "K", "elements": [
  {"type": "text", "text": "\u65e5\u672c\u8a9e", "x": 100, "y": 200, "size": 120, "font": "\uff2d\uff33 \u660e\u671d",
   "color": "#000000"}]}}
JSON
before=$(cards_of "$p")
suite_run "$suite_bin/cardprint" --printer "$p" "$root/japanese.json" >/dev/null || e2e_fail "cardprint failed on Japanese text"
finish_queue "$p"
[ "$(cards_of "$p")" -eq $((before + 1)) ] || e2e_fail "$p: the Japanese card did not come out"
image=$(printf '%s/%s-card-%06d-front.png' "$out" "${p/:/-}" $((before + 1)))
ink=$(region_mean "$image" 420x160+90+180)
awk -v m="$ink" 'BEGIN { exit !(m < 0.9) }' || e2e_fail "$p: no ink where the Japanese text lies (mean $ink)"
! grep -q "no installed face has" "$root/log/debug.log" 2>/dev/null || e2e_fail "$p: a character had no glyph"
echo "job safety: $p: Japanese text printed in a Japanese face"
echo "job safety: ${#cases[@]} printers passed"
