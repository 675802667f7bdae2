#!/usr/bin/env python3
"""ptzhost serve end to end, on the wall clock: the real program, its event
loop, a pseudo-terminal (or a loopback converter) as its line, clients on
the control protocol over loopback, and a recorder of what reaches the line.

    end_to_end.py PTZHOST [--check] [--seconds S]

Runs:
  idle       one command at a time on an idle line: command to first byte
             on the line (goal: p99 <= 1 ms)
  flood      8 cameras, each with its own client sending a move every 10 ms,
             then all released at once; a ninth client pings every 20 ms
             (goals: ping p99 <= 20 ms, last stop <= 70 ms after the
             releases, no motion frame after a camera's stop)
  held       the same, with serve held 20 ms once in the middle of the flood,
             right after a frame left it (SIGSTOP, SIGCONT), as a write that
             took 20 ms would hold it
  reconnect  a tcp:// line whose converter goes away and comes back as a
             listener whose accept queue is full: serve's reconnect hangs
             in its connect while a client pings and stops (goal: ping p99
             <= 20 ms); then SIGTERM

--check: exit 1 unless every goal is met.
"""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402

CAMERAS = 8
DEMAND_EVERY = 0.010
PING_EVERY = 0.020
FRAME_7 = 77 / 9600  # seconds on the wire at 9600 8E1
MOTION = {0x00, 0x01, 0x03, 0x04}  # pan EAST, pan WEST, tilt NORTH, tilt SOUTH
STOPS = {0x02, 0x05}


class Serve:
    """ptzhost serve with its standard error collected line by line."""

    def __init__(self, ptzhost, arguments):
        self.process = subprocess.Popen([ptzhost, "serve"] + arguments, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.port = None
        started = threading.Event()

        def collect():
            for text in self.process.stderr:
                self.lines.append(text)
                found = re.search(r"control on 127\.0\.0\.1:(\d+)", text)
                if found:
                    self.port = int(found.group(1))
                    started.set()
            started.set()

        threading.Thread(target=collect, daemon=True).start()
        started.wait(10)
        if self.port is None:
            raise SystemExit("serve did not start: %s" % "".join(self.lines))

    def wait_for(self, text, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            if any(text in line for line in self.lines):
                return True
            time.sleep(0.005)
        return False

    def end(self):
        started = time.perf_counter()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        return status, (time.perf_counter() - started) * 1000


class Recorder:
    """What reaches the pseudo-terminal's master, frame by frame, timed."""

    def __init__(self, master, on_frame=None):
        self.frames = []  # (time, bytes)
        self.on_frame = on_frame
        self.reader = t.FrameReader(master, self.took, clock=time.perf_counter)

    def took(self, now, frame):
        self.frames.append((now, frame))
        if self.on_frame:
            self.on_frame(now)

    def stop(self):
        self.reader.stop()


class Client:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.socket.setblocking(False)
        self.buffer = b""

    def send(self, text):
        self.socket.sendall(text.encode())

    def replies(self):
        """The whole reply lines that came, without waiting."""
        try:
            while True:
                chunk = self.socket.recv(65536)
                if not chunk:
                    break
                self.buffer += chunk
        except BlockingIOError:
            pass
        lines = self.buffer.split(b"\n")
        self.buffer = lines.pop()
        return [line.decode() for line in lines]


def demand(camera, k):
    pan = (2000 + 1000 * (k % 4)) * (1 if (k // 50 + camera) % 2 == 0 else -1)
    tilt = 0 if (k // 25) % 2 == 0 else 3000
    return "@c%d move %d %d 0\n" % (camera + 1, pan, tilt)


def pty_line():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave


def run_idle(ptzhost, count=500):
    master, slave = pty_line()
    serve = Serve(ptzhost, ["--line", os.ttyname(slave), "--camera", "c1=1", "--listen", "0", "--quiet"])
    client = socket.create_connection(("127.0.0.1", serve.port))
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    replies = client.makefile("r")
    delays = []
    for i in range(count):
        time.sleep(0.02)
        sent = time.perf_counter()
        client.sendall(b"@c1 move 8000 0 0\n" if i % 2 == 0 else b"@c1 move 0 0 0\n")
        select.select([master], [], [], 2)
        delays.append((time.perf_counter() - sent) * 1000)
        os.read(master, 64)
        replies.readline()
    client.close()
    serve.end()
    os.close(master)
    os.close(slave)
    return {"idle p50 ms": t.percentile(delays, 0.5), "idle p99 ms": t.percentile(delays, 0.99)}


def run_flood(ptzhost, seconds, hold):
    master, slave = pty_line()
    arguments = ["--line", os.ttyname(slave), "--listen", "0", "--quiet"]
    for c in range(CAMERAS):
        arguments += ["--camera", "c%d=%d" % (c + 1, c + 1)]
    serve = Serve(ptzhost, arguments)
    held = {"at": None}
    start = time.perf_counter()

    def on_frame(now):
        if hold and held["at"] is None and now - start > seconds / 2:
            held["at"] = now
            os.kill(serve.process.pid, signal.SIGSTOP)
            time.sleep(0.020)
            os.kill(serve.process.pid, signal.SIGCONT)

    recorder = Recorder(master, on_frame)
    clients = [Client(serve.port) for _ in range(CAMERAS)]
    pinger = Client(serve.port)
    pings = []
    ping_sent = None
    next_ping = time.perf_counter()
    start = time.perf_counter()
    next_demand = [start + 0.00125 * c for c in range(CAMERAS)]
    counts = [0] * CAMERAS
    release_at = start + seconds
    released = None
    end_at = release_at + 1.0
    while True:
        now = time.perf_counter()
        if now >= end_at:
            break
        if released is None and now >= release_at:
            for c, client in enumerate(clients):
                client.send("@c%d move 0 0 0\n" % (c + 1))
            released = time.perf_counter()
        if released is None:
            for c, client in enumerate(clients):
                if now >= next_demand[c]:
                    client.send(demand(c, counts[c]))
                    counts[c] += 1
                    next_demand[c] += DEMAND_EVERY
        if ping_sent is None and now >= next_ping:
            pinger.send("ping\n")
            ping_sent = time.perf_counter()
            next_ping = ping_sent + PING_EVERY
        for client in clients:
            client.replies()
        if ping_sent is not None and pinger.replies():
            pings.append((time.perf_counter() - ping_sent) * 1000)
            ping_sent = None
        time.sleep(0.0005)
    status, _ = serve.end()
    recorder.stop()
    os.close(master)
    os.close(slave)

    frames = recorder.frames
    flood = [(at, f) for at, f in frames if start <= at < release_at]
    span = (flood[-1][0] - flood[0][0]) if len(flood) > 1 else 1
    busy = sum(len(f) * 11 / 9600 for _, f in flood[:-1])
    last_stop = 0.0
    motion_after_stop = 0
    per_camera = [0] * CAMERAS
    for _, f in flood:
        if 1 <= f[2] <= CAMERAS:
            per_camera[f[2] - 1] += 1
    for c in range(CAMERAS):
        mine = [(at, f) for at, f in frames if f[2] == c + 1 and len(f) >= 6 and f[4] == 0x45]
        stops = [i for i, (at, f) in enumerate(mine) if f[5] in STOPS and at >= released]
        if not stops:
            last_stop = float("inf")
            continue
        first_stop = stops[0]
        last_stop = max(last_stop, (mine[first_stop][0] - released) * 1000)
        motion_after_stop += sum(1 for _, f in mine[first_stop:] if f[5] in MOTION)
    prefix = "held" if hold else "flood"
    return {
        prefix + " ping p50 ms": t.percentile(pings, 0.5),
        prefix + " ping p99 ms": t.percentile(pings, 0.99),
        prefix + " ping worst ms": max(pings) if pings else float("nan"),
        prefix + " line use %": 100 * busy / span,
        prefix + " frames per camera min/max": "%d / %d" % (min(per_camera), max(per_camera)),
        prefix + " last stop after the releases ms": last_stop,
        prefix + " motion frames after a stop": motion_after_stop,
        prefix + " exit status": status,
    }


def unanswering_listener(port):
    """A listener on port whose accept queue is full: connects hang."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(0)
    fillers = []
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers


def run_reconnect(ptzhost, seconds):
    converter = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    converter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    converter.bind(("127.0.0.1", 0))
    converter.listen(1)
    port = converter.getsockname()[1]
    serve = Serve(ptzhost, ["--line", "tcp://127.0.0.1:%d" % port, "--reconnect", "--camera", "c1=1",
                            "--listen", "0", "--quiet"])
    accepted, _ = converter.accept()
    client = socket.create_connection(("127.0.0.1", serve.port))
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    replies = client.makefile("r")

    def ask(text):
        sent = time.perf_counter()
        client.sendall(text.encode())
        reply = replies.readline()
        return (time.perf_counter() - sent) * 1000, reply.strip()

    ask("@c1 move 6000 0 0\n")
    accepted.close()
    converter.close()
    listener, fillers = unanswering_listener(port)
    if not serve.wait_for("line lost: ", 5):
        raise SystemExit("serve did not lose the line: %s" % "".join(serve.lines))
    pings, stops = [], []
    until = time.perf_counter() + seconds
    while time.perf_counter() < until:
        delay, _ = ask("ping\n")
        pings.append(delay)
        delay, _ = ask("@c1 move 0 0 0\n")
        stops.append(delay)
        time.sleep(PING_EVERY)
    status, exit_ms = serve.end()
    listener.close()
    for filler in fillers:
        filler.close()
    return {
        "reconnect ping p50 ms": t.percentile(pings, 0.5),
        "reconnect ping p99 ms": t.percentile(pings, 0.99),
        "reconnect stop answered p99 ms": t.percentile(stops, 0.99),
        "reconnect SIGTERM to exit ms": exit_ms,
        "reconnect exit status": status,
    }


def main():
    arguments = sys.argv[1:]
    if not arguments:
        raise SystemExit(__doc__)
    ptzhost = arguments[0]
    check = "--check" in arguments
    seconds = 5.0
    if "--seconds" in arguments:
        seconds = float(arguments[arguments.index("--seconds") + 1])
    figures = {}
    figures.update(run_idle(ptzhost))
    figures.update(run_flood(ptzhost, seconds, False))
    figures.update(run_flood(ptzhost, seconds, True))
    figures.update(run_reconnect(ptzhost, min(seconds, 4.0)))
    print("| figure | value |\n|---|---|")
    for name, value in figures.items():
        print("| %s | %s |" % (name, ("%.2f" % value) if isinstance(value, float) else value))
    goals = [
        ("idle p99 ms", lambda v: v <= 1.0),
        ("flood ping p99 ms", lambda v: v <= 20.0),
        ("held ping p99 ms", lambda v: v <= 20.0),
        ("reconnect ping p99 ms", lambda v: v <= 20.0),
        ("flood last stop after the releases ms", lambda v: v <= 70.0),
        ("held last stop after the releases ms", lambda v: v <= 70.0),
        ("flood motion frames after a stop", lambda v: v == 0),
        ("held motion frames after a stop", lambda v: v == 0),
    ]
    missed = [name for name, met in goals if not met(figures[name])]
    if check:
        print("every goal met" if not missed else "GOAL MISSED: " + ", ".join(missed))
        return 1 if missed else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
