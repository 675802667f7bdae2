#!/usr/bin/env python3
"""The MQTT front-end's goals, end to end on the wall clock.

Starts Debian's mosquitto on 127.0.0.1 (a free port, stopped by its process
id) and `ptzhost serve` on a pseudo-terminal with eight cameras and
`--mqtt`, then measures with paho-mqtt controllers:

- idle line: a drive published to the first byte of its frame on the line
  (goal: 5 ms, 99th percentile);
- a controller killed with SIGKILL while it drives (its last will) to the
  first byte of the stop (goal: 50 ms, 99th percentile);
- 8 cameras driven at 50 messages per second each for FLOOD seconds, then a
  stop each: the line is quiet again within 200 ms of the last message, so
  no backlog was built (goal).

    mqtt_latency.py PTZHOST [COUNT] [--check]

With --check the status is 1 when a goal is missed. A busy machine misses
them; this is a benchmark, not a test.
"""
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

import paho.mqtt.client as paho

PREFIX = "ptz/bench"
CAMERAS = ["cam%d=%d" % (i, i + 1) for i in range(8)]
FLOOD_S = 5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_available(master, wait):
    data = b""
    while select.select([master], [], [], wait)[0]:
        data += os.read(master, 4096)
        wait = 0
    return data


def first_byte_after(master, limit):
    """The time the next byte came, or None."""
    if select.select([master], [], [], limit)[0]:
        arrived = time.perf_counter()
        os.read(master, 4096)
        return arrived
    return None


KILLED = r"""
import sys, time
import paho.mqtt.client as paho
port, name, prefix = int(sys.argv[1]), sys.argv[2], sys.argv[3]
c = paho.Client(client_id=name, protocol=paho.MQTTv5)
c.will_set("%s/ctl/%s/status" % (prefix, name), "offline", qos=1)
c.connect("127.0.0.1", port)
c.loop_start()
c.publish("%s/cam0/drive" % prefix, '{"pan":8000,"ttl_ms":10000,"client":"%s"}' % name, qos=1).wait_for_publish()
print("driving", flush=True)
time.sleep(60)
"""


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def main():
    ptzhost = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 500
    checking = "--check" in sys.argv
    workdir = tempfile.mkdtemp(prefix="ptzhost-mqtt-bench-")
    port = free_port()
    config = os.path.join(workdir, "broker.conf")
    with open(config, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n" % port)
    broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c", config],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    master, slave = os.openpty()
    tty.setraw(slave)
    arguments = [ptzhost, "serve", "--line", os.ttyname(slave), "--quiet", "--mqtt", "mqtt://127.0.0.1:%d" % port,
                 "--mqtt-prefix", PREFIX]
    for camera in CAMERAS:
        arguments += ["--camera", camera]
    server = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    results = []
    try:
        while "mqtt on" not in server.stderr.readline():
            if server.poll() is not None:
                raise SystemExit("serve did not reach the broker")
        client = paho.Client(client_id="bench", protocol=paho.MQTTv5)
        client.connect("127.0.0.1", port)
        client.loop_start()
        time.sleep(0.2)

        # idle line: drive and stop in turn
        delays = []
        payloads = ['{"pan":8000,"ttl_ms":5000,"client":"bench"}', '{"pan":0,"client":"bench"}']
        for i in range(count):
            time.sleep(0.02)
            read_available(master, 0)
            sent = time.perf_counter()
            client.publish(PREFIX + "/cam0/drive", payloads[i % 2], qos=0)
            arrived = first_byte_after(master, 2)
            if arrived is not None:
                delays.append((arrived - sent) * 1000)
        p99 = percentile(delays, 0.99)
        results.append(p99 <= 5.0)
        print("drive to its frame, idle line, %d drives: p50 %.3f ms, p99 %.3f ms, worst %.3f ms (goal p99 5 ms)"
              % (len(delays), statistics.median(delays), p99, max(delays)))

        # last wills
        wills = []
        for i in range(max(5, count // 25)):
            read_available(master, 0.05)
            controller = subprocess.Popen([sys.executable, "-c", KILLED, str(port), "will-%d" % i, PREFIX],
                                          stdout=subprocess.PIPE)
            controller.stdout.readline()
            read_available(master, 0.1)
            killed = time.perf_counter()
            controller.send_signal(signal.SIGKILL)
            controller.wait()
            arrived = first_byte_after(master, 5)
            if arrived is not None:
                wills.append((arrived - killed) * 1000)
        p99 = percentile(wills, 0.99)
        results.append(p99 <= 50.0)
        print("controller killed to its stop frame, %d kills: p50 %.3f ms, p99 %.3f ms, worst %.3f ms (goal p99 50 ms)"
              % (len(wills), statistics.median(wills), p99, max(wills)))

        # flood: 8 cameras at 50 messages per second each
        read_available(master, 0.1)
        start = time.perf_counter()
        sent = 0
        tick = 0
        while time.perf_counter() - start < FLOOD_S:
            speed = 2000 if tick % 2 else 8000
            for i in range(len(CAMERAS)):
                client.publish("%s/cam%d/drive" % (PREFIX, i),
                               '{"pan":%d,"tilt":%d,"ttl_ms":500,"client":"bench"}' % (speed, -speed // 2), qos=0)
                sent += 1
            tick += 1
            time.sleep(max(0.0, start + tick * 0.02 - time.perf_counter()))
            read_available(master, 0)
        for i in range(len(CAMERAS)):
            client.publish("%s/cam%d/drive" % (PREFIX, i), '{"pan":0,"client":"bench"}', qos=0)
        last = time.perf_counter()
        quiet = last
        while select.select([master], [], [], 0.3)[0]:
            os.read(master, 4096)
            quiet = time.perf_counter()
        drained = (quiet - last) * 1000
        results.append(drained <= 200.0)
        print("8 cameras at 50 messages/s for %d s (%d messages): the line quiet %.1f ms after the last (goal 200 ms)"
              % (FLOOD_S, sent, drained))
        client.disconnect()
        client.loop_stop()
    finally:
        server.terminate()
        server.wait(10)
        broker.terminate()
        broker.wait(10)
        shutil.rmtree(workdir, ignore_errors=True)
    if checking and not all(results):
        print("mqtt_latency: a goal was missed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
