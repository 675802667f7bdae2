#!/usr/bin/env python3
"""ptzhost serve's MQTT front-end against Debian's mosquitto broker, end to end.

  mqtt_broker_test.py PTZHOST [MOSQUITTO]

Each case starts a broker on 127.0.0.1 on a port free at the time, and the
real `ptzhost serve` on the dry line (`--line -`), whose standard output
shows every frame the camera line gets; controllers are mosquitto_pub,
mosquitto_sub and paho-mqtt clients. Every program is started and stopped
by its process id; nothing leaves the loopback range.

Cases: a drive and the stop when its ttl runs out; renewals keep it moving;
a controller killed with SIGKILL, whose last will stops its motion at once;
the broker killed mid-drive (the stop within the ttl) and started again (the
box is back, its status and states published again, the control protocol
working meanwhile); the broker frozen with SIGSTOP (the ttl stops the drive,
the keepalive finds it gone); a retained drive ignored; a QoS 1 command
delivered twice acted on once; malformed payloads;
two controllers, latest wins; the reply on an MQTT 5 response topic; the
offline of a clean exit; the settings in [serve] of the configuration file;
Home Assistant's discovery documents, again on its birth message;
TLS with a CA made here; a user with a password; options refused.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

try:
    import paho.mqtt.client as paho
    from paho.mqtt.packettypes import PacketTypes
    from paho.mqtt.properties import Properties
except ImportError:
    print("mqtt_broker_test: python3-paho-mqtt is missing (scripts/install-deps mqtt); skipped")
    sys.exit(77)

TIMEOUT_S = 10
PREFIX = "ptz/site"
CAMERAS = ["lobby=3", "hall=4"]

# The frames, as the camera line gets them (addresses 3 and 4).
PAN_EAST_LOBBY = bytes.fromhex("B1 01 03 83 45 00 12")   # pan 2000
PAN_WEST_LOBBY = bytes.fromhex("B1 01 03 83 45 01 12")   # pan -2000
PAN_STOP_LOBBY = bytes.fromhex("B1 01 03 82 45 02")
TILT_NORTH_HALL = bytes.fromhex("B1 01 04 83 45 03 18")  # tilt 1250
TILT_STOP_HALL = bytes.fromhex("B1 01 04 82 45 05")
RECALL_5_LOBBY = bytes.fromhex("B1 01 03 83 42 00 05")

failures = []
passes = [0]


def untimed(lines):
    """serve's log lines without the local time that leads each of them."""
    return [re.sub(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} ", "", line) for line in lines]


def check(condition, what):
    if condition:
        passes[0] += 1
    else:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=TIMEOUT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


class Broker:
    """mosquitto on 127.0.0.1, by process id."""

    def __init__(self, program, workdir, port=None, extra=""):
        self.program = program
        self.port = port or free_port()
        self.config = os.path.join(workdir, "broker-%d.conf" % self.port)
        with open(self.config, "w") as f:
            f.write("listener %d 127.0.0.1\npersistence false\n" % self.port)
            f.write(extra if extra else "allow_anonymous true\n")
        self.log = open(os.path.join(workdir, "broker-%d.log" % self.port), "a")
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen([self.program, "-c", self.config], stdout=self.log, stderr=self.log,
                                        stdin=subprocess.DEVNULL)

        def accepts():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return True
            except OSError:
                return False
        if not wait_until(accepts):
            raise RuntimeError("mosquitto did not listen on %d" % self.port)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.kill()
        self.log.close()


class Serve:
    """ptzhost serve on the dry line, with the MQTT front-end."""

    def __init__(self, ptzhost, url, extra=()):
        arguments = [ptzhost, "serve", "--line", "-", "--mqtt-id", "box-%d" % os.getpid()] + list(extra)
        if url:
            arguments += ["--mqtt", url, "--mqtt-prefix", PREFIX]
        for camera in CAMERAS:
            arguments += ["--camera", camera]
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
        self.frames = []  # (time, bytes)
        self.err = []
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read_frames, daemon=True),
                        threading.Thread(target=self._read_err, daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read_frames(self):
        for line in iter(self.process.stdout.readline, b""):
            text = line.decode(errors="replace")
            hexes = text.split("  ")[0].split()
            try:
                frame = bytes(int(h, 16) for h in hexes)
            except ValueError:
                continue
            with self.lock:
                self.frames.append((time.monotonic(), frame))

    def _read_err(self):
        for line in iter(self.process.stderr.readline, b""):
            with self.lock:
                self.err.append(line.decode(errors="replace").rstrip("\n"))

    def frames_now(self):
        with self.lock:
            return list(self.frames)

    def err_now(self):
        with self.lock:
            return list(self.err)

    def wait_err(self, text, timeout=TIMEOUT_S):
        return wait_until(lambda: any(text in line for line in self.err_now()), timeout)

    def wait_frame(self, frame, after=0, timeout=TIMEOUT_S):
        """The time the frame came, at or after index after; None when it did not."""
        found = []

        def seen():
            for when, got in self.frames_now()[after:]:
                if got == frame:
                    found.append(when)
                    return True
            return False
        return found[0] if wait_until(seen, timeout) else None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            code = self.process.wait(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        for reader in self.readers:
            reader.join(timeout=TIMEOUT_S)
        return code


class Controller:
    """A paho-mqtt controller, MQTT 5, with its last will."""

    def __init__(self, port, name, will=True, tls_ca=None):
        self.name = name
        self.messages = []
        self.lock = threading.Lock()
        self.client = paho.Client(client_id=name, protocol=paho.MQTTv5)
        if will:
            self.client.will_set("%s/ctl/%s/status" % (PREFIX, name), "offline", qos=1, retain=True)
        self.client.on_message = self._on_message
        self.client.connect("127.0.0.1", port, keepalive=30)
        self.client.loop_start()
        self.client.publish("%s/ctl/%s/status" % (PREFIX, name), "online", qos=1, retain=True)

    def _on_message(self, client, userdata, message):
        with self.lock:
            self.messages.append(message)

    def subscribe(self, topic):
        done = threading.Event()
        self.client.on_subscribe = lambda *args: done.set()
        self.client.subscribe(topic, qos=1)
        done.wait(TIMEOUT_S)

    def drive(self, camera, ttl_ms=500, **axes):
        document = dict(axes, ttl_ms=ttl_ms, client=self.name)
        self.client.publish("%s/%s/drive" % (PREFIX, camera), json.dumps(document), qos=0)

    def received(self, topic):
        with self.lock:
            return [m for m in self.messages if m.topic == topic]

    def close(self):
        self.client.disconnect()
        self.client.loop_stop()


def mosquitto_pub(port, topic, payload, *extra):
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-t", topic, "-m", payload] + list(extra),
                   check=True, timeout=TIMEOUT_S, stdin=subprocess.DEVNULL)


def retained(port, topic, *extra):
    """The retained message of a topic, read with mosquitto_sub; None when there is none."""
    run = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", topic, "-C", "1", "-W", "2",
                          "--retained-only"] + list(extra),
                         capture_output=True, timeout=TIMEOUT_S, stdin=subprocess.DEVNULL)
    return run.stdout.decode().strip() if run.returncode == 0 else None


def started(serve, what):
    return check(serve.wait_err("serve: mqtt on "), "%s: serve did not reach the broker: %s" % (what, serve.err_now()))


# ---- the cases -------------------------------------------------------------------

def drive_and_its_ttl_stop(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    try:
        if not started(serve, "ttl"):
            return
        mosquitto_pub(broker.port, PREFIX + "/lobby/drive", '{"pan":2000,"ttl_ms":600,"client":"desk-1"}')
        moved = serve.wait_frame(PAN_EAST_LOBBY)
        stopped = serve.wait_frame(PAN_STOP_LOBBY)
        check(moved is not None, "ttl: no pan frame: %s" % serve.frames_now())
        check(stopped is not None, "ttl: no stop frame after the ttl: %s" % serve.frames_now())
        if moved and stopped:
            # held for its ttl, not stopped at once (generous on a busy machine)
            check(stopped - moved >= 0.45, "ttl: stopped after %.3f s, before the 600 ms ttl" % (stopped - moved))
        check(serve.wait_err("serve: the hold of mqtt controller desk-1 ran out: stopping lobby"),
              "ttl: standard error does not say the hold ran out: %s" % serve.err_now())
        check([f for _, f in serve.frames_now()] == [PAN_EAST_LOBBY, PAN_STOP_LOBBY],
              "ttl: other frames than the drive and its stop: %s" % serve.frames_now())
        state = retained(broker.port, PREFIX + "/lobby/state")
        check(state == '{"line":"up","moving":[],"owner":{},"last_preset":null}', "ttl: state after: %r" % state)
    finally:
        check(serve.stop() == 0, "ttl: serve's exit status")


def renewals_keep_it_moving(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    controller = None
    try:
        if not started(serve, "renewals"):
            return
        controller = Controller(broker.port, "joy-1")
        controller.drive("lobby", ttl_ms=400, pan=2000)
        check(serve.wait_frame(PAN_EAST_LOBBY) is not None, "renewals: no pan frame")
        state = None
        for _ in range(15):  # 1.5 s of renewals, every 100 ms
            time.sleep(0.1)
            controller.drive("lobby", ttl_ms=400, pan=2000)
        check(PAN_STOP_LOBBY not in [f for _, f in serve.frames_now()],
              "renewals: stopped while renewed: %s" % serve.frames_now())
        state = retained(broker.port, PREFIX + "/lobby/state")
        check(state == '{"line":"up","moving":["pan_tilt_zoom"],"owner":{"pan_tilt_zoom":"joy-1"},'
                       '"last_preset":null}', "renewals: state while moving: %r" % state)
        check(serve.wait_frame(PAN_STOP_LOBBY) is not None, "renewals: no stop once the renewals ended")
    finally:
        if controller:
            controller.close()
        check(serve.stop() == 0, "renewals: serve's exit status")


KILLED_CONTROLLER = r"""
import sys, time
import paho.mqtt.client as paho
port, name, prefix = int(sys.argv[1]), sys.argv[2], sys.argv[3]
c = paho.Client(client_id=name, protocol=paho.MQTTv5)
c.will_set("%s/ctl/%s/status" % (prefix, name), "offline", qos=1, retain=False)
c.connect("127.0.0.1", port, keepalive=60)
c.loop_start()
c.publish("%s/hall/drive" % prefix, '{"tilt":1250,"ttl_ms":10000,"client":"%s"}' % name, qos=1).wait_for_publish()
print("driving", flush=True)
time.sleep(60)
"""


def killed_controller_last_will(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    controller = None
    try:
        if not started(serve, "last will"):
            return
        controller = subprocess.Popen([sys.executable, "-c", KILLED_CONTROLLER, str(broker.port), "desk-9", PREFIX],
                                      stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        check(controller.stdout.readline().strip() == b"driving", "last will: the controller did not drive")
        moved = serve.wait_frame(TILT_NORTH_HALL)
        check(moved is not None, "last will: no tilt frame: %s" % serve.frames_now())
        killed = time.monotonic()
        controller.send_signal(signal.SIGKILL)
        controller.wait()
        stopped = serve.wait_frame(TILT_STOP_HALL)
        check(stopped is not None, "last will: no stop frame: %s" % serve.frames_now())
        if stopped:
            # at once, long before the 10 s ttl
            check(stopped - killed < 3.0, "last will: the stop came %.3f s after the kill" % (stopped - killed))
        check(serve.wait_err("serve: mqtt controller desk-9 is offline (%s/ctl/desk-9/status): stopping hall"
                             % PREFIX), "last will: standard error: %s" % serve.err_now())
    finally:
        if controller and controller.poll() is None:
            controller.kill()
            controller.wait()
        check(serve.stop() == 0, "last will: serve's exit status")


def broker_killed_and_back(ptzhost, program, workdir):
    broker = Broker(program, workdir)
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port, ["--listen", "0"])
    try:
        if not started(serve, "broker killed"):
            return
        control = [line for line in untimed(serve.err_now()) if line.startswith("serve: control on 127.0.0.1:")]
        check(control, "broker killed: no control protocol: %s" % serve.err_now())
        mosquitto_pub(broker.port, PREFIX + "/lobby/drive", '{"pan":2000,"ttl_ms":1500,"client":"far"}')
        moved = serve.wait_frame(PAN_EAST_LOBBY)
        check(moved is not None, "broker killed: no pan frame")
        broker.kill()
        killed = time.monotonic()
        check(serve.wait_err("serve: mqtt lost: mqtt://127.0.0.1:%d: " % broker.port),
              "broker killed: standard error does not say so: %s" % serve.err_now())
        stopped = serve.wait_frame(PAN_STOP_LOBBY)
        check(stopped is not None, "broker killed: no stop within the ttl: %s" % serve.frames_now())
        if stopped and moved:
            check(stopped - moved < 1.5 + 1.0, "broker killed: the stop came %.3f s after the drive" % (stopped - moved))
            check(stopped - moved >= 1.0, "broker killed: stopped %.3f s after the drive, before its ttl"
                  % (stopped - moved))
        # while the broker is away, serve and its other front-ends go on
        check(serve.process.poll() is None, "broker killed: serve ended")
        if control:
            with socket.create_connection(("127.0.0.1", int(control[0].rsplit(":", 1)[1])),
                                          timeout=TIMEOUT_S) as peer:
                replies = peer.makefile("r")
                peer.sendall(b"@hall move 0 1250 0\n")
                check(replies.readline().strip() == "ok", "broker away: the control protocol does not answer")
                check(serve.wait_frame(TILT_NORTH_HALL) is not None, "broker away: no frame from the control protocol")
                peer.sendall(b"@hall move 0 0 0\n")
                check(replies.readline().strip() == "ok", "broker away: the control protocol's stop")
        time.sleep(max(0.0, 1.0 - (time.monotonic() - killed)))
        broker.start()
        check(serve.wait_err("serve: mqtt back"), "broker back: serve does not say so: %s" % serve.err_now())
        check(wait_until(lambda: retained(broker.port, PREFIX + "/status") == "online"),
              "broker back: status not published again")
        state = retained(broker.port, PREFIX + "/hall/state")
        check(state == '{"line":"up","moving":[],"owner":{},"last_preset":null}',
              "broker back: state not published again: %r" % state)
        # and it takes drives again
        mosquitto_pub(broker.port, PREFIX + "/lobby/drive", '{"pan":-2000,"ttl_ms":300,"client":"far"}')
        check(serve.wait_frame(PAN_WEST_LOBBY) is not None, "broker back: a drive is not taken")
    finally:
        check(serve.stop() == 0, "broker killed: serve's exit status")
        broker.stop()


def broker_frozen(ptzhost, program, workdir):
    """A broker that stops answering without closing anything (SIGSTOP): the
    ttl stops the drive, the keepalive finds the broker gone."""
    broker = Broker(program, workdir)
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    frozen = False
    try:
        if not started(serve, "broker frozen"):
            return
        mosquitto_pub(broker.port, PREFIX + "/lobby/drive", '{"pan":2000,"ttl_ms":1000,"client":"far"}')
        moved = serve.wait_frame(PAN_EAST_LOBBY)
        check(moved is not None, "broker frozen: no pan frame")
        broker.process.send_signal(signal.SIGSTOP)
        frozen = True
        stopped = serve.wait_frame(PAN_STOP_LOBBY)
        check(stopped is not None and moved is not None and stopped - moved < 2.0,
              "broker frozen: no stop within the ttl: %s" % serve.frames_now())
        # the keepalive is 10 s; the library gives up after one and a half of it
        check(serve.wait_err("serve: mqtt lost: mqtt://127.0.0.1:%d: the broker did not answer for 10 s"
                             % broker.port, timeout=30),
              "broker frozen: not found gone: %s" % serve.err_now())
        broker.process.send_signal(signal.SIGCONT)
        frozen = False
        check(serve.wait_err("serve: mqtt back", timeout=20), "broker thawed: not back: %s" % serve.err_now())
    finally:
        if frozen:
            broker.process.send_signal(signal.SIGCONT)
        check(serve.stop() == 0, "broker frozen: serve's exit status")
        broker.stop()


def retained_drive_ignored(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    try:
        if not started(serve, "retained"):
            return
        mosquitto_pub(broker.port, PREFIX + "/lobby/drive", '{"pan":2000,"ttl_ms":10000}', "-r")
        check(serve.wait_err("serve: mqtt: retained drive on %s/lobby/drive ignored" % PREFIX),
              "retained: not said: %s" % serve.err_now())
        # a retained command too, and the one kept by the broker when serve
        # connects again is ignored as well
        mosquitto_pub(broker.port, PREFIX + "/lobby/cmd", '{"op":"preset.recall","preset":5}', "-r")
        check(serve.wait_err("serve: mqtt: retained command on %s/lobby/cmd ignored" % PREFIX),
              "retained: command not said: %s" % serve.err_now())
        time.sleep(0.3)
        check(serve.frames_now() == [], "retained: frames sent: %s" % serve.frames_now())
    finally:
        check(serve.stop() == 0, "retained: serve's exit status")
    again = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    try:
        started(again, "retained on connect")
        check(again.wait_err("serve: mqtt: retained drive on %s/lobby/drive ignored" % PREFIX),
              "retained on connect: not said: %s" % again.err_now())
        time.sleep(0.3)
        check(again.frames_now() == [], "retained on connect: frames sent: %s" % again.frames_now())
    finally:
        again.stop()
        mosquitto_pub(broker.port, PREFIX + "/lobby/drive", "", "-r")
        mosquitto_pub(broker.port, PREFIX + "/lobby/cmd", "", "-r")


def duplicate_acted_on_once(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    controller = None
    try:
        if not started(serve, "duplicate"):
            return
        controller = Controller(broker.port, "cr-1")
        controller.subscribe(PREFIX + "/lobby/reply")
        command = '{"op":"preset.recall","preset":5,"id":"recall-42","client":"cr-1"}'
        # the broker's second delivery of a QoS 1 message is the same
        # message again
        mosquitto_pub(broker.port, PREFIX + "/lobby/cmd", command, "-q", "1")
        check(serve.wait_frame(RECALL_5_LOBBY) is not None, "duplicate: no recall frame")
        mosquitto_pub(broker.port, PREFIX + "/lobby/cmd", command, "-q", "1")
        check(serve.wait_err("serve: mqtt: lobby: preset.recall 'recall-42' came again; acted on once"),
              "duplicate: not said: %s" % serve.err_now())
        check(wait_until(lambda: len(controller.received(PREFIX + "/lobby/reply")) == 2), "duplicate: two replies")
        time.sleep(0.2)
        check([f for _, f in serve.frames_now()] == [RECALL_5_LOBBY],
              "duplicate: frames: %s" % serve.frames_now())
        replies = [m.payload for m in controller.received(PREFIX + "/lobby/reply")]
        expected = b'{"camera":"lobby","op":"preset.recall","id":"recall-42","ok":true}'
        check(replies == [expected, expected], "duplicate: replies %s" % replies)
        state = retained(broker.port, PREFIX + "/lobby/state")
        check(state == '{"line":"up","moving":[],"owner":{},"last_preset":5}', "duplicate: state %r" % state)
    finally:
        if controller:
            controller.close()
        check(serve.stop() == 0, "duplicate: serve's exit status")


MALFORMED = [
    ("lobby/drive", "pan=100", b'{"camera":"lobby","op":"drive","ok":false,"error":"the payload is not JSON (at byte 1)"}'),
    ("lobby/drive", '{"pan":100,"ttl_ms":60000}',
     b'{"camera":"lobby","op":"drive","ok":false,"error":"ttl_ms: 60000 is out of range (1 to 10000)"}'),
    ("lobby/drive", '{"Pan":100}',
     b'{"camera":"lobby","op":"drive","ok":false,"error":"unknown key \'Pan\' in a drive (pan, tilt, zoom, '
     b'ttl_ms, client)"}'),
    ("lobby/cmd", '{"op":"preset.recall","preset":100,"id":"p1"}',
     b'{"camera":"lobby","op":"preset.recall","id":"p1","ok":false,"error":"preset: 100 is out of range (1 to 99)"}'),
    ("lobby/cmd", '{"op":"fly","id":"f1"}',
     b'{"camera":"lobby","id":"f1","ok":false,"error":"unknown op \'fly\' (preset.recall, preset.store, switch, '
     b'lens, stop, press, release)"}'),
    ("lobby/cmd", '{"op":"press","button":"UP"}',
     b'{"camera":"lobby","op":"press","ok":false,"error":"no button UP"}'),
    ("garage/cmd", '{"op":"stop","id":"g1"}',
     b'{"camera":"garage","op":"stop","id":"g1","ok":false,"error":"no camera \'garage\' (lobby, hall)"}'),
]


def malformed_payloads(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    controller = None
    try:
        if not started(serve, "malformed"):
            return
        controller = Controller(broker.port, "fuzzy", will=False)
        controller.subscribe(PREFIX + "/+/reply")
        for topic, payload, reply in MALFORMED:
            before = len(controller.received(PREFIX + "/" + topic.split("/")[0] + "/reply"))
            controller.client.publish(PREFIX + "/" + topic, payload, qos=1)
            reply_topic = PREFIX + "/" + topic.split("/")[0] + "/reply"
            got = wait_until(lambda: len(controller.received(reply_topic)) > before)
            payloads = [m.payload for m in controller.received(reply_topic)]
            check(got and payloads[-1] == reply, "malformed: %s %r: reply %s" % (topic, payload, payloads[-1:]))
        check(serve.frames_now() == [], "malformed: frames sent: %s" % serve.frames_now())
        check(serve.wait_err("serve: mqtt: %s/lobby/drive: the payload is not JSON (at byte 1)" % PREFIX),
              "malformed: standard error: %s" % serve.err_now())
        check(serve.process.poll() is None, "malformed: serve ended")
    finally:
        if controller:
            controller.close()
        check(serve.stop() == 0, "malformed: serve's exit status")


def two_controllers_latest_wins(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    first = second = None
    try:
        if not started(serve, "latest wins"):
            return
        first = Controller(broker.port, "left")
        second = Controller(broker.port, "right")
        first.drive("lobby", ttl_ms=300, pan=2000)
        check(serve.wait_frame(PAN_EAST_LOBBY) is not None, "latest wins: no first drive")
        second.drive("lobby", ttl_ms=1500, pan=-2000)
        check(serve.wait_frame(PAN_WEST_LOBBY) is not None, "latest wins: no second drive")
        taken = time.monotonic()
        # the first controller's ttl passes; the motion is the second's now
        time.sleep(0.6)
        check(PAN_STOP_LOBBY not in [f for _, f in serve.frames_now()],
              "latest wins: the first one's ttl stopped the second's motion: %s" % serve.frames_now())
        state = retained(broker.port, PREFIX + "/lobby/state")
        check(state == '{"line":"up","moving":["pan_tilt_zoom"],"owner":{"pan_tilt_zoom":"right"},'
                       '"last_preset":null}', "latest wins: state %r" % state)
        # the first one going offline leaves the second's motion alone
        first.client.publish("%s/ctl/left/status" % PREFIX, "offline", qos=1, retain=True)
        time.sleep(0.3)
        check(PAN_STOP_LOBBY not in [f for _, f in serve.frames_now()],
              "latest wins: the first one's offline stopped the second's motion")
        stopped = serve.wait_frame(PAN_STOP_LOBBY)
        check(stopped is not None and stopped - taken > 0.9, "latest wins: the second one's ttl")
    finally:
        for controller in (first, second):
            if controller:
                controller.close()
        check(serve.stop() == 0, "latest wins: serve's exit status")


def reply_on_response_topic(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    controller = None
    try:
        if not started(serve, "response topic"):
            return
        controller = Controller(broker.port, "cr-2")
        controller.subscribe("room/cr-2/replies")
        properties = Properties(PacketTypes.PUBLISH)
        properties.ResponseTopic = "room/cr-2/replies"
        properties.CorrelationData = b"\x00\x07abc"
        controller.client.publish(PREFIX + "/hall/cmd", '{"op":"switch","switch":"B","on":true,"id":"sw"}', qos=1,
                                  properties=properties)
        check(wait_until(lambda: controller.received("room/cr-2/replies")), "response topic: no reply")
        replies = controller.received("room/cr-2/replies")
        if replies:
            check(replies[0].payload == b'{"camera":"hall","op":"switch","id":"sw","ok":true}',
                  "response topic: reply %r" % replies[0].payload)
            correlation = getattr(replies[0].properties, "CorrelationData", None)
            check(correlation == b"\x00\x07abc", "response topic: correlation %r" % correlation)
        check(serve.wait_frame(bytes.fromhex("B1 01 04 83 45 11 01")) is not None, "response topic: no switch frame")
    finally:
        if controller:
            controller.close()
        check(serve.stop() == 0, "response topic: serve's exit status")


def clean_exit_publishes_offline(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port)
    if not started(serve, "clean exit"):
        serve.stop()
        return
    check(wait_until(lambda: retained(broker.port, PREFIX + "/status") == "online"), "clean exit: online first")
    mosquitto_pub(broker.port, PREFIX + "/lobby/drive", '{"pan":2000,"ttl_ms":5000,"client":"x"}')
    check(serve.wait_frame(PAN_EAST_LOBBY) is not None, "clean exit: no drive")
    check(serve.stop() == 0, "clean exit: serve's exit status")
    check(serve.frames_now()[-1][1] == PAN_STOP_LOBBY, "clean exit: the last frame is not the stop")
    check("serve: SIGTERM: stopping lobby" in untimed(serve.err_now()), "clean exit: standard error: %s" % serve.err_now())
    check(retained(broker.port, PREFIX + "/status") == "offline", "clean exit: offline not published")


def settings_from_the_file(ptzhost, broker):
    """The same keys in [serve] of the configuration file."""
    config = os.path.join(tempfile.mkdtemp(prefix="ptzhost-mqtt-file-"), "site.toml")
    with open(config, "w") as f:
        f.write('[serve]\nmqtt = "mqtt://127.0.0.1:%d"\nmqtt_prefix = "%s"\n' % (broker.port, PREFIX))
    serve = Serve(ptzhost, None, ["--config", config])
    try:
        if not started(serve, "file"):
            return
        mosquitto_pub(broker.port, PREFIX + "/hall/drive", '{"tilt":1250,"ttl_ms":200}')
        check(serve.wait_frame(TILT_NORTH_HALL) is not None, "file: no drive")
        check(serve.wait_frame(TILT_STOP_HALL) is not None, "file: no stop")
    finally:
        check(serve.stop() == 0, "file: serve's exit status")
        shutil.rmtree(os.path.dirname(config), ignore_errors=True)


def home_assistant_discovery(ptzhost, broker):
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port, ["--mqtt-discovery", "homeassistant"])
    ha = None
    node = "box-%d" % os.getpid()
    stop_topic = "homeassistant/button/%s/lobby_stop/config" % node
    north_topic = "homeassistant/button/%s/lobby_panel_NORTH/config" % node
    try:
        if not started(serve, "discovery"):
            return
        ha = Controller(broker.port, "home-assistant", will=False)
        ha.subscribe("homeassistant/#")
        check(wait_until(lambda: ha.received(stop_topic) and ha.received(north_topic)),
              "discovery: no documents: %s" % sorted({m.topic for m in ha.messages}))
        if not ha.received(north_topic):
            return
        document = json.loads(ha.received(north_topic)[0].payload)
        check(document["availability_topic"] == PREFIX + "/status" and document["device"]["name"] == "lobby",
              "discovery: the NORTH button: %s" % document)
        # Home Assistant's birth: everything again
        ha.client.publish("homeassistant/status", "online", qos=1)
        check(wait_until(lambda: len(ha.received(stop_topic)) >= 2), "discovery: not published again on the birth")
        # pressing the button as Home Assistant does: a tap, released by itself
        ha.client.publish(document["command_topic"], document["payload_press"], qos=1)
        check(serve.wait_frame(bytes.fromhex("B1 01 03 82 45 05")) is not None,
              "discovery: the press was not released: %s" % serve.frames_now())
    finally:
        if ha:
            ha.close()
        check(serve.stop() == 0, "discovery: serve's exit status")
        for topic in {m.topic for m in (ha.messages if ha else [])}:
            if topic.endswith("/config"):
                mosquitto_pub(broker.port, topic, "", "-r")


def make_test_ca(workdir):
    """A CA and a broker certificate for 127.0.0.1, made with openssl."""
    ca_key, ca, key, csr, cert = (os.path.join(workdir, n) for n in ("ca.key", "ca.pem", "broker.key", "broker.csr",
                                                                     "broker.pem"))
    ext = os.path.join(workdir, "broker.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    quiet = dict(check=True, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=ptzhost test CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    os.chmod(key, 0o644)
    return ca, cert, key


def tls_with_a_test_ca(ptzhost, program, workdir):
    if not shutil.which("openssl"):
        check(False, "tls: openssl is missing")
        return
    ca, cert, key = make_test_ca(workdir)
    broker = Broker(program, workdir,
                    extra="allow_anonymous true\ncafile %s\ncertfile %s\nkeyfile %s\n" % (ca, cert, key))
    serve = Serve(ptzhost, "mqtts://127.0.0.1:%d" % broker.port, ["--mqtt-ca", ca])
    try:
        check(serve.wait_err("serve: mqtt on mqtts://127.0.0.1:%d" % broker.port),
              "tls: serve did not connect: %s" % serve.err_now())
        tls = ["--cafile", ca]
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", PREFIX + "/hall/drive",
                        "-m", '{"tilt":1250,"ttl_ms":300}'] + tls, check=True, timeout=TIMEOUT_S)
        check(serve.wait_frame(TILT_NORTH_HALL) is not None, "tls: no drive over TLS")
        check(serve.wait_frame(TILT_STOP_HALL) is not None, "tls: no stop")
        check(retained(broker.port, PREFIX + "/status", *tls) == "online", "tls: no status")
    finally:
        check(serve.stop() == 0, "tls: serve's exit status")
    # a CA that did not sign the broker's certificate: refused, said, and tried again
    other_dir = os.path.join(workdir, "other")
    os.makedirs(other_dir, mode=0o755, exist_ok=True)
    other_ca, _, _ = make_test_ca(other_dir)
    wrong = Serve(ptzhost, "mqtts://127.0.0.1:%d" % broker.port, ["--mqtt-ca", other_ca])
    try:
        check(wrong.wait_err("serve: mqtt lost: mqtts://127.0.0.1:%d" % broker.port),
              "tls: a foreign CA is not refused: %s" % wrong.err_now())
        check(not any("mqtt on" in line for line in wrong.err_now()), "tls: connected with a foreign CA")
    finally:
        check(wrong.stop() == 0, "tls: serve's exit status with a foreign CA")
        broker.stop()


def user_and_password(ptzhost, program, workdir):
    passwords = os.path.join(workdir, "passwords")
    subprocess.run(["mosquitto_passwd", "-c", "-b", passwords, "box", "correct horse"], check=True,
                   capture_output=True, timeout=TIMEOUT_S)
    os.chmod(passwords, 0o644)
    broker = Broker(program, workdir, extra="allow_anonymous false\npassword_file %s\n" % passwords)
    good = os.path.join(workdir, "good.pw")
    bad = os.path.join(workdir, "bad.pw")
    with open(good, "w") as f:
        f.write("correct horse\n")
    with open(bad, "w") as f:
        f.write("battery staple\n")
    serve = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port, ["--mqtt-user", "box", "--mqtt-password-file", good])
    try:
        check(serve.wait_err("serve: mqtt on "), "password: serve did not connect: %s" % serve.err_now())
    finally:
        check(serve.stop() == 0, "password: serve's exit status")
    refused = Serve(ptzhost, "mqtt://127.0.0.1:%d" % broker.port, ["--mqtt-user", "box", "--mqtt-password-file", bad])
    try:
        check(refused.wait_err("serve: mqtt lost: mqtt://127.0.0.1:%d: the broker refused: Not authorized"
                               % broker.port), "password: a wrong one is not said: %s" % refused.err_now())
    finally:
        check(refused.stop() == 0, "password: serve's exit status with a wrong password")
        everything = "\n".join(serve.err_now() + refused.err_now())
        check("horse" not in everything and "staple" not in everything, "password: printed on standard error")
        broker.stop()


def refused_options(ptzhost):
    cases = [
        (["--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-prefix", "ptz/#"],
         "--mqtt-prefix: 'ptz/#' holds a wildcard ('+' or '#')"),
        (["--mqtt", "tcp://127.0.0.1:1883"],
         "--mqtt: 'tcp://127.0.0.1:1883' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"),
        (["--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", "/nonexistent"], "--mqtt-password-file: needs --mqtt-user"),
        (["--mqtt-user", "box"], "--mqtt-user: needs --mqtt URL"),
    ]
    for extra, message in cases:
        run = subprocess.run([ptzhost, "serve", "--line", "-", "--camera", "lobby=3"] + extra, capture_output=True,
                             timeout=TIMEOUT_S, stdin=subprocess.DEVNULL)
        err = run.stderr.decode().strip().splitlines()
        check(run.returncode == 2 and err == ["ptzhost: " + message],
              "options %s: status %d, %s" % (extra, run.returncode, err))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    ptzhost = sys.argv[1]
    program = sys.argv[2] if len(sys.argv) > 2 else (shutil.which("mosquitto") or "/usr/sbin/mosquitto")
    if not os.path.exists(program) or not shutil.which("mosquitto_pub"):
        print("mqtt_broker_test: mosquitto or its clients are missing (scripts/install-deps mqtt); skipped")
        return 77
    workdir = tempfile.mkdtemp(prefix="ptzhost-mqtt-")
    # mosquitto started as root reads its files as the user mosquitto
    os.chmod(workdir, 0o755)
    try:
        refused_options(ptzhost)
        broker = Broker(program, workdir)
        try:
            for case in (drive_and_its_ttl_stop, renewals_keep_it_moving, killed_controller_last_will,
                         retained_drive_ignored, duplicate_acted_on_once, malformed_payloads,
                         two_controllers_latest_wins, reply_on_response_topic, clean_exit_publishes_offline,
                         settings_from_the_file, home_assistant_discovery):
                print("== " + case.__name__, flush=True)
                case(ptzhost, broker)
        finally:
            broker.stop()
        for case in (broker_killed_and_back, broker_frozen, tls_with_a_test_ca, user_and_password):
            print("== " + case.__name__, flush=True)
            case(ptzhost, program, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("%d passed, %d failed" % (passes[0], len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
