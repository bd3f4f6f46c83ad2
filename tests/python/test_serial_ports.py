import contextlib
import ctypes
import fcntl
import os
import shutil
import struct
import tempfile
import unittest

import simhelpers
import teskpy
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

    def test_entries_become_records_and_malformed_ones_are_skipped(self):
        def record(path, name, vendor=0, product=0):
            return dict(EMPTY, systemLocation=path, portName=name, vendorIdentifier=vendor, productIdentifier=product)

        # (entry, the name it gives, its record, or None where it is skipped)
        rows = [
            ("simA=/dev/pts/91,0403,6015", "simA", record("/dev/pts/91", "simA", 0x0403, 0x6015)),
            ("/dev/pts/92", "92", record("/dev/pts/92", "92")),
            ("simC=/dev/pts/93,,F9", "simC", record("/dev/pts/93", "simC", 0, 0xF9)),
            ("simD=/dev/pts/94,4b4", "simD", record("/dev/pts/94", "simD", 0x04B4, 0)),
            ("simE=", "simE", None),
            ("simF=,0403,6015", "simF", None),
            # Five digits would wrap, here to the bridge's 0403 and 6015.
            ("simG=/dev/pts/95,10403,6015", "simG", None),
            ("simH=/dev/pts/96,0403,16015", "simH", None),
            ("simI=/dev/pts/97,00403,6015", "simI", None),
            ("simJ=/dev/pts/98,04g3,6015", "simJ", None),
            ("simK=/dev/pts/99,0x43,6015", "simK", None),
        ]
        qt_ports = hooks.availablePorts()
        os.environ[VARIABLE] = ":".join(entry for entry, _, _ in rows)
        ports = hooks.availablePorts()
        for entry, name, port in rows:
            with self.subTest(entry):
                self.assertEqual([p for p in ports if p["portName"] == name], [port] if port else [])
                self.assertEqual(hooks.fromString(name), port or EMPTY)
        self.assertEqual(len(ports), len(qt_ports) + sum(1 for _, _, port in rows if port))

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

    def test_each_device_and_each_name_is_listed_once_as_its_first_entry_gives_it(self):
        qt_ports = hooks.availablePorts()
        sim = simhelpers.start_simulators(self, 1, "--baud-start", "921600", personality="znt640")[0]
        folder = tempfile.mkdtemp(prefix="teskpy-ports-")
        self.addCleanup(shutil.rmtree, folder)

        def link(name, target):
            path = os.path.join(folder, name)
            os.symlink(target, path)
            return path

        def record(port, path):
            return dict(EMPTY, systemLocation=path, portName=port)

        dotted = sim.path.replace("/pts/", "/pts/../pts/")
        self.assertNotEqual(dotted, sim.path)
        # (the record that stands, the later entries, whether those reach the simulator)
        rows = [
            ("the same path twice", record("sim0", sim.path), [("again", sim.path)], True),
            ("through ..", record("dots", dotted), [("sim0", sim.path)], True),
            ("through a symbolic link", record("sim0", sim.path), [("by-id", link("usb-sim", sim.path))], True),
            ("a missing path written two ways", record("gone", "/tmp/teskpy-none-0"),
             [("again", "/tmp/./teskpy-none-0")], False),
            ("one name for two devices", record("sim0", sim.path), [("sim0", "/tmp/teskpy-none-0")], True),
            ("a name of an entry left out for its device", record("sim0", sim.path),
             [("again", sim.path), ("again", "/tmp/teskpy-none-0")], True),
        ]
        if qt_ports:
            qt = qt_ports[0]
            rows.append(("a port Qt lists", qt, [("mine", qt["systemLocation"]),
                                                 ("by-id", link("usb-qt", qt["systemLocation"]))], False))
            rows.append(("a name Qt lists", qt, [(qt["portName"], sim.path)], False))
        else:
            with self.subTest("a port Qt lists"):
                self.skipTest("Qt lists no serial port on this machine")
        for name, first, later, connects in rows:
            with self.subTest(name):
                from_qt = first in qt_ports
                given = later if from_qt else [(first["portName"], first["systemLocation"])] + later
                os.environ[VARIABLE] = ":".join("%s=%s" % entry for entry in given)
                self.assertCountEqual(hooks.availablePorts(), qt_ports + ([] if from_qt else [first]))
                # A name names its first entry, also one left out of the list.
                owners = {}
                for port in qt_ports + [record(*entry) for entry in given]:
                    owners.setdefault(port["portName"], port)
                for port in dict.fromkeys(name for name, _ in later):
                    self.assertEqual(hooks.fromString(port), owners[port])
                    if connects:
                        manager = teskpy.CoreManager()
                        manager.connectUart(port, teskpy.Baudrate.B_921600)
                        self.assertTrue(manager.isCameraInMain())
                        manager.disconnect()

    def test_a_device_given_twice_is_one_port_to_the_automatic_search(self):
        sim = simhelpers.start_simulators(self, 1, "--baud-start", "921600", personality="znt640")[0]
        # Locked by this test: every attempt on the line is refused at once.
        line = os.open(sim.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, line)
        fcntl.flock(line, fcntl.LOCK_EX | fcntl.LOCK_NB)
        os.environ[VARIABLE] = "sim0=%s:again=%s" % (sim.path, sim.path.replace("/pts/", "/pts/../pts/"))

        def search():
            # The machine's own ports are searched too, with the error for several ports.
            alone = len(hooks.availablePorts()) == 1
            try:
                teskpy.CoreManager().connectUartAuto()
            except RuntimeError as error:
                if str(error) != ("Connect failed." if alone else "Error, unable to connect to any port."):
                    raise
                return
            raise RuntimeError("connected")

        # As nobody when root: a port of the machine's that Qt lists then refuses at once,
        # where a silent one would cost its 45 s.
        with counted_opens(sim.path) as opens:
            self.assertEqual(simhelpers.run_unprivileged([sim], [("search", search)]), "")
        # Once at each of the 3 rates for each of the 3 models.
        self.assertEqual(opens, [9])

    def test_a_name_the_automatic_search_reports_connects_to_the_same_device(self):
        # At the search's first rate. The second entry of the name is a bridge, which the
        # search would try first; "zsim" sorts before the machine's own tty ports.
        first, second = simhelpers.start_simulators(self, 2, "--baud-start", "3000000", personality="plv1280")
        simhelpers.use_serial_ports(self, [first, second], names=["zsim", "zsim"], usb=[None, (0x0403, 0x6015)])
        manager = teskpy.CoreManager()
        manager.connectUartAuto()
        self.assertEqual(manager.getPortName(), "zsim")
        manager.disconnect()
        manager.connectUart("zsim", teskpy.Baudrate.B_3000000)
        self.assertTrue(manager.isCameraInMain())
        self.assertGreater(first.count(), 0)
        self.assertEqual(second.count(), 0)


IN_OPEN = 0x20
IN_CLOSE = 0x18  # either kind: the closes between keep the opens from being merged


@contextlib.contextmanager
def counted_opens(path):
    """Counts the opens of `path` by any process inside the block (inotify); the yielded
    list gets the number at its end."""
    libc = ctypes.CDLL(None, use_errno=True)
    watch = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if watch < 0:
        raise OSError(ctypes.get_errno(), "inotify_init1")
    opens = []
    events = b""
    try:
        if libc.inotify_add_watch(watch, os.fsencode(path), IN_OPEN | IN_CLOSE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + path)
        yield opens
        with contextlib.suppress(BlockingIOError):
            while True:
                events += os.read(watch, 65536)
    finally:
        os.close(watch)
    count = 0
    offset = 0
    while offset < len(events):
        _, mask, _, length = struct.unpack_from("iIII", events, offset)
        count += 1 if mask & IN_OPEN else 0
        offset += 16 + length
    opens.append(count)


if __name__ == "__main__":
    unittest.main()
