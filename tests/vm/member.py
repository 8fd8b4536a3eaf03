#!/usr/bin/env python3
"""A member's attempts through the service's socket, driven by the tests' client of the remote
interface run as her (runuser), inside the booted machine of booted_check.sh. Run as root.

  member.py connect USER SOCKET CONFIG password|pin SECRET   connects, then disconnects
  member.py bounded USER SOCKET CONFIG                       her module forks until refused: the
                                                             attempt must end, nothing of hers
                                                             left, while root starts a process
                                                             every 0.2 s, none refused
                                                             ("bounded: ..."), and be told by a
                                                             bound (its own, hers, the service's)
  member.py hold USER SOCKET FILE (CONFIG password|pin SECRET)...
                                                             connects each, writes "up N" to FILE,
                                                             and holds them until the service is
                                                             lost, then adds "lost TIME" (the
                                                             epoch's seconds when she was told)
  member.py starter FILE                                     starts /bin/true every 0.5 s until
                                                             SIGTERM, then writes "started N
                                                             refused M" to FILE

Each ends with one line "ok: ..." or "failed: ..." (after what the client saw) and exits 0 or 1.
CHECK_SNAPSHOT, when set, is a shell command run as root while an attempt is up (its cgroups).
"""
import os
import re
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "orvane_ro_client")
# A booted machine under emulation: an attempt's TLS and her agent take tens of seconds there.
ATTEMPT_S = 240


class Client:
    def __init__(self, user, socket):
        self.p = subprocess.Popen(["runuser", "-u", user, "--", CLIENT, socket], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.next = 0
        self.eof = False
        self.buf = b""

    def send(self, *words):
        self.p.stdin.write(("\t".join(words) + "\n").encode())
        self.p.stdin.flush()

    def _read(self, timeout):
        r, _, _ = select.select([self.p.stdout], [], [], timeout)
        if not r:
            return True
        chunk = os.read(self.p.stdout.fileno(), 65536)
        if not chunk:
            return False
        self.buf += chunk
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            self.lines.append(line.decode("utf-8", "replace"))
        return True

    def expect(self, prefixes, seconds, during=None):
        """The first line not yet taken that begins with one of `prefixes`, or None."""
        end = time.monotonic() + seconds
        while True:
            for i in range(self.next, len(self.lines)):
                if any(self.lines[i].startswith(p) for p in prefixes):
                    self.next = i + 1
                    return self.lines[i]
            if time.monotonic() >= end:
                return None
            if self.eof:
                return None
            if during:
                during()
            self.eof = not self._read(0.2)

    def close(self):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        try:
            self.p.wait(10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def attempt(c, config, log):
    c.send("create")
    made = c.expect(["create\t"], 60)
    if not made:
        return None
    cid = made.split("\t")[1]
    c.send("setConfig", cid, config)
    c.send("setLog", cid, log)
    c.send("connect", cid)
    return cid


def reached(c):
    """Whether the client reached the service; if not, said so."""
    if c.expect(["ready", "refused"], 60) == "ready":
        return True
    print(tail(c) + "\nfailed: the client did not reach the service")
    return False


def snapshot():
    cmd = os.environ.get("CHECK_SNAPSHOT")
    if cmd:
        subprocess.run(["bash", "-c", cmd])


def tail(c, n=12):
    return "\n".join("  | " + l for l in c.lines[-n:])


def connected(c, config, kind, secret):
    """Her attempt on `config`, its secret answered by `kind`: its id once connected, or None
    (said why)."""
    c.send(kind, secret)
    c.expect([kind + "\t"], 10)
    cid = attempt(c, config, os.path.splitext(config)[0] + ".log")
    if cid is None:
        print(tail(c) + "\nfailed: no connection made")
        return None
    end = c.expect(["signal\tconnected\t" + cid, "signal\tfatalError\t" + cid, "signal\tdisconnected\t" + cid],
                   ATTEMPT_S)
    if not end or not end.startswith("signal\tconnected"):
        print(tail(c) + "\nfailed: %s: %s" % (os.path.basename(config),
                                             end.split("\t", 3)[-1] if end else "no end within %d s" % ATTEMPT_S))
        return None
    return cid


def connect(user, socket, config, kind, secret):
    c = Client(user, socket)
    try:
        cid = connected(c, config, kind, secret) if reached(c) else None
        if cid is None:
            return 1
        snapshot()
        c.send("disconnect", cid)
        gone = c.expect(["signal\tdisconnected\t" + cid], 60)
        print("ok: connected" + ("" if gone else ", but not disconnected within 60 s"))
        return 0 if gone else 1
    finally:
        c.close()


def tasks_of(user, client):
    """Her tasks (threads and zombies counted), the client's own left out (runuser's child)."""
    out = subprocess.run(["ps", "-L", "-o", "ppid=,lwp=", "-u", user], capture_output=True, text=True).stdout
    return sum(1 for row in out.splitlines() if row.split() and int(row.split()[0]) != client.p.pid)


def bounded(user, socket, config):
    c = Client(user, socket)
    started = refused = peak = 0
    last = 0.0

    def meanwhile():
        nonlocal started, refused, peak, last
        if time.monotonic() - last < 0.2:
            return
        last = time.monotonic()
        try:
            subprocess.run(["/bin/true"], check=True)
            started += 1
        except (OSError, subprocess.CalledProcessError):
            refused += 1
        peak = max(peak, tasks_of(user, c))

    try:
        if not reached(c):
            return 1
        cid = attempt(c, config, os.path.splitext(config)[0] + ".log")
        if cid is None:
            print(tail(c) + "\nfailed: no connection made")
            return 1
        end = c.expect(["signal\tfatalError\t" + cid, "signal\tconnected\t" + cid, "signal\tdisconnected\t" + cid],
                       ATTEMPT_S, meanwhile)
        gone = c.expect(["signal\tdisconnected\t" + cid], 60, meanwhile) if end and "fatalError" in end else end
        for _ in range(10):  # a few seconds more: her processes go, root still starts its own
            meanwhile()
            time.sleep(0.2)
        told = end.split("\t", 3)[-1] if end else "no end within %d s" % ATTEMPT_S
        left = tasks_of(user, c)
        ended = end is not None and gone is not None and left == 0
        bound = end is not None and re.search(r"TOKEN_REASON agent-(process|user|service)-bound ", end)
        if not (ended and bound and refused == 0):
            print(tail(c))
        print("%s: her tasks seen at most %d; root started %d processes meanwhile, %d refused; %d of her tasks left"
              % ("bounded" if ended and refused == 0 and started > 0 else "unbounded", peak, started, refused, left))
        print("%s: %s" % ("ok" if ended and bound and refused == 0 else "failed", told))
        return 0 if ended and bound and refused == 0 else 1
    finally:
        c.close()


def hold(user, socket, path, attempts):
    """Her attempts, connected one after the other through one client and kept up until the
    service is lost; "up N" in `path` once all are. SIGTERM ends it, and her client with it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    c = Client(user, socket)
    try:
        if not reached(c) or any(connected(c, *a) is None for a in attempts):
            return 1
        with open(path, "w") as f:
            f.write("up %d\n" % len(attempts))
        lost = c.expect(["lost"], 600)
        if lost:
            with open(path, "a") as f:  # when she was told, for the time since the kill
                f.write("lost %.3f\n" % time.time())
        print(("ok: " if lost else "failed: not ") + "lost with the service")
        return 0 if lost else 1
    finally:
        c.close()


def starter(path):
    counts = {"started": 0, "refused": 0}
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    while not stop:
        try:
            subprocess.run(["/bin/true"], check=True)
            counts["started"] += 1
        except (OSError, subprocess.CalledProcessError):
            counts["refused"] += 1
        time.sleep(0.5)
    with open(path, "w") as f:
        f.write("started %(started)d refused %(refused)d\n" % counts)
    return 0


def main(argv):
    if len(argv) >= 6 and argv[1] == "connect":
        return connect(*argv[2:7])
    if len(argv) == 5 and argv[1] == "bounded":
        return bounded(*argv[2:5])
    if len(argv) >= 8 and argv[1] == "hold" and (len(argv) - 5) % 3 == 0:
        return hold(argv[2], argv[3], argv[4], [argv[i:i + 3] for i in range(5, len(argv), 3)])
    if len(argv) == 3 and argv[1] == "starter":
        return starter(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
