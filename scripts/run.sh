#!/usr/bin/env bash
# Sets up, builds and runs the main job: the real openssl tool loads the engine and shows
# its identity and the self-test report; then the VPN service starts (in the background,
# serving its interface on build/run/tessaly.sock; ORVANE_FOREGROUND=1 keeps it in the
# foreground until Ctrl-C), and the client with it when a display is available.
# Either form first ends the service an earlier run of this checkout left, whatever its run
# folder (build/run-services lists their pid files), and refuses to start beside another service
# on the socket. ORVANE_RUN_DIR names another folder for the socket, the pid files, the
# service's output and its log.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/setup.sh
echo "=== setup: $((SECONDS - start)) s"
start=$SECONDS
bash scripts/build.sh
echo "=== build: $((SECONDS - start)) s"
start=$SECONDS
export OPENSSL_ENGINES="$PWD/build/engines"
openssl engine -t -c orvane_engine
build/tools/orvane_selftest

# Only root, the service's user and members of this group may use the service.
getent group orvanevpn >/dev/null || groupadd --system orvanevpn

run_dir=$(realpath -m "${ORVANE_RUN_DIR:-build/run}")
socket="$run_dir/tessaly.sock"
pid_file="$run_dir/service.pid"
out="$run_dir/service.out"
service=(build/svc/OrvaneVPNSvc --backend standard --socket "$socket" --group orvanevpn)
# The service's log.txt lies in its own folder, or with the socket when ORVANE_RUN_DIR names
# one (a second service, the smoke test's, must not write into the first one's log).
log=build/svc/log.txt
if [ -n "${ORVANE_RUN_DIR:-}" ]; then
  log="$run_dir/log.txt"
  service+=(--log-dir "$run_dir")
fi
# Every service an earlier run of this checkout left, in either form and whatever its run
# folder: ended first, and waited for. Each run notes its pid file in the record (one path a
# line), and the pid file holds the service's pid with its start time: a process is that run's
# service only while its program is this build's and it started then (a pid reused since names
# another process, which is left alone). ORVANE_RUN_RECORD names another record (the smoke
# test's runs, which leave those of this record alone).
record=$(realpath -m "${ORVANE_RUN_RECORD:-build/run-services}")
svc_program=$(readlink -f build/svc/OrvaneVPNSvc)
# started_at PID: the process's start time in clock ticks since boot (field 22 of its stat,
# after the name in parentheses, which may hold anything).
started_at() { sed -n 's/^.*) //p' "/proc/$1/stat" 2>/dev/null | awk '{print $20}'; }
# ours PID START: whether PID is still the service this checkout started at START. A build
# since then replaced the program: the kernel then names the one it runs by its path with
# " (deleted)" after it.
ours() {
  local exe
  [ -n "$1" ] && [ -n "$2" ] && exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
  [ "$exe" = "$svc_program" ] || [ "$exe" = "$svc_program (deleted)" ] || return 1
  [ "$(started_at "$1")" = "$2" ]
}
# stop_earlier PIDFILE: ends the service it names when that is still the one it noted, and
# removes the pid file; fails, saying which and why, when that service may still run.
stop_earlier() {
  local old start why
  read -r old start <"$1" 2>/dev/null || true
  if [ -n "$old" ] && [ ! -d /proc/self ] && kill -0 "$old" 2>/dev/null; then
    # Without /proc (a chroot that did not mount it) a pid cannot be told from another's.
    echo "pid $old of an earlier run ($1) still runs, and without /proc it cannot be told" \
      "whether it is that run's service; stop it (kill $old) or mount /proc" >&2
    return 1
  fi
  if ours "$old" "$start"; then
    echo "Stopping the service of an earlier run (pid $old, $1)"
    if ! why=$(kill "$old" 2>&1) && ours "$old" "$start"; then
      echo "The service of an earlier run (pid $old, $1) cannot be stopped: ${why##* - }" >&2
      return 1
    fi
    for _ in $(seq 300); do
      ours "$old" "$start" || break
      sleep 0.1
    done
    if ours "$old" "$start"; then
      echo "The service of an earlier run (pid $old, $1) did not stop within 30 s of its SIGTERM" >&2
      return 1
    fi
  fi
  rm -f "$1"
}
mkdir -p "$(dirname "$record")"
touch "$record"
# The pid files of services not stopped stay in the record, for the next run to try again.
left=()
while IFS= read -r earlier; do
  if [ -n "$earlier" ] && [ -f "$earlier" ]; then stop_earlier "$earlier" || left+=("$earlier"); fi
done < <({ cat "$record"; echo "$pid_file"; } | awk '!seen[$0]++')
if [ ${#left[@]} -gt 0 ]; then
  printf '%s\n' "${left[@]}" >"$record"
  echo "Not started: ${#left[@]} service(s) of earlier runs may still run (above); stop them, then run this again" >&2
  exit 1
fi
: >"$record"
# Made when missing with the mode the README gives (0755, its missing parents too) whatever the
# caller's umask, so that members reach the socket in it; one that stands is used as it stands.
[ -d "$run_dir" ] || (umask 022 && mkdir -p "$run_dir")
# A service that no pid file names (started by hand) keeps the socket. The service binds it in
# a folder of its own beside the name and then moves it there: its listener is the one whose
# path lies in the socket's folder.
other=$(ss -xlpn 2>/dev/null | grep -F " $run_dir/" | grep -o 'pid=[0-9]*' | head -1 || true)
if [ -S "$socket" ] && [ -n "$other" ]; then
  echo "Another service ($other) serves $socket; stop it first (kill ${other#pid=})" >&2
  exit 1
fi
# The service is up when its own pid says it listens (a socket file left by another is no
# proof): it writes "Serving on <socket>" once it listens, to an output only it writes.
serves() {
  kill -0 "$1" 2>/dev/null && [ -S "$socket" ] && grep -qF "Serving on $socket" "$out"
}
foreground=0
[ "${ORVANE_FOREGROUND:-0}" = "1" ] && foreground=1
if [ $foreground = 1 ]; then
  # In this terminal until Ctrl-C, its messages copied to the output the start is read from.
  # A job of a script ignores Ctrl-C: the script passes it on.
  "${service[@]}" --terminal > >(tee "$out") 2>&1 &
else
  "${service[@]}" >"$out" 2>&1 &
fi
pid=$!
for _ in $(seq 300); do
  serves "$pid" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! serves "$pid"; then
  kill "$pid" 2>/dev/null || true
  [ $foreground = 1 ] || cat "$out"
  echo "The service did not start" >&2
  exit 1
fi
echo "$pid $(started_at "$pid")" >"$pid_file"
echo "$pid_file" >>"$record"
echo "=== engine, self-test and service start: $((SECONDS - start)) s; run.sh in all: $SECONDS s"
if [ $foreground = 1 ]; then
  echo "OrvaneVPNSvc runs (pid $pid) on $socket until Ctrl-C"
else
  echo "OrvaneVPNSvc runs (pid $pid) on $socket; log: $log; stop: kill $pid"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] && [ -x build/client/orvanevpn ]; then
  # The client finds this hand-started service by its socket (systemd does not know it).
  ORVANE_SERVICE_SOCKET="$socket" build/client/orvanevpn >/dev/null 2>&1 &
  echo "$!" >"$run_dir/client.pid"
  echo "orvanevpn started (pid $!)"
fi
if [ $foreground = 1 ]; then
  interrupted=0
  trap 'interrupted=1; kill -INT "$pid" 2>/dev/null' INT
  trap 'interrupted=1; kill -TERM "$pid" 2>/dev/null' TERM
  # wait returns early when a signal is trapped: then it waits again for the service's end.
  while :; do
    interrupted=0 status=0
    wait "$pid" || status=$?
    [ $interrupted = 1 ] || break
  done
  rm -f "$pid_file"
  exit "$status"
fi
