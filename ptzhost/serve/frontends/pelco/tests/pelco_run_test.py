#!/usr/bin/env python3
"""ptzhost serve's Pelco front-end end to end, on loopback.

The camera line is one side of a socat pseudo-terminal pair; the test reads
the camera frames off the other side as the camera would. Pelco comes in on
a second pair that --pelco-line reads, or over TCP into --pelco-listen.
Every program is started and stopped by its process id.

  pelco_run_test.py PTZHOST SOCAT [ZONEMINDER_PERL_DIR]

Cases:
- ZoneMinder's own PelcoD.pm and PelcoP.pm (Debian's zoneminder package,
  unpacked by scripts/fetch-zoneminder-modules; our stand-ins for its
  database and logger beside this file) write onto a pseudo-terminal that
  --pelco-line reads, and through socat into --pelco-listen: the camera
  frames they cause, byte for byte;
- a keyboard flood (a drive frame every 20 ms for 10 s, then a stop): the
  stop is on the camera line within the scheduler's goal of 70 ms and no
  motion follows it;
- a TCP connection dropped mid-drive, a line that hangs up mid-drive,
  SIGTERM mid-drive and --pelco-hold: the stop on the camera line, and
  standard error says why;
- the [serve] and [[camera]] keys of a configuration file;
- command lines refused with exit status 2.
ZoneMinder's cases are skipped when its modules or Device::SerialPort are
missing (scripts/install-deps pelco).
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "testing"))
import ptzhost_testing as t  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT_S = 10
STOP_GOAL_S = 0.070  # the scheduler's goal for the last stop after the releases
# Under valgrind (ctest -T memcheck) this script itself runs many times
# slower, and its own clock readings are what would miss the goal: the
# figure is printed, not checked.
UNDER_VALGRIND = "vgpreload" in os.environ.get("LD_PRELOAD", "")

# Camera lobby at line address 3: the frames the camera must see.
PAN_EAST = bytes.fromhex("B1 01 03 83 45 00 16")
PAN_WEST = bytes.fromhex("B1 01 03 83 45 01 16")
PAN_STOP = bytes.fromhex("B1 01 03 82 45 02")
TILT_NORTH = bytes.fromhex("B1 01 03 83 45 03 1E")
TILT_STOP = bytes.fromhex("B1 01 03 82 45 05")
ZOOM_TELE = bytes.fromhex("B1 01 03 83 45 0C 03")
ZOOM_WIDE = bytes.fromhex("B1 01 03 83 45 0D 03")
ZOOM_STOP = bytes.fromhex("B1 01 03 82 45 0E")
LENS_A_MINUS = bytes.fromhex("B1 01 03 83 45 09 03")
LENS_A_PLUS = bytes.fromhex("B1 01 03 83 45 0A 03")
LENS_A_PLUS_SLOWEST = bytes.fromhex("B1 01 03 83 45 0A 00")
LENS_A_STOP = bytes.fromhex("B1 01 03 82 45 0B")
LENS_B_PLUS = bytes.fromhex("B1 01 03 82 45 07")
LENS_B_STOP = bytes.fromhex("B1 01 03 82 45 08")
RECALL_5 = bytes.fromhex("B1 01 03 83 42 00 05")   # preset 1, the default recall
STORE_7 = bytes.fromhex("B1 01 03 83 45 28 07")    # preset 2, the default store
MOTION = (PAN_EAST, PAN_WEST, TILT_NORTH, ZOOM_TELE, ZOOM_WIDE, LENS_A_MINUS, LENS_A_PLUS, LENS_B_PLUS)

# Pelco frames for keyboard camera 3, as a keyboard sends them.
D_PAN_RIGHT_FAST = bytes([0xFF, 0x03, 0x00, 0x02, 0x3F, 0x00, 0x44])
D_STOP = bytes([0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03])
P_TILT_UP_FAST = bytes([0xA0, 0x02, 0x00, 0x08, 0x00, 0x3F, 0xAF, 0x3A])


def frames_of(data):
    """The camera frames in bytes: B1 01 ADDR 82|83 ...; what does not parse stays as one piece."""
    frames = []
    at = 0
    while at < len(data):
        if data[at] == 0xB1 and at + 3 < len(data) and data[at + 3] in (0x82, 0x83):
            length = 6 if data[at + 3] == 0x82 else 7
            frames.append(bytes(data[at:at + length]))
            at += length
        else:
            frames.append(bytes(data[at:]))
            break
    return frames


def read_until_quiet(wire, quiet_s=0.4, limit_s=TIMEOUT_S):
    """What comes on the camera line until it has been quiet for quiet_s."""
    got = bytearray()
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        chunk, _ = wire.read(4096, quiet_s)
        if not chunk:
            break
        got.extend(chunk)
    return bytes(got)


def read_frame(wire, timeout_s=TIMEOUT_S):
    """The next camera frame and the time its first byte came."""
    head, times = wire.read(4, timeout_s)
    if len(head) < 4:
        return head, None
    rest, _ = wire.read((6 if head[3] == 0x82 else 7) - 4, timeout_s)
    return head + rest, times[0]


def hexes(frames):
    return [f.hex(" ") for f in frames]


class Serve:
    def __init__(self, ptzhost, line, extra, cameras=("lobby=3",)):
        # serve asks for the control protocol or the panel beside any front-end.
        arguments = ["serve", "--line", line, "--quiet", "--listen", "127.0.0.1:0"] + list(extra)
        for camera in cameras:
            arguments += ["--camera", camera]
        self.run = t.ptzhost(ptzhost, arguments)
        self.port = None

    def wait_started(self, what, pelco_lines=0, listeners=0):
        ok = True
        for _ in range(pelco_lines):
            ok = ok and self.run.wait_for(self.run.err_lines, "serve: pelco on /")
        if listeners:
            ok = ok and self.run.wait_for(self.run.err_lines, "serve: pelco on tcp://")
            for line in self.run.err_lines:
                match = re.search(r"serve: pelco on tcp://127\.0\.0\.1:(\d+)", line)
                if match:
                    self.port = int(match.group(1))
        return t.check(ok, "%s: serve did not start: %s" % (what, self.run.err_lines))

    def told(self, text, timeout_s=TIMEOUT_S):
        return self.run.wait_for(self.run.err_lines, text, timeout_s)

    def end(self, what):
        self.run.process.terminate()
        code = self.run.finish()
        t.check(code == 0, "%s: serve exit code %s, %s" % (what, code, self.run.err_lines))


# ZoneMinder's commands and the camera frames each must put on the line.
# ZoneMinder's PelcoP.pm writes focus and iris with Pelco-D's bits; read as
# Pelco-P, its "focus near" (DATA1 01h) is focus far and its "iris open"
# (DATA1 02h) is focus near: the rows say what the public Pelco-P table
# makes of its bytes.
ZONEMINDER_STEPS = {
    "PelcoD": [
        ("moveConRight panspeed=63", [PAN_EAST]),
        ("moveStop", [PAN_STOP]),
        ("moveConUp tiltspeed=63", [TILT_NORTH]),
        ("moveStop", [TILT_STOP]),
        ("moveConDownLeft panspeed=63 tiltspeed=63", [PAN_WEST]),
        ("moveStop", [PAN_STOP]),
        ("zoomConTele speed=3", [ZOOM_TELE]),
        ("zoomStop", [ZOOM_STOP]),
        ("focusConNear speed=3", [LENS_A_MINUS]),
        ("focusStop", [LENS_A_STOP]),
        # Its "iris open" sets focus far too, at the focus speed its
        # focusStop left: 0, the slowest.
        ("irisConOpen", [LENS_A_PLUS_SLOWEST, LENS_B_PLUS]),
        ("irisStop", [LENS_A_STOP, LENS_B_STOP]),
        ("presetGoto preset=5", [RECALL_5]),
        ("presetSet preset=7", [STORE_7]),
        ("clearPreset preset=7", []),
        ("presetGoto preset=95", []),
        ("flip180", []),
        ("presetHome", []),
        ("cameraOn", []),
        ("remoteReset", []),
    ],
    "PelcoP": [
        ("moveConRight panspeed=63", [PAN_EAST]),
        ("moveStop", [PAN_STOP]),
        ("moveConUp tiltspeed=63", [TILT_NORTH]),
        ("moveStop", [TILT_STOP]),
        ("zoomConWide speed=3", [ZOOM_WIDE]),
        ("zoomStop", [ZOOM_STOP]),
        ("focusConNear speed=3", [LENS_A_PLUS]),
        ("focusStop", [LENS_A_STOP]),
        ("presetGoto preset=12", [bytes.fromhex("B1 01 03 83 42 00 0C")]),
        ("presetSet preset=3", [bytes.fromhex("B1 01 03 83 45 28 03")]),
        ("flip180", []),
    ],
}


class ZoneMinder:
    """ZoneMinder's control module writing onto a device, driven line by line."""

    def __init__(self, modules, protocol, device, address):
        env = dict(os.environ, ZM_CONTROL_DEVICE=device, ZM_CONTROL_ADDRESS=str(address))
        self.process = subprocess.Popen(["perl", os.path.join(HERE, "zoneminder", "drive.pl"), modules, protocol],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)

    def do(self, command):
        self.process.stdin.write(command + "\nready\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip() == "ready"

    def end(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def zoneminder_steps(zm, wire, serve, what, protocol):
    for command, expected in ZONEMINDER_STEPS[protocol]:
        if not t.check(zm.do(command), "%s: ZoneMinder did not do %s" % (what, command)):
            return
        got = frames_of(read_until_quiet(wire))
        t.check(got == expected, "%s: %s put %s on the camera line, not %s; %s"
                  % (what, command, hexes(got), hexes(expected), serve.run.err_lines[-3:]))


def zoneminder_on_the_line(ptzhost, socat, modules, directory, camera, protocol):
    what = "zoneminder %s on --pelco-line" % protocol
    pelco = t.Wire(socat, directory, "pelco_" + protocol)
    camera.drain()
    # PelcoD.pm runs its port at 2400 baud, PelcoP.pm at 4800.
    baud = "2400" if protocol == "PelcoD" else "4800"
    serve = Serve(ptzhost, camera.device, ["--pelco-line", pelco.device + "," + baud])
    if serve.wait_started(what, pelco_lines=1):
        # Keyboard camera 3: address byte 3 in Pelco-D, 2 in Pelco-P.
        zm = ZoneMinder(modules, protocol, pelco.far_name, 3 if protocol == "PelcoD" else 2)
        zoneminder_steps(zm, camera, serve, what, protocol)
        zm.end()
    serve.end(what)
    pelco.stop()


def zoneminder_over_tcp(ptzhost, socat, modules, directory, camera, protocol):
    what = "zoneminder %s through socat into --pelco-listen" % protocol
    camera.drain()
    serve = Serve(ptzhost, camera.device, ["--pelco-listen", "127.0.0.1:0"])
    if serve.wait_started(what, listeners=1):
        link = os.path.join(directory, "zm_tcp_" + protocol)
        bridge = subprocess.Popen([socat, "pty,raw,echo=0,link=" + link, "tcp:127.0.0.1:%d" % serve.port],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT_S
        while not os.path.exists(link) and time.monotonic() < deadline:
            time.sleep(0.02)
        zm = ZoneMinder(modules, protocol, link, 3 if protocol == "PelcoD" else 2)
        zoneminder_steps(zm, camera, serve, what, protocol)
        zm.end()
        bridge.terminate()
        bridge.wait(timeout=TIMEOUT_S)
    serve.end(what)


def keyboard_flood(ptzhost, directory, camera):
    what = "keyboard flood"
    camera.drain()
    serve = Serve(ptzhost, camera.device, ["--pelco-listen", "127.0.0.1:0"])
    if not serve.wait_started(what, listeners=1):
        serve.end(what)
        return
    keyboard = socket.create_connection(("127.0.0.1", serve.port), timeout=TIMEOUT_S)
    keyboard.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.monotonic()
    sent = 0
    flood = bytearray()
    # A frame every 20 ms; what the camera line carries meanwhile is read
    # as it comes, so that nothing waits in the pseudo-terminal.
    while time.monotonic() - start < 10.0:
        keyboard.sendall(D_PAN_RIGHT_FAST)
        sent += 1
        due = start + sent * 0.02
        while time.monotonic() < due:
            chunk, _ = camera.read(4096, max(0.0, due - time.monotonic()))
            flood.extend(chunk)
    flood = bytes(flood)
    t.check(flood.startswith(PAN_EAST), "%s: the flood put %s first" % (what, flood[:16].hex(" ")))
    stop_sent = time.monotonic()
    keyboard.sendall(D_STOP)
    frame, at = read_frame(camera)
    # Motion frames still in flight are fine; the stop must come within the goal.
    while frame == PAN_EAST and at is not None:
        frame, at = read_frame(camera)
    if t.check(frame == PAN_STOP, "%s: after the stop came %s" % (what, frame.hex(" "))):
        t.check(UNDER_VALGRIND or at - stop_sent <= STOP_GOAL_S, "%s: the stop took %.1f ms, goal %.0f ms"
                  % (what, (at - stop_sent) * 1000, STOP_GOAL_S * 1000))
        print("%s: %d drive frames, the stop on the camera line %.1f ms after it was sent"
              % (what, sent, (at - stop_sent) * 1000))
    after = read_until_quiet(camera, 0.3, 1.0)
    t.check(after == b"", "%s: after the stop came %s" % (what, after.hex(" ")))
    keyboard.close()
    serve.end(what)


def connection_dropped(ptzhost, camera):
    what = "connection dropped mid-drive"
    camera.drain()
    serve = Serve(ptzhost, camera.device, ["--pelco-listen", "127.0.0.1:0"])
    if serve.wait_started(what, listeners=1):
        keyboard = socket.create_connection(("127.0.0.1", serve.port), timeout=TIMEOUT_S)
        keyboard.sendall(D_PAN_RIGHT_FAST)
        frame, _ = read_frame(camera)
        t.check(frame == PAN_EAST, "%s: the drive put %s" % (what, frame.hex(" ")))
        keyboard.close()
        frame, _ = read_frame(camera)
        t.check(frame == PAN_STOP, "%s: after the drop came %s" % (what, frame.hex(" ")))
        t.check(serve.told("stopping lobby"), "%s: not told: %s" % (what, serve.run.err_lines))
    serve.end(what)


def sigterm_mid_drive(ptzhost, socat, directory, camera):
    what = "SIGTERM mid-drive"
    camera.drain()
    pelco = t.Wire(socat, directory, "pelco_sigterm")
    serve = Serve(ptzhost, camera.device, ["--pelco-line", pelco.device])
    if serve.wait_started(what, pelco_lines=1):
        pelco.write(D_PAN_RIGHT_FAST)
        frame, _ = read_frame(camera)
        t.check(frame == PAN_EAST, "%s: the drive put %s" % (what, frame.hex(" ")))
        serve.end(what)  # SIGTERM, exit status 0
        got = frames_of(read_until_quiet(camera))
        t.check(got == [PAN_STOP], "%s: then came %s" % (what, hexes(got)))
        t.check(any("SIGTERM: stopping lobby" in line for line in serve.run.err_lines),
                  "%s: told %s" % (what, serve.run.err_lines))
    else:
        serve.end(what)
    pelco.stop()


def line_hangs_up(ptzhost, socat, directory, camera):
    what = "pelco line hangs up mid-drive"
    camera.drain()
    pelco = t.Wire(socat, directory, "pelco_hangup")
    serve = Serve(ptzhost, camera.device, ["--pelco-line", pelco.device])
    if serve.wait_started(what, pelco_lines=1):
        pelco.write(P_TILT_UP_FAST)
        frame, _ = read_frame(camera)
        t.check(frame == TILT_NORTH, "%s: the drive put %s" % (what, frame.hex(" ")))
        pelco.stop()  # the far side and socat go: the device hangs up
        frame, _ = read_frame(camera)
        t.check(frame == TILT_STOP, "%s: after the hang-up came %s" % (what, frame.hex(" ")))
        t.check(serve.told("hung up") and serve.told("stopping lobby"), "%s: not told: %s"
                  % (what, serve.run.err_lines))
    else:
        pelco.stop()
    serve.end(what)


def hold_limit(ptzhost, socat, directory, camera):
    what = "--pelco-hold"
    camera.drain()
    pelco = t.Wire(socat, directory, "pelco_hold")
    serve = Serve(ptzhost, camera.device, ["--pelco-line", pelco.device, "--pelco-hold", "300"])
    if serve.wait_started(what, pelco_lines=1):
        pelco.write(D_PAN_RIGHT_FAST)
        frame, moved = read_frame(camera)
        t.check(frame == PAN_EAST, "%s: the drive put %s" % (what, frame.hex(" ")))
        frame, stopped = read_frame(camera)
        if t.check(frame == PAN_STOP, "%s: then came %s" % (what, frame.hex(" "))):
            t.check(stopped - moved >= 0.25, "%s: the stop came after %.0f ms, before the hold of 300 ms"
                      % (what, (stopped - moved) * 1000))
        t.check(serve.told("sent no frame for 300 ms: stopping lobby") and serve.told("stopping lobby"),
                  "%s: not told: %s" % (what, serve.run.err_lines))
        # Its stop finds nothing left, and the next drive moves again.
        pelco.write(D_STOP)
        pelco.write(D_PAN_RIGHT_FAST)
        frame, _ = read_frame(camera)
        t.check(frame == PAN_EAST, "%s: the drive after the hold put %s" % (what, frame.hex(" ")))
    serve.end(what)
    pelco.stop()


def configuration_file(ptzhost, directory, camera):
    what = "configuration file"
    camera.drain()
    site = os.path.join(directory, "site.toml")
    with open(site, "w") as f:
        f.write('[serve]\npelco_listen = ["127.0.0.1:0"]\npelco_hold_ms = 0\n\n'
                '[[camera]]\nname = "lobby"\naddress = 3\npelco_address = 12\nrecall = "preset2"\n')
    serve = Serve(ptzhost, camera.device, ["--config", site], cameras=())
    if serve.wait_started(what, listeners=1):
        keyboard = socket.create_connection(("127.0.0.1", serve.port), timeout=TIMEOUT_S)
        # Address 3 is lobby's line address, no longer its Pelco address.
        keyboard.sendall(D_PAN_RIGHT_FAST)
        keyboard.sendall(bytes([0xFF, 0x0C, 0x00, 0x02, 0x3F, 0x00, 0x4D]))
        frame, _ = read_frame(camera)
        t.check(frame == PAN_EAST, "%s: keyboard camera 12 put %s" % (what, frame.hex(" ")))
        keyboard.sendall(bytes([0xFF, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x0C]))
        keyboard.sendall(bytes([0xFF, 0x0C, 0x00, 0x07, 0x00, 0x05, 0x18]))
        got = frames_of(read_until_quiet(camera))
        expected = [PAN_STOP, bytes.fromhex("B1 01 03 83 45 28 05")]
        t.check(got == expected, "%s: the stop and go to preset 5 put %s, not %s" % (what, hexes(got), hexes(expected)))
        keyboard.close()
    serve.end(what)


REFUSED = [
    (["--pelco-listen", "0.0.0.0:0"], "--allow"),
    (["--pelco-line", "/dev/null,1234"], "baud rate"),
    (["--pelco-hold", "soon", "--pelco-listen", "127.0.0.1:0"], "--pelco-hold"),
    (["--pelco-hold", "100"], "--pelco-hold needs"),
    (["--pelco-listen", "127.0.0.1:0", "--camera", "hall=4", "--camera", "annex=3"], "both answer Pelco address 3"),
]


def refused_command_lines(ptzhost, camera):
    for extra, text in REFUSED:
        what = "refused: %s" % " ".join(extra)
        serve = Serve(ptzhost, camera.device, extra)
        code = serve.run.finish()
        t.check(code == 2, "%s: exit %s, %s" % (what, code, serve.run.err_lines))
        t.check(len(serve.run.err_lines) == 1 and text in serve.run.err_lines[0],
                  "%s: told %s" % (what, serve.run.err_lines))


def zoneminder_ready(modules):
    if not modules or not os.path.exists(os.path.join(modules, "ZoneMinder", "Control", "PelcoD.pm")):
        return "ZoneMinder's modules are not in %s (scripts/install-deps pelco)" % modules
    if subprocess.run(["perl", "-MDevice::SerialPort", "-e", "1"], capture_output=True).returncode != 0:
        return "perl has no Device::SerialPort (scripts/install-deps pelco)"
    return None


class Tally:
    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def run(self, name, case, *arguments):
        before = len(t.failures)
        case(*arguments)
        if len(t.failures) == before:
            self.passed += 1
            print("ok: " + name, flush=True)
        else:
            self.failed += 1


def main():
    ptzhost, socat = sys.argv[1], sys.argv[2]
    modules = sys.argv[3] if len(sys.argv) > 3 else ""
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix="ptzhost_pelco_") as directory:
        camera = t.Wire(socat, directory, "camera")
        try:
            why = zoneminder_ready(modules)
            for protocol in ("PelcoD", "PelcoP"):
                if why:
                    print("skipped: ZoneMinder's %s: %s" % (protocol, why))
                    tally.skipped += 2
                    continue
                tally.run("zoneminder %s on --pelco-line" % protocol, zoneminder_on_the_line, ptzhost, socat,
                          modules, directory, camera, protocol)
                tally.run("zoneminder %s into --pelco-listen" % protocol, zoneminder_over_tcp, ptzhost, socat,
                          modules, directory, camera, protocol)
            tally.run("keyboard flood", keyboard_flood, ptzhost, directory, camera)
            tally.run("connection dropped", connection_dropped, ptzhost, camera)
            tally.run("line hangs up", line_hangs_up, ptzhost, socat, directory, camera)
            tally.run("SIGTERM mid-drive", sigterm_mid_drive, ptzhost, socat, directory, camera)
            tally.run("--pelco-hold", hold_limit, ptzhost, socat, directory, camera)
            tally.run("configuration file", configuration_file, ptzhost, directory, camera)
            tally.run("refused command lines", refused_command_lines, ptzhost, camera)
        finally:
            camera.stop()
    print("%d passed, %d failed, %d skipped" % (tally.passed, tally.failed, tally.skipped))
    return 1 if tally.failed else 0


if __name__ == "__main__":
    sys.exit(main())
