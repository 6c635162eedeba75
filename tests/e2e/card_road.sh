#!/usr/bin/env bash
# A card job end to end with real processes: the emulator daemon, the spooler
# service, both manager services with their listener hosts, the driver and both
# port monitors; the demo prints the sample layouts on a USB and a network
# printer and the card images and encoding records the emulator wrote are
# checked against the layouts.
set -euo pipefail
build=${1:?build folder}
repo=$(cd "$(dirname "$0")/../.." && pwd)
e2e_name="card road"
. "$repo/tests/e2e/checks.sh"
out=$(bash "$repo/scripts/demo.sh" "$build")
printf '%s\n' "$out"
root="$build/demo-root/output"
preview="$build/demo-root/preview"

for printer in usb net; do
  card="$root/demo-$printer-card"
  # Job 1: the two-sided member card with its magnetic tracks.
  expect_like_preview "$card-000001-front.png" "$preview/card-two-sided-front.png"
  expect_like_preview "$card-000001-back.png" "$preview/card-two-sided-back.png"
  expect_member_card_front "$card-000001-front.png"
  expect_member_card_tracks "$card-000001.json"
  # Job 2: the one-sided visitor pass, nothing on its back, nothing encoded.
  expect_like_preview "$card-000002-front.png" "$preview/card-one-sided-front.png"
  expect_blank "$card-000002-back.png"
  grep -q '"magnetic": \[\]' "$card-000002.json" || e2e_fail "the one-sided card got magnetic data"
  [ ! -e "$card-000003.json" ] || e2e_fail "the $printer printer made more cards than were printed"
done
echo "card road: 2 printers passed"
