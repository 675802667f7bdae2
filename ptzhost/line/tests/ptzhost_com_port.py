#!/usr/bin/env python3
"""ptzhost.exe under wine on a COM port that wine maps to a pseudo-terminal,
and over tcp:// to a socket of this test on 127.0.0.1.

Wine maps COMn to the Unix device that $WINEPREFIX/dosdevices/comn links to.
The test links a free COM number to the slave of a fresh pseudo-terminal,
runs ptzhost.exe --line COMn under wine and checks what arrives on the
master: every frame, byte for byte and nothing more, and the line settings
as wine applied them to the terminal (9600 baud, 8 data bits, 1 stop bit; a
pseudo-terminal keeps no parity bit, so parity cannot be seen here). Two
refusals end the same way, one line on standard error, exit code 1 and
nothing on the line: a COM name wine cannot map, and --rs485 on a port
without an RS-485 mode (wine refuses RTS toggling).

The test runs in a session of its own with the pseudo-terminal as its
controlling terminal; otherwise the wine server, which opens the device,
would take it as its own and get a hang-up when the test closes it. Wine
itself runs in yet another session, so that the hang-up of the test's
session at its end reaches none of wine's processes.

Over tcp:// (Windows sockets) the same frames arrive byte for byte on a
listening socket of the test, and a port nobody listens on is one line on
standard error and exit code 1.

  ptzhost_com_port.py WINE_RUN PTZHOST_EXE
"""
import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import threading
import time
import traceback
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402
from ptzhost_testing import check  # noqa: E402

TIMEOUT_S = 60

FRAMES = bytes.fromhex(
    "B1 01 03 83 45 00 16"  # pan EAST, speed 0x16
    "B1 01 03 82 45 02"     # pan stop
    "B1 01 03 83 42 00 05"  # preset 1, number 5
    "B1 01 03 83 45 11 01"  # switch B on
    "B1 01 03 83 45 0C 03"  # zoom positive, speed 0x03
    "B1 01 03 82 45 0E"     # zoom stop
)
ACTIONS = ["--address", "3", "tap", "EAST", "0", "exec", "preset1", "5", "exec", "switch-b", "on",
           "move", "0", "0", "2400", "move", "0", "0", "0"]
PRINTED = [
    "B1 01 03 83 45 00 16  pan EAST, speed 0x16",
    "B1 01 03 82 45 02  pan stop",
    "B1 01 03 83 42 00 05  preset 1, number 5",
    "B1 01 03 83 45 11 01  switch B on",
    "B1 01 03 83 45 0C 03  zoom positive, speed 0x03",
    "B1 01 03 82 45 0E  zoom stop",
]

def free_com_number(dosdevices):
    # Numbers above the ones wine gives the machine's own serial ports, one
    # per test process, so runs side by side do not share a port.
    for n in range(40 + os.getpid() % 100, 250):
        if not os.path.lexists(os.path.join(dosdevices, "com%d" % n)):
            return n
    raise SystemExit("no free COM number in " + dosdevices)


def run(wine_run, ptzhost, arguments, env):
    # A session of its own: wine and the helpers it starts stay clear of the
    # terminal and of the hang-up when this test ends.
    return subprocess.Popen([wine_run, ptzhost] + arguments, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, start_new_session=True)


def refused(wine_run, ptzhost, what, arguments, env, master):
    process = run(wine_run, ptzhost, arguments, env)
    out, err = process.communicate(timeout=TIMEOUT_S)
    err_lines = err.decode(errors="replace").strip().splitlines()
    check(process.returncode == 1, "%s: exit code %d" % (what, process.returncode))
    check(out == b"", "%s: printed %r" % (what, out))
    check(len(err_lines) == 1 and err_lines[0].startswith("ptzhost: "),
          "%s: standard error %r" % (what, err_lines))
    sent = os.read(master, 256) if select.select([master], [], [], 0.5)[0] else b""
    check(sent == b"", "%s: sent %s" % (what, sent.hex(" ")))


def over_tcp(wine_run, ptzhost, env):
    far = t.FarSide()
    port = far.port
    received = bytearray()
    # One byte more than is sent: the read ends when ptzhost closes.
    reader = threading.Thread(target=lambda: received.extend(far.read(len(FRAMES) + 1, TIMEOUT_S)))
    reader.start()
    process = run(wine_run, ptzhost, ["--line", "tcp://127.0.0.1:%d" % port] + ACTIONS, env)
    out, err = process.communicate(timeout=TIMEOUT_S)
    reader.join()
    far.go_away()
    out = out.decode(errors="replace").replace("\r\n", "\n")
    check(process.returncode == 0, "tcp: exit code %d, %r" % (process.returncode, err))
    check(bytes(received) == FRAMES,
          "tcp: bytes on the socket:\n  got      %s\n  expected %s" % (received.hex(" "), FRAMES.hex(" ")))
    check(out.splitlines() == PRINTED, "tcp: printed frames:\n%s" % out)

    # The port just closed: nobody listens there now.
    process = run(wine_run, ptzhost, ["--line", "tcp://127.0.0.1:%d" % port, "tap", "EAST", "0"], env)
    out, err = process.communicate(timeout=TIMEOUT_S)
    err_lines = err.decode(errors="replace").strip().splitlines()
    check(process.returncode == 1, "tcp refused: exit code %d" % process.returncode)
    check(out == b"", "tcp refused: printed %r" % out)
    check(len(err_lines) == 1 and err_lines[0].startswith("ptzhost: cannot connect to tcp://127.0.0.1:"),
          "tcp refused: standard error %r" % err_lines)


def main():
    wine_run, ptzhost = sys.argv[1], sys.argv[2]
    prefix = subprocess.run([wine_run, "--prefix"], check=True, capture_output=True,
                            text=True).stdout.strip()
    env = dict(os.environ, WINEPREFIX=prefix)
    if subprocess.run([wine_run, "cmd", "/c", "exit 0"], env=env, timeout=TIMEOUT_S,
                      start_new_session=True).returncode != 0:
        raise SystemExit("wine does not run in " + prefix)
    dosdevices = os.path.join(prefix, "dosdevices")

    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    n = free_com_number(dosdevices)
    link = os.path.join(dosdevices, "com%d" % n)
    os.symlink(os.ttyname(slave), link)
    try:
        process = run(wine_run, ptzhost, ["--line", "COM%d" % n] + ACTIONS, env)
        received = bytearray()
        settings = {}

        def pump():
            deadline = time.monotonic() + TIMEOUT_S
            while time.monotonic() < deadline:
                if select.select([master], [], [], 0.1)[0]:
                    received.extend(os.read(master, 256))
                    if not settings:
                        attributes = termios.tcgetattr(master)
                        settings.update(cflag=attributes[2], ospeed=attributes[5])
                elif process.poll() is not None:
                    return

        reader = threading.Thread(target=pump)
        reader.start()
        out, err = process.communicate(timeout=TIMEOUT_S)
        reader.join()
        out = out.decode(errors="replace").replace("\r\n", "\n")
        err = err.decode(errors="replace")

        check(process.returncode == 0, "ptzhost --line COM%d exit code %d" % (n, process.returncode))
        check(bytes(received) == FRAMES,
              "bytes on the line:\n  got      %s\n  expected %s" % (received.hex(" "), FRAMES.hex(" ")))
        check(out.splitlines() == PRINTED, "printed frames:\n%s" % out)
        check(bool(settings), "no line settings seen while bytes arrived")
        if settings:
            cflag = settings["cflag"]
            check(settings["ospeed"] == termios.B9600, "speed is not 9600 baud")
            check(cflag & termios.CSIZE == termios.CS8, "not 8 data bits")
            check(not cflag & termios.CSTOPB, "not 1 stop bit")
        # Wine reads the parity back as the pseudo-terminal keeps it: none.
        check(err.replace("\r\n", "\n") ==
              "ptzhost: warning: COM%d runs no parity instead of even parity\n" % n,
              "standard error: %r" % err)

        # Found at 9600 8N1, as a run after another finds it: ptzhost sets
        # the line, warns about the parity and goes on.
        attributes = termios.tcgetattr(slave)
        attributes[2] = (attributes[2] & ~(termios.CSIZE | termios.PARENB | termios.PARODD)) | termios.CS8
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        process = run(wine_run, ptzhost, ["--line", "COM%d" % n, "--quiet", "exec", "switch-a", "off"], env)
        out, err = process.communicate(timeout=TIMEOUT_S)
        sent = os.read(master, 256) if select.select([master], [], [], 5)[0] else b""
        check(process.returncode == 0, "found at 8N1: exit code %d, %r" % (process.returncode, err))
        check(sent == bytes.fromhex("B1 01 01 82 45 1F"), "found at 8N1: sent %s" % sent.hex(" "))
        check(err.decode(errors="replace").replace("\r\n", "\n") ==
              "ptzhost: warning: COM%d runs no parity instead of even parity\n" % n,
              "found at 8N1: standard error %r" % err)

        refused(wine_run, ptzhost, "--rs485", ["--line", "COM%d" % n, "--rs485", "tap", "EAST", "0"],
                env, master)
        os.remove(link)
        refused(wine_run, ptzhost, "unmapped COM%d" % n, ["--line", "COM%d" % n, "tap", "EAST", "0"],
                env, master)
    finally:
        if os.path.lexists(link):
            os.remove(link)
        os.close(master)
        os.close(slave)

    over_tcp(wine_run, ptzhost, env)

    if not t.failures:
        print("ptzhost.exe over tcp:// as well")
    return t.outcome("ptzhost.exe on COM%d: %d bytes at 9600 baud, 8 data bits, 1 stop bit" % (n, len(FRAMES)))


def in_own_session():
    child = os.fork()
    if child == 0:
        os.setsid()
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        code = 2
        try:
            code = main()
        except BaseException:
            traceback.print_exc()
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)
    _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(in_own_session())
