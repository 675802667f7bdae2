#!/usr/bin/env python3
"""ptzhost over the network lines through Debian's ser2net, end to end.

ser2net listens on 127.0.0.1 with a raw TCP accepter and a telnet(rfc2217)
accepter, on ports free at the start; each connector is one side of a socat
pseudo-terminal pair (socat stands in for the RS-485 wire), and this test
reads and writes the other side. ser2net and socat are started and stopped
by process id; nothing leaves the loopback range.

  ptzhost_ser2net.py PTZHOST DRY_LINE_SCRIPT [SER2NET [SOCAT]]

Cases: the catalogue through tcp:// and rfc2217:// byte for byte at address
255 (0xFF goes doubled to an RFC 2217 server and single on the wire); the
settings ser2net applied to its side; frames fed in from the far side
decoded by monitor over both; 50 frames take at least the wire time of 49
before the last one starts; monitor --reconnect across a restart of ser2net.
"""
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

TIMEOUT_S = 20

# The frames of the dry-line tour script at address 255, in order.
CATALOGUE = bytes.fromhex(
    "B1 01 FF 83 45 00 16"  # pan EAST, speed 0x16
    "B1 01 FF 82 45 02"     # pan stop
    "B1 01 FF 83 45 01 16"  # pan WEST, speed 0x16
    "B1 01 FF 82 45 02"     # pan stop
    "B1 01 FF 83 45 03 1E"  # tilt NORTH, speed 0x1E
    "B1 01 FF 82 45 05"     # tilt stop
    "B1 01 FF 83 45 04 1E"  # tilt SOUTH, speed 0x1E
    "B1 01 FF 82 45 05"     # tilt stop
    "B1 01 FF 82 45 29"     # open menu
    "B1 01 FF 82 45 2A"     # close menu
    "B1 01 FF 83 45 00 10"  # pan EAST, speed 0x10
    "B1 01 FF 83 45 00 12"  # pan EAST, speed 0x12
    "B1 01 FF 83 45 01 14"  # pan WEST, speed 0x14
    "B1 01 FF 83 45 03 18"  # tilt NORTH, speed 0x18
    "B1 01 FF 83 45 04 1A"  # tilt SOUTH, speed 0x1A
    "B1 01 FF 82 45 05"     # tilt stop
    "B1 01 FF 83 45 0C 00"  # zoom positive, speed 0x00
    "B1 01 FF 83 45 0D 02"  # zoom negative, speed 0x02
    "B1 01 FF 82 45 0E"     # zoom stop
    "B1 01 FF 83 45 0A 02"  # lens A positive, speed 0x02
    "B1 01 FF 83 45 09 03"  # lens A negative, speed 0x03
    "B1 01 FF 82 45 0B"     # lens A stop
    "B1 01 FF 82 45 07"     # lens B positive
    "B1 01 FF 82 45 06"     # lens B negative
    "B1 01 FF 82 45 08"     # lens B stop
    "B1 01 FF 82 45 1F"     # switch A
    "B1 01 FF 82 45 1F"     # switch A
    "B1 01 FF 83 45 11 00"  # switch B off
    "B1 01 FF 83 45 11 01"  # switch B on
    "B1 01 FF 83 42 00 01"  # preset 1, number 1
    "B1 01 FF 83 45 28 63"  # preset 2, number 99
)

PAN_EAST = bytes.fromhex("B1 01 01 83 45 00 16")
PAN_STOP = bytes.fromhex("B1 01 01 82 45 02")
# 9600 baud, 8E1: 11 bits a byte.
SEVEN_BYTES_S = 77 / 9600
SIX_BYTES_S = 66 / 9600

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)
    return condition


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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


# In a cross build ptzhost runs through the target's emulator (its words).
EMULATOR = shlex.split(os.environ.get("PTZHOST_EMULATOR", ""))


class Ptzhost:
    """ptzhost running, its standard error read line by line as it comes."""

    def __init__(self, binary, arguments):
        self.process = subprocess.Popen(EMULATOR + [binary] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.err_lines = []
        self.out_lines = []
        self.readers = [threading.Thread(target=self._pump, args=(self.process.stderr, self.err_lines)),
                        threading.Thread(target=self._pump, args=(self.process.stdout, self.out_lines))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _pump(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def wait_for(self, lines, text, timeout_s=TIMEOUT_S):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if any(text in line for line in lines):
                return True
            if self.process.poll() is not None and not any(r.is_alive() for r in self.readers):
                break
            time.sleep(0.02)
        return any(text in line for line in lines)

    def finish(self, timeout_s=TIMEOUT_S):
        try:
            self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for reader in self.readers:
            reader.join()
        return self.process.returncode


def catalogue_through(ptzhost, script, line, wire, what):
    wire.drain()
    run = Ptzhost(ptzhost, ["--line", line, "--quiet", "--address", "255", "--script", script, "wait", "0"])
    got, _ = wire.read(len(CATALOGUE))
    code = run.finish()
    check(code == 0, "%s: exit code %s, %s" % (what, code, run.err_lines))
    check(got == CATALOGUE, "%s: bytes on the wire\n  got      %s\n  expected %s"
          % (what, got.hex(" "), CATALOGUE.hex(" ")))
    extra, _ = wire.read(1, 0.2)
    check(extra == b"", "%s: more on the wire: %s" % (what, extra.hex(" ")))


def settings_applied(ptzhost, line, wire, what):
    wire.drain()
    run = Ptzhost(ptzhost, ["--line", line, "--quiet", "tap", "EAST", "1000"])
    got, _ = wire.read(len(PAN_EAST))
    check(got == PAN_EAST, "%s: first frame %s" % (what, got.hex(" ")))
    attributes = wire.device_attributes()  # while the connection is up
    run.finish()
    check(attributes[5] == termios.B9600, "%s: ser2net runs its side at speed constant %d, not B9600"
          % (what, attributes[5]))
    check(attributes[2] & termios.CSIZE == termios.CS8, "%s: not 8 data bits" % what)
    check(not attributes[2] & termios.CSTOPB, "%s: not 1 stop bit" % what)


def is_probe(line):
    """A run of the stray 00 bytes sent to see whether the monitor listens."""
    suffix = "  skipped, not a frame"
    return line.endswith(suffix) and set(line[:-len(suffix)].split()) == {"00"}


def wait_until_heard(run, wire, what):
    """ser2net opens its side some time after the connection: send a stray
    byte now and then until the monitor tells one more."""
    probes = len([line for line in run.out_lines if is_probe(line)])
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        wire.write(b"\x00")
        time.sleep(0.2)
        if len([line for line in run.out_lines if is_probe(line)]) > probes:
            time.sleep(0.1)
            return True
    return check(False, "%s: the monitor never heard the line" % what)


def heard(run):
    """What the monitor printed, but the probes."""
    return [line for line in run.out_lines if not is_probe(line)]


def monitor_over(ptzhost, line, wire, what):
    wire.drain()
    run = Ptzhost(ptzhost, ["monitor", "--line", line, "--count", "2"])
    wait_until_heard(run, wire, what)
    wire.write(bytes.fromhex("FF 12") + bytes.fromhex("B1 01 FF 83 45 00 16") + bytes.fromhex("B1 01 03 82 45 02"))
    code = run.finish()
    check(code == 0, "%s: monitor exit code %s, %s" % (what, code, run.err_lines))
    check(heard(run) == ["FF 12  skipped, not a frame",
                         "B1 01 FF 83 45 00 16  pan EAST, speed 0x16",
                         "B1 01 03 82 45 02  pan stop"],
          "%s: monitor printed %s" % (what, run.out_lines))


def fifty_frames_paced(ptzhost, line, wire, directory):
    wire.drain()
    script = os.path.join(directory, "fifty.script")
    with open(script, "w") as f:
        for _ in range(25):
            f.write("move 8000 0 0\nmove 0 0 0\n")
    expected = (PAN_EAST + PAN_STOP) * 25
    run = Ptzhost(ptzhost, ["--line", line, "--quiet", "--script", script])
    got, times = wire.read(len(expected))
    code = run.finish()
    check(code == 0, "fifty frames: exit code %s, %s" % (code, run.err_lines))
    if not check(got == expected, "fifty frames: %d of %d bytes as sent" % (len(got), len(expected))):
        return
    # The last frame starts no earlier than 49 frame times after the first
    # started: every frame waited for the one before to be on the wire.
    last_start = times[len(expected) - len(PAN_STOP)]
    took = last_start - times[0]
    least = 25 * SEVEN_BYTES_S + 24 * SIX_BYTES_S
    check(took >= least * 0.98, "fifty frames: the last started %.1f ms after the first, under %.1f ms"
          % (took * 1000, least * 1000))
    print("fifty frames: the last started %.1f ms after the first (wire time of 49: %.1f ms)"
          % (took * 1000, least * 1000), flush=True)


def reconnect_across_restart(ptzhost, line, wire, server):
    wire.drain()
    run = Ptzhost(ptzhost, ["monitor", "--line", line, "--count", "2", "--reconnect"])
    wait_until_heard(run, wire, "reconnect")
    wire.write(PAN_EAST)
    check(run.wait_for(run.out_lines, "pan EAST"), "reconnect: first frame not seen: %s" % run.out_lines)
    server.stop()
    check(run.wait_for(run.err_lines, "line lost: "), "reconnect: no 'line lost' told: %s" % run.err_lines)
    server.start()
    check(run.wait_for(run.err_lines, "line back"), "reconnect: no 'line back' told: %s" % run.err_lines)
    wait_until_heard(run, wire, "reconnect")
    wire.write(PAN_STOP)
    code = run.finish()
    check(code == 0, "reconnect: exit code %s, %s" % (code, run.err_lines))
    check(heard(run) == ["B1 01 01 83 45 00 16  pan EAST, speed 0x16", "B1 01 01 82 45 02  pan stop"],
          "reconnect: monitor printed %s" % run.out_lines)
    lost = [l for l in run.err_lines if l.startswith("line lost: ")]
    check(len(lost) == 1 and line in lost[0], "reconnect: told %s" % run.err_lines)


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


def main():
    ptzhost, script = sys.argv[1], sys.argv[2]
    tools = find_tools(sys.argv[3:])
    if tools is None:
        return 1
    with Bench(*tools, "ptzhost_ser2net_") as bench:
        tcp, rfc = bench.tcp, bench.rfc
        raw_wire, rfc_wire = bench.raw_wire, bench.rfc_wire
        catalogue_through(ptzhost, script, tcp, raw_wire, "tcp")
        catalogue_through(ptzhost, script, rfc, rfc_wire, "rfc2217")
        settings_applied(ptzhost, tcp, raw_wire, "tcp")
        settings_applied(ptzhost, rfc, rfc_wire, "rfc2217")
        monitor_over(ptzhost, tcp, raw_wire, "tcp")
        monitor_over(ptzhost, rfc, rfc_wire, "rfc2217")
        fifty_frames_paced(ptzhost, tcp, raw_wire, bench.directory)
        reconnect_across_restart(ptzhost, tcp, raw_wire, bench.server)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ptzhost through ser2net: tcp and rfc2217 lines as asked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
