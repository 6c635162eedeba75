#!/usr/bin/env bash
# A card job end to end with real processes: the emulator daemon, the spooler
# service, both manager services with their listener hosts, the driver and both
# port monitors; the sample layouts are printed on a USB and a network printer
# and the card images the emulator wrote are checked against the layout.
set -euo pipefail
build=${1:?build folder}
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(bash "$repo/scripts/demo.sh" "$build")
printf '%s\n' "$out"
root="$build/demo-root/output"

fail() { echo "card road: $*" >&2; exit 1; }

for printer in usb net; do
  for card in 000001 000002; do
    for side in front back; do
      [ -s "$root/demo-$printer-card-$card-$side.png" ] || fail "no $side image of card $card on the $printer printer"
    done
  done
  # The two-sided card: the photo region and the name text are inked, the
  # margin below the name is white (the layout's regions, in card dots).
  front="$root/demo-$printer-card-000001-front.png"
  mean() { convert "$front" -crop "$1" +repage -colorspace Gray -format '%[fx:mean]' info:; }
  photo=$(mean 200x300+60+160)
  name=$(mean 400x40+380+190)
  blank=$(mean 300x40+380+500)
  awk -v p="$photo" -v n="$name" -v b="$blank" 'BEGIN { exit !(p < 0.9 && n < 0.9 && b > 0.97) }' ||
    fail "the $printer card's front does not match its layout (photo $photo, name $name, margin $blank)"
  [ -s "$root/demo-$printer-card-000001.json" ] || fail "no encoding record of the $printer card"
done
echo "card road: 2 passed, 0 failed"
