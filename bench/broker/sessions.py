#!/usr/bin/python3
"""What persistent sessions left behind cost the broker: its memory with and without the limits
of the example configuration (packaging/mosquitto/omnikvtlink-web.conf).

    bench/broker/sessions.py [--sessions 1000] [--messages 5000]

For each configuration a private Mosquitto on loopback: SESSIONS viewers connect with a persistent
session, subscribe to omnikvtlink/t/# with QoS 1 and go away; then MESSAGES value changes (QoS 1,
a few bytes each, as a plant's analog values) and one rack-sized message are published. Prints
the broker's resident memory (VmRSS) before the sessions, after them and after the messages, and
how many messages one session gets when it comes back. It only reports; nothing is asserted.
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
import rig  # noqa: E402  (the shared rig, from scripts/)

TOPIC = "omnikvtlink/t/#"


def packet(kind, body):
    length, encoded = len(body), b""
    while True:
        digit, length = length % 128, length // 128
        encoded += bytes([digit | (0x80 if length else 0)])
        if not length:
            return bytes([kind]) + encoded + body


def field(text):
    data = text.encode()
    return struct.pack(">H", len(data)) + data


def leave_session(port, client_id, user, password):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(packet(0x10, field("MQTT") + bytes([4, 0xC0, 0, 60]) + field(client_id) +
                         field(user) + field(password)))
        assert s.recv(4)[3] == 0, "connection refused"
        s.sendall(packet(0x82, b"\x00\x01" + field(TOPIC) + b"\x01"))
        assert s.recv(5)[0] == 0x90
        s.sendall(b"\xe0\x00")


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def example_settings(tmp):
    """The example's settings before its first listener, with the logins of this run."""
    lines = []
    for line in (ROOT / "packaging/mosquitto/omnikvtlink-web.conf").read_text().splitlines():
        if line.startswith("listener "):
            break
        if line.startswith("password_file "):
            line = f"password_file {tmp}/passwd"
        elif line.startswith("acl_file "):
            line = f"acl_file {ROOT}/packaging/mosquitto/acl"
        lines.append(line)
    return "\n".join(lines) + "\n"


def run(name, settings, args, tmp):
    port = rig.free_port()
    conf = tmp / f"{name}.conf"
    conf.write_text(("user root\n" if os.geteuid() == 0 else "") +
                    f"persistence false\nlistener {port} 127.0.0.1\n" + settings)
    broker = rig.start_broker(conf, port, subprocess.DEVNULL)
    if broker is None:
        raise SystemExit(f"sessions.py: mosquitto did not start on {conf}")
    try:
        start = rss_kib(broker.pid)
        for i in range(args.sessions):
            leave_session(port, f"left-{i}", "viewer1", "pw-viewer1")
        sessions = rss_kib(broker.pid)
        values = tmp / "values"
        values.write_text("".join(f"{i % 32768}\n" for i in range(args.messages)))
        subprocess.run(["mosquitto_pub", "-p", str(port), "-u", "bridge", "-P", "pw-bridge",
                        "-q", "1", "-t", "omnikvtlink/t/AI_00", "-l"], stdin=open(values),
                       check=True)
        rack = tmp / "rack"
        rack.write_text("x" * 40000)
        subprocess.run(["mosquitto_pub", "-p", str(port), "-u", "bridge", "-P", "pw-bridge",
                        "-q", "1", "-t", "omnikvtlink/t/$rack", "-f", str(rack)], check=True)
        time.sleep(1)
        after = rss_kib(broker.pid)
        kept = subprocess.run(["mosquitto_sub", "-p", str(port), "-u", "viewer1", "-P",
                               "pw-viewer1", "-c", "-i", "left-0", "-q", "1", "-t", TOPIC, "-W",
                               "3"], capture_output=True, text=True).stdout.count("\n")
        return start, sessions, after, kept
    finally:
        rig.stop(broker)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--messages", type=int, default=5000)
    args = parser.parse_args()
    tmp = Path(tempfile.mkdtemp(prefix="sessions-"))
    rig.write_password_file(tmp / "passwd", {user: "pw-" + user for user in ("bridge", "viewer1")})
    acl = tmp / "acl"
    acl.write_text("user bridge\ntopic readwrite omnikvtlink/#\nuser viewer1\n"
                   "topic read omnikvtlink/#\n")
    configs = [
        ("Mosquitto's defaults", "allow_anonymous false\n"
         f"password_file {tmp}/passwd\nacl_file {acl}\n"),
        ("the example configuration", example_settings(tmp)),
    ]
    print(f"{args.sessions} persistent sessions left behind, then {args.messages} value changes "
          "and a 40 KB rack description\n")
    print("| configuration | RSS at start | + sessions | + messages | messages one session "
          "gets back |")
    print("|---|---|---|---|---|")
    for name, settings in configs:
        start, sessions, after, kept = run(name.split()[1], settings, args, tmp)
        print(f"| {name} | {start / 1024:.1f} MiB | +{(sessions - start) / 1024:.1f} MiB | "
              f"+{(after - sessions) / 1024:.1f} MiB | {kept} of {args.messages + 1} |")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
