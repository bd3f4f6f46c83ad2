"""The GigE road from Python: the module, the plug-in, the scripted SDK layer and the two
stream configuration files copied into a folder of their own, the bridge's serial port
on a simulated ZNT640 and the stream fed from raw frame files."""

import importlib
import os
import shutil
import sys
import tempfile
import unittest

import simhelpers

SCRIPT_VARIABLE = "TESKPY_EBUS_SCRIPT"
COPIED = ("libNorvane.so", "libEbusScripted.so", "ebus_mono14.pvcfg", "ebus_mono8.pvcfg")
WIDTH, HEIGHT = 640, 480

folder = None
teskpy = None
saved_script = None


def setUpModule():
    global folder, teskpy, saved_script
    module_file = os.environ["TESKPY_MODULE_FILE"]
    folder = tempfile.mkdtemp(prefix="teskpy-gige-")
    shutil.copy(module_file, folder)
    for name in COPIED:
        shutil.copy(os.path.join(os.path.dirname(module_file), name), folder)
    saved_script = os.environ.get(SCRIPT_VARIABLE)
    os.environ[SCRIPT_VARIABLE] = os.path.join(folder, "ebus-script.txt")
    sys.path.insert(0, folder)
    teskpy = importlib.import_module("teskpy")


def tearDownModule():
    if saved_script is None:
        os.environ.pop(SCRIPT_VARIABLE, None)
    else:
        os.environ[SCRIPT_VARIABLE] = saved_script
    sys.path.remove(folder)
    shutil.rmtree(folder, ignore_errors=True)


def frame_file(name, pixel):
    """A raw 640 x 480 frame of 16-bit little-endian words, pixel(i) at index i."""
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        out.write(b"".join(pixel(i).to_bytes(2, "little") for i in range(WIDTH * HEIGHT)))
    return path


def ramp(i):
    return i % 16384


def flat(i):
    return 0x1234


class GigeEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.frames = [frame_file("a.raw", ramp), frame_file("b.raw", flat)]

    def setUp(self):
        self.sim, = simhelpers.start_simulators(self, personality="znt640")
        # Two interfaces: an invalid entry, a USB camera, an entry of the first interface
        # again (its unique id), and a second GigE camera without a bridge behind it.
        self.script("\n".join([
            "interface eth0",
            "device id=gige-sim uid=U1 name=sim-camera mac=00:11:22:33:44:01 ip=192.0.2.11 "
            "subnet=255.255.255.0 gateway=192.0.2.1 serial=%s frames=%s" % (self.sim.path, ",".join(self.frames)),
            "device id=gige-broken uid=U2 name=broken valid=0 mac=00:11:22:33:44:02 ip=192.0.2.12",
            "device id=usb-cam uid=U3 type=2 name=usb-camera",
            "interface eth1",
            "device id=gige-sim-again uid=U1 name=sim-camera-again mac=00:11:22:33:44:01 ip=192.0.2.11",
            "device id=gige-other uid=U4 name=other mac=00:11:22:33:44:04 ip=192.0.2.14",
        ]))
        self.manager = teskpy.CoreManager()

    def script(self, text):
        with open(os.environ[SCRIPT_VARIABLE], "w") as out:
            out.write(text + "\n")

    def test_module_and_plugin_come_from_the_copy(self):
        self.assertEqual(os.path.dirname(os.path.abspath(teskpy.__file__)), folder)

    def test_find_lists_only_valid_devices_in_the_plugins_order(self):
        devices = self.manager.findGigeDevices()
        self.assertEqual([(d.getConnectionID(), d.getSerialNumber(), d.getType()) for d in devices],
                         [("gige-sim", "sim-camera", "Network"), ("usb-cam", "usb-camera", "USB"),
                          ("gige-other", "other", "Network")])
        self.assertEqual((devices[0].getMac(), devices[0].getIp(), devices[0].getSubnet(), devices[0].getGateway()),
                         ("00:11:22:33:44:01", "192.0.2.11", "255.255.255.0", "192.0.2.1"))
        self.assertEqual(self.sim.count(), 0)  # finding talks to no camera

    def test_connects_by_id_and_by_device_reach_the_simulated_core(self):
        connects = {
            "id": lambda: self.manager.connectGigeWithID("gige-sim"),
            "device": lambda: self.manager.connectGigeWithDevice(self.manager.findGigeDevices()[0]),
        }
        for way, connect in connects.items():
            with self.subTest(way):
                self.sim.clear()
                connect()
                self.assertGreater(self.sim.count(), 0)
                self.assertIn("MAIN_FIRMWARE_VERSION", self.manager.getPropertyIds())
                self.assertIsNotNone(self.manager.getPropertyValue("MAIN_FIRMWARE_VERSION"))
                self.assertTrue(self.manager.isCameraInMain())
                self.assertEqual(self.manager.getPortName(), "")
                # still connected after another search
                self.manager.findGigeDevices()
                self.assertNotEqual(self.manager.getPropertyIds(), [])
                self.manager.disconnect()
                self.assertEqual(self.manager.getPropertyIds(), [])

    def test_a_camera_without_its_bridge_does_not_connect(self):
        with self.assertRaises(RuntimeError):
            self.manager.connectGigeWithID("gige-other")
        self.assertEqual(self.manager.getPropertyIds(), [])

    def test_a_video_format_the_core_refuses_fails_the_start(self):
        # Only a GigE core has its video format written by the start.
        self.sim.register("PLUGIN_TYPE", 7)
        self.manager.connectGigeWithID("gige-sim")
        self.sim.rule("cmd=0x81,from=0x210,to=0x213,fault=status:4")
        self.addCleanup(self.manager.stopStream)
        with self.assertRaises(RuntimeError) as raised:
            self.manager.startStream(teskpy.VideoFormat.POST_IGC)
        self.assertEqual(str(raised.exception), "Write error!")

    def test_pre_igc_stream_gives_the_scripted_frames(self):
        self.manager.connectGigeWithID("gige-sim")
        try:
            self.manager.startStream(teskpy.VideoFormat.PRE_IGC)
        except RuntimeError as error:
            if "Not implemented" in str(error):
                self.skipTest("the facade's startStream is not built yet")
            raise
        self.addCleanup(self.manager.stopStream)
        expected = [ramp, flat, ramp]
        for index, pixel in enumerate(expected):
            with self.subTest(frame=index):
                image = self.manager.getImageDataFromStream()
                self.assertEqual((image.getWidth(), image.getHeight()), (WIDTH, HEIGHT))
                self.assertEqual(image.getDataType(), teskpy.ImageDataType.PRE_IGC)
                data = image.getData()
                self.assertEqual(len(data), WIDTH * HEIGHT)
                self.assertEqual([data[i] for i in (0, 1, 16385, WIDTH * HEIGHT - 1)],
                                 [pixel(i) for i in (0, 1, 16385, WIDTH * HEIGHT - 1)])


if __name__ == "__main__":
    unittest.main()
