"""scripts/rig.py: a private broker with the example's logins and roles, and its password file."""
import os
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import rig  # noqa: E402

LOGINS = {"bridge": "bridge-pw", "operator1": "operator-pw", "viewer1": "viewer-pw"}


def publish(port, user, password, topic, message):
    """mosquitto_pub at QoS 1: it returns once the broker has handled the message."""
    return subprocess.run(["mosquitto_pub", "-p", str(port), "-u", user, "-P", password, "-q", "1",
                           "-t", topic, "-m", message], capture_output=True, text=True,
                          timeout=10).returncode


class TBrokerWithLogins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.port = rig.free_port()
        conf = rig.write_broker_conf(os.path.join(cls.dir.name, "mosquitto.conf"), cls.port,
                                     logins=LOGINS)
        cls.log = open(os.path.join(cls.dir.name, "mosquitto.log"), "w")
        cls.broker = rig.start_broker(conf, cls.port, cls.log)
        assert cls.broker is not None, "mosquitto did not start"

    @classmethod
    def tearDownClass(cls):
        rig.stop(cls.broker)
        cls.log.close()
        cls.dir.cleanup()

    def test_password_file_holds_only_hashes_for_its_owner(self):
        path = Path(self.dir.name) / "passwd"
        self.assertEqual(path.stat().st_mode & 0o777, 0o600)
        text = path.read_text()
        self.assertEqual(sorted(line.split(":")[0] for line in text.splitlines()), sorted(LOGINS))
        for password in LOGINS.values():
            self.assertNotIn(password, text)

    def test_anonymous_and_wrong_password_are_refused(self):
        topic = "omnikvtlink/p/x"
        self.assertNotEqual(publish(self.port, "viewer1", "wrong", topic, "1"), 0)
        anonymous = subprocess.run(["mosquitto_pub", "-p", str(self.port), "-t", topic, "-m", "1"],
                                   capture_output=True, timeout=10)
        self.assertNotEqual(anonymous.returncode, 0)

    def test_roles_come_from_the_example_acl(self):
        # The bridge reads every command; a viewer's is dropped by the broker, an operator's
        # arrives. The operator's goes last, so once it is there the viewer's would be too.
        seen = subprocess.Popen(["mosquitto_sub", "-p", str(self.port), "-u", "bridge", "-P",
                                 LOGINS["bridge"], "-v", "-t", "omnikvtlink/#"],
                                stdout=subprocess.PIPE, text=True, start_new_session=True)
        lines = []
        arrived = threading.Event()

        def read():
            for line in seen.stdout:
                lines.append(line.strip())
                if "operator1" in line:
                    arrived.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            # Subscribed once a message published after the start reaches it.
            self.assertTrue(rig.wait_for(
                lambda: publish(self.port, "bridge", LOGINS["bridge"], "omnikvtlink/p/ping", "1")
                == 0 and any("ping" in line for line in lines), 10, step=0.1))
            for user in ("viewer1", "operator1"):
                self.assertEqual(publish(self.port, user, LOGINS[user],
                                         f"omnikvtlink/p/$user/{user}/DO_000/set", user), 0)
            self.assertTrue(arrived.wait(10), lines)
            commands = [line for line in lines if "/set " in line]
            self.assertEqual(commands, ["omnikvtlink/p/$user/operator1/DO_000/set operator1"])
        finally:
            rig.stop(seen)
            reader.join(5)
            seen.stdout.close()

    def test_a_login_that_would_break_the_file_is_refused(self):
        for logins in ({"a:b": "x"}, {"a": "x\nb:y"}, {"": "x"}):
            with self.subTest(logins=logins):
                with self.assertRaises(ValueError):
                    rig.write_password_file(os.path.join(self.dir.name, "bad"), logins)


if __name__ == "__main__":
    unittest.main()
