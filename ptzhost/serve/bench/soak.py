#!/usr/bin/env python3
"""ptzhost serve under mixed abuse for a chosen time, on a pseudo-terminal
line, every peer on 127.0.0.1:

    soak.py PTZHOST [--seconds S]     (default 600)

While it runs:
  churn        connections opened and closed at once, some after a ping
  junk         random bytes to the control port and the panel's
  half HTTP    requests cut short and held, then dropped
  silent       connections that never say anything, held, then dropped
  movers       c1..c4: a client floods moves (every 5 ms) for a while, then
               releases, vanishes mid-move (close or reset) or goes quiet
               under a lease; each end owes a stop on the line
  discrete     c5: presets, switches and taps, 20 a second
  subscribers  clients that subscribe and never read
  operator     op: presses EAST and releases it, timed to the wire
  standard output: --frames into a pipe nobody reads

Figures: serve's RSS (growth after the first minute, or the first third of
a shorter run), its open descriptors before and after, the stops owed and
those that reached the line, the operator's press and release to the wire
(p50, p99, worst), and what the server refused or closed.

Exit status: 1 on a safety failure alone (a stop owed that did not reach
the line, a motion after it, serve ending before its SIGTERM or not ending
on it); the speed and memory figures are told, not judged.
"""
import os
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402

MOVERS = ["c1", "c2", "c3", "c4"]
ADDRESSES = {"c1": 1, "c2": 2, "c3": 3, "c4": 4, "c5": 5, "op": 9}
NAMES = {address: name for name, address in ADDRESSES.items()}
PAN_MOTION, PAN_STOP = {0x00, 0x01}, 0x02
TILT_MOTION, TILT_STOP = {0x03, 0x04}, 0x05
# A stop owed that has not reached the line this long after the end that
# owes it (plus the lease) is taken as never sent: far beyond the goal, so
# that a loaded machine is not taken for a fault; the delays are figures.
STOP_OWED_WITHIN_S = 5.0


class Wire:
    """Every frame that reaches the pseudo-terminal's master, timed, kept by
    camera: (time, function byte) of the 0x45 motion frames."""

    def __init__(self, master):
        self.lock = threading.Lock()
        self.by_camera = {address: [] for address in NAMES}
        self.frames = 0
        self.reader = t.FrameReader(master, self.took)

    def took(self, now, frame):
        with self.lock:
            self.frames += 1
            if frame[2] in self.by_camera and len(frame) >= 6 and frame[4] == 0x45:
                self.by_camera[frame[2]].append((now, frame[5]))

    def since(self, name, start):
        with self.lock:
            return [(at, code) for at, code in self.by_camera[ADDRESSES[name]] if at >= start]

    def trim(self, name, before):
        with self.lock:
            frames = self.by_camera[ADDRESSES[name]]
            self.by_camera[ADDRESSES[name]] = [f for f in frames if f[0] >= before]

    def first_after(self, name, start, codes, timeout_s):
        """The time of the first frame of the camera with one of the codes
        after start, waiting at most timeout_s; None when none comes."""
        until = time.monotonic() + timeout_s
        while True:
            for at, code in self.since(name, start):
                if code in codes:
                    return at
            if time.monotonic() > until:
                return None
            time.sleep(0.001)


class Figures:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.failures = []

    def add(self, name, count=1):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + count

    def fail(self, what):
        with self.lock:
            self.failures.append(what)
        print("SAFETY: " + what, flush=True)


def connect(port, figures, timeout_s=2.0):
    """A connection, or None when the server refuses it (counted)."""
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=timeout_s)
    except OSError:
        figures.add("connections refused")
        return None


def vanish(sock, reset):
    try:
        if reset:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


class Line:
    """Reply lines of a control connection, read without waiting."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def send(self, text):
        self.sock.sendall(text.encode())

    def ask(self, text, timeout_s=2.0):
        """The reply (ok or error:...), skipping event lines; "" when the
        connection ends or no reply comes in time."""
        self.send(text + "\n")
        until = time.monotonic() + timeout_s
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text_line = line.decode(errors="replace")
                if text_line == "ok" or text_line.startswith("error"):
                    return text_line
            left = until - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return ""
            chunk = self.sock.recv(65536)
            if not chunk:
                return ""
            self.buffer += chunk

    def drain(self):
        while select.select([self.sock], [], [], 0)[0]:
            chunk = self.sock.recv(65536)
            if not chunk:
                return False
        return True


def worker(function):
    """Runs function until the soak ends; a failure of a peer is counted
    as a closed connection and the peer starts again."""

    def run(soak):
        while not soak.ending.is_set():
            try:
                function(soak)
            except OSError:
                soak.figures.add("connections closed by the server")
                time.sleep(0.01)

    return run


@worker
def churn(soak):
    sock = connect(soak.control, soak.figures)
    if sock is None:
        time.sleep(0.05)
        return
    if random.random() < 0.5:
        Line(sock).ask("ping", 1.0)
    vanish(sock, random.random() < 0.3)
    soak.figures.add("churned connections")
    time.sleep(0.01)


@worker
def junk(soak):
    port = random.choice([soak.control, soak.http])
    sock = connect(port, soak.figures)
    if sock is None:
        time.sleep(0.05)
        return
    try:
        for _ in range(random.randint(1, 8)):
            sock.sendall(os.urandom(random.randint(1, 6000)))
        time.sleep(random.uniform(0, 0.1))
    finally:
        vanish(sock, random.random() < 0.5)
    soak.figures.add("junk connections")
    time.sleep(0.02)


HALF_REQUESTS = [b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", b"GET /api/sta", b"POST /api/action HTTP/1.1\r\n"
                 b"Content-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"client\":\"x\",",
                 b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"]


@worker
def half_http(soak):
    sock = connect(soak.http, soak.figures)
    if sock is None:
        time.sleep(0.1)
        return
    try:
        sock.sendall(random.choice(HALF_REQUESTS))
        soak.ending.wait(random.uniform(0.2, 3.0))
    finally:
        vanish(sock, random.random() < 0.5)
    soak.figures.add("half HTTP requests")


@worker
def silent(soak):
    sock = connect(random.choice([soak.control, soak.http]), soak.figures)
    if sock is None:
        time.sleep(0.1)
        return
    soak.ending.wait(random.uniform(0.5, 5.0))
    vanish(sock, False)
    soak.figures.add("silent connections")


@worker
def subscriber(soak):
    sock = connect(soak.control, soak.figures)
    if sock is None:
        time.sleep(0.1)
        return
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    Line(sock).send("subscribe\n")
    soak.ending.wait(random.uniform(5, 20))
    vanish(sock, random.random() < 0.5)
    soak.figures.add("subscribers that never read")


def mover(name):
    @worker
    def run(soak):
        sock = connect(soak.control, soak.figures)
        if sock is None:
            time.sleep(0.1)
            return
        line = Line(sock)
        way = random.choice(["release", "close", "reset", "lease"])
        lease_s = 0.0
        if way == "lease":
            lease_s = 0.3
            if line.ask("lease 300") != "ok":
                vanish(sock, False)
                return
        start = time.monotonic()
        moving_until = start + random.uniform(0.2, 2.0)
        k = 0
        while time.monotonic() < moving_until and not soak.ending.is_set():
            pan = random.choice([-1, 1]) * random.randint(1000, 8000)
            tilt = random.choice([0, 0, random.randint(-8000, 8000)])
            line.send("@%s move %d %d 0\n" % (name, pan, tilt))
            k += 1
            if k % 10 == 0 and not line.drain():
                raise OSError("closed")
            time.sleep(0.005)
        if way == "release":
            line.send("@%s move 0 0 0\n" % name)
        ended = time.monotonic()
        if way in ("close", "reset"):
            vanish(sock, way == "reset")
        soak.owe(name, start, ended, STOP_OWED_WITHIN_S + lease_s, way)
        if way in ("release", "lease"):
            vanish(sock, False)
        soak.figures.add("mover runs: " + way)
    return run


@worker
def discrete(soak):
    sock = connect(soak.control, soak.figures)
    if sock is None:
        time.sleep(0.1)
        return
    line = Line(sock)
    until = time.monotonic() + random.uniform(2, 10)
    while time.monotonic() < until and not soak.ending.is_set():
        command = random.choice(["exec preset1 %d" % random.randint(1, 9), "exec switch-a on",
                                 "exec switch-a off", "tap EAST 20", "exec preset2 %d" % random.randint(1, 9)])
        line.send("@c5 %s\n" % command)
        if not line.drain():
            raise OSError("closed")
        time.sleep(0.05)
    vanish(sock, False)
    soak.figures.add("discrete runs")


class Soak:
    def __init__(self, ptzhost, seconds):
        self.seconds = seconds
        self.figures = Figures()
        self.ending = threading.Event()
        self.pty = t.PseudoTerminal()
        arguments = ["serve", "--line", self.pty.name, "--listen", "0", "--http", "0", "--frames"]
        for name, address in ADDRESSES.items():
            arguments += ["--camera", "%s=%d" % (name, address)]
        # Standard output: a pipe that nobody reads.
        self.out_read, out_write = os.pipe()
        self.process = subprocess.Popen(t.EMULATOR + [ptzhost] + arguments, stdin=subprocess.DEVNULL,
                                        stdout=out_write, stderr=subprocess.PIPE, text=True, errors="replace")
        os.close(out_write)
        self.log = []
        threading.Thread(target=self._collect, daemon=True).start()
        until = time.monotonic() + t.TIMEOUT_S
        while (t.serve_port(self.log) is None or t.serve_port(self.log, "panel") is None) \
                and time.monotonic() < until:
            time.sleep(0.02)
        self.control, self.http = t.serve_port(self.log), t.serve_port(self.log, "panel")
        if self.control is None or self.http is None:
            raise SystemExit("serve did not start:\n" + "\n".join(self.log))
        self.wire = Wire(self.pty.master)
        self.owed = 0
        self.owed_reached = 0
        self.stop_delays = {}
        self.press_delays = []
        self.release_delays = []

    def _collect(self):
        for text in self.process.stderr:
            self.log.append(text.rstrip("\n"))

    def owe(self, name, start, ended, within_s, way):
        """A stop owed to the camera whose client ended at ended: each axis
        that moved since start gets its stop after ended, and nothing moves
        after it."""
        frames = self.wire.since(name, start)
        axes = []
        if any(code in PAN_MOTION for _, code in frames):
            axes.append((PAN_MOTION, PAN_STOP))
        if any(code in TILT_MOTION for _, code in frames):
            axes.append((TILT_MOTION, TILT_STOP))
        for motion, stop in axes:
            self.owed += 1
            at = self.wire.first_after(name, ended, {stop}, within_s)
            if at is None:
                self.figures.fail("%s: no stop on the line within %.1f s of its client's end" % (name, within_s))
                continue
            self.owed_reached += 1
            self.stop_delays.setdefault(way, []).append((at - ended) * 1000)
        time.sleep(0.05)
        for motion, stop in axes:
            last = [code for _, code in self.wire.since(name, ended) if code in motion or code == stop]
            if last and last[-1] != stop:
                self.figures.fail("%s: a motion frame after its stop" % name)
        self.wire.trim(name, ended)

    def operator(self):
        """Presses and releases, reconnecting when the server closes the
        connection (after a release, so nothing is left owed unchecked)."""
        while not self.ending.is_set():
            try:
                self.operate()
            except OSError:
                self.figures.add("operator connections closed by the server")
                time.sleep(0.1)

    def operate(self):
        sock = socket.create_connection(("127.0.0.1", self.control), timeout=5)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        line = Line(sock)
        while not self.ending.is_set():
            self.ending.wait(random.uniform(0.1, 0.4))
            sent = time.monotonic()
            line.send("@op press EAST\n")
            at = self.wire.first_after("op", sent, PAN_MOTION, 2.0)
            if at is not None:
                self.press_delays.append((at - sent) * 1000)
            line.drain()
            time.sleep(random.uniform(0.1, 0.4))
            sent = time.monotonic()
            line.send("@op release EAST\n")
            at = self.wire.first_after("op", sent, {PAN_STOP}, STOP_OWED_WITHIN_S)
            self.owed += 1
            if at is None:
                self.figures.fail("op: the release's stop did not reach the line")
            else:
                self.owed_reached += 1
                self.release_delays.append((at - sent) * 1000)
            line.drain()
            self.wire.trim("op", sent)
        sock.close()

    def resources(self):
        pid = self.process.pid
        with open("/proc/%d/status" % pid) as f:
            rss = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
        return rss, len(os.listdir("/proc/%d/fd" % pid))

    def run(self):
        rss0, fds0 = self.resources()
        peers = [churn, churn, junk, half_http, half_http, silent, silent, silent, silent, subscriber,
                 subscriber, subscriber, discrete] + [mover(name) for name in MOVERS]
        threads = [threading.Thread(target=peer, args=(self,), daemon=True) for peer in peers]
        threads.append(threading.Thread(target=self.operator, daemon=True))
        for thread in threads:
            thread.start()
        started = time.monotonic()
        baseline_at = started + min(60.0, self.seconds / 3)
        baseline = None
        rss_max = fds_max = 0
        crashed = False
        while time.monotonic() < started + self.seconds:
            time.sleep(1.0)
            if self.process.poll() is not None:
                crashed = True
                self.figures.fail("serve ended during the soak (status %s)" % self.process.returncode)
                break
            rss, fds = self.resources()
            fds_max = max(fds_max, fds)
            if baseline is None and time.monotonic() >= baseline_at:
                baseline = rss
            if baseline is not None:
                rss_max = max(rss_max, rss)
        self.ending.set()
        for thread in threads:
            thread.join(10)
        figures = {}
        if not crashed:
            time.sleep(2.0)  # the server sees the last closes
            rss_end, fds_end = self.resources()
            self.process.send_signal(signal.SIGTERM)
            try:
                status = self.process.wait(t.TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                status = self.process.wait()
                self.figures.fail("serve did not end on SIGTERM")
            if status != 0:
                self.figures.fail("serve's exit status on SIGTERM was %d" % status)
            figures.update({
                "RSS at the start / after the first %.0f s / most after / at the end (kB)"
                % (baseline_at - started): "%d / %s / %d / %d" % (rss0, baseline, rss_max, rss_end),
                "RSS growth after the first %.0f s (kB)" % (baseline_at - started):
                    (rss_max - baseline) if baseline is not None else "n/a",
                "open descriptors before / most / after": "%d / %d / %d" % (fds0, fds_max, fds_end),
            })
        self.wire.reader.running = False
        figures.update({
            "stops owed / reached the line": "%d / %d" % (self.owed, self.owed_reached),
            "operator press to the wire p50 / p99 / worst (ms)": "%.1f / %.1f / %.1f (%d presses)" % (
                t.percentile(self.press_delays, 0.5), t.percentile(self.press_delays, 0.99),
                max(self.press_delays) if self.press_delays else float("nan"), len(self.press_delays)),
            "operator release to the wire p50 / p99 / worst (ms)": "%.1f / %.1f / %.1f" % (
                t.percentile(self.release_delays, 0.5), t.percentile(self.release_delays, 0.99),
                max(self.release_delays) if self.release_delays else float("nan")),
            "frames on the line": self.wire.frames,
        })
        for way in sorted(self.stop_delays):
            delays = self.stop_delays[way]
            figures["stop on the line after a mover's %s, p50 / p99 / worst (ms)" % way] = \
                "%.1f / %.1f / %.1f" % (t.percentile(delays, 0.5), t.percentile(delays, 0.99), max(delays))
        for name in sorted(self.figures.counts):
            figures[name] = self.figures.counts[name]
        return figures


def main():
    arguments = sys.argv[1:]
    if not arguments:
        raise SystemExit(__doc__)
    seconds = 600.0
    if "--seconds" in arguments:
        seconds = float(arguments[arguments.index("--seconds") + 1])
    random.seed(1)
    soak = Soak(arguments[0], seconds)
    try:
        figures = soak.run()
    finally:
        if soak.process.poll() is None:
            soak.process.kill()
            soak.process.wait()
        soak.pty.close()
        os.close(soak.out_read)
    print("| figure (%.0f s) | value |\n|---|---|" % seconds)
    for name, value in figures.items():
        print("| %s | %s |" % (name, value))
    told = [line for line in soak.log if "standard output" in line]
    print("serve about standard output: " + (told[0].split("serve: ", 1)[-1] if told else "nothing"))
    if soak.figures.failures:
        print("SAFETY FAILURES: %d" % len(soak.figures.failures))
        return 1
    print("no safety failure")
    return 0


if __name__ == "__main__":
    sys.exit(main())
