"""What the scripts and benchmarks that start a broker and the tools share: free loopback ports,
a private Mosquitto's configuration (anonymous, or with logins whose roles the example ACL
gives), programs started in a session of their own and ended by pid, and bounded waits for a
state. Import it with scripts/ on sys.path; scripts/demo calls it as

    rig.py free-port
    rig.py passwd FILE <LOGINS         LOGINS: a name:password a line; FILE gets their hashes"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Who may do what: the one example ACL, the same the packages install.
EXAMPLE_ACL = os.path.join(ROOT, "packaging", "mosquitto", "acl")


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connectable(port, host="127.0.0.1"):
    try:
        socket.create_connection((host, port), timeout=0.2).close()
        return True
    except OSError:
        return False


def wait_for(predicate, timeout, step=0.05):
    """True as soon as predicate() is, False when timeout seconds pass first (on the monotonic
    clock, so a stepped wall clock neither cuts a wait short nor stretches it)."""
    end = time.monotonic() + timeout
    while True:
        if predicate():
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(step)


def start(argv, log=None, **popen):
    """Starts argv in a session of its own (a stopped child in our process group would be sent
    SIGHUP by the kernel when the group becomes orphaned); output goes to log unless popen says
    otherwise."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    if log is not None:
        popen.setdefault("stdout", log)
        popen.setdefault("stderr", subprocess.STDOUT)
    return subprocess.Popen(argv, start_new_session=True, **popen)


def stop(proc, sig=signal.SIGTERM, timeout=5):
    """Ends proc (a stopped one is continued first): its exit code, or None when it had to be
    killed after timeout seconds or never ran."""
    if proc is None:
        return None
    if proc.poll() is not None:
        return proc.returncode
    try:
        os.kill(proc.pid, signal.SIGCONT)
        proc.send_signal(sig)
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None
    except ProcessLookupError:
        return proc.wait()


def mosquitto_passwd():
    return shutil.which("mosquitto_passwd") or "/usr/bin/mosquitto_passwd"


def write_secret(path, text):
    """A file only its owner may read, made so before anything is in it."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write(text)
    return path


def write_password_file(path, logins):
    """Mosquitto's password file for logins ({name: password}): hashed in place by
    mosquitto_passwd -U, so no password stands on a command line or stays in the file."""
    for name, password in logins.items():
        if not name or any(c in name + password for c in ":\n\r"):
            raise ValueError(f"login {name!r}: no ':' or line end in a name or password")
    write_secret(path, "".join(f"{name}:{password}\n" for name, password in logins.items()))
    subprocess.run([mosquitto_passwd(), "-U", str(path)], check=True, stdin=subprocess.DEVNULL)
    return path


def write_broker_conf(path, port, persistence_dir=None, logins=None, acl=EXAMPLE_ACL):
    """A private Mosquitto on 127.0.0.1:port; persistent (saved every second) when
    persistence_dir is given. Anyone may use it, unless logins ({name: password}) are given:
    then only they, each with the rights acl gives its name (the example's roles: bridge,
    alarm, operator1, viewer1), their password file beside path."""
    text = f"listener {port} 127.0.0.1\n"
    if logins is None:
        text += "allow_anonymous true\n"
    else:
        passwd = write_password_file(os.path.join(os.path.dirname(str(path)) or ".", "passwd"),
                                     logins)
        text += f"allow_anonymous false\npassword_file {passwd}\nacl_file {acl}\n"
        if os.geteuid() == 0:
            # As root, mosquitto would become its own user, who cannot read these files.
            text += "user root\n"
    if persistence_dir is None:
        text += "persistence false\n"
    else:
        text += f"persistence true\npersistence_location {persistence_dir}/\nautosave_interval 1\n"
    with open(path, "w") as f:
        f.write(text)
    return path


def start_broker(conf, port, log=None, timeout=5):
    """Starts mosquitto on conf and waits until it accepts connections; None when it did not
    within timeout seconds (it is then ended)."""
    proc = start(["mosquitto", "-c", str(conf)], log)
    if wait_for(lambda: connectable(port), timeout):
        return proc
    stop(proc)
    return None


def main(argv):
    if argv[:1] == ["free-port"] and len(argv) == 1:
        print(free_port())
        return 0
    if argv[:1] == ["passwd"] and len(argv) == 2:
        lines = [line for line in sys.stdin.read().splitlines() if line]
        if not lines or any(":" not in line for line in lines):
            print("rig.py: passwd reads name:password lines", file=sys.stderr)
            return 2
        try:
            write_password_file(argv[1], dict(line.split(":", 1) for line in lines))
        except (ValueError, OSError, subprocess.CalledProcessError) as e:
            print(f"rig.py: {e}", file=sys.stderr)
            return 1
        return 0
    print(__doc__.split("\n\n", 1)[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
