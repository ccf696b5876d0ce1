#!/usr/bin/python3
"""Time from a fault to "down" on every path that carries the plant away from its registry.

    bench/truth/truth.py [--bin build/bin] [--lib build/lib] [--rounds N] [--only TEXT]

One rig on loopback: kvtsim driving registry A (kvtmodbus against a raw Modbus station for the
drip-fed station), kvtmodbus --serve on A, a private Mosquitto with persistence, kvtmqtt
publishing A and kvtmqtt --mirror into registry B. Each path is sampled on its own thread:
A and B through libKVTSh (what a panel reads), the server's holding register 0 by a raw
Modbus TCP request, the MQTT topics by mosquitto_sub. Every fault is applied once per round
and the seconds from the fault to the first "down" sample are printed per path; a stopped mirror
also gets a click on its copy, which must be undone and never reach the plant. It only
reports; nothing is asserted. Needs /usr/bin/python3 and mosquitto on the PATH.
"""
import argparse
import ctypes
import os
import pwd
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
from rig import connectable, free_port, stop, wait_for, write_broker_conf  # noqa: E402
PREFIX = "truth/a"
SAMPLE = 0.02  # seconds between two samples of a registry or the server
WINDOW = 20.0  # longest wait for a path to go down or come back
QUIET = 5.0  # how long a path that must stay up is watched


def now():
    return time.monotonic()


# ---------------------------------------------------------------- registry probe (child)
def probe(lib, registry):
    """Child process: prints 'T STATUS INDICATOR DRIVER' whenever one of them changes."""
    os.environ["KVTSH_REGISTRY"] = registry
    kvt = ctypes.CDLL(lib)
    kvt.KVTShReadVarName.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    if kvt.KVTShOpen(b"truth-probe") != 0:
        print("open failed", flush=True)
        return 3
    buf = ctypes.create_string_buffer(4)
    last = None
    end = now() + 3600
    while now() < end:
        values = []
        for name in (b"KVTConnectStatus", b"KVTConnectIndikator"):
            rc = kvt.KVTShReadVarName(name, buf)
            values.append(buf.raw[0] if rc == 0 else rc)
        values.append(kvt.KVTShDriverState())
        if values != last:
            print(f"{now():.4f} {values[0]} {values[1]} {values[2]}", flush=True)
            last = values
        time.sleep(SAMPLE)
    return 0


# ---------------------------------------------------------------- path monitors
class Track:
    """A path's samples as (time, state) changes; state is 'up', 'down' or a note."""

    def __init__(self, name):
        self.name = name
        self.changes = []
        self.lock = threading.Lock()

    def put(self, t, state):
        with self.lock:
            if not self.changes or self.changes[-1][1] != state:
                self.changes.append((t, state))

    def state(self):
        with self.lock:
            return self.changes[-1][1] if self.changes else None

    def first(self, t0, wanted):
        """Seconds from t0 to the first change into a state in wanted, or None."""
        with self.lock:
            for t, s in self.changes:
                if t >= t0 and s in wanted:
                    return t - t0
        return None

    def left(self, t0, t1, state):
        """True when the path left state at some moment between t0 and t1."""
        with self.lock:
            before = [s for t, s in self.changes if t < t0]
            during = [s for t, s in self.changes if t0 <= t <= t1]
        seen = ([before[-1]] if before else []) + during
        return any(s != state for s in seen)


class RegistryProbe:
    def __init__(self, args, registry, track, panel):
        self.track = track
        self.panel = panel  # the panel's rule: a gone driver is down whatever the status says
        self.proc = subprocess.Popen(
            [sys.executable, __file__, "--probe", registry, "--lib", args.lib],
            stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) != 4:
                continue
            t, status, _indicator, driver = float(parts[0]), int(parts[1]), int(parts[2]), int(
                parts[3])
            down = status != 1 or (self.panel and driver == 2)
            self.track.put(t, "down" if down else "up")

    def stop(self):
        stop(self.proc)


class ServerProbe:
    """Holding register 0 read by a raw FC 3 request every SAMPLE seconds."""

    def __init__(self, port, track):
        self.port, self.track, self.running = port, track, True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        sock, tid = None, 0
        while self.running:
            try:
                if sock is None:
                    sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                tid = (tid + 1) & 0xFFFF
                sock.sendall(struct.pack(">HHHBBHH", tid, 0, 6, 1, 3, 0, 1))
                answer = b""
                while len(answer) < 11:
                    chunk = sock.recv(11 - len(answer))
                    if not chunk:
                        raise OSError("closed")
                    answer += chunk
                value = struct.unpack(">H", answer[9:11])[0]
                self.track.put(now(), "up" if value == 1 else "down")
            except OSError:
                self.track.put(now(), "no answer")
                if sock:
                    sock.close()
                sock = None
            time.sleep(SAMPLE)
        if sock:
            sock.close()

    def stop(self):
        self.running = False
        self.thread.join(2)


class MqttProbe:
    """A plain subscriber to PREFIX/#: the link as a SCADA client would read it."""

    def __init__(self, port, tracks):
        self.port, self.tracks, self.running = port, tracks, True
        self.received, self.proc = [], None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            self.proc = subprocess.Popen(
                ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port), "-v", "-t",
                 f"{PREFIX}/#", "-k", "5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                text=True)
            for line in self.proc.stdout:
                topic, _, payload = line.rstrip("\n").partition(" ")
                sub = topic[len(PREFIX) + 1:]
                t = now()
                self.received.append((t, sub, payload))
                if sub == "KVTConnectStatus":
                    self.tracks["mqtt"].put(t, "up" if payload == "1" else "down")
                elif sub == "$driver":
                    self.tracks["$driver"].put(t, "down" if payload == "gone" else "up")
                elif sub == "status":
                    self.tracks["status"].put(t, "up" if payload == "online" else "down")
            self.proc.wait()
            time.sleep(0.2)

    def since(self, t0):
        """The last payload of each topic received after t0."""
        return {sub: payload for t, sub, payload in list(self.received) if t >= t0}

    def count(self, t0, topic):
        return sum(1 for t, sub, _ in list(self.received) if t >= t0 and sub == topic)

    def stop(self):
        self.running = False
        if self.proc:
            stop(self.proc)
        self.thread.join(2)


# ---------------------------------------------------------------- raw Modbus station
class DripStation:
    """Answers FC 1-4 correctly; with drip set, one byte every 190 ms (under TimeoutMs 200)."""

    def __init__(self):
        self.drip = False
        self.running = True
        self.server = socket.create_server(("127.0.0.1", 0))
        self.server.settimeout(0.2)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while self.running:
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        conn.settimeout(1)
        try:
            while self.running:
                head = self.recv(conn, 7)
                tid, _, length, unit = struct.unpack(">HHHB", head)
                pdu = self.recv(conn, length - 1)
                fc = pdu[0]
                count = struct.unpack(">H", pdu[3:5])[0] if len(pdu) >= 5 else 1
                if fc in (1, 2):
                    body = bytes([fc, (count + 7) // 8]) + bytes((count + 7) // 8)
                elif fc in (3, 4):
                    body = bytes([fc, 2 * count]) + bytes(2 * count)
                elif fc in (5, 6, 15, 16):
                    body = pdu[:5]
                else:
                    body = bytes([fc | 0x80, 1])
                answer = struct.pack(">HHHB", tid, 0, len(body) + 1, unit) + body
                if self.drip:
                    for b in answer:
                        conn.sendall(bytes([b]))
                        time.sleep(0.19)
                else:
                    conn.sendall(answer)
        except (OSError, struct.error):
            conn.close()

    @staticmethod
    def recv(conn, n):
        data = b""
        while len(data) < n:
            try:
                chunk = conn.recv(n - len(data))
            except socket.timeout:
                continue
            if not chunk:
                raise OSError("closed")
            data += chunk
        return data

    def stop(self):
        self.running = False
        self.server.close()


# ---------------------------------------------------------------- the rig
class Rig:
    PATHS = ["panel", "copy", "modbus", "mqtt", "$driver", "status"]

    def __init__(self, args):
        self.args = args
        self.tmp = Path(tempfile.mkdtemp(prefix="truth-"))
        self.a, self.b = str(self.tmp / "a"), str(self.tmp / "b")
        self.broker_port, self.serve_port = free_port(), free_port()
        self.tracks = {name: Track(name) for name in self.PATHS}
        self.procs = {}
        self.log = open(self.tmp / "tools.log", "w")
        # A broker started as root drops to its own user, which must reach its database.
        self.db = Path(tempfile.mkdtemp(prefix="truth-db-"))
        if os.getuid() == 0:
            try:
                owner = pwd.getpwnam("mosquitto")
                os.chown(self.db, owner.pw_uid, owner.pw_gid)
            except KeyError:
                pass
        write_broker_conf(self.tmp / "mosquitto.conf", self.broker_port, persistence_dir=self.db)
        self.station = None

    def tool(self, name, *argv):
        return subprocess.Popen([str(Path(self.args.bin) / name), *argv], stdout=self.log,
                                stderr=subprocess.STDOUT)

    def start_broker(self):
        self.procs["broker"] = subprocess.Popen(
            ["mosquitto", "-c", str(self.tmp / "mosquitto.conf")], stdout=self.log,
            stderr=subprocess.STDOUT)
        wait_for(lambda: connectable(self.broker_port), 5)

    def start_sim(self):
        self.procs["driver"] = self.tool("kvtsim", "--registry", self.a, "--base",
                                         str(ROOT / "examples/plant/config/Base.ini"))

    def start_modbus_driver(self):
        config = self.tmp / "Modbus.ini"
        config.write_text(f"[station]\nHost=127.0.0.1\nPort={self.station.port}\nUnitId=1\n"
                          "TimeoutMs=200\nDI_000-007 = discrete 0\n")
        self.procs["driver"] = self.tool("kvtmodbus", "--registry", self.a, "--config",
                                         str(config))

    def start_publisher(self, key="publisher"):
        self.procs[key] = self.tool("kvtmqtt", "--registry", self.a, "--host", "127.0.0.1",
                                    "--port", str(self.broker_port), "--prefix", PREFIX,
                                    "--writable", "DO_*")
        return self.procs[key]

    def start(self):
        self.start_broker()
        self.start_sim()
        wait_for(lambda: os.path.exists(self.a), 5)
        self.procs["serve"] = self.tool("kvtmodbus", "--registry", self.a, "--serve",
                                        f"127.0.0.1:{self.serve_port}", "--writable", "DO_*")
        self.start_publisher()
        self.procs["mirror"] = self.tool("kvtmqtt", "--registry", self.b, "--host", "127.0.0.1",
                                         "--port", str(self.broker_port), "--mirror", PREFIX)
        wait_for(lambda: os.path.exists(self.b) and connectable(self.serve_port), 10)
        self.probes = [RegistryProbe(self.args, self.a, self.tracks["panel"], True),
                       RegistryProbe(self.args, self.b, self.tracks["copy"], False),
                       ServerProbe(self.serve_port, self.tracks["modbus"]),
                       MqttProbe(self.broker_port, self.tracks)]

    def all_up(self, paths=("panel", "copy", "modbus", "mqtt")):
        return wait_for(lambda: all(self.tracks[p].state() == "up" for p in paths), WINDOW)

    def down_times(self, t0, paths):
        deadline = t0 + WINDOW
        while now() < deadline and not all(self.tracks[p].first(t0, {"down", "no answer"})
                                            is not None for p in paths):
            time.sleep(0.05)
        return {p: self.tracks[p].first(t0, {"down", "no answer"}) for p in paths}

    def up_times(self, t0, paths):
        wait_for(lambda: all(self.tracks[p].state() == "up" for p in paths), WINDOW)
        return {p: self.tracks[p].first(t0, {"up"}) for p in paths}

    def close(self):
        for p in getattr(self, "probes", []):
            p.stop()
        for key in ["mirror", "publisher", "publisher2", "serve", "driver", "broker"]:
            if key == "broker" and self.procs.get(key) and self.procs[key].poll() is None:
                os.kill(self.procs[key].pid, signal.SIGCONT)
            stop(self.procs.get(key))
        if self.station:
            self.station.stop()
        self.log.close()
        if not self.args.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)
            shutil.rmtree(self.db, ignore_errors=True)


# ---------------------------------------------------------------- the faults
def fmt(seconds):
    return "never" if seconds is None else f"{seconds:.2f} s"


def cell(value):
    """A table cell: seconds (float), seconds with a note (tuple), or a note."""
    if isinstance(value, tuple):
        return fmt(value[0]) + value[1]
    if value is None or isinstance(value, float):
        return fmt(value)
    return value


def seconds(value):
    return value[0] if isinstance(value, tuple) else value if isinstance(value, float) else None


def stayed(rig, t0, t1, path):
    return "stays up, correct" if not rig.tracks[path].left(t0, t1, "up") else "WENT DOWN"


def write_answers(sock, t0, limit=1.0):
    """Switches coil 7 until the server refuses: (first refusal, its exception code, last normal
    answer), times in seconds from t0, None when it did not happen within limit."""
    refused = code = accepted = None
    tid = 0
    while now() - t0 < limit and refused is None:
        tid += 1
        sock.sendall(struct.pack(">HHHBBHH", tid, 0, 6, 1, 5, 7, 0xFF00 if tid % 2 else 0))
        answer = sock.recv(64)
        if len(answer) >= 9 and answer[7] & 0x80:
            refused, code = now() - t0, answer[8]
        else:
            accepted = now() - t0
    return refused, code, accepted


def driver_kill(rig, restart=None, writes=False):
    """With writes, a Modbus client switches a coil through the fault; its writes change the
    registry and so wake the publisher, which is why they are a fault of their own."""
    # Connected before the fault: a new connection would wake the server's driver watch.
    with socket.create_connection(("127.0.0.1", rig.serve_port), timeout=1) as sock:
        t0 = now()
        rig.procs["driver"].kill()
        rig.procs["driver"].wait()
        refused, code, accepted = write_answers(sock, t0) if writes else (None, None, None)
    d = rig.down_times(t0, ["panel", "copy", "modbus", "mqtt", "$driver"])
    row = dict(d)
    if writes:
        row["write"] = (refused, f" (exception {code}" + (
            "" if accepted is None else f"; acknowledged until {accepted:.2f} s") + ")")
    row["status"] = stayed(rig, t0, now(), "status") + " (publisher alive)"
    t1 = now()
    (restart or rig.start_sim)()
    u = rig.up_times(t1, ["panel", "copy", "modbus", "mqtt"])
    row["back"] = ", ".join(f"{p} {fmt(v)}" for p, v in u.items())
    return row


def broker_stop(rig):
    broker = rig.procs["broker"]
    t0 = now()
    os.kill(broker.pid, signal.SIGSTOP)
    d = rig.down_times(t0, ["copy"])
    t1 = max(now(), t0 + QUIET)
    time.sleep(max(0, t1 - now()))
    row = {"copy": d["copy"]}
    for p in ("panel", "modbus"):
        row[p] = stayed(rig, t0, t1, p)
    row["mqtt"] = row["$driver"] = row["status"] = "subscriber's broker stopped"
    t2 = now()
    os.kill(broker.pid, signal.SIGCONT)
    u = rig.up_times(t2, ["copy"])
    row["back"] = f"copy {fmt(u['copy'])} after SIGCONT"
    return row


def broker_restart(rig):
    """Broker and publisher die together; the broker comes back with the retained state."""
    time.sleep(1.5)  # the broker's autosave runs every second
    t0 = now()
    rig.procs["publisher"].kill()
    rig.procs["broker"].kill()
    rig.procs["publisher"].wait()
    rig.procs["broker"].wait()
    d = rig.down_times(t0, ["copy"])
    rig.start_broker()
    t1 = now()
    time.sleep(8)
    t2 = now()
    values = rig.mqtt.since(t1)
    claims = rig.mqtt.count(t1, "$instance")
    copy_up = rig.tracks["copy"].left(t1, t2, "down")
    row = {"copy": (d["copy"], " then UP from restored state" if copy_up else
                    ", stays down while restored (8 s), correct")}
    for p in ("panel", "modbus"):
        row[p] = stayed(rig, t0, t2, p) + " (driver alive)"
    row["mqtt"] = f"restored KVTConnectStatus={values.get('KVTConnectStatus')}"
    row["$driver"] = f"restored {values.get('$driver')}"
    row["status"] = (f"restored {values.get('status')} (publisher dead; "
                     f"{claims} $instance in 8 s)")
    t3 = now()
    code = None
    rig.start_publisher()
    if wait_for(lambda: rig.procs["publisher"].poll() is not None, 4):
        code = rig.procs["publisher"].returncode
    u = rig.up_times(t3, ["copy"])
    row["back"] = (f"new publisher ended with exit code {code}" if code is not None else
                   f"new publisher started; copy up {fmt(u['copy'])}")
    return row


def publisher_kill(rig):
    """The broker sends the publisher's last will as soon as its connection drops."""
    t0 = now()
    rig.procs["publisher"].kill()
    rig.procs["publisher"].wait()
    d = rig.down_times(t0, ["copy", "status"])
    t1 = max(now(), t0 + 2)
    time.sleep(max(0, t1 - now()))
    row = dict(d)
    for p in ("panel", "modbus"):
        row[p] = stayed(rig, t0, t1, p) + " (driver alive)"
    row["mqtt"] = row["$driver"] = "no publisher to say"
    t2 = now()
    rig.start_publisher()
    u = rig.up_times(t2, ["copy", "status"])
    row["back"] = f"copy {fmt(u['copy'])} after the publisher's restart"
    return row


def second_publisher(rig):
    t0 = now()
    second = rig.start_publisher("publisher2")
    ended = wait_for(lambda: second.poll() is not None, 10)
    t1 = now()
    time.sleep(QUIET)
    t2 = now()
    row = {p: stayed(rig, t0, t2, p) for p in ("panel", "copy", "modbus", "mqtt", "status")}
    row["$driver"] = stayed(rig, t0, t2, "$driver")
    row["back"] = (f"second refused: exit code {second.returncode} after {t1 - t0:.2f} s"
                   if ended else "SECOND PUBLISHER STILL RUNNING")
    stop(second)
    return row


def kvt(rig, registry, *argv):
    return subprocess.run([str(Path(rig.args.bin) / "kvt"), "--registry", registry, *argv],
                          capture_output=True, text=True, timeout=10).stdout


def get(rig, registry, name):
    text = kvt(rig, registry, "get", name)
    return int(text.split("=")[1]) if "=" in text else None


def mirror_stop(rig, seconds):
    """The mirror stands still (SIGSTOP) with an operator's click on the copy meanwhile: when it
    resumes, the copy must go down first and the click must be undone, never sent."""
    mirror = rig.procs["mirror"]
    kvt(rig, rig.b, "set", "DO_007=0")
    kvt(rig, rig.a, "set", "DO_007=0")
    wait_for(lambda: get(rig, rig.b, "DO_007") == 0, 5)
    log_start = (rig.tmp / "tools.log").stat().st_size
    t0 = now()
    os.kill(mirror.pid, signal.SIGSTOP)
    time.sleep(0.5)
    kvt(rig, rig.b, "set", "DO_007=1")  # the click, while the copy still shows the plant live
    time.sleep(max(0, t0 + seconds - now()))
    t1 = now()
    os.kill(mirror.pid, signal.SIGCONT)
    # Nothing can change the copy while its driver stands still: "down" comes after SIGCONT.
    resumed = rig.down_times(t1, ["copy"])["copy"]
    early = rig.tracks["copy"].first(t0, {"down"})
    u = rig.up_times(t1, ["copy"])
    undone = wait_for(lambda: get(rig, rig.b, "DO_007") == 0, 5)
    time.sleep(1.5)  # longer than the answer time: a command sent would have arrived
    with open(rig.tmp / "tools.log") as log:
        log.seek(log_start)
        tools = log.read()
    plant = get(rig, rig.a, "DO_007")
    sent = "forwarded DO_007" in tools or "set DO_007=1" in tools
    row = {"copy": (early, "" if resumed is None else f" ({resumed:.3f} s after SIGCONT)")}
    for p in ("panel", "modbus"):
        row[p] = stayed(rig, t0, now(), p) + " (driver alive)"
    row["click"] = ("undone, not sent" if undone and not sent else "SENT" if sent else
                    "NOT UNDONE") + f"; plant DO_007={plant}"
    row["back"] = f"copy {fmt(u['copy'])} after SIGCONT"
    return row


def drip(rig):
    """kvtmodbus replaces kvtsim as the driver; then its station drips every answer."""
    stop(rig.procs["driver"])
    rig.station = DripStation()
    rig.start_modbus_driver()
    if not rig.all_up():
        return {"back": "rig never came up with kvtmodbus as driver"}
    time.sleep(1)
    t0 = now()
    rig.station.drip = True
    d = rig.down_times(t0, ["panel", "copy", "modbus", "mqtt"])
    row = dict(d)
    row["$driver"] = stayed(rig, t0, now(), "$driver") + " (driver alive)"
    row["status"] = stayed(rig, t0, now(), "status")
    t1 = now()
    rig.station.drip = False
    u = rig.up_times(t1, ["panel", "copy", "modbus", "mqtt"])
    row["back"] = ", ".join(f"{p} {fmt(v)}" for p, v in u.items())
    return row


FAULTS = [
    ("driver SIGKILL", driver_kill),
    ("driver SIGKILL while a Modbus client writes", lambda rig: driver_kill(rig, writes=True)),
    ("broker SIGSTOP / SIGCONT", broker_stop),
    ("broker and publisher SIGKILL, broker restarted with persistence", broker_restart),
    ("publisher SIGKILL", publisher_kill),
    ("second publisher on the prefix", second_publisher),
    ("mirror SIGSTOP 8 s, a click on the copy meanwhile", lambda rig: mirror_stop(rig, 8)),
    ("mirror SIGSTOP 30 s, a click on the copy meanwhile", lambda rig: mirror_stop(rig, 30)),
    ("station drips its answers (kvtmodbus driver, 190 ms a byte, TimeoutMs 200)", drip),
    ("driver SIGKILL (kvtmodbus)", lambda rig: driver_kill(rig, rig.start_modbus_driver)),
]


def one_round(args):
    rig = Rig(args)
    results = []
    try:
        rig.start()
        rig.mqtt = rig.probes[3]
        if not rig.all_up():
            raise RuntimeError(f"rig did not come up; see {rig.tmp}/tools.log: " + ", ".join(
                f"{p}={t.state()}" for p, t in rig.tracks.items()))
        time.sleep(1)
        for name, fault in FAULTS:
            if not rig.all_up():
                results.append((name, {"back": "rig not up before the fault"}))
                continue
            time.sleep(1)
            results.append((name, fault(rig)))
    finally:
        rig.close()
    return results


COLUMNS = [("panel", "panel (A)"), ("copy", "copy (B)"), ("modbus", "Modbus HR 0"),
           ("mqtt", "MQTT KVTConnectStatus"), ("$driver", "MQTT $driver"),
           ("status", "MQTT status"), ("write", "Modbus coil write refused"),
           ("click", "click on the copy"),
           ("back", "recovery")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=str(ROOT / "build/bin"))
    parser.add_argument("--lib", default=str(ROOT / "build/lib/libKVTSh.so"))
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--keep", action="store_true",
                        help="keep the rig's directory (registries, tools.log)")
    parser.add_argument("--only", help="run only the faults whose name contains TEXT",
                        metavar="TEXT")
    parser.add_argument("--probe", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.only:
        FAULTS[:] = [fault for fault in FAULTS if args.only in fault[0]]
    if args.probe:
        return probe(args.lib, args.probe)
    rounds = [one_round(args) for _ in range(args.rounds)]
    print("| fault | round | " + " | ".join(title for _, title in COLUMNS) + " |")
    print("|---" * (len(COLUMNS) + 2) + "|")
    for index, (name, _) in enumerate(FAULTS):
        for number, results in enumerate(rounds, 1):
            if index >= len(results):
                continue
            row = results[index][1]
            print(f"| {name} | {number} | " +
                  " | ".join(cell(row.get(key, "")) for key, _ in COLUMNS) + " |")
    summary(rounds)
    return 0


def summary(rounds):
    """Median and range of each measured time over the rounds."""
    print("\nmedian (min..max) seconds to down over", len(rounds), "rounds:")
    for index, (name, _) in enumerate(FAULTS):
        for key, title in COLUMNS[:-1]:
            values = [seconds(results[index][1].get(key)) for results in rounds
                      if index < len(results)]
            values = [v for v in values if v is not None]
            if values:
                print(f"  {name} / {title}: {statistics.median(values):.2f} "
                      f"({min(values):.2f}..{max(values):.2f})")


if __name__ == "__main__":
    sys.exit(main())
