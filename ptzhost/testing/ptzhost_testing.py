"""What the Python tests of ptzhost share: the record of checks, the
programs they run (by process id, through the target's emulator in a cross
build), a control protocol client, the far side of a tcp:// line on
loopback, a pseudo-terminal pair, and the bench of ser2net and socat pairs
that stands in for a converter and its RS-485 wire.

A test puts this folder on its path and imports it:

  sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
  import ptzhost_testing as t  # noqa: E402

Everything here talks to 127.0.0.1 only and stops what it started.
"""
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import threading
import time
import tty

TIMEOUT_S = 20

# In a cross build ptzhost runs through the target's emulator (its words).
EMULATOR = shlex.split(os.environ.get("PTZHOST_EMULATOR", ""))

# --- Frames and figures ----------------------------------------------------

def split_frames(pending):
    """The whole camera frames at the front of pending (the low nibble of
    each frame's fourth byte gives its length beyond 4), and what is left."""
    frames = []
    while len(pending) >= 4:
        length = 4 + (pending[3] & 0x0F)
        if len(pending) < length:
            break
        frames.append(pending[:length])
        pending = pending[length:]
    return frames, pending


class FrameReader:
    """A thread that reads what reaches a pseudo-terminal's master and hands
    each whole frame to on_frame(time, frame), time read from clock when the
    frame's last bytes came; stop() ends it."""

    def __init__(self, master, on_frame, clock=time.monotonic):
        self.master = master
        self.on_frame = on_frame
        self.clock = clock
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        pending = b""
        while self.running:
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            now = self.clock()
            frames, pending = split_frames(pending + chunk)
            for frame in frames:
                self.on_frame(now, frame)

    def stop(self):
        self.running = False
        self.thread.join(2)


def percentile(values, share):
    """The value below which share of the values lie (nan for none)."""
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


# --- The record of checks --------------------------------------------------

failures = []


def check(condition, what):
    """Records a check; prints it when it fails. Returns the condition."""
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def outcome(success):
    """The exit status of a test: 1 and the count of failed checks when any
    failed, else 0 with the line that says what was shown."""
    if failures:
        print("%d check(s) failed" % len(failures), flush=True)
        return 1
    print(success, flush=True)
    return 0


def free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- Programs ----------------------------------------------------------------

class Program:
    """A program running (ptzhost through the emulator, unless words name
    another way to start it), its standard output and error read line by
    line as they come. Ended by its process id."""

    def __init__(self, words, emulator=True, **popen):
        self.process = subprocess.Popen((EMULATOR if emulator else []) + list(words), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        errors="replace", **popen)
        self.err_lines = []
        self.out_lines = []
        self.readers = [threading.Thread(target=self._pump, args=(self.process.stderr, self.err_lines)),
                        threading.Thread(target=self._pump, args=(self.process.stdout, self.out_lines))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _pump(stream, into):
        for line in stream:
            into.append(line.rstrip("\n").rstrip("\r"))

    def wait_for(self, lines, text, timeout_s=TIMEOUT_S):
        """Whether a line holding text comes in lines (err_lines or
        out_lines) within the time."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if any(text in line for line in lines):
                return True
            if self.process.poll() is not None and not any(r.is_alive() for r in self.readers):
                break
            time.sleep(0.02)
        return any(text in line for line in lines)

    def signal(self, number):
        if self.process.poll() is None:
            self.process.send_signal(number)

    def finish(self, timeout_s=TIMEOUT_S):
        """The exit status; killed when it does not end within the time."""
        try:
            self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for reader in self.readers:
            reader.join()
        return self.process.returncode


def ptzhost(binary, arguments):
    """ptzhost (or ptzhost serve) with these arguments, running."""
    return Program([binary] + list(arguments))


def serve_port(lines, what="control"):
    """The port serve said it listens on, from its standard error lines:
    what is "control" (the control protocol) or "panel" (the web panel)."""
    pattern = r"control on 127\.0\.0\.1:(\d+)" if what == "control" else r"panel on http://127\.0\.0\.1:(\d+)/"
    for line in lines:
        found = re.search(pattern, line)
        if found:
            return int(found.group(1))
    return None


# --- Loopback peers ------------------------------------------------------------

class ControlClient:
    """A connection to serve's control protocol on 127.0.0.1."""

    def __init__(self, port, timeout_s=TIMEOUT_S):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout_s)
        self.buffer = b""

    def ask(self, command):
        """Sends one command; its one reply line, "" when the connection ends."""
        self.socket.sendall(command.encode() + b"\n")
        return self.line()

    def line(self):
        """The next line that comes, without its end; "" when the
        connection ends first."""
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(4096)
            if not chunk:
                return ""
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode().rstrip("\r")

    def close(self):
        self.socket.close()


class FarSide:
    """The far side of a tcp:// line, as a converter's raw TCP port: on
    127.0.0.1, on a port the system picks; it can go away and come back on
    the same port."""

    def __init__(self):
        self.port = 0
        self.listener = None
        self.connection = None
        self.listen()

    def listen(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]

    def read(self, count, timeout_s=10):
        """What arrives within the time, at most count bytes; the first
        connection made is taken."""
        got = b""
        deadline = time.monotonic() + timeout_s
        while len(got) < count and time.monotonic() < deadline:
            if self.connection is None:
                if self.listener is not None and select.select([self.listener], [], [], 0.1)[0]:
                    self.connection, _ = self.listener.accept()
                continue
            if not select.select([self.connection], [], [], 0.1)[0]:
                continue
            data = self.connection.recv(count - len(got))
            if not data:
                break
            got += data
        return got

    def go_away(self):
        """Closes the connection and stops listening, as a converter that
        is switched off."""
        for end in (self.connection, self.listener):
            if end is not None:
                end.close()
        self.connection = self.listener = None

    def come_back(self):
        self.listen()


class PseudoTerminal:
    """A pseudo-terminal pair, raw: the program under test opens the slave
    by name, the test reads and writes the master."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.name = os.ttyname(self.slave)

    def read(self, count, timeout_s):
        """What arrives on the master within the time, at most count bytes."""
        got = b""
        deadline = time.monotonic() + timeout_s
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            if select.select([self.master], [], [], left)[0]:
                got += os.read(self.master, count - len(got))
        return got

    def write(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


# --- ser2net onto socat pairs ----------------------------------------------------

class Wire:
    """A socat pseudo-terminal pair: ser2net opens the device side, the
    test holds the far side."""

    def __init__(self, socat, directory, name):
        self.device = os.path.join(directory, name + "_device")
        self.far_name = os.path.join(directory, name + "_far")
        self.process = subprocess.Popen(
            [socat, "pty,raw,echo=0,link=" + self.device, "pty,raw,echo=0,link=" + self.far_name],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT_S
        while not (os.path.exists(self.device) and os.path.exists(self.far_name)):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit("socat did not make the pseudo-terminal pair")
            time.sleep(0.02)
        self.far = os.open(self.far_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.far)

    def read(self, count, timeout_s=TIMEOUT_S):
        """Bytes with the time each chunk came, until count or the time is up."""
        got = bytearray()
        times = []
        deadline = time.monotonic() + timeout_s
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.far], [], [], left)[0]:
                break
            chunk = os.read(self.far, count - len(got))
            now = time.monotonic()
            got.extend(chunk)
            times.extend([now] * len(chunk))
        return bytes(got), times

    def drain(self):
        while select.select([self.far], [], [], 0.05)[0]:
            if not os.read(self.far, 4096):
                break

    def write(self, data):
        os.write(self.far, data)

    def device_attributes(self):
        fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def stop(self):
        os.close(self.far)
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=TIMEOUT_S)


class Ser2net:
    def __init__(self, binary, directory, raw_port, raw_wire, rfc_port, rfc_wire):
        self.binary = binary
        self.config = os.path.join(directory, "ser2net.yaml")
        self.pidfile = os.path.join(directory, "ser2net.pid")
        self.ports = (raw_port, rfc_port)
        # The raw side is set by ser2net itself; the RFC 2217 side starts at
        # 19200 so that the 9600 seen later is what the client asked.
        with open(self.config, "w") as f:
            f.write("connection: &raw\n"
                    "  accepter: tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600e81,local\n"
                    "connection: &rfc2217\n"
                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,19200n81,local\n"
                    % (raw_port, raw_wire.device, rfc_port, rfc_wire.device))
        self.process = None

    def start(self):
        self.process = subprocess.Popen([self.binary, "-n", "-d", "-c", self.config, "-P", self.pidfile],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT_S
        for port in self.ports:
            while True:
                if self.process.poll() is not None:
                    raise SystemExit("ser2net ended at start (exit %d)" % self.process.returncode)
                try:
                    # Only the raw port is probed: a probe of the telnet port
                    # would open the device for nothing.
                    if port == self.ports[0]:
                        socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    else:
                        time.sleep(0.2)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise SystemExit("ser2net does not listen on 127.0.0.1:%d" % port)
                    time.sleep(0.05)
        time.sleep(0.2)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class Bench:
    """ser2net with a raw TCP and an RFC 2217 accepter on 127.0.0.1, each onto
    its own socat pseudo-terminal pair whose far side the test reads and
    writes; everything started here is stopped on leaving."""

    def __init__(self, ser2net, socat, prefix):
        self.ser2net, self.socat, self.prefix = ser2net, socat, prefix
        self.raw_wire = self.rfc_wire = self.server = None

    def __enter__(self):
        self.directory = tempfile.mkdtemp(prefix=self.prefix)
        try:
            self.raw_wire = Wire(self.socat, self.directory, "raw")
            self.rfc_wire = Wire(self.socat, self.directory, "rfc2217")
            raw_port, rfc_port = free_port(), free_port()
            self.server = Ser2net(self.ser2net, self.directory, raw_port, self.raw_wire, rfc_port,
                                  self.rfc_wire)
            self.server.start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        self.tcp = "tcp://127.0.0.1:%d" % raw_port
        self.rfc = "rfc2217://127.0.0.1:%d" % rfc_port
        return self

    def __exit__(self, *exc):
        if self.server:
            self.server.stop()
        for wire in (self.raw_wire, self.rfc_wire):
            if wire:
                wire.stop()
        shutil.rmtree(self.directory, ignore_errors=True)
        return False


def find_tools(argv):
    """ser2net and socat as given on the command line or found; None (after
    saying which is missing) when one is not installed."""
    ser2net = argv[0] if len(argv) > 0 else (shutil.which("ser2net") or "/usr/sbin/ser2net")
    socat = argv[1] if len(argv) > 1 else (shutil.which("socat") or "/usr/bin/socat")
    for tool, name in ((ser2net, "ser2net"), (socat, "socat")):
        if not os.access(tool, os.X_OK):
            print("%s is not installed: scripts/install-deps base installs it" % name)
            return None
    return ser2net, socat
