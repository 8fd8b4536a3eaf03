# Sourced by the test scripts that make ordinary users, as root: the shell form of
# service/tests/service_users.h. Users are made under the makers' lock (descriptor 9); each
# process using them holds the in-use file shared (descriptor 8) from then to its end; the last
# one out removes every orvt- member of the group orvt-users, the group and both lock files.
test_users_held=0

# The makers' lock on descriptor 9. Whoever holds it may remove its file: a lock on a file that
# is no longer the one at its path is taken again on the one there now.
test_users_makers_lock() {
  while :; do
    exec 9>>/tmp/orvt-users.lock
    flock 9
    [ "$(stat -L -c %d:%i /dev/fd/9)" = "$(stat -c %d:%i /tmp/orvt-users.lock 2>/dev/null)" ] && return
    exec 9>&-
  done
}

# test_user NAME [GROUP,...]: the user NAME in orvt-users (and the groups given), made when missing.
test_user() {
  test_users_makers_lock
  if [ $test_users_held = 0 ]; then
    exec 8>>/tmp/orvt-users.inuse
    flock -s 8
    test_users_held=1
  fi
  groupadd -f orvt-users
  getent passwd "$1" >/dev/null || useradd -M -N -s /usr/sbin/nologin "$1"
  # Also one a failed removal left, outside a group made anew.
  usermod -a -G "orvt-users${2:+,$2}" "$1"
  exec 9>&-
}

# test_user_client USER HOME SOCKET PROGRAM OUT: the client PROGRAM started in the background as
# USER (its pid in $!), offscreen, in HOME of her own (made hers alone, with her runtime folder),
# on the service at SOCKET; its output in OUT. It holds none of the users' locks.
test_user_client() {
  mkdir -p "$2/run"
  chown -R "$1" "$2"
  chmod 700 "$2" "$2/run"
  setpriv --reuid="$1" --regid=orvt-users --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$2" XDG_DATA_HOME="$2/.local/share" XDG_CONFIG_HOME="$2/.config" \
    XDG_RUNTIME_DIR="$2/run" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ORVANE_SERVICE_SOCKET="$3" \
    "$4" >"$5" 2>&1 8>&- 9>&- &
}

# client_linked LOG SOCKET: whether the client logging to LOG linked to the service at SOCKET. It
# logs so in its interface language; its lines that it waits for the service there, or failed to
# link, name the socket too, and count for nothing.
client_linked() {
  [ -f "$1" ] && awk -v s="$2" -v en="Linked to the VPN service at " -v uk="З'єднано зі службою VPN за адресою " '
    substr($0, length($0) - length(s) + 1) == s && (index($0, en s) || index($0, uk s)) { f = 1 }
    END { exit !f }' "$1"
}

# At the script's end: the last process using the users removes them.
test_users_release() {
  [ $test_users_held = 1 ] || return 0
  test_users_makers_lock
  if flock -xn 8; then
    for m in $(getent group orvt-users | cut -d: -f4 | tr , ' '); do
      case $m in orvt-*) userdel "$m" || true ;; esac
    done
    groupdel orvt-users || true
    rm -f /tmp/orvt-users.inuse /tmp/orvt-users.lock
  fi
  exec 8>&- 9>&-
  test_users_held=0
}
