"""Python values handed to the facade's writes, against a simulated ZNT640."""

import faulthandler
import pickle
import threading
import time
import unittest

import simhelpers
import teskpy
import teskpy_registryhooks as hooks
from valuehelpers import unpickle

# A deadlock holds the interpreter lock, so no Python timer could end it: the
# watchdog thread of faulthandler prints every stack and ends the process.
WATCHDOG_SECONDS = 120
JOIN_SECONDS = 60

UNSIGNED_PROPERTY = "PALETTE_INDEX_CURRENT"
DOUBLE_PROPERTY = "GAMMA_CORRECTION_CURRENT"


class FacadeValuesTest(unittest.TestCase):
    def setUp(self):
        faulthandler.dump_traceback_later(WATCHDOG_SECONDS, exit=True)
        self.addCleanup(faulthandler.cancel_dump_traceback_later)
        self.sim = simhelpers.start_simulators(self, 1, "--baud-start", "921600", personality="znt640")[0]
        simhelpers.use_serial_ports(self, [self.sim], names=["sim0"])
        self.manager = teskpy.CoreManager()
        self.manager.connectUart("sim0", teskpy.Baudrate.B_921600)

    def writes(self):
        return (self.manager.setPropertyValue, self.manager.setPropertyValueAndConfirm)


class ConversionOutsideTransactionsTest(FacadeValuesTest):
    def test_a_conversion_that_calls_the_manager(self):
        manager = self.manager
        start = manager.getPropertyValue(UNSIGNED_PROPERTY)
        gamma = manager.getPropertyValue(DOUBLE_PROPERTY)

        class Index:
            def __index__(self):
                manager.getPropertyValue(DOUBLE_PROPERTY)
                return start

        class Float:
            def __float__(self):
                manager.isPropertyWritable(DOUBLE_PROPERTY)
                return gamma

        for name, value in ((UNSIGNED_PROPERTY, Index()), (DOUBLE_PROPERTY, Float())):
            for write in self.writes():
                with self.subTest(name=name, write=write.__name__):
                    write(name, value)
        self.assertEqual(manager.getPropertyValue(UNSIGNED_PROPERTY), start)

    def test_another_thread_calls_the_manager_while_a_value_converts(self):
        manager = self.manager
        start = manager.getPropertyValue(UNSIGNED_PROPERTY)
        for write in self.writes():
            with self.subTest(write=write.__name__):
                converting = threading.Event()
                outcome = {}

                class Index:
                    def __index__(self):
                        converting.set()
                        # Sleeping hands the interpreter to the other thread.
                        time.sleep(0.2)
                        return start

                def writer():
                    try:
                        write(UNSIGNED_PROPERTY, Index())
                        outcome["writer"] = "written"
                    except Exception as error:  # reported below
                        outcome["writer"] = error

                def reader():
                    converting.wait(JOIN_SECONDS)
                    try:
                        outcome["reader"] = manager.getPropertyValue(DOUBLE_PROPERTY)
                    except Exception as error:
                        outcome["reader"] = error

                threads = [threading.Thread(target=writer, daemon=True),
                           threading.Thread(target=reader, daemon=True)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join(JOIN_SECONDS)
                    self.assertFalse(thread.is_alive())
                self.assertEqual(outcome["writer"], "written")
                self.assertIsInstance(outcome["reader"], float)


def wrong_type(label):
    return "Invalid value type (expected type: {})".format(label)


class RefusedValuesTest(FacadeValuesTest):
    def test_values_that_do_not_convert_name_the_label_and_send_nothing(self):
        cases = [
            ("UART_BAUDRATE_CURRENT", "Baudrate", [None, teskpy.Framerate.FPS_30]),
            ("SELECTED_LENS_RANGE_CURRENT", "PresetId", [None, teskpy.Lens.NOT_DEFINED]),
            ("DEAD_PIXELS_CURRENT", "DeadPixels", [None, teskpy.DeadPixel(1, 1)]),
            ("VIDEO_FORMAT_CURRENT", "VideoFormat", [None, 1.5, teskpy.Framerate.FPS_30]),
            (UNSIGNED_PROPERTY, "unsigned", [None, -1, "1"]),
            (DOUBLE_PROPERTY, "double", [None, "1.0"]),
        ]
        for name, label, values in cases:
            for value in values:
                for write in self.writes():
                    with self.subTest(name=name, value=value, write=write.__name__):
                        self.sim.clear()
                        with self.assertRaises(RuntimeError) as caught:
                            write(name, value)
                        self.assertEqual(str(caught.exception), wrong_type(label))
                        self.assertEqual(self.sim.writes(), [])

    def test_an_enumeration_value_without_a_name_never_reaches_the_core(self):
        with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
            teskpy.Baudrate(99)
        # Made where no constructor checks it, as a value read from a core would be.
        hooks.storeBaudrateNumber("BAUDRATE", 99)
        unnamed = hooks.get("BAUDRATE")
        # Unpickling gives back a lens no table names, as a core may report one.
        preset = pickle.loads(pickle.dumps(teskpy.PresetId(
            unpickle(teskpy.Lens, 99), teskpy.LensVariant.A, teskpy.PresetVersion.PRESET_VERSION_WITH_SNUC,
            teskpy.Range.R1)))
        for name, value, message in [("UART_BAUDRATE_CURRENT", unnamed, "Invalid enum value!"),
                                     ("UART_BAUDRATE_IN_FLASH", unnamed, "Invalid enum value!"),
                                     ("SELECTED_LENS_RANGE_CURRENT", preset, "Invalid lens range combination!")]:
            for write in self.writes():
                with self.subTest(name=name, write=write.__name__):
                    self.sim.clear()
                    with self.assertRaises(RuntimeError) as caught:
                        write(name, value)
                    self.assertEqual(str(caught.exception), message)
                    self.assertEqual(self.sim.writes(), [])
        self.assertTrue(self.manager.isCameraInMain())


class WriteOutcomeTest(FacadeValuesTest):
    def test_a_write_that_sends_nothing_raises_no_earlier_failure(self):
        # A register of its own, and a member of a shared register, whose write is the register's.
        for name, address, refused in [("NUC_MAX_PERIOD_CURRENT", 0x320, 900),
                                       ("FLIP_IMAGE_HORIZONTALLY_CURRENT", 0x208, True)]:
            with self.subTest(name):
                held = self.manager.getPropertyValue(name)
                self.sim.rule("cmd=0x81,from=0x%x,to=0x%x,fault=status:4" % (address, address))
                with self.assertRaises(RuntimeError) as raised:
                    self.manager.setPropertyValue(name, refused)
                self.assertEqual(str(raised.exception), "Write error!")
                self.sim.clear_faults()
                self.sim.clear()
                self.manager.setPropertyValue(name, held)
                self.assertEqual(self.sim.writes(), [])
                self.manager.setPropertyValue(name, refused)
                self.assertEqual(self.manager.getPropertyValue(name), refused)

    def test_a_refused_member_is_never_sent_by_the_other_members_write(self):
        # Refused member and its value, the other member of its register and its new value,
        # the register, the word the core starts with, and the word the other member's write sends.
        cases = [("FLIP_IMAGE_HORIZONTALLY_CURRENT", True, "FLIP_IMAGE_VERTICALLY_CURRENT", True, 0x208, 0, 1),
                 ("FLIP_IMAGE_HORIZONTALLY_IN_FLASH", True, "FLIP_IMAGE_VERTICALLY_IN_FLASH", True, 0xD0800208, 0, 1),
                 ("MGC_CONTRAST_CURRENT", 100, "MGC_BRIGHTNESS_CURRENT", 5, 0x608, 0x20002000, 0x00052000),
                 ("MGC_CONTRAST_IN_FLASH", 100, "MGC_BRIGHTNESS_IN_FLASH", 5, 0xD0800608, 0x20002000, 0x00052000)]
        messages = {"setPropertyValue": "Write error!",
                    "setPropertyValueAndConfirm": "setValueAndConfirm verification failed"}
        for refused, value, other, other_value, address, word, sent in cases:
            for write in self.writes():
                with self.subTest(refused, write=write.__name__):
                    held = self.manager.getPropertyValue(refused)
                    other_held = self.manager.getPropertyValue(other)
                    self.assertEqual(self.sim.word(address), word)
                    self.sim.clear()
                    self.sim.rule("cmd=0x81,from=0x%x,to=0x%x,fault=status:4" % (address, address))
                    with self.assertRaises(RuntimeError) as raised:
                        write(refused, value)
                    self.sim.clear_faults()
                    self.assertEqual(str(raised.exception), messages[write.__name__])
                    self.assertEqual(self.sim.word(address), word)
                    self.sim.clear()
                    # Values already held send nothing, the refused one included.
                    write(refused, held)
                    write(other, other_held)
                    self.assertEqual(self.sim.writes(address), [])
                    write(other, other_value)
                    self.assertEqual(self.sim.written_words(address), [sent])
                    self.assertEqual(self.sim.word(address), sent)
                    self.assertEqual(self.manager.getPropertyValue(refused), held)
                    write(other, other_held)


if __name__ == "__main__":
    unittest.main()
