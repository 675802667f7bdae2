#!/usr/bin/env python3
"""Idle-line latency of ptzhost serve, end to end and on the wall clock.

Starts `ptzhost serve` on a pseudo-terminal, sends commands over the
control protocol on loopback one at a time with the line idle, and times
each from the moment it is sent to the moment the first byte of its frame
can be read off the line.

    idle_latency.py PTZHOST [COUNT]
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


def main():
    ptzhost = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    master, slave = os.openpty()
    tty.setraw(slave)
    server = subprocess.Popen([ptzhost, "serve", "--line", os.ttyname(slave), "--camera", "lobby=3",
                               "--listen", "0", "--quiet"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    port = None
    while port is None:
        text = server.stderr.readline()
        if not text:
            raise SystemExit("serve did not start")
        found = re.search(r"control on 127\.0\.0\.1:(\d+)", text)
        port = int(found.group(1)) if found else None
    client = socket.create_connection(("127.0.0.1", port))
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    replies = client.makefile("r")
    delays = []
    commands = [b"@lobby move 8000 0 0\n", b"@lobby move 0 0 0\n"]
    for i in range(count):
        time.sleep(0.02)  # the line is idle again: 7 bytes take 8 ms
        sent = time.perf_counter()
        client.sendall(commands[i % 2])
        select.select([master], [], [], 2)
        arrived = time.perf_counter()
        os.read(master, 64)
        replies.readline()
        delays.append((arrived - sent) * 1000)
    client.close()
    server.terminate()
    server.wait(10)
    delays.sort()
    print("idle line, %d commands: p50 %.3f ms, p99 %.3f ms, worst %.3f ms" % (
        count, statistics.median(delays), delays[int(len(delays) * 0.99)], delays[-1]))


if __name__ == "__main__":
    main()
