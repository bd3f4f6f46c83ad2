import os
import subprocess
import unittest

import teskpy


class Simulator:
    """One simulated core on a pty, named in the port variable while it runs."""

    def __init__(self, name, personality, *options):
        self.name = name
        self.process = subprocess.Popen([os.environ["TESKPY_CAMERA_SIM"], "--personality", personality, *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.path = self.process.stdout.readline().strip()
        if not self.path:
            self.stop()
            raise RuntimeError("the simulator did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.process.stdout.close()


class FacadeOverSimulator(unittest.TestCase):
    def start(self, personality, *options, name="ttySIM0"):
        simulator = Simulator(name, personality, *options)
        self.addCleanup(simulator.stop)
        self.ports.append("{}={}".format(name, simulator.path))
        os.environ["TESKPY_EXTRA_SERIAL_PORTS"] = ":".join(self.ports)
        return simulator

    def setUp(self):
        self.ports = []
        saved = os.environ.get("TESKPY_EXTRA_SERIAL_PORTS")
        self.addCleanup(lambda: os.environ.__setitem__("TESKPY_EXTRA_SERIAL_PORTS", saved)
                        if saved is not None else os.environ.pop("TESKPY_EXTRA_SERIAL_PORTS", None))
        self.manager = teskpy.CoreManager()


class ConnectionTest(FacadeOverSimulator):
    def test_each_model_connects_and_lists_only_usable_ids(self):
        for personality in ("znt640", "znt640v2", "plv1280"):
            with self.subTest(personality=personality):
                self.start(personality, "--baud-start", "921600", name="tty" + personality)
                self.manager.connectUart("tty" + personality, teskpy.Baudrate.B_921600)
                ids = self.manager.getPropertyIds()
                self.assertIn("MAIN_FIRMWARE_VERSION", ids)
                self.assertEqual(len(ids), len(set(ids)))
                self.assertEqual(self.manager.getPortName(), "tty" + personality)
                self.assertTrue(self.manager.isCameraInMain())
                self.assertFalse(self.manager.isCameraInLoader())
                for property in ids:
                    self.assertTrue(self.manager.hasProperty(property), property)
                self.manager.disconnect()
                self.assertEqual(self.manager.getPropertyIds(), [])
                self.assertEqual(self.manager.getPortName(), "")

    def test_baudrate_name_as_text_in_any_case(self):
        self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("ttySIM0", "b_921600")
        self.assertNotEqual(self.manager.getPropertyIds(), [])

    def test_port_alone_finds_the_rate(self):
        self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("ttySIM0")
        self.assertNotEqual(self.manager.getPropertyIds(), [])

    def test_automatic_connect(self):
        self.start("plv1280", "--baud-start", "3000000")
        self.manager.connectUartAuto()
        self.assertEqual(self.manager.getPortName(), "ttySIM0")

    def test_znt_loader_is_in_loader_and_not_in_main(self):
        self.start("znt640", "--baud-start", "921600", "--loader")
        self.manager.connectUart("ttySIM0", teskpy.Baudrate.B_921600)
        self.assertTrue(self.manager.isCameraInLoader())
        self.assertFalse(self.manager.isCameraInMain())

    def test_plv_is_never_in_loader_even_without_link(self):
        self.start("plv1280", "--baud-start", "921600")
        self.manager.connectUart("ttySIM0", teskpy.Baudrate.B_921600)
        self.manager.disconnect()
        self.assertFalse(self.manager.isCameraInLoader())
        with self.assertRaises(RuntimeError):
            self.manager.isCameraInMain()


class PropertyAccessTest(FacadeOverSimulator):
    def setUp(self):
        super().setUp()
        self.start("znt640", "--baud-start", "921600")
        self.manager.connectUart("ttySIM0", teskpy.Baudrate.B_921600)

    def test_lookup_is_case_sensitive(self):
        self.assertTrue(self.manager.hasProperty("MAIN_FIRMWARE_VERSION"))
        for call in (self.manager.hasProperty, self.manager.isPropertyReadable, self.manager.isPropertyWritable):
            with self.subTest(call=call.__name__):
                self.assertFalse(call("main_firmware_version"))
        for call in (self.manager.getPropertyValue, self.manager.getPropertyDescription,
                     self.manager.getMinAndMaxValidValues, self.manager.getPropertyMinimumSupportedVersion):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Property not found$"):
                    call("main_firmware_version")

    def test_read_only_property(self):
        self.assertTrue(self.manager.isPropertyReadable("MAIN_FIRMWARE_VERSION"))
        self.assertFalse(self.manager.isPropertyWritable("MAIN_FIRMWARE_VERSION"))
        self.assertIsNotNone(self.manager.getPropertyValue("MAIN_FIRMWARE_VERSION"))
        for call in (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Property not writable$"):
                    call("MAIN_FIRMWARE_VERSION", "1.0.0")

    def test_minimum_supported_version(self):
        self.assertEqual(self.manager.getPropertyMinimumSupportedVersion("MAIN_FIRMWARE_VERSION"), "0.0.0")

    def test_no_numeric_range_outside_arithmetic_types(self):
        with self.assertRaisesRegex(RuntimeError, "^Property has no numeric range$"):
            self.manager.getMinAndMaxValidValues("MAIN_FIRMWARE_VERSION")

    def test_baudrate_takes_only_the_member(self):
        for value in ("B_921600", 921600):
            with self.subTest(value=value):
                with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: Baudrate\)$"):
                    self.manager.setPropertyValue("UART_BAUDRATE_CURRENT", value)

    def test_lens_range_takes_only_a_preset_id(self):
        if not self.manager.hasProperty("SELECTED_LENS_RANGE_CURRENT"):
            self.skipTest("no lens range on this core")
        with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: PresetId\)$"):
            self.manager.setPropertyValue("SELECTED_LENS_RANGE_CURRENT", 1)

    def test_wrong_dead_pixel_value_is_refused_before_anything_is_sent(self):
        for call in (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: DeadPixels\)$"):
                    call("DEAD_PIXELS_CURRENT", [1, 2, 3])
                # Still connected: nothing went wrong on the link.
                self.assertTrue(self.manager.isCameraInMain())


if __name__ == "__main__":
    unittest.main()
