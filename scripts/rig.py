"""What the scripts and benchmarks that start a broker and the tools share: free loopback ports,
a private Mosquitto's configuration, programs started in a session of their own and ended by
pid, and bounded waits for a state. Import it with scripts/ on sys.path."""
import os
import signal
import socket
import subprocess
import time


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


def write_broker_conf(path, port, persistence_dir=None):
    """A private Mosquitto on 127.0.0.1:port that anyone may use; persistent (saved every
    second) when persistence_dir is given."""
    text = f"listener {port} 127.0.0.1\nallow_anonymous true\n"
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
