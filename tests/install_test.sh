#!/usr/bin/env bash
# `cmake --install` lays out the folder the systemd unit expects: the service, its VPN
# program, the TAP tool under driver/<arch>/, the engine, the client with the libraries it loads
# and its translations, all stripped with their debug information beside them. The installed service starts from there and serves its socket, and
# (as root) the installed client, run by an ordinary member of the service's group, reaches it.
set -euo pipefail
build=$1
# Installed under umask 077 into a folder the install makes (as /opt/orvanevpn), below a folder
# that is there (mode 0751, which it keeps) and one it makes too (as /opt itself may be missing):
# what members run and read, and the folders they pass, must come out open to them all the same.
top=$(mktemp -d)
chmod 755 "$top"
mkdir -m 0751 "$top/kept"
prefix="$top/kept/made/opt"
svc= client=
# shellcheck source=support/test_users.sh
. "$(dirname "$0")/support/test_users.sh"
cleanup() {
  for p in $client $svc; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$top"
  # As the service tests do: the last process using the test users removes them.
  test_users_release
}
trap cleanup EXIT
(umask 077 && cmake --install "$build" --prefix "$prefix" >/dev/null)
fail=0
for d in "$top/kept:751" "$top/kept/made:755"; do
  [ "$(stat -c %a "${d%:*}")" = "${d##*:}" ] ||
    { echo "${d%:*} is mode $(stat -c %a "${d%:*}") after the install under umask 077, not ${d##*:}"; fail=1; }
done
# Folders members enter, files they read or run; the two programs her processes run are 0711
# (below).
while IFS= read -r -d '' f; do
  mode=$(stat -c %a "$f")
  case "${f#"$prefix"/}" in
    orvane_log_writer | Tessaly_serv) ;;
    *)
      # Others enter a folder and run a program (read and execute), and read a file.
      want=4
      { [ -d "$f" ] || [ $((8#$mode & 8#100)) != 0 ]; } && want=5
      [ $((8#$mode & want)) = $want ] || { echo "${f#"$prefix"/} is mode $mode under umask 077: members cannot use it"; fail=1; } ;;
  esac
done < <(find "$prefix" -print0)
for f in OrvaneVPNSvc Tessaly_serv orvane_engine.so share/systemd/OrvaneVPNSvc.service; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
ls "$prefix"/driver/*/tapctl >/dev/null 2>&1 || { echo "missing: driver/<arch>/tapctl"; fail=1; }
# A log's writer and the token agent (the VPN program) run as their user: she may run them, not read them (an execve of a file she may read
# would make the process hers to trace).
for f in orvane_log_writer Tessaly_serv; do
  [ "$(stat -c %a "$prefix/$f" 2>/dev/null)" = 711 ] || { echo "$f is not mode 0711"; fail=1; }
done
if [ -e "$build/client/orvanevpn" ]; then
  [ -x "$prefix/orvanevpn" ] || { echo "missing: orvanevpn"; fail=1; }
  ls "$prefix"/*.qm >/dev/null 2>&1 || { echo "missing: the client's translations"; fail=1; }
fi
grep -q "ExecStart=/opt/orvanevpn/OrvaneVPNSvc" "$prefix/share/systemd/OrvaneVPNSvc.service" || { echo "unit without ExecStart"; fail=1; }
# Every installed program and library finds what it loads without the build tree, and is
# stripped; a build with debug information keeps it in .debug/<name>.debug beside the file, of
# the same build id, named by the file's debuglink.
with_debug=0
grep -qE '^CMAKE_BUILD_TYPE:[A-Z]+=(RelWithDebInfo|Debug)$' "$build/CMakeCache.txt" && with_debug=1
build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: *//p'; }
# Whether ELF file $1 has a section named $2. awk reads the whole list: a `grep -q` that
# stopped early would fail the pipe (pipefail) when readelf writes on.
has_section() { readelf -S --wide "$1" 2>/dev/null | awk -v n="$2" '$2 == n || $3 == n { f = 1 } END { exit !f }'; }
# Whether ELF file $1's run path has an empty entry, which the loader reads as the current folder.
empty_run_path() { readelf -d "$1" 2>/dev/null | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/:\2:/p' | grep -q '::'; }
# The build tree's copies too: run.sh runs those.
for f in "$build"/svc/OrvaneVPNSvc "$build"/svc/Tessaly_serv "$build"/svc/orvane_log_writer "$build"/svc/*.so \
         "$build"/svc/driver/*/tapctl "$build"/client/orvanevpn "$build"/client/*.so; do
  [ -e "$f" ] || continue
  empty_run_path "$f" && { echo "$f searches the current folder (an empty run path entry)"; fail=1; }
done
for f in "$prefix"/OrvaneVPNSvc "$prefix"/Tessaly_serv "$prefix"/orvanevpn "$prefix"/*.so "$prefix"/driver/*/tapctl; do
  [ -e "$f" ] || continue
  missing=$(ldd "$f" 2>&1 | grep "not found" || true)
  [ -z "$missing" ] || { echo "$f does not find: $missing"; fail=1; }
  ! readelf -d "$f" 2>/dev/null | grep -E "R(UN)?PATH" | grep -qF "$build" || { echo "$f looks into the build tree"; fail=1; }
  ! has_section "$f" .debug_info && ! has_section "$f" .symtab || { echo "$f is not stripped"; fail=1; }
  empty_run_path "$f" && { echo "$f searches the current folder (an empty run path entry)"; fail=1; }
  [ $with_debug = 1 ] || continue
  debug="$(dirname "$f")/.debug/$(basename "$f").debug"
  has_section "$debug" .debug_info || { echo "no debug information for $f"; fail=1; continue; }
  [ -n "$(build_id "$f")" ] && [ "$(build_id "$f")" = "$(build_id "$debug")" ] || { echo "$debug is not of $f"; fail=1; }
  link=$(readelf --string-dump=.gnu_debuglink "$f" 2>/dev/null)
  grep -qF "$(basename "$debug")" <<<"$link" || { echo "$f has no debuglink"; fail=1; }
done
[ $fail = 0 ] || exit 1

# The installed service, admitting one group: as root the test's group of ordinary users.
sock="$prefix/run/tessaly.sock"
# Its run folder as an administrator makes one for members (the service uses it as it stands), whatever the umask.
mkdir -p -m 0755 "$prefix/run"
group=()
root=0
if [ "$(id -u)" = 0 ]; then
  root=1
  user=orvt-install
  # Made under the service tests' lock (useradd refuses concurrent makers), in use till the end.
  test_user "$user"
  group=(--group orvt-users)
fi
"$prefix/OrvaneVPNSvc" --backend standard --socket "$sock" "${group[@]}" >"$prefix/service.out" 2>&1 8>&- &
svc=$!
serves() { # the socket is there and that pid listens on it (Qt binds it in a folder of its
  # own beside the name and then moves it to the name)
  [ -S "$sock" ] || return 1
  ss -xlpn 2>/dev/null | grep -F " $(dirname "$sock")/" | grep -q "pid=$svc,"
}
for _ in $(seq 300); do
  serves && break
  kill -0 "$svc" 2>/dev/null || break
  sleep 0.1
done
serves || { cat "$prefix/service.out"; echo "the installed service did not serve its socket" >&2; exit 1; }
echo "installed service serves $sock"
if [ $root = 0 ] || [ ! -x "$prefix/orvanevpn" ]; then
  echo "the installed client is run against it only as root (it needs an ordinary user)"
  exit 0
fi

# The installed client as that user, in a home of her own, offscreen, on the socket of a service
# started by hand (systemd does not know it).
home="$prefix/home"
test_user_client "$user" "$home" "$sock" "$prefix/orvanevpn" "$prefix/client.out"
client=$!
log="$home/.local/share/Orvane/Tessaly_Client/Tessaly_Client.log"
for _ in $(seq 600); do
  client_linked "$log" "$sock" &&
    { echo "the installed client, run by $user, reached the installed service"; exit 0; }
  kill -0 "$client" 2>/dev/null || break
  sleep 0.1
done
echo "client:"; cat "$prefix/client.out"; [ -f "$log" ] && tail -20 "$log"
echo "service:"; cat "$prefix/service.out"
echo "the installed client did not reach the installed service" >&2
exit 1
