import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import teskpy

# Runs in a fresh interpreter beside a copy of the module, so that only the
# plug-ins copied with it can be found.
PROBE = """
import json, teskpy
first = teskpy.CoreManager()
second = teskpy.CoreManager()
answer = {"ids": first.getPropertyIds()}
try:
    answer["devices"] = [[d.getConnectionID(), d.getSerialNumber(), d.getType()] for d in first.findGigeDevices()]
except RuntimeError as error:
    answer["error"] = str(error)
print(json.dumps(answer))
"""


def run_beside_module(plugin=None):
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.environ["TESKPY_MODULE_FILE"], os.path.join(folder, "teskpy.so"))
        if plugin:
            shutil.copy(plugin, os.path.join(folder, "libNorvane.so"))
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        out = subprocess.run([sys.executable, "-c", PROBE], cwd=folder, env=env,
                             capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise AssertionError(out.stdout + out.stderr)
    return json.loads(out.stdout.splitlines()[-1]), out.stderr


class ConstructionTest(unittest.TestCase):
    def test_without_plugin_construction_succeeds_quietly_and_gige_is_not_accessible(self):
        answer, stderr = run_beside_module()
        self.assertEqual(answer, {"ids": [], "error": "Gige not accessible!"})
        # The failed load is a FATAL record, filtered out by default.
        self.assertNotIn("Failed to load", stderr)

    def test_stub_plugin_lists_only_configurable_devices_in_order(self):
        answer, _ = run_beside_module(os.environ["TESKPY_STUB_NORVANE"])
        self.assertEqual(answer["ids"], [])
        self.assertEqual(answer["devices"], [["id-first", "first", "Network"], ["id-second", "second", "USB"]])

    def test_nothing_connected(self):
        manager = teskpy.CoreManager()
        self.assertEqual(manager.getPropertyIds(), [])
        self.assertEqual(manager.getPortName(), "")
        for _ in range(2):
            manager.disconnect()
        self.assertEqual(manager.getPropertyIds(), [])
        for call in (manager.hasProperty, manager.isPropertyReadable, manager.isPropertyWritable):
            with self.subTest(call=call.__name__):
                self.assertFalse(call("MAIN_FIRMWARE_VERSION"))
        with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
            manager.getPropertyValue("MAIN_FIRMWARE_VERSION")
        with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
            manager.setPropertyValue("MAIN_FIRMWARE_VERSION", 1)

    def test_failed_automatic_connect_leaves_the_list_empty(self):
        saved = os.environ.get("TESKPY_EXTRA_SERIAL_PORTS")
        os.environ["TESKPY_EXTRA_SERIAL_PORTS"] = "ttyNONE=/nonexistent/ttyNONE"
        try:
            manager = teskpy.CoreManager()
            with self.assertRaises(RuntimeError):
                manager.connectUart("ttyNONE")
            self.assertEqual(manager.getPropertyIds(), [])
        finally:
            if saved is None:
                del os.environ["TESKPY_EXTRA_SERIAL_PORTS"]
            else:
                os.environ["TESKPY_EXTRA_SERIAL_PORTS"] = saved


if __name__ == "__main__":
    unittest.main()
