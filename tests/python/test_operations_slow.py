import os
import sys
import tempfile
import unittest

import simhelpers
import teskpy
from opshelpers import PLV_DIRTY_FLAGS, PLV_SAVE_TRIGGER, PLV_TRIGGER, ZNT_FLASH, ZNT_TRIGGER, connect, write_uznt


def utesk_manifest(device, version):
    """A CBOR map of two short text pairs."""
    def text(value):
        data = value.encode()
        return bytes([0x60 + len(data)]) + data
    return b"\xa2" + text("device") + text(device) + text("version") + text(version)


class ZntResetsAndUpdateTest(unittest.TestCase):
    def test_soft_reset_comes_back_in_main_with_the_ids(self):
        sim, manager = connect(self, "znt640")
        ids = manager.getPropertyIds()
        manager.resetCore()
        self.assertEqual(sim.written_words(ZNT_TRIGGER), [0x1])
        self.assertTrue(manager.isCameraInMain())
        self.assertEqual(manager.getPropertyIds(), ids)

    def test_reset_to_loader_keeps_the_link_rate(self):
        sim, manager = connect(self, "znt640", baudrate=teskpy.Baudrate.B_921600)
        manager.activateResetTriggerAndReconnect("reset_to_loader")
        self.assertIn(0x2, sim.written_words(ZNT_TRIGGER))
        self.assertTrue(manager.isCameraInLoader())
        self.assertIn("921600", str(manager.getPropertyValue("UART_BAUDRATE_CURRENT")))

    def test_a_package_is_flashed_at_its_addresses(self):
        sim, manager = connect(self, "znt640")
        members = [("a.bin", ZNT_FLASH, bytes(range(256))), ("b.bin", ZNT_FLASH + 0x10000, b"\x12\x34\x56\x78" * 32)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "two.uznt")
            write_uznt(path, members)
            manager.updateFirmware(path)
        for name, address, data in members:
            with self.subTest(name):
                self.assertEqual(sim.peek(address, len(data)), data)
        self.assertTrue(manager.isCameraInMain())
        self.assertTrue(manager.getPropertyIds())

    def test_a_znt640v2_updated_from_its_loader_comes_back_as_itself(self):
        # In its loader it answers as a ZNT640, so it takes a ZNT640 package.
        sim, manager = connect(self, "znt640v2", "--loader", baudrate=teskpy.Baudrate.B_921600)
        self.assertTrue(manager.isCameraInLoader())
        data = bytes(range(256))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "loader.uznt")
            write_uznt(path, [("a.bin", ZNT_FLASH, data)], device="ZNT640")
            manager.updateFirmware(path)
        self.assertEqual(sim.peek(ZNT_FLASH, len(data)), data)
        self.assertTrue(manager.isCameraInMain())
        self.assertIn("921600", str(manager.getPropertyValue("UART_BAUDRATE_CURRENT")))
        ids = manager.getPropertyIds()
        # The ZNT640V2 has no digital zoom; the list is the one a connect by port makes.
        self.assertNotIn("DIGITAL_ZOOM_SCALE_CURRENT", ids)
        manager.disconnect()
        manager.connectUart("sim0", teskpy.Baudrate.B_921600)
        self.assertEqual(manager.getPropertyIds(), ids)


class PlvResetsAndUpdateTest(unittest.TestCase):
    def test_factory_reset_by_trigger_restores_the_defaults(self):
        sim, manager = connect(self, "plv1280")
        default = manager.getPropertyValue("MGC_CONTRAST_CURRENT")
        manager.setPropertyValueAndConfirm("MGC_CONTRAST_CURRENT", int(default) + 1)
        self.assertNotEqual(manager.getPropertyValue("MGC_CONTRAST_CURRENT"), default)
        sim.clear()
        manager.activateResetTriggerAndReconnect(teskpy.ResetTrigger.RESET_TO_FACTORY_DEFAULT)
        self.assertEqual(sim.written_words(PLV_TRIGGER), [0x10])
        self.assertEqual(manager.getPropertyValue("MGC_CONTRAST_CURRENT"), default)
        self.assertTrue(manager.getPropertyIds())

    def test_a_utesk_package_is_uploaded_unchanged(self):
        import zipfile
        sim, manager = connect(self, "plv1280")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "new.utesk")
            with zipfile.ZipFile(path, "w") as package:
                package.writestr("manifest.cbor", utesk_manifest("PLV1280", "1.3.0"))
                package.writestr("image.bin", bytes(range(256)) * 4)
            with open(path, "rb") as package:
                content = package.read()
            manager.updateFirmware(path)
        self.assertEqual(sim.file("/update.utesk"), content)
        self.assertTrue(manager.isCameraInMain())


class PlvUnfinishedSaveTest(unittest.TestCase):
    def test_a_dirty_bit_that_never_clears_fails_the_save(self):
        # The core's ten seconds: the facade offers no shorter wait.
        sim, manager = connect(self, "plv1280", "--save-time", "forever")
        with self.assertRaises(RuntimeError) as raised:
            manager.savePersistanceGroup(teskpy.PersistenceGroup.PALETTE)
        self.assertEqual(str(raised.exception), "Group save unfinished!")
        self.assertEqual(sim.written_words(PLV_SAVE_TRIGGER), [0x400])
        self.assertEqual(sim.word(PLV_DIRTY_FLAGS) & 0x400, 0x400)


class HeldThroughRestartsTest(unittest.TestCase):
    """Another program that keeps trying to take the port never gets it while a reset or
    an update restarts the core, whatever model it comes back as."""

    def utesk(self, folder):
        import zipfile
        path = os.path.join(folder, "new.utesk")
        with zipfile.ZipFile(path, "w") as package:
            package.writestr("manifest.cbor", utesk_manifest("PLV1280", "1.3.0"))
            package.writestr("image.bin", bytes(range(256)))
        return path

    def uznt(self, folder):
        path = os.path.join(folder, "loader.uznt")
        write_uznt(path, [("a.bin", ZNT_FLASH, bytes(range(256)))], device="ZNT640")
        return path

    def test_no_other_program_gets_the_port_mid_operation(self):
        rows = [
            ("PLV1280 reset", "plv1280", (), lambda manager, folder: manager.resetCore()),
            ("PLV1280 factory reset", "plv1280", (),
             lambda manager, folder: manager.activateResetTriggerAndReconnect(
                 teskpy.ResetTrigger.RESET_TO_FACTORY_DEFAULT)),
            ("PLV1280 update", "plv1280", (), lambda manager, folder: manager.updateFirmware(self.utesk(folder))),
            ("ZNT640 reset", "znt640", (), lambda manager, folder: manager.resetCore()),
            # Into main firmware as a ZNT640V2: handed to that model over the same port.
            ("ZNT640V2 updated from its loader", "znt640v2", ("--loader",),
             lambda manager, folder: manager.updateFirmware(self.uznt(folder))),
        ]
        for name, personality, options, operation in rows:
            with self.subTest(name):
                sim, manager = connect(self, personality, *options, baudrate=teskpy.Baudrate.B_921600)
                with tempfile.TemporaryDirectory() as folder, simhelpers.port_watcher(sim, sys.executable) as free:
                    operation(manager, folder)
                self.assertEqual(free, [0])
                self.assertTrue(manager.isCameraInMain())
                manager.disconnect()
                self.assertFalse(simhelpers.line_marked(sim))


class UnprivilegedResetTest(unittest.TestCase):
    def test_the_reconnect_after_a_reset_opens_the_line_again(self):
        # The line stays exclusive only while a link holds it, so the reconnect's new
        # link opens it for a user whom the mark binds.
        for personality in ("znt640", "plv1280"):
            with self.subTest(personality):
                sim = simhelpers.start_simulators(self, 1, "--baud-start", "921600", personality=personality)[0]
                simhelpers.use_serial_ports(self, [sim])
                managers = []

                def connect():
                    managers.append(teskpy.CoreManager())
                    managers[0].connectUart("sim0", teskpy.Baudrate.B_921600)

                def in_main():
                    if not managers[0].isCameraInMain():
                        raise RuntimeError("not in main")

                steps = [("connect", connect), ("reset", lambda: managers[0].resetCore()),
                         ("after the reset", in_main), ("disconnect", lambda: managers[0].disconnect())]
                self.assertEqual(simhelpers.run_unprivileged([sim], steps), "")


if __name__ == "__main__":
    unittest.main()
