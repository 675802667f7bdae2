#!/usr/bin/env python3
"""ptzhost serve on the network lines through Debian's ser2net, end to end.

The same set-up as ptzhost/line/tests/ptzhost_ser2net.py, from the shared
bench of ptzhost/testing/ptzhost_testing.py:
ser2net on 127.0.0.1 (a raw TCP and a telnet(rfc2217) accepter on ports
free at the start), each connector one side of a socat pseudo-terminal
pair, the test on the other side. Everything started and stopped by process
id; nothing leaves the loopback range.

  serve_ser2net_test.py PTZHOST [SER2NET [SOCAT]]

Cases: serve over rfc2217:// drives camera 255 (0xFF doubled to the server,
single on the wire) and ser2net's side runs at the document's 9600 baud;
serve --reconnect over tcp:// across a restart of ser2net: the stop for the
camera left moving is the first frame on the wire when the line is back.
"""
import os
import re
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402
from ptzhost_testing import check  # noqa: E402

PAN_EAST = bytes.fromhex("B1 01 01 83 45 00 16")
PAN_STOP = bytes.fromhex("B1 01 01 82 45 02")


def start_serve(ptzhost, line, cameras, extra=()):
    arguments = ["serve", "--line", line, "--quiet", "--listen", "0"] + list(extra)
    for camera in cameras:
        arguments += ["--camera", camera]
    run = t.ptzhost(ptzhost, arguments)
    if not check(run.wait_for(run.err_lines, "serve: control on "), "serve did not start: %s" % run.err_lines):
        run.process.kill()
        run.finish()
        return None, None
    return run, t.serve_port(run.err_lines)


def stop_serve(run, what):
    run.process.terminate()
    code = run.finish()
    check(code == 0, "%s: serve exit code %s, %s" % (what, code, run.err_lines))


def drive_over_rfc2217(ptzhost, line, wire):
    wire.drain()
    run, port = start_serve(ptzhost, line, ["far=255"])
    if not run:
        return
    client = t.ControlClient(port)
    steps = [("@far press EAST", bytes.fromhex("B1 01 FF 83 45 00 16")),
             ("@far release EAST", bytes.fromhex("B1 01 FF 82 45 02")),
             ("@far exec preset1 7", bytes.fromhex("B1 01 FF 83 42 00 07"))]
    for command, frame in steps:
        answer = client.ask(command)
        check(answer == "ok", "rfc2217: %s answered %r" % (command, answer))
        got, _ = wire.read(len(frame))
        check(got == frame, "rfc2217: %s put %s on the wire, not %s" % (command, got.hex(" "), frame.hex(" ")))
    attributes = wire.device_attributes()  # while serve holds the line
    check(attributes[5] == termios.B9600, "rfc2217: ser2net runs its side at speed constant %d, not B9600"
              % attributes[5])
    check(attributes[2] & termios.CSIZE == termios.CS8, "rfc2217: not 8 data bits")
    check(not attributes[2] & termios.CSTOPB, "rfc2217: not 1 stop bit")
    client.close()
    stop_serve(run, "rfc2217")
    extra, _ = wire.read(1, 0.3)
    check(extra == b"", "rfc2217: more on the wire: %s" % extra.hex(" "))


def reconnect_across_restart(ptzhost, line, wire, server):
    wire.drain()
    run, port = start_serve(ptzhost, line, ["lobby=1", "hall=2"], ["--reconnect"])
    if not run:
        return
    owner, other = t.ControlClient(port), t.ControlClient(port)
    check(owner.ask("@lobby press EAST") == "ok", "reconnect: press refused")
    got, _ = wire.read(len(PAN_EAST))
    check(got == PAN_EAST, "reconnect: first frame %s" % got.hex(" "))

    server.stop()
    check(run.wait_for(run.err_lines, "line lost: "), "reconnect: no 'line lost' told: %s" % run.err_lines)
    answer = other.ask("@hall press NORTH")
    check(answer == "error: the line is lost", "reconnect: while lost, a press answered %r" % answer)
    # The owner goes while the line is gone: its stop is dropped, and owed.
    owner.close()
    check(run.wait_for(run.err_lines, "disconnected: stopping lobby"), "reconnect: %s" % run.err_lines)
    server.start()
    check(run.wait_for(run.err_lines, "line back"), "reconnect: no 'line back' told: %s" % run.err_lines)
    check(run.wait_for(run.err_lines, "serve: line back: stopping lobby"), "reconnect: %s" % run.err_lines)
    got, _ = wire.read(len(PAN_STOP))
    check(got == PAN_STOP, "reconnect: the first frame when back is %s, not the pan stop; %s" % (got.hex(" "), run.err_lines))
    answer = other.ask("@hall press NORTH")
    check(answer == "ok", "reconnect: after back, a press answered %r" % answer)
    tilt = bytes.fromhex("B1 01 02 83 45 03 1E")
    got, _ = wire.read(len(tilt))
    check(got == tilt, "reconnect: after the stop came %s" % got.hex(" "))
    other.close()
    stop_serve(run, "reconnect")
    # Each log line starts with the local time and serve's tag.
    lost = [l for l in run.err_lines if re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} serve: line lost: ", l)]
    check(len(lost) == 1 and line in lost[0], "reconnect: told %s" % run.err_lines)


def main():
    ptzhost = sys.argv[1]
    tools = t.find_tools(sys.argv[2:])
    if tools is None:
        return 1
    with t.Bench(*tools, "ptzhost_serve_ser2net_") as bench:
        drive_over_rfc2217(ptzhost, bench.rfc, bench.rfc_wire)
        reconnect_across_restart(ptzhost, bench.tcp, bench.raw_wire, bench.server)

    return t.outcome("ptzhost serve through ser2net: rfc2217 and tcp, and the stop first when the line is back")


if __name__ == "__main__":
    sys.exit(main())
