#!/usr/bin/env python3
"""ptzhost.exe serve under wine: the control protocol over loopback.

Runs `ptzhost.exe serve --line - --listen 127.0.0.1:0` under wine and talks
to it as a TCP client would: the camera list, a press that goes out, a
disconnect that stops it, a lapsed lease that stops it, a refusal. The dry
line prints every frame on standard output, which the test reads. Then the
same over tcp:// to a small server of the test on loopback, with
--reconnect across its restart: the stop owed for a camera whose owner left
while the line was lost is the first frame when it is back.

  wine_protocol_test.py WINE_RUN PTZHOST_EXE
"""
import os
import re
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402
from ptzhost_testing import check  # noqa: E402

TIMEOUT_S = 90


class Serve:
    def __init__(self, wine_run, exe, line="-", extra=()):
        self.process = subprocess.Popen(
            [wine_run, exe, "serve", "--line", line, "--camera", "lobby=3", "--camera", "hall=4",
             "--listen", "127.0.0.1:0"] + list(extra),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        self.out = b""
        self.err = b""
        self.port = None
        deadline = time.monotonic() + TIMEOUT_S
        while self.port is None and time.monotonic() < deadline and self.pump(1):
            found = re.search(rb"control on 127\.0\.0\.1:(\d+)", self.err)
            if found:
                self.port = int(found.group(1))

    def pump(self, timeout):
        streams = [s for s in (self.process.stdout, self.process.stderr) if s is not None]
        if not streams:
            return False
        ready, _, _ = select.select(streams, [], [], timeout)
        for stream in ready:
            data = os.read(stream.fileno(), 4096)
            if not data:
                if stream is self.process.stdout:
                    self.process.stdout = None
                else:
                    self.process.stderr = None
            elif stream is self.process.stdout:
                self.out += data
            else:
                self.err += data
        return True

    def printed(self):
        """Standard output with Windows line ends made plain."""
        return self.out.replace(b"\r\n", b"\n")

    def wait_for_output(self, text, timeout):
        deadline = time.monotonic() + timeout
        while text not in self.printed() and time.monotonic() < deadline:
            if not self.pump(0.1):
                break
        return text in self.printed()

    def wait_for_error(self, text, timeout):
        deadline = time.monotonic() + timeout
        while text not in self.err and time.monotonic() < deadline:
            if not self.pump(0.1):
                break
        return text in self.err

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def over_tcp(wine_run, exe):
    far = t.FarSide()
    serve = Serve(wine_run, exe, "tcp://127.0.0.1:%d" % far.port, ["--quiet", "--reconnect"])
    try:
        if serve.port is None:
            check(False, "serve over tcp:// did not start: " + serve.err.decode(errors="replace"))
            return
        owner = t.ControlClient(serve.port, 10)
        check(owner.ask("@lobby press EAST") == "ok", "tcp: press EAST is accepted")
        check(far.read(7) == bytes.fromhex("B1 01 03 83 45 00 16"), "tcp: pan EAST arrives byte for byte")
        far.go_away()
        check(serve.wait_for_error(b"line lost: ", 10), "tcp: the loss is told")
        other = t.ControlClient(serve.port, 10)
        check(other.ask("@hall press NORTH") == "error: the line is lost", "tcp: a press while lost is refused")
        owner.close()
        check(serve.wait_for_error(b"control client 1 disconnected: stopping lobby", 10),
              "tcp: the owner leaves while the line is lost")
        far.come_back()
        check(serve.wait_for_error(b"serve: line back: stopping lobby", 20), "tcp: the line is back")
        check(far.read(6) == bytes.fromhex("B1 01 03 82 45 02"), "tcp: the pan stop is the first frame when back")
        check(other.ask("@hall press NORTH") == "ok", "tcp: a press after is accepted")
        check(far.read(7) == bytes.fromhex("B1 01 04 83 45 03 1E"), "tcp: and goes out after the stop")
        other.close()
    finally:
        serve.stop()
        far.go_away()


def main():
    if len(sys.argv) != 3:
        print("usage: wine_protocol_test.py WINE_RUN PTZHOST_EXE", file=sys.stderr)
        return 2
    serve = Serve(sys.argv[1], sys.argv[2])
    try:
        if serve.port is None:
            print("serve did not start: " + serve.err.decode(errors="replace"))
            return 1
        client = t.ControlClient(serve.port, 10)
        check(client.ask("cameras") == "lobby 3", "cameras lists lobby first")
        check(client.line() == "hall 4", "then hall")
        check(client.line() == "ok", "then ok")
        check(client.ask("@lobby press EAST") == "ok", "press EAST is accepted")
        check(serve.wait_for_output(b"B1 01 03 83 45 00 16  pan EAST, speed 0x16\n", 10),
              "pan EAST goes out on the line")
        check(client.ask("@garden press EAST") == "error: no camera 'garden' (lobby, hall)",
              "an unknown camera is refused")
        client.close()
        check(serve.wait_for_output(b"B1 01 03 82 45 02  pan stop\n", 10),
              "the disconnect puts the pan stop on the line")

        client = t.ControlClient(serve.port, 10)
        check(client.ask("lease 300") == "ok", "lease 300 is accepted")
        check(client.ask("@hall move 0 5000 0") == "ok", "a tilt is accepted")
        check(serve.wait_for_output(b"B1 01 04 83 45 03 1E  tilt NORTH, speed 0x1E\n", 10),
              "tilt NORTH goes out on the line")
        check(serve.wait_for_output(b"B1 01 04 82 45 05  tilt stop\n", 5),
              "the lapsed lease puts the tilt stop on the line")
        check(client.ask("ping") == "ok", "the connection stays open after the lease")
        client.close()
        check(b"ptzhost:" not in serve.err, "no failure on standard error")
    finally:
        serve.stop()
    over_tcp(sys.argv[1], sys.argv[2])
    return t.outcome("all checks passed")


if __name__ == "__main__":
    sys.exit(main())
