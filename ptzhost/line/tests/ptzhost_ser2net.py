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
before the last one starts; monitor --reconnect across a restart of ser2net;
a raw port another client holds ("Port already in use" and a close) is a
lost line to a sender, to serve and to the monitor, each quoting ser2net.
"""
import os
import socket
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402
from ptzhost_testing import TIMEOUT_S, check  # noqa: E402

# The names other tests took from here before the helpers moved to
# ptzhost_testing, kept for them; new tests import ptzhost_testing.
from ptzhost_testing import Bench, Wire, failures, find_tools, free_port  # noqa: E402,F401
Ptzhost = t.ptzhost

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

def catalogue_through(ptzhost, script, line, wire, what):
    wire.drain()
    run = t.ptzhost(ptzhost, ["--line", line, "--quiet", "--address", "255", "--script", script, "wait", "0"])
    got, _ = wire.read(len(CATALOGUE))
    code = run.finish()
    check(code == 0, "%s: exit code %s, %s" % (what, code, run.err_lines))
    check(got == CATALOGUE, "%s: bytes on the wire\n  got      %s\n  expected %s"
          % (what, got.hex(" "), CATALOGUE.hex(" ")))
    extra, _ = wire.read(1, 0.2)
    check(extra == b"", "%s: more on the wire: %s" % (what, extra.hex(" ")))


def settings_applied(ptzhost, line, wire, what):
    wire.drain()
    run = t.ptzhost(ptzhost, ["--line", line, "--quiet", "tap", "EAST", "1000"])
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
    run = t.ptzhost(ptzhost, ["monitor", "--line", line, "--count", "2"])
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
    run = t.ptzhost(ptzhost, ["--line", line, "--quiet", "--script", script])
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
    run = t.ptzhost(ptzhost, ["monitor", "--line", line, "--count", "2", "--reconnect"])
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


BUSY_WORDS = "the converter said: Port already in use"


def hold_port(port):
    """A connection ser2net keeps: one made while it still finishes an
    earlier client's bytes is itself told the port is in use."""
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        holder = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
        holder.settimeout(0.3)
        try:
            said = holder.recv(100)
        except socket.timeout:
            return holder  # nothing said, nothing closed: it is ours
        holder.close()
        if not said:
            return None
        time.sleep(0.2)
    return None


def busy_port(ptzhost, line, wire, port):
    """A first client holds the raw port; ser2net answers the second one
    "Port already in use" and hangs up, and nothing reaches the wire."""
    wire.drain()
    holder = hold_port(port)
    if holder is None:
        check(False, "busy port: ser2net never let a first client hold the port")
        return
    try:
        runs = [
            ("sender", ["--line", line, "exec", "preset1", "9"], None),
            ("serve", ["serve", "--line", line, "--quiet", "--camera", "lobby=1",
                       "--listen", "127.0.0.1:0"], "serve: line lost: "),
            ("monitor", ["monitor", "--line", line, "--count", "1"], "monitor: line lost: "),
        ]
        for what, arguments, lost in runs:
            run = t.ptzhost(ptzhost, arguments)
            code = run.finish()
            # serve tells where it listens first; the loss is the last line.
            err = [l for l in run.err_lines if l.strip() and "control on " not in l]
            check(code == 1, "busy port, %s: exit code %s, %s" % (what, code, run.err_lines))
            check(len(err) == 1 and BUSY_WORDS in err[0] and line in err[0],
                  "busy port, %s: told %s" % (what, run.err_lines))
            if lost is not None:
                check(len(err) == 1 and lost in err[0], "busy port, %s: not told as %r: %s"
                      % (what, lost, run.err_lines))
            if what == "monitor":
                check(run.out_lines == [], "busy port, monitor: printed %s" % run.out_lines)
        got, _ = wire.read(1, timeout_s=0.5)
        check(got == b"", "busy port: %s reached the wire" % got.hex(" "))
    finally:
        holder.close()
    time.sleep(0.3)  # ser2net lets the port go


def main():
    ptzhost, script = sys.argv[1], sys.argv[2]
    tools = t.find_tools(sys.argv[3:])
    if tools is None:
        return 1
    with t.Bench(*tools, "ptzhost_ser2net_") as bench:
        tcp, rfc = bench.tcp, bench.rfc
        raw_wire, rfc_wire = bench.raw_wire, bench.rfc_wire
        catalogue_through(ptzhost, script, tcp, raw_wire, "tcp")
        catalogue_through(ptzhost, script, rfc, rfc_wire, "rfc2217")
        settings_applied(ptzhost, tcp, raw_wire, "tcp")
        settings_applied(ptzhost, rfc, rfc_wire, "rfc2217")
        monitor_over(ptzhost, tcp, raw_wire, "tcp")
        monitor_over(ptzhost, rfc, rfc_wire, "rfc2217")
        fifty_frames_paced(ptzhost, tcp, raw_wire, bench.directory)
        busy_port(ptzhost, tcp, raw_wire, bench.server.ports[0])
        reconnect_across_restart(ptzhost, tcp, raw_wire, bench.server)

    return t.outcome("ptzhost through ser2net: tcp and rfc2217 lines as asked")


if __name__ == "__main__":
    sys.exit(main())
