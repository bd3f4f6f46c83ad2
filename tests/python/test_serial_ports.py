import os
import unittest

import teskpy  # noqa: F401
import teskpy_testhooks as hooks

VARIABLE = "TESKPY_EXTRA_SERIAL_PORTS"
EMPTY = {"systemLocation": "", "portName": "", "serialNumber": "", "vendorIdentifier": 0, "productIdentifier": 0}


class SerialPortListerTest(unittest.TestCase):
    def setUp(self):
        self.saved = os.environ.pop(VARIABLE, None)

    def tearDown(self):
        os.environ.pop(VARIABLE, None)
        if self.saved is not None:
            os.environ[VARIABLE] = self.saved

    def names(self, ports, own):
        return [p["portName"] for p in ports if p["portName"] in own]

    def test_unset_variable_leaves_qt_list(self):
        qt_only = hooks.availablePorts()
        os.environ[VARIABLE] = "sim0=/tmp/teskpy-none-0"
        added = hooks.availablePorts()
        self.assertEqual(len(added), len(qt_only) + 1)
        del os.environ[VARIABLE]
        self.assertEqual(hooks.availablePorts(), qt_only)

    def test_entries_become_records(self):
        os.environ[VARIABLE] = "simA=/dev/pts/91,0403,6015:/dev/pts/92"
        ports = {p["systemLocation"]: p for p in hooks.availablePorts()}
        self.assertEqual(ports["/dev/pts/91"], {"systemLocation": "/dev/pts/91", "portName": "simA",
                                                "serialNumber": "", "vendorIdentifier": 0x0403,
                                                "productIdentifier": 0x6015})
        self.assertEqual(ports["/dev/pts/92"]["portName"], "92")
        self.assertEqual(hooks.fromString("simA"), ports["/dev/pts/91"])

    def test_bridges_first_in_descending_names(self):
        os.environ[VARIABLE] = ":".join([
            "simS0=/tmp/teskpy-s0", "simUSB0=/tmp/teskpy-u0,0403,6015", "simUSB1=/tmp/teskpy-u1,0403,6015",
            "simOther=/tmp/teskpy-o,0403,1234"])
        own = {"simS0", "simUSB0", "simUSB1", "simOther"}
        self.assertEqual(self.names(hooks.availablePorts(), own), ["simUSB1", "simUSB0", "simS0", "simOther"])

    def test_unknown_names_give_the_empty_record(self):
        os.environ[VARIABLE] = "simA=/dev/pts/91"
        for name in ["teskpy-no-such-port", ""]:
            with self.subTest(name):
                self.assertEqual(hooks.fromString(name), EMPTY)


if __name__ == "__main__":
    unittest.main()
