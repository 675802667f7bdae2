#!/usr/bin/env python3
"""The VISCA front-end of ptzhost serve on the wall clock, end to end.

Starts `ptzhost serve` on a pseudo-terminal with the control protocol and a
VISCA UDP listener for one camera, and measures, with the line idle:
  - ACK: from a VISCA drive datagram sent to its ACK received;
  - VISCA to wire: from the datagram sent to the first byte of its frame
    read off the line, beside the same for a control-protocol command;
then a joystick's flood: 100 pan-tilt drives a second for 5 s, their speeds
changing, then a stop, counting the frames the line carried and the time
from the stop's datagram to the stop frame.

    visca_latency.py PTZHOST [COUNT]
"""
import os
import re
import select
import socket
import statistics
import subprocess
import sys
import time
import tty


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def summary(name, values):
    return "%-28s p50 %.3f ms, p99 %.3f ms, worst %.3f ms" % (
        name, statistics.median(values), percentile(values, 0.99), max(values))


def drive(speed, direction):
    return bytes([0x81, 0x01, 0x06, 0x01, speed, 0x01, direction, 0x03, 0xFF])


def main():
    ptzhost = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    master, slave = os.openpty()
    tty.setraw(slave)
    server = subprocess.Popen([ptzhost, "serve", "--line", os.ttyname(slave), "--camera", "lobby=3",
                               "--listen", "0", "--visca", "lobby=udp://127.0.0.1:0", "--quiet"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    control_port = visca_port = None
    while control_port is None or visca_port is None:
        text = server.stderr.readline()
        if not text:
            raise SystemExit("serve did not start")
        found = re.search(r"control on 127\.0\.0\.1:(\d+)", text)
        control_port = int(found.group(1)) if found else control_port
        found = re.search(r"visca lobby on udp://127\.0\.0\.1:(\d+)", text)
        visca_port = int(found.group(1)) if found else visca_port

    control = socket.create_connection(("127.0.0.1", control_port))
    control.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    replies = control.makefile("r")
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.connect(("127.0.0.1", visca_port))

    def drain(seconds):
        end = time.perf_counter() + seconds
        while True:
            left = end - time.perf_counter()
            if left <= 0:
                return
            ready, _, _ = select.select([master, peer], [], [], left)
            for fd in ready:
                if fd is master:
                    os.read(master, 4096)
                else:
                    peer.recv(64)

    acks, visca_wire, control_wire = [], [], []

    def visca(message):
        drain(0.02)  # the line is idle again: 7 bytes take 8 ms
        sent = time.perf_counter()
        peer.send(message)
        got_ack = got_frame = None
        while got_ack is None or got_frame is None:
            ready, _, _ = select.select([master, peer], [], [], 2)
            if not ready:
                raise SystemExit("no answer from serve")
            now = time.perf_counter()
            if master in ready and got_frame is None:
                got_frame = now
                os.read(master, 64)
            if peer in ready and got_ack is None:
                got_ack = now
                peer.recv(64)
        acks.append((got_ack - sent) * 1000)
        visca_wire.append((got_frame - sent) * 1000)

    def command(text):
        drain(0.02)
        sent = time.perf_counter()
        control.sendall(text)
        if not select.select([master], [], [], 2)[0]:
            raise SystemExit("no frame for a control command")
        control_wire.append((time.perf_counter() - sent) * 1000)
        os.read(master, 64)
        replies.readline()

    for _ in range(count):
        visca(drive(0x18, 0x02))
        visca(drive(0x18, 0x03))
        command(b"@lobby move 8000 0 0\n")
        command(b"@lobby move 0 0 0\n")

    print("idle line, %d of each:" % (2 * count))
    print(summary("  VISCA datagram to ACK", acks))
    print(summary("  VISCA datagram to wire", visca_wire))
    print(summary("  control command to wire", control_wire))

    # A joystick: a drive every 10 ms for 5 s, speeds and directions changing.
    drain(0.1)
    frames = 0
    flood_start = time.perf_counter()
    next_send = flood_start
    i = 0
    while time.perf_counter() - flood_start < 5.0:
        now = time.perf_counter()
        if now >= next_send:
            peer.send(drive(1 + (i * 5) % 0x18, 0x01 + (i // 50) % 2))
            i += 1
            next_send += 0.01
        ready, _, _ = select.select([master, peer], [], [], max(0, next_send - time.perf_counter()))
        for fd in ready:
            if fd is master:
                frames += len(os.read(master, 4096)) / 7.0
            else:
                peer.recv(64)
    stop_sent = time.perf_counter()
    peer.send(drive(0x18, 0x03))
    line = b""
    stop_at = None
    while stop_at is None:
        ready, _, _ = select.select([master, peer], [], [], 2)
        if not ready:
            raise SystemExit("no stop on the line")
        for fd in ready:
            if fd is master:
                line += os.read(master, 4096)
                if b"\xb1\x01\x03\x82\x45\x02" in line:
                    stop_at = time.perf_counter()
            else:
                peer.recv(64)
    drain(0.3)
    print("flood of %d drives in 5 s: about %d frames on the line; stop frame %.1f ms after its datagram, "
          "%d bytes before it since the stop was sent" % (
              i, frames, (stop_at - stop_sent) * 1000, line.index(b"\xb1\x01\x03\x82\x45\x02")))
    control.close()
    peer.close()
    server.terminate()
    server.wait(10)


if __name__ == "__main__":
    main()
