#!/usr/bin/python3
"""Bridge soak (run by `scripts/soak --bridges`; not part of scripts/test).

Three registries on one machine, everything on 127.0.0.1:
  plant   kvtsim drives it; `kvtmqtt` publishes it to a private mosquitto; `kvtmodbus --serve`
          serves it over Modbus TCP
  copy    `kvtmqtt --mirror` keeps it a copy of the plant through the broker
  field   `kvtmodbus` keeps it in step with a pymodbus station (tests/kvtmodbus/station.py)
For MINUTES it clicks outputs on every registry and through the Modbus server, changes the
station's inputs, and now and then restarts the broker, kills the station or SIGSTOPs one
program for a few seconds. After each disruption it waits until every copy reports its link up
again and then requires each copy to equal its source within 2 s. It also follows every output
change of the plant (kvt watch) and every coil write the station received, and requires each to
match a command it issued. At the end it prints figures and exits 1 when anything failed.
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import rig  # noqa: E402  (the shared rig, from scripts/)
PREFIX = "soak/plant"
DO_CLICKED = 16          # the example plant has one output module
DI_FIELD, AI_FIELD = 32, 16
RELAY_COIL, RELAY_DI = 16, 32
EQUAL_WITHIN = 2.0       # s from a copy's link up to equality
RECOVER_WITHIN = 90.0    # s; the bridges' reconnect pauses reach 30 s
IN_FLIGHT = 3.0          # s a command may take to land while the link is up
RSS_TOLERANCE = (0.10, 1024)  # last third's max may exceed the first third's by 10 % or 1 MiB


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Soak:
    def __init__(self, args):
        self.args = args
        self.dir = args.dir
        self.bin = args.bin
        self.rng = random.Random(args.seed)
        self.t0 = time.monotonic()
        self.failures = []
        self.lock = threading.Lock()
        self.procs = {}          # name -> Popen of the long-running programs we watch
        self.expected_down = set()
        self.commands = {"plant": {}, "field": {}}  # var -> [(t, value, path)]
        self.clicks = {}
        self.events = {}
        self.checks = []         # (what, recover_s, equal_s)
        self.plant_changes = []  # (t, var, value) from kvt watch
        self.field_writes = []   # (t_prev_poll, t_poll, coil, value)
        self.rss = {}
        self.field_inputs = {"di": [0] * (DI_FIELD + 1), "ir": [0] * AI_FIELD}
        self.stopping = False
        self.paused = None
        self.died = set()

    # ---- bookkeeping ----
    def now(self):
        return time.monotonic() - self.t0

    def log(self, text):
        print(f"[{self.now():7.1f}] {text}", flush=True)

    def fail(self, text):
        self.failures.append(f"{self.now():.1f} s: {text}")
        self.log("FAIL " + text)

    def reg(self, which):
        return os.path.join(self.dir, which + ".reg")

    def spawn(self, name, argv, **kw):
        out = open(os.path.join(self.dir, name + ".log"), "ab")
        kw.setdefault("stdout", out)
        kw.setdefault("stderr", out)
        p = rig.start(argv, **kw)
        self.procs[name] = p
        return p

    # ---- the programs ----
    def start_broker(self):
        self.spawn("mosquitto", ["mosquitto", "-c", self.broker_conf])
        if not rig.wait_for(lambda: rig.connectable(self.broker_port), 5):
            self.fail("mosquitto did not start")

    def start_station(self):
        p = self.spawn("station", ["/usr/bin/python3", os.path.join(ROOT, "tests/kvtmodbus/station.py"),
                                   "--port", str(self.station_port)],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        line = p.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            self.fail(f"station did not start: {line}")
            return
        self.station_port = int(line[1])
        self.station_cmd(f"follow {RELAY_COIL} {RELAY_DI} 50")
        # A station that reboots finds its inputs as the field has them.
        self.station_cmd("set di 0 " + " ".join(map(str, self.field_inputs["di"][:DI_FIELD])))
        self.station_cmd("set ir 0 " + " ".join(map(str, self.field_inputs["ir"])))

    def station_cmd(self, line):
        if "station" in self.expected_down or self.paused == "station":
            return ""
        p = self.procs["station"]
        try:
            p.stdin.write(line + "\n")
            p.stdin.flush()
            return p.stdout.readline().strip()
        except (BrokenPipeError, ValueError, OSError):
            return ""

    def start_all(self):
        os.makedirs(self.dir, exist_ok=True)
        self.broker_port = rig.free_port()
        self.station_port = 0
        self.serve_port = rig.free_port()
        self.broker_conf = rig.write_broker_conf(os.path.join(self.dir, "mosquitto.conf"),
                                                 self.broker_port)
        for which in ("plant", "copy", "field"):
            subprocess.run([f"{self.bin}/kvt", "--registry", self.reg(which), "create"],
                           check=True, stdout=subprocess.DEVNULL)
        self.start_broker()
        self.start_station()
        with open(os.path.join(self.dir, "Modbus.ini"), "w") as f:
            f.write(f"[station]\nHost=127.0.0.1\nPort={self.station_port}\nUnitId=1\n"
                    f"DI_000-{DI_FIELD - 1:03d} = discrete 0\nDO_000-{DO_CLICKED - 1:03d} = coil 0\n"
                    f"KVTSetOutputRelay = coil {RELAY_COIL}\nKVTGetOutputRelay = discrete {RELAY_DI}\n"
                    f"AI_00-{AI_FIELD - 1:02d} = input 0\n")
        b = self.bin
        mqtt = ["--host", "127.0.0.1", "--port", str(self.broker_port), "--keepalive", "5"]
        self.spawn("kvtsim", [f"{b}/kvtsim", "--registry", self.reg("plant"), "--rate", "2",
                              "--seed", str(self.args.seed),
                              "--base", os.path.join(ROOT, "examples/plant/config/Base.ini")])
        time.sleep(0.5)
        self.spawn("publisher", [f"{b}/kvtmqtt", "--registry", self.reg("plant"), "--prefix", PREFIX,
                                 "--writable", "DO_*", "--writable", "KVTSetOutputRelay"] + mqtt)
        self.spawn("mirror", [f"{b}/kvtmqtt", "--registry", self.reg("copy"), "--mirror", PREFIX] + mqtt)
        self.spawn("server", [f"{b}/kvtmodbus", "--registry", self.reg("plant"), "--serve",
                              f"127.0.0.1:{self.serve_port}", "--writable", "DO_*"])
        self.spawn("client", [f"{b}/kvtmodbus", "--registry", self.reg("field"), "--config",
                              os.path.join(self.dir, "Modbus.ini")])
        watch = subprocess.Popen([f"{b}/kvt", "--registry", self.reg("plant"), "watch", "DO_*",
                                  "KVTSetOutputRelay"], stdout=subprocess.PIPE, text=True, bufsize=1,
                                 stderr=open(os.path.join(self.dir, "watch.err"), "ab"))
        self.procs["watch"] = watch
        threading.Thread(target=self.follow_watch, args=(watch,), daemon=True).start()
        threading.Thread(target=self.sample_rss, daemon=True).start()

    LONG_RUNNING = ("kvtsim", "publisher", "mirror", "server", "client", "watch")

    def follow_watch(self, p):
        seen = set()
        for line in p.stdout:
            words = line.split()
            if len(words) != 3 or not words[2].lstrip("-").isdigit():
                self.log(f"watch: unexpected line {line.strip()!r}")
                continue
            # Each variable's first line is its starting value, not a change.
            if words[1] not in seen:
                seen.add(words[1])
                continue
            with self.lock:
                self.plant_changes.append((self.now(), words[1], int(words[2])))

    def sample_rss(self):
        while not self.stopping:
            t = self.now()
            for name in self.LONG_RUNNING[:5]:
                p = self.procs.get(name)
                if p and p.poll() is None:
                    v = rss_kb(p.pid)
                    if v:
                        self.rss.setdefault(name, []).append((t, v))
            time.sleep(5)

    def check_alive(self):
        for name, p in self.procs.items():
            if name in self.expected_down or name in self.died:
                continue
            rc = p.poll()
            if rc is not None:
                self.fail(f"{name} (pid {p.pid}) died, exit {rc}; see {name}.log")
                self.died.add(name)

    # ---- reading the registries and the copies ----
    def registry(self, which):
        r = subprocess.run([f"{self.bin}/kvt", "--registry", self.reg(which), "list"],
                           capture_output=True, text=True, timeout=10)
        values = {}
        for line in r.stdout.splitlines():
            w = line.split()
            if len(w) == 4:
                values[w[0]] = int(w[3])
        return values

    def served(self):
        from pymodbus.client import ModbusTcpClient
        c = ModbusTcpClient("127.0.0.1", port=self.serve_port, timeout=2, retries=0)
        try:
            if not c.connect():
                return None
            out = {}
            for n in range(0, 256, 128):
                di = c.read_discrete_inputs(n, 128)
                co = c.read_coils(n, 128)
                if di.isError() or co.isError():
                    return None
                for i in range(128):
                    out[f"DI_{n + i:03d}"] = int(di.bits[i])
                    out[f"DO_{n + i:03d}"] = int(co.bits[i])
            for n in range(0, 256, 64):
                ir = c.read_input_registers(n, 64)
                if ir.isError():
                    return None
                for i, v in enumerate(ir.registers):
                    out[f"AI_{n + i:02d}"] = v - 65536 if v >= 32768 else v
            return out
        except Exception:  # pylint: disable=broad-except
            return None
        finally:
            c.close()

    def field_station(self):
        out = {}
        di = self.station_cmd(f"get di 0 {DI_FIELD + 1}").split()[2:]
        ir = self.station_cmd(f"get ir 0 {AI_FIELD}").split()[2:]
        co = self.station_cmd(f"get co 0 {RELAY_COIL + 1}").split()[2:]
        if len(di) != DI_FIELD + 1 or len(ir) != AI_FIELD or len(co) != RELAY_COIL + 1:
            return None
        for i in range(DI_FIELD):
            out[f"DI_{i:03d}"] = int(di[i])
        out["KVTGetOutputRelay"] = int(di[RELAY_DI])
        for i in range(AI_FIELD):
            v = int(ir[i])
            out[f"AI_{i:02d}"] = v - 65536 if v >= 32768 else v
        for i in range(DO_CLICKED):
            out[f"DO_{i:03d}"] = int(co[i])
        out["KVTSetOutputRelay"] = int(co[RELAY_COIL])
        return out

    @staticmethod
    def compared(source, copy, names):
        return [n for n in names if source.get(n) != copy.get(n)]

    PLANT_NAMES = ([f"DI_{i:03d}" for i in range(256)] + [f"DO_{i:03d}" for i in range(256)] +
                   [f"AI_{i:02d}" for i in range(256)] + ["KVTSetOutputRelay", "KVTGetOutputRelay"])

    def check_copies(self, why):
        """Waits for each copy's link, then for equality within EQUAL_WITHIN of it."""
        pairs = {
            "mirror": (lambda: self.registry("plant"), lambda: self.registry("copy"),
                       self.PLANT_NAMES, lambda: self.registry("copy").get("KVTConnectStatus") == 1),
            "server": (lambda: self.registry("plant"), self.served,
                       [n for n in self.PLANT_NAMES if not n.startswith("KVT")],
                       lambda: self.served() is not None),
            "field": (self.field_station, lambda: self.registry("field"),
                      list(self.field_station_names()),
                      lambda: self.registry("field").get("KVTConnectStatus") == 1),
        }
        # All pairs in turn, so that each one's 2 s are counted from its own link coming back.
        start = time.monotonic()
        up, diff = {}, {}
        pending = list(pairs)
        while pending:
            self.check_alive()
            for what in list(pending):
                source, copy, names, linked = pairs[what]
                now = time.monotonic()
                if what not in up:
                    if linked():
                        up[what] = time.monotonic()
                    elif now - start > RECOVER_WITHIN or self.failures_fatal():
                        self.fail(f"{what}: no link {now - start:.0f} s after {why}")
                        pending.remove(what)
                    continue
                a, b, a2 = source(), copy(), source()
                # Read the source before and after the copy: a source that changed in between
                # says nothing.
                if a is not None and b is not None and a2 is not None and \
                        all(a.get(n) == a2.get(n) for n in names):
                    diff[what] = (self.compared(a, b, names), a, b)
                    if not diff[what][0]:
                        self.checks.append((what, up[what] - start, time.monotonic() - up[what], False))
                        pending.remove(what)
                        continue
                if time.monotonic() - up[what] > EQUAL_WITHIN:
                    pending.remove(what)
                    self.checks.append((what, up[what] - start, time.monotonic() - up[what], True))
                    if what in diff:
                        d, a, b = diff[what]
                        shown = ", ".join(f"{n}: {a.get(n)} vs {b.get(n)}" for n in d[:6])
                        self.fail(f"{what}: copy differs {EQUAL_WITHIN} s after its link came back "
                                  f"({why}): {len(d)} variables, {shown}")
                    else:
                        self.fail(f"{what}: no stable reading of both sides within {EQUAL_WITHIN} s "
                                  f"after {why}")
            time.sleep(0.02)

    @staticmethod
    def field_station_names():
        yield from (f"DI_{i:03d}" for i in range(DI_FIELD))
        yield from (f"AI_{i:02d}" for i in range(AI_FIELD))
        yield from (f"DO_{i:03d}" for i in range(DO_CLICKED))
        yield from ("KVTSetOutputRelay", "KVTGetOutputRelay")

    # ---- the operator and the field ----
    def command(self, target, var, value, path):
        with self.lock:
            self.commands[target].setdefault(var, []).append((self.now(), value, path))
        self.clicks[path] = self.clicks.get(path, 0) + 1

    def click(self):
        path = self.rng.choice(["plant", "copy", "server", "field"])
        if self.rng.random() < 0.1 and path != "server":
            var = "KVTSetOutputRelay"
        else:
            var = f"DO_{self.rng.randrange(DO_CLICKED):03d}"
        value = self.rng.randrange(2)
        target = "field" if path == "field" else "plant"
        self.command(target, var, value, path)
        if path == "server":
            from pymodbus.client import ModbusTcpClient
            c = ModbusTcpClient("127.0.0.1", port=self.serve_port, timeout=2, retries=0)
            try:
                if c.connect():
                    r = c.write_coil(int(var[3:]), bool(value))
                    if r.isError():
                        self.log(f"server refused a coil write: {r}")
            except Exception as e:  # pylint: disable=broad-except
                self.log(f"server write failed: {e}")
            finally:
                c.close()
        else:
            subprocess.run([f"{self.bin}/kvt", "--registry", self.reg(path), "set", f"{var}={value}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)

    def field_change(self):
        if self.rng.random() < 0.5:
            i = self.rng.randrange(DI_FIELD)
            self.field_inputs["di"][i] ^= 1
            self.station_cmd(f"set di {i} {self.field_inputs['di'][i]}")
        else:
            i = self.rng.randrange(AI_FIELD)
            self.field_inputs["ir"][i] = self.rng.randrange(65536)
            self.station_cmd(f"set ir {i} {self.field_inputs['ir'][i]}")

    def poll_writes(self):
        reply = self.station_cmd("writes").split()
        if not reply:
            return
        t = self.now()
        prev = getattr(self, "_last_poll", 0.0)
        self._last_poll = t
        for w in reply[1:]:
            table, rest = w.split(":", 1)
            addr, value = rest.split("=")
            if table == "co":
                with self.lock:
                    self.field_writes.append((prev, t, int(addr), int(value)))

    def operate(self, seconds, disrupted=False):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.check_alive()
            r = self.rng.random()
            if r < 0.5:
                self.click()
            elif not disrupted or "station" not in self.expected_down:
                self.field_change()
            self.poll_writes()
            time.sleep(self.rng.uniform(0.2, 1.0))

    # ---- disruptions ----
    def disrupt(self):
        kind = self.rng.choice(["broker restart", "station kill", "pause", "pause"])
        down = self.rng.uniform(0.5, 6.0)
        if kind == "broker restart":
            p = self.procs["mosquitto"]
            self.expected_down.add("mosquitto")
            sig = self.rng.choice([signal.SIGTERM, signal.SIGKILL])
            p.send_signal(sig)
            p.wait(10)
            self.operate(down, True)
            self.start_broker()
            self.expected_down.discard("mosquitto")
            what = f"broker restart ({signal.Signals(sig).name}, {down:.1f} s down)"
        elif kind == "station kill":
            self.poll_writes()
            p = self.procs["station"]
            self.expected_down.add("station")
            p.kill()
            p.wait(10)
            self.operate(down, True)
            self.start_station()
            self.expected_down.discard("station")
            what = f"station kill ({down:.1f} s down)"
        else:
            name = self.rng.choice(["mosquitto", "station", "kvtsim", "publisher", "mirror",
                                    "server", "client"])
            p = self.procs[name]
            self.paused = name
            p.send_signal(signal.SIGSTOP)
            self.operate(down, True)
            p.send_signal(signal.SIGCONT)
            self.paused = None
            what = f"SIGSTOP of {name} ({down:.1f} s)"
            kind = f"pause {name}"
        self.events[kind] = self.events.get(kind, 0) + 1
        self.log(what)
        self.check_copies(what)

    # ---- the verdicts ----
    def judge_outputs(self, target, changes):
        """changes: (earliest, latest, var, value): the change happened in [earliest, latest]."""
        uncommanded, late, total = [], 0, 0
        for earliest, latest, var, value in changes:
            total += 1
            cmds = [c for c in self.commands[target].get(var, []) if c[0] <= latest]
            before = [c for c in cmds if c[0] <= earliest]
            allowed = {before[-1][1]} if before else {0}
            allowed |= {c[1] for c in cmds if c[0] >= earliest - IN_FLIGHT}
            if value not in allowed:
                same = [c for c in cmds if c[1] == value]
                age = f"{latest - same[-1][0]:.1f} s after a command of that value" if same else \
                    "never commanded"
                uncommanded.append(f"{var}={value} at {latest:.1f} s ({age}; last command "
                                   f"{before[-1] if before else None})")
            elif before and before[-1][1] != value:
                late += 1
        return total, late, uncommanded

    def rss_verdict(self, warm):
        lines, bad = [], []
        for name, samples in sorted(self.rss.items()):
            after = [v for t, v in samples if t >= warm]
            if len(after) < 6:
                lines.append(f"  {name}: too few samples after warm-up ({len(after)})")
                continue
            third = len(after) // 3
            first, last = max(after[:third]), max(after[-third:])
            limit = first + max(first * RSS_TOLERANCE[0], RSS_TOLERANCE[1])
            ok = last <= limit
            pts = [(t, v) for t, v in samples if t >= warm]
            mt = sum(t for t, _ in pts) / len(pts)
            mv = sum(v for _, v in pts) / len(pts)
            slope = sum((t - mt) * (v - mv) for t, v in pts) / sum((t - mt) ** 2 for t, _ in pts)
            lines.append(f"  {name}: start {samples[0][1]} kB, first third max {first} kB, "
                         f"last third max {last} kB, end {samples[-1][1]} kB, "
                         f"trend {slope * 60:+.1f} kB/min: "
                         f"{'flat' if ok else 'GROWING'}")
            if not ok:
                bad.append(name)
        return lines, bad

    def run(self):
        minutes = self.args.minutes
        self.start_all()
        self.log(f"started; broker :{self.broker_port}, station :{self.station_port}, "
                 f"server :{self.serve_port}; {minutes} min; seed {self.args.seed}")
        self.operate(8)
        self.check_copies("start")
        end = minutes * 60
        while self.now() < end and not self.failures_fatal():
            self.operate(self.rng.uniform(4, 12))
            if self.now() >= end:
                break
            self.disrupt()
        self.operate(2)
        self.check_copies("the end")
        time.sleep(1)
        self.poll_writes()
        self.stop()
        return self.report()

    def failures_fatal(self):
        return bool(self.died)

    def stop(self):
        self.stopping = True
        self.check_alive()
        for name in ("client", "server", "mirror", "publisher", "kvtsim", "watch"):
            p = self.procs[name]
            if p.poll() is None:
                rc = rig.stop(p, timeout=15)
                if rc != 0 and name != "watch":
                    self.fail(f"{name} ended with exit "
                              f"{'none (killed after 15 s)' if rc is None else rc} on SIGTERM")
        self.station_cmd("quit")
        for name in ("station", "mosquitto"):
            rig.stop(self.procs[name], timeout=10)

    def report(self):
        elapsed = self.now()
        print(f"\nsoak --bridges: ran {elapsed / 60:.1f} min (seed {self.args.seed})")
        print("disruptions: " + ", ".join(f"{k} {v}" for k, v in sorted(self.events.items())))
        print("clicks: " + ", ".join(f"{k} {v}" for k, v in sorted(self.clicks.items())))
        for what in ("mirror", "server", "field"):
            rows = [c for c in self.checks if c[0] == what]
            if rows:
                rec = [r[1] for r in rows]
                eq = [r[2] for r in rows if not r[3]]
                print(f"{what}: {len(rows)} checks, {sum(r[3] for r in rows)} failed; link back "
                      f"after median {sorted(rec)[len(rec) // 2]:.2f} s, max {max(rec):.2f} s; "
                      f"equal after max {max(eq) if eq else float('nan'):.2f} s")
        plant = [(t, t, v, x) for t, v, x in self.plant_changes]
        total, late, bad = self.judge_outputs("plant", plant)
        print(f"plant outputs: {total} changes seen, {len(bad)} not commanded (or by a command "
              f"overridden more than {IN_FLIGHT:.0f} s before), {late} of an older command landing "
              f"within {IN_FLIGHT:.0f} s of a newer one")
        for b in bad[:10]:
            self.fail(f"plant output written without a standing command: {b}")
        total, _, bad = self.judge_outputs("field", [(a, b, f"DO_{c:03d}" if c < RELAY_COIL
                                                          else "KVTSetOutputRelay", v)
                                                         for a, b, c, v in self.field_writes])
        print(f"station coils: {total} writes received, {len(bad)} not commanded (or by a command "
              f"overridden more than {IN_FLIGHT:.0f} s before)")
        for b in bad[:10]:
            self.fail(f"station coil written without a standing command: {b}")
        warm = max(60.0, elapsed / 6)
        lines, grown = self.rss_verdict(warm)
        print(f"resident memory (samples every 5 s; warm-up {warm:.0f} s; flat = last third's max "
              f"<= first third's max + max(10 %, 1024 kB)):")
        print("\n".join(lines))
        for name in grown:
            self.fail(f"{name}: resident memory grows")
        print(f"failures: {len(self.failures)}")
        for f in self.failures[:30]:
            print("  " + f)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("minutes", type=float)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    soak = Soak(parser.parse_args())

    def interrupted(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupted)  # so that the children are ended too
    try:
        code = soak.run()
    except BaseException:
        soak.stopping = True
        for p in soak.procs.values():
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
                p.kill()
        raise
    sys.exit(code)


if __name__ == "__main__":
    main()
