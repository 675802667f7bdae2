#!/usr/bin/env python3
"""A control client that vanishes without a close has its motions stopped.

Two network namespaces of the test's own (unshare -n, as root) joined by a
veth pair with addresses of a unique local IPv6 block that exists only
between them: serve on the dry line in one, listening on its end of the
pair (with a token, as beyond loopback it must), a client in the other that
authenticates, presses and holds no lease. Then every packet the client's
side sends is dropped (a pfifo queue of length 0 on its end), as when a
cable is pulled or a laptop sleeps: no FIN, no RST. serve's keepalive
(10 s idle, 3 probes 2 s apart) declares the connection dead and the
camera is stopped, some 16 s later.

  serve_dead_peer_test.py PTZHOST

Exit 77 (skipped) where the namespaces cannot be made: not root, no
unshare, nsenter, ip or tc, no veth, or ptzhost running through an
emulator.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402
from ptzhost_testing import check  # noqa: E402

SKIP = 77
INSIDE = "PTZHOST_DEAD_PEER_INSIDE"
SERVE_ADDRESS = "fd9c:7074:7a68::1"
CLIENT_ADDRESS = "fd9c:7074:7a68::2"
TOKEN = "dead-peer-token-0123456789"

# The client, in the other namespace: authenticates, presses, says so, then
# stays silent.
CLIENT = r"""
import socket, sys, time
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=10)
s.sendall(("auth %s\n@lobby press EAST\n" % sys.argv[3]).encode())
got = b""
while got.count(b"\n") < 2:
    chunk = s.recv(100)
    if not chunk:
        break
    got += chunk
print(got.decode().replace("\n", " ").strip(), flush=True)
time.sleep(120)
"""


def skip(why):
    print("skipped: " + why, flush=True)
    return SKIP


def run(*words, namespace=None):
    prefix = ["nsenter", "-t", str(namespace), "-n"] if namespace else []
    return subprocess.run(prefix + list(words), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def inside(ptzhost):
    # The client's namespace: a process that waits in it, ended by its id.
    holder = subprocess.Popen(["unshare", "-n", "sleep", "300"])
    client = None
    serve = None
    directory = tempfile.mkdtemp(prefix="ptzhost-dead-peer-")
    try:
        # Until unshare has made the holder's namespace, it is still ours.
        ours = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                if os.readlink("/proc/%d/ns/net" % holder.pid) != ours:
                    break
            except OSError:
                pass
            time.sleep(0.02)
        steps = [
            (None, ["ip", "link", "set", "lo", "up"]),
            (None, ["ip", "link", "add", "name", "serve0", "type", "veth", "peer", "name", "client0"]),
            (None, ["ip", "link", "set", "client0", "netns", str(holder.pid)]),
            (None, ["ip", "-6", "addr", "add", SERVE_ADDRESS + "/64", "dev", "serve0", "nodad"]),
            (None, ["ip", "link", "set", "serve0", "up"]),
            (holder.pid, ["ip", "link", "set", "lo", "up"]),
            (holder.pid, ["ip", "-6", "addr", "add", CLIENT_ADDRESS + "/64", "dev", "client0", "nodad"]),
            (holder.pid, ["ip", "link", "set", "client0", "up"]),
        ]
        for namespace, words in steps:
            done = run(*words, namespace=namespace)
            if done.returncode != 0:
                print("skipped: %s: %s" % (" ".join(words), done.stdout.strip()), flush=True)
                return SKIP
        token_file = os.path.join(directory, "token")
        with open(token_file, "w") as f:
            f.write(TOKEN + "\n")
        serve = t.ptzhost(ptzhost, ["serve", "--line", "-", "--camera", "lobby=3", "--listen",
                                    "[%s]:0" % SERVE_ADDRESS, "--token-file", token_file])
        if not check(serve.wait_for(serve.err_lines, "serve: control on "), "serve did not start: %s" % serve.err_lines):
            return None
        port = None
        for line in serve.err_lines:
            found = re.search(r"control on \[[0-9a-f:]+\]:(\d+)", line)
            if found:
                port = found.group(1)
        if not check(port is not None, "no port told: %s" % serve.err_lines):
            return None
        client = t.Program(["nsenter", "-t", str(holder.pid), "-n", sys.executable, "-c", CLIENT, SERVE_ADDRESS,
                            port, TOKEN], emulator=False)
        check(client.wait_for(client.out_lines, "ok ok"), "the client's press: %s %s" % (client.out_lines, client.err_lines))
        check(serve.wait_for(serve.out_lines, "pan EAST"), "no pan frame: %s" % serve.out_lines)
        # From now on nothing the client's side sends arrives: it is gone
        # without a word.
        dropped = run("tc", "qdisc", "add", "dev", "client0", "root", "pfifo", "limit", "0", namespace=holder.pid)
        if not check(dropped.returncode == 0, "tc: %s" % dropped.stdout):
            return None
        at = time.monotonic()
        check(serve.wait_for(serve.err_lines, "stopping lobby", timeout_s=40),
              "the motion of the vanished client was not stopped: %s" % serve.err_lines)
        after = time.monotonic() - at
        check(10 <= after <= 35, "stopped %.1f s after the peer vanished, not about 16 s" % after)
        lost = [line for line in serve.err_lines if "stopping lobby" in line]
        check(bool(lost) and re.search(r"serve: control client 1 lost: [^:]+: stopping lobby$", lost[0]),
              "told %s" % lost)
        check(serve.wait_for(serve.out_lines, "pan stop"), "no pan stop frame: %s" % serve.out_lines)
        return None
    finally:
        if serve:
            serve.signal(15)
            serve.finish()
        if client:
            client.process.kill()
            client.finish()
        holder.kill()
        holder.wait()
        shutil.rmtree(directory, ignore_errors=True)


def main():
    ptzhost = sys.argv[1]
    if os.environ.get(INSIDE):
        if inside(ptzhost) == SKIP:
            return SKIP
        return t.outcome("ptzhost serve: a control client gone without a close has its camera stopped by keepalive")
    if t.EMULATOR:
        return skip("ptzhost runs through an emulator")
    if os.geteuid() != 0:
        return skip("a network namespace needs root")
    for tool in ("unshare", "nsenter", "ip", "tc"):
        if not shutil.which(tool):
            return skip("no " + tool)
    if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        return skip("unshare -n is not allowed here")
    environment = dict(os.environ, **{INSIDE: "1"})
    return subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), ptzhost],
                          env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
