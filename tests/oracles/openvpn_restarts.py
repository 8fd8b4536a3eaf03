#!/usr/bin/env python3
"""Prints the management lines Debian's openvpn 2.6 sends when an attempt fails and is started
again, run as the VPN service runs it (--management-query-passwords, --management-hold,
--management-signal, --management-forget-disconnect, --auth-retry interact; log on all, state
on, echo all, bytecount 1, each later hold released after its seconds; "#ANSWERED:<time>" after
each answer it gives, on the clock of openvpn's lines). The rows of
VpnMessagesRetrying.OpenvpnsRestartsAndPromptOutcomesToTheRowsText come from its output.

Run as root in a scratch folder: python3 openvpn_restarts.py [SCENARIO ...]
Traffic stays on loopback and in two network namespaces it makes and removes (one with only
lo, one with no device up); names are resolved from /etc/hosts or from a resolver on 127.0.0.1
where nothing listens, so no query leaves the machine."""
import json, os, socket, subprocess, sys, tempfile, threading, time

# Per run, so that two runs at once do not meet.
NS, DEAD = "orvrestart%d" % os.getpid(), "orvrestart-dead%d" % os.getpid()
SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so"


def sh(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def make_pki():
    ec = "ec_paramgen_curve:prime256v1"
    for ca in ("ca", "otherca"):
        sh("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", ca + ".key", "-out",
           ca + ".crt", "-subj", "/CN=" + ca, "-days", "2")
    for name, ca, usage in (("server", "ca", "serverAuth"), ("client", "ca", "clientAuth"),
                            ("stranger", "otherca", "clientAuth")):
        sh("openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", name + ".key", "-out",
           name + ".csr", "-subj", "/CN=" + name)
        open(name + ".ext", "w").write("extendedKeyUsage=%s\nkeyUsage=digitalSignature\n" % usage)
        sh("openssl", "x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
           "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext")
    # Certificates whose time is over, issued by `openssl ca` with dates in the past.
    open("ca.cnf", "w").write("[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n"
                              "default_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n")
    open("index.txt", "w").close()
    open("serial", "w").write("1000\n")
    for name, usage in (("expired-client", "clientAuth"), ("expired-server", "serverAuth")):
        sh("openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", name + ".key", "-out",
           name + ".csr", "-subj", "/CN=" + name)
        open(name + ".ext", "w").write("extendedKeyUsage=%s\nkeyUsage=digitalSignature\n" % usage)
        sh("openssl", "ca", "-batch", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-in",
           name + ".csr", "-out", name + ".crt", "-startdate", "20240101000000Z", "-enddate", "20250301120000Z",
           "-extfile", name + ".ext", "-notext")
    # The stranger's key under a password, as a user's key file usually is.
    sh("openssl", "pkey", "-in", "stranger.key", "-aes256", "-passout", "pass:right", "-out", "stranger-locked.key")
    sh("openssl", "pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "client.p12",
       "-passout", "pass:right")
    os.makedirs("hsm", exist_ok=True)
    open("softhsm2.conf", "w").write("directories.tokendir = %s/hsm\nobjectstore.backend = file\n" % os.getcwd())
    env = dict(os.environ, SOFTHSM2_CONF=os.path.abspath("softhsm2.conf"))
    sh("softhsm2-util", "--init-token", "--free", "--label", "orv", "--pin", "1234", "--so-pin", "5678", env=env)
    sh("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", "client.key", "-outform", "DER", "-out", "client.key.der")
    sh("openssl", "x509", "-in", "client.crt", "-outform", "DER", "-out", "client.crt.der")
    for kind, f in (("privkey", "client.key.der"), ("cert", "client.crt.der")):
        sh("pkcs11-tool", "--module", SOFTHSM, "--login", "--pin", "1234", "--token-label", "orv", "--write-object",
           f, "--type", kind, "--id", "01", "--label", "k", env=env)
    ids = sh("openvpn", "--show-pkcs11-ids", SOFTHSM, env=env)
    return env, [l.split(":", 1)[1].strip() for l in ids.splitlines() if "Serialized id:" in l][0]


def capture(args, wrap=(), answers=(), seconds=8, holds=2, env=None):
    d = tempfile.mkdtemp(prefix="orvcap")
    sock = os.path.join(d, "m.sock")
    cmd = list(wrap) + ["openvpn", "--management", sock, "unix", "--management-hold",
                        "--management-query-passwords", "--management-signal", "--management-forget-disconnect",
                        "--auth-retry", "interact", "--client", "--nobind", "--dev", "tun", "--verb", "3",
                        "--connect-retry", "1", "1", "--hand-window", "3", "--remote-cert-tls", "server"] + args
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    s, t0 = None, time.time()
    while s is None and time.time() - t0 < 5:
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(sock)
        except OSError:
            s = None
            time.sleep(0.05)
    for c in ("log on all", "state on", "echo all", "bytecount 1"):
        s.sendall((c + "\n").encode())
    answers, seen, buf, release, out = list(answers), 0, b"", None, []
    s.settimeout(0.2)
    while time.time() - t0 < seconds:
        if release is not None and time.time() >= release:
            s.sendall(b"hold release\n")
            release = None
        try:
            data = s.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        buf += data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            line = line.decode(errors="replace").rstrip("\r")
            if line.startswith((">LOG:", ">STATE:", ">PASSWORD:", ">FATAL:")) and "MANAGEMENT:" not in line:
                out.append(line)
            if line.startswith(">HOLD:"):
                seen += 1
                if seen > holds:
                    seconds = 0
                    break
                release = time.time() + (0 if seen == 1 else int(line.rsplit(":", 1)[1] or 0))
            if line.startswith(">PASSWORD:Need '") and answers:
                answer = answers.pop(0)
                if isinstance(answer, list):
                    time.sleep(answer[1])
                    answer = answer[0]
                what = line.split("'")[1]
                if "username/password" in line:
                    s.sendall(('username "%s" "user"\n' % what).encode())
                s.sendall(('password "%s" "%s"\n' % (what, answer)).encode())
                # When the answer went, on the clock openvpn's lines carry.
                out.append("#ANSWERED:%.2f" % time.time())
    s.sendall(b"signal SIGTERM\n")
    try:
        p.wait(3)
    except subprocess.TimeoutExpired:
        p.kill()
    return out


def challenge_every_client(path):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    buf = b""
    while True:
        data = s.recv(65536)
        if not data:
            return
        buf += data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            line = line.decode(errors="replace").strip()
            if line.startswith((">CLIENT:CONNECT,", ">CLIENT:REAUTH,")):
                cid, kid = line.split(":", 1)[1].split(",")[1:3]
                s.sendall(('client-deny %s %s "challenge" "CRV1:R,E:c3RhdGU=:dXNlcg==:Enter the code from your '
                           'phone"\n' % (cid, kid)).encode())


def main():
    os.chdir(tempfile.mkdtemp(prefix="orvrestarts"))
    env, token_id = make_pki()
    sh("ip", "netns", "add", NS)
    sh("ip", "netns", "add", DEAD)
    servers = []
    try:
        sh("ip", "-n", NS, "link", "set", "lo", "up")
        challenger = os.path.abspath("challenger.sock")
        for proto, port, net, cert, extra in (
                ("udp", "47200", "10.99.0.0", "server", []), ("tcp-server", "47201", "10.98.0.0", "server", []),
                ("udp", "47202", "10.97.0.0", "expired-server", []),
                # Asks every client for a second factor the way a CRV1 server does (client-deny with
                # a client reason), through its own management interface.
                ("udp", "47203", "10.96.0.0", "server",
                 ["--management", challenger, "unix", "--management-client-auth"])):
            servers.append(subprocess.Popen(
                ["ip", "netns", "exec", NS, "openvpn", "--mode", "server", "--tls-server", "--dh", "none", "--proto",
                 proto, "--port", port, "--local", "127.0.0.1", "--dev", "tun", "--topology", "subnet", "--server",
                 net, "255.255.255.0", "--ca", "ca.crt", "--cert", cert + ".crt", "--key", cert + ".key",
                 "--hand-window", "3"] + extra, stdout=subprocess.DEVNULL))
        time.sleep(1)
        threading.Thread(target=challenge_every_client, args=(challenger,), daemon=True).start()
        open("resolv.local", "w").write("nameserver 127.0.0.1\n")
        open("nss.files", "w").write("hosts: files\n")
        inns = ["ip", "netns", "exec", NS]
        # The resolver asks 127.0.0.1 (nothing answers) or reads /etc/hosts alone.
        resolver = lambda files: inns + ["unshare", "-m", "sh", "-c", "mount --bind resolv.local /etc/resolv.conf; "
                                         + ("mount --bind nss.files /etc/nsswitch.conf; " if files else "")
                                         + 'exec "$@"', "-"]
        key = ["--ca", "ca.crt", "--cert", "client.crt", "--key", "client.key"]
        udp = ["--remote", "127.0.0.1", "47200", "--proto", "udp"]
        scenarios = {
            "closed-tcp-port": dict(args=key + ["--remote", "127.0.0.1", "47123", "--proto", "tcp-client"], wrap=inns),
            "udp-without-server": dict(args=key + ["--remote", "127.0.0.1", "47123", "--proto", "udp"], wrap=inns),
            "client-certificate-refused-udp": dict(
                args=["--ca", "ca.crt", "--cert", "stranger.crt", "--key", "stranger.key"] + udp, wrap=inns),
            "client-certificate-refused-tcp": dict(
                args=["--ca", "ca.crt", "--cert", "stranger.crt", "--key", "stranger.key", "--remote", "127.0.0.1",
                      "47201", "--proto", "tcp-client"], wrap=inns),
            "server-certificate-refused": dict(
                args=["--ca", "otherca.crt", "--cert", "client.crt", "--key", "client.key"] + udp, wrap=inns),
            "client-certificate-refused-key-password": dict(
                args=["--ca", "ca.crt", "--cert", "stranger.crt", "--key", "stranger-locked.key"] + udp, wrap=inns,
                answers=["right"]),
            "client-certificate-expired": dict(
                args=["--ca", "ca.crt", "--cert", "expired-client.crt", "--key", "expired-client.key"] + udp,
                wrap=inns),
            "server-certificate-expired": dict(
                args=key + ["--remote", "127.0.0.1", "47202", "--proto", "udp"], wrap=inns),
            "crv1-challenge": dict(
                args=key + ["--remote", "127.0.0.1", "47203", "--proto", "udp", "--auth-user-pass"], wrap=inns,
                answers=["secret"]),
            "name-unknown": dict(args=key + ["--remote", "vpn.example.invalid", "1194"], wrap=resolver(True)),
            "name-service-silent": dict(args=key + ["--remote", "vpn.example.invalid", "1194"], wrap=resolver(False)),
            "no-network-udp": dict(args=key + ["--remote", "192.0.2.1", "1194", "--proto", "udp"],
                                   wrap=["ip", "netns", "exec", DEAD]),
            "no-network-tcp": dict(args=key + ["--remote", "192.0.2.1", "1194", "--proto", "tcp-client"],
                                   wrap=["ip", "netns", "exec", DEAD]),
            "pkcs12-password-refused": dict(args=["--pkcs12", "client.p12"] + udp, wrap=inns,
                                            answers=["wrong", "right"]),
            "token-pin-refused-then-late": dict(
                args=["--ca", "ca.crt", "--pkcs11-providers", SOFTHSM, "--pkcs11-id", token_id] + udp,
                wrap=inns + ["env", "SOFTHSM2_CONF=" + env["SOFTHSM2_CONF"]], answers=["0000", ["1234", 5]],
                seconds=12),
        }
        for name in sys.argv[1:] or scenarios:
            print("== " + name)
            for line in capture(**scenarios[name]):
                print(line)
    finally:
        for s in servers:
            s.terminate()
        subprocess.run(["ip", "netns", "del", NS])
        subprocess.run(["ip", "netns", "del", DEAD])


if __name__ == "__main__":
    main()
