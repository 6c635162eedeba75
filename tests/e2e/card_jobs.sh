#!/usr/bin/env bash
# Card jobs end to end with real processes (emulator daemon, spooler service,
# both manager services with their listener hosts, driver, both port
# monitors): copies with magnetic encoding, a two-sided portrait card, and a ribbon that runs out on the
# second card of three, where the operator's answer decides the job: 0 deletes
# it, 1 prints the card again, -1 counts it as done. Each case runs on a USB
# and on a network printer.
set -euo pipefail
build=${1:?build folder}
repo=$(cd "$(dirname "$0")/../.." && pwd)
e2e_name="card jobs"
suite_name="card jobs"
. "$repo/tests/e2e/checks.sh"
. "$repo/scripts/suite.sh"
suite_init "$build" "$build/e2e-card-jobs"
root=$suite_root out=$suite_root/output
two="$repo/examples/card-two-sided.json" one="$repo/examples/card-one-sided.json"
portrait="$repo/examples/card-portrait.json"

# One printer per case, so each fault meets its own job: NAME then the
# emulator's options. The network printers are at 127.0.0.11 and up.
cases=(copies:usb copies:net portrait:usb portrait:net)
for answer in 0 1 -1; do cases+=("ribbon$answer:usb" "ribbon$answer:net"); done
args=() n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  name=${c/:/-}
  fault=()
  [[ $c == ribbon* ]] && fault=(--fault ribbon-out:2)
  if [[ $c == *:usb ]]; then
    args+=(--name "$name" "${fault[@]}" --log "$suite_log/$name.log" --usb "0:$n")
  else
    args+=(--name "$name" "${fault[@]}" --log "$suite_log/$name.log" --address "127.0.0.$((10 + n))" --tcp 0)
  fi
done
mkdir -p "$root/etc"
# The listener hosts take the operator's answers in the order the prompts come.
printf '%s\n' 0 0 1 1 -1 -1 >"$root/etc/operator-answers"
suite_emulator "${args[@]}"
suite_driver
suite_case_printers 10 "${cases[@]}"
suite_serve
suite_managers
[ ${#suite_services[@]} -eq 2 ] || e2e_fail "the manager services did not start"
suite_run "$suite_bin/cardprint" --preview "$root/preview" "$two" "$one" "$portrait" >/dev/null
preview=$root/preview

# Prints LAYOUT with COPIES on PRINTER and waits for the job to leave the queue.
print_job() {
  suite_run "$suite_bin/cardprint" --printer "$1" --copies "$3" "$2" >/dev/null || e2e_fail "cardprint failed on $1"
  suite_wait_queues 120 "$1" || e2e_fail "the job on $1 did not leave the queue: $("$suite_bin/spoolctl" jobs "$1")"
}
# The number of cards a printer ejected.
cards_of() { find "$out" -name "${1/:/-}-card-*.json" 2>/dev/null | wc -l; }
card() { printf '%s/%s-card-%06d' "$out" "${1/:/-}" "$2"; }
# Fails unless the prompts journal holds exactly one prompt for PRINTER, the
# ribbon's, answered ANSWER.
expect_prompt() {
  local lines
  lines=$(grep -F "\"printer\":\"Printer\\t: $1\"" "$root/log/operator-prompts.jsonl" || true)
  [ "$(printf '%s' "$lines" | grep -c .)" -eq 1 ] || e2e_fail "$1: expected one operator prompt, got: $lines"
  printf '%s' "$lines" | grep -q '"message":"Ink ribbon has run out."' || e2e_fail "$1: not the ribbon prompt: $lines"
  printf '%s' "$lines" | grep -q "\"answer\":$2," || e2e_fail "$1: the prompt was not answered $2: $lines"
}

for p in copies:usb copies:net; do
  print_job "$p" "$two" 3
  [ "$(cards_of "$p")" -eq 3 ] || e2e_fail "$p: $(cards_of "$p") cards for three copies"
  for i in 1 2 3; do
    expect_like_preview "$(card "$p" $i)-front.png" "$preview/card-two-sided-front.png"
    expect_like_preview "$(card "$p" $i)-back.png" "$preview/card-two-sided-back.png"
    expect_member_card_tracks "$(card "$p" $i).json"
  done
  echo "card jobs: $p: three two-sided copies, each encoded"
done

# The card images lie as the printer holds the card (landscape). A portrait
# card is held stood on its short edge: the front is its image turned a
# quarter to the right; the back, turned over in the hand about the long edge,
# is its image turned a quarter to the left. Both read upright.
for p in portrait:usb portrait:net; do
  print_job "$p" "$portrait" 1
  [ "$(cards_of "$p")" -eq 1 ] || e2e_fail "$p: $(cards_of "$p") cards for one"
  expect_like_preview "$(card "$p" 1)-front.png" "$preview/card-portrait-front.png" 90
  expect_like_preview "$(card "$p" 1)-back.png" "$preview/card-portrait-back.png" 270
  echo "card jobs: $p: a two-sided portrait card, both sides upright"
done

# The operator's answer, the cards that come out, how many of them are
# printed (the rest blank), and what that means:
#  0: the job is deleted; the second card is ejected without its film, no third follows;
#  1: the second card is printed again on the same card: three good cards;
# -1: the second card counts as made; the third copy goes onto the card that is
#     still in the printer, so two cards come out, both printed.
# Idle clients hold every worker of both manager pipes (any local user can
# open them) while the first prompts come: they are dropped at the pipes'
# request time-out, so the prompts still reach the operator. The holder opens
# connections on the pipes' wire (hello, answer) until the pipe is busy and
# ends by itself.
hold_idle_clients() {
  perl -e '
    use Socket;
    my @held;
    $| = 1;
    for my $path (@ARGV) {
      my $n = 0;
      for (my $try = 0; $try < 400 && $n < 32; ++$try) {
        socket(my $s, PF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
        my $r = "";
        if (connect($s, pack_sockaddr_un($path)) && syswrite($s, pack("VV", 0x5049505A, 1)) == 8 &&
            sysread($s, $r, 12) == 12 && unpack("V", $r) == 0) {
          push @held, $s;
          ++$n;
        } else {
          close $s;
          select(undef, undef, undef, 0.02);
        }
      }
      print "$n\n";
    }
    sleep 40;' "$@"
}
idle_log=$suite_log/idle-clients.log
hold_idle_clients "$root/pipes/zk-5500upmmoptuipipe" "$root/pipes/zrt6200npmmoptuipipe" >"$idle_log" &
idle_pid=$!
idle_ready() { [ "$(grep -c . "$idle_log" 2>/dev/null)" -eq 2 ]; }
suite_wait_for 20 idle_ready ||
  e2e_fail "the idle clients did not connect: $(cat "$idle_log")"
[ "$(sort -u "$idle_log")" = 32 ] || e2e_fail "idle clients did not take every manager worker: $(cat "$idle_log")"

ribbon_cases=("0 2 1 deleted the job at the second card"
              "1 3 3 printed the second card again"
              "-1 2 2 counted the second card as done")
for rc in "${ribbon_cases[@]}"; do
  read -r answer cards printed what <<<"$rc"
  for p in "ribbon$answer:usb" "ribbon$answer:net"; do
    print_job "$p" "$one" 3
    expect_prompt "$p" "$answer"
    [ "$(cards_of "$p")" -eq "$cards" ] || e2e_fail "$p: $(cards_of "$p") cards, $cards expected after answer $answer"
    for i in $(seq "$cards"); do
      if [ "$i" -le "$printed" ]; then expect_like_preview "$(card "$p" "$i")-front.png" "$preview/card-one-sided-front.png"
      else expect_blank "$(card "$p" "$i")-front.png"; fi
    done
    echo "card jobs: $p: answer $answer $what"
  done
  if [ -n "$idle_pid" ]; then
    kill "$idle_pid" 2>/dev/null || true
    wait "$idle_pid" 2>/dev/null || true
    idle_pid=""
    echo "card jobs: the prompts came through idle clients holding the manager pipes"
  fi
done
echo "card jobs: ${#cases[@]} printers passed"
