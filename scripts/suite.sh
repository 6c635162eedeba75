# The suite on emulated printers in a root of its own: the emulator daemon,
# the driver, both port monitors, ports and printers, the spooler service and
# both manager services with their listener hosts. Sourced by scripts/demo.sh
# and the end-to-end tests; every wait is bounded and everything started here
# is stopped on exit.
#
#   suite_init BUILD_DIR ROOT        fresh ROOT (services an earlier run left in it removed)
#   suite_emulator ZRTSIM_ARGS...    starts zrtsim, waits for each --usb device and --tcp port
#   suite_driver                     the driver and both port monitors
#   suite_usb_printer NAME PORT HA:T a USB port and a printer on it
#   suite_net_printer NAME ADDRESS   a network port "NET ADDRESS" and a printer on it
#   suite_case_printers BASE CASE... a printer per "NAME:usb"/"NAME:net" case, numbered in order
#   suite_serve                      the spooler service
#   suite_managers                   both manager services (sets suite_services)
#   suite_wait_queues SECONDS NAME...  until the printers' queues are empty
#   suite_wait_for SECONDS COMMAND...  until COMMAND succeeds

suite_die() { printf '%s: %s\n' "${suite_name:-suite}" "$*" >&2; exit 1; }
suite_note() { printf '   %s\n' "$*"; }

suite_init() {
  suite_build=$(cd "$1" && pwd)
  suite_bin="$suite_build/bin"
  suite_root="$2"
  suite_log="$suite_root/logs"
  local p s
  for p in zrtsim spoolctl cardprint cpdui.so cpdgfx.so usbpm.so netpm.so; do
    [ -e "$suite_bin/$p" ] || suite_die "$suite_bin/$p is missing: build first (make build)"
  done
  if [ -d "$suite_root" ]; then
    for s in netpmsvc64 usbpmsvc; do
      [ -x "$suite_bin/$s" ] && ZRT_ROOT="$suite_root" timeout 60 "$suite_bin/$s" -remove >/dev/null 2>&1 || true
    done
  fi
  rm -rf "$suite_root"
  mkdir -p "$suite_log"
  export ZRT_ROOT="$suite_root"
  suite_sim_pid="" suite_serve_pid="" suite_services=()
  trap suite_stop EXIT
  trap 'exit 130' INT TERM
}

suite_stop() {
  set +e
  local s pid
  # "-remove" stops the service (whose stop ends the listener hosts) and removes it.
  for s in "${suite_services[@]}"; do timeout 60 "$suite_bin/$s" -remove >/dev/null 2>&1; done
  for pid in $suite_serve_pid $suite_sim_pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "$suite_sim_pid$suite_serve_pid" ] &&
    printf '\n== stopped the spooler service and the emulator (logs in %s)\n' "$suite_log"
  suite_sim_pid="" suite_serve_pid="" suite_services=()
}

suite_wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

suite_run() { timeout 60 "$@"; }

suite_emulator() {
  "$suite_bin/zrtsim" "$@" >"$suite_log/zrtsim.log" 2>&1 &
  suite_sim_pid=$!
  local address=127.0.0.1
  sleep 0.1
  kill -0 "$suite_sim_pid" 2>/dev/null || suite_die "the emulator did not start: $(head -n 1 "$suite_log/zrtsim.log")"
  while [ $# -gt 0 ]; do
    case "$1" in
      --usb) suite_wait_for 10 test -S "$suite_root/usb/${2/:/-}.sock" ||
               suite_die "the emulator's USB printer $2 did not appear (see $suite_log/zrtsim.log)" ;;
      --address) address=$2 ;;
      --tcp) suite_wait_for 10 test -s "$suite_root/net/$address.port" ||
               suite_die "the emulator's network printer $address did not appear (see $suite_log/zrtsim.log)"
             address=127.0.0.1 ;;
    esac
    shift 2
  done
}

suite_driver() {
  suite_run "$suite_bin/spoolctl" add-driver ZRT6200 --ui cpdui.dll --gfx cpdgfx.dll --help-file cpdhelp.HLP
  suite_run "$suite_bin/spoolctl" add-monitor "ZRT6200U Port" usbpm.dll
  suite_run "$suite_bin/spoolctl" add-monitor "ZRT6200N Port" netpm.dll
}

suite_usb_printer() {
  suite_run "$suite_bin/spoolctl" add-port "$2" --monitor "ZRT6200U Port" --usb "$3" --units turnover,mg-iso
  suite_run "$suite_bin/spoolctl" add-printer "$1" --port "$2" --driver ZRT6200
}

suite_net_printer() {
  suite_run "$suite_bin/spoolctl" add-port "NET $2" --monitor "ZRT6200N Port" --ip "$2" --units turnover,mg-iso
  suite_run "$suite_bin/spoolctl" add-printer "$1" --port "NET $2" --driver ZRT6200
}

# A printer per case "NAME:usb" or "NAME:net", in order: the Nth a USB port
# "USB00N" at 0:N, or a network port at 127.0.0.(BASE + N).
suite_case_printers() {
  local base=$1 c n=0
  shift
  for c in "$@"; do
    n=$((n + 1))
    if [[ $c == *:usb ]]; then suite_usb_printer "$c" "USB$(printf %03d $n)" "0:$n"
    else suite_net_printer "$c" "127.0.0.$((base + n))"; fi
  done
}

suite_serve() {
  "$suite_bin/spoolctl" serve >"$suite_log/spooler.log" 2>&1 &
  suite_serve_pid=$!
  suite_wait_for 10 grep -q "spooler serving" "$suite_log/spooler.log" ||
    suite_die "the spooler service did not start (see $suite_log/spooler.log)"
}

# Installs and starts both manager services; each "-install" also starts its
# per-user listener host. Prints a line per service; a service that is not
# built or does not start is left out (prompts then answer "retry" at once).
suite_managers() {
  local entry
  for entry in "netpmsvc64 ZRT6200NPMM" "usbpmsvc ZK-5500UPMM"; do
    set -- $entry
    if [ ! -x "$suite_bin/$1" ]; then
      suite_note "$1 is not in the build: skipped (operator prompts answer \"retry\" at once)"
    elif suite_run "$suite_bin/$1" -install >"$suite_log/$1-install.log" 2>&1 &&
         "$suite_bin/scmctl" status "$2" >>"$suite_log/$1-install.log" 2>&1; then
      suite_services+=("$1")
      suite_note "$1: service $2 installed and running, with its listener host"
    else
      suite_note "$1: could not be installed or started (see $suite_log/$1-install.log); prompts answer \"retry\""
    fi
  done
}

suite_queues_empty() {
  local p
  for p in "$@"; do
    [ -z "$(timeout 10 "$suite_bin/spoolctl" jobs "$p")" ] || return 1
  done
}

suite_wait_queues() {
  local seconds=$1
  shift
  suite_wait_for "$seconds" suite_queues_empty "$@"
}
