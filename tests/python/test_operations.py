import os
import tempfile
import unittest

import teskpy
import teskpy_testhooks as hooks
from opshelpers import PLV_DIRTY_FLAGS, PLV_SAVE_TRIGGER, PLV_TRIGGER, ZNT_FLASH, ZNT_TRIGGER, connect, write_uznt
from valuehelpers import unpickle


class TriggerQueriesTest(unittest.TestCase):
    def test_answers_without_a_camera_in_both_forms(self):
        manager = teskpy.CoreManager()  # the ZNT640 model is active until a connect
        for name, query, item, text, expected in [
            ("nuc offset update", manager.supportsCommonTrigger, teskpy.CommonTrigger.NUC_OFFSET_UPDATE,
             "nuc_offset_update", True),
            ("software reset", manager.supportsResetTrigger, teskpy.ResetTrigger.SOFTWARE_RESET, "Software_Reset",
             True),
            ("reset to loader", manager.supportsResetTrigger, teskpy.ResetTrigger.RESET_TO_LOADER, "RESET_TO_LOADER",
             True),
        ]:
            with self.subTest(name):
                self.assertEqual(query(item), expected)
                self.assertEqual(query(trigger=text), expected)

    def test_texts_that_name_no_item(self):
        manager = teskpy.CoreManager()
        for name, call in [
            ("support query", lambda: manager.supportsCommonTrigger("NUC")),
            ("reset support query", lambda: manager.supportsResetTrigger("")),
            ("activation", lambda: manager.activateCommonTrigger("NUC_OFFSET_UPDATE_NOW")),
            ("reset", lambda: manager.activateResetTriggerAndReconnect("RESET")),
        ]:
            with self.subTest(name):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), "Invalid enum value!")
        with self.assertRaises(TypeError):
            manager.activateCommonTrigger(0)


class ZntOperationsTest(unittest.TestCase):
    def setUp(self):
        self.sim, self.manager = connect(self, "znt640")

    def test_nuc_offset_update_in_text_and_by_its_method(self):
        for name, call in [("lower-case text", lambda: self.manager.activateCommonTrigger("nuc_offset_update")),
                           ("enumeration", lambda: self.manager.activateCommonTrigger(
                               teskpy.CommonTrigger.NUC_OFFSET_UPDATE)),
                           ("method", self.manager.runNucOffsetUpdate)]:
            with self.subTest(name):
                self.sim.clear()
                call()
                self.assertEqual(self.sim.written_words(ZNT_TRIGGER), [0x4])
                self.assertFalse(self.manager.isAnyTriggerActive())

    def test_persistence_groups_are_refused_without_a_word_sent(self):
        with self.assertRaises(RuntimeError) as raised:
            self.manager.savePersistanceGroup(teskpy.PersistenceGroup.ALL)
        self.assertEqual(str(raised.exception), "Unsupported operation.")
        self.assertEqual(self.sim.frames(), [])

    def test_updates_that_stop_before_anything_is_flashed(self):
        ids = self.manager.getPropertyIds()
        member = [("main.bin", ZNT_FLASH, bytes(range(64)))]
        with tempfile.TemporaryDirectory() as folder:
            def package(name, **options):
                path = os.path.join(folder, name)
                write_uznt(path, member, **options)
                return path

            for name, path, message in [
                ("missing file", os.path.join(folder, "none.uznt"), "Failed to open UZNT file."),
                ("not a package", os.path.join(folder, "notes.txt"), "Unsupported firmware update file!"),
                ("another model", package("v2.uznt", device="ZNT640V2"), "Invalid device type!"),
                ("bad member digest", package("digest.uznt", hashes=["00" * 32]), "Read firmware error!"),
                ("blocking restriction", package("blocked.uznt", main_restrictions=[
                    {"from": None, "to": None, "error": "Update the loader first."}]), "Update the loader first."),
            ]:
                with self.subTest(name):
                    self.sim.clear()
                    with self.assertRaises(RuntimeError) as raised:
                        self.manager.updateFirmware(path)
                    self.assertEqual(str(raised.exception), message)
                    self.assertEqual(self.sim.writes(), [])
                    self.assertEqual(self.manager.getPropertyIds(), ids)


class PlvOperationsTest(unittest.TestCase):
    def setUp(self):
        self.sim, self.manager = connect(self, "plv1280")

    def test_a_persistence_group_save_waits_for_the_dirty_flags(self):
        for name, group, mask in [("one group", teskpy.PersistenceGroup(3), 1 << 3),
                                  ("all", teskpy.PersistenceGroup.ALL, 0xFFFFFFFF)]:
            with self.subTest(name):
                self.sim.clear()
                self.manager.savePersistanceGroup(group)
                self.assertEqual(self.sim.written_words(PLV_SAVE_TRIGGER), [mask])
                self.assertEqual(self.sim.word(PLV_DIRTY_FLAGS), 0)

    def test_a_save_the_core_refuses_raises_the_write_error(self):
        self.sim.rule("cmd=0x81,from=0x%x,to=0x%x,fault=status:4" % (PLV_SAVE_TRIGGER, PLV_SAVE_TRIGGER))
        with self.assertRaises(RuntimeError) as raised:
            self.manager.savePersistanceGroup(teskpy.PersistenceGroup.PALETTE)
        self.assertEqual(str(raised.exception), "Write error!")
        self.sim.clear_faults()
        self.sim.clear()
        self.manager.savePersistanceGroup(teskpy.PersistenceGroup.PALETTE)
        self.assertEqual(self.sim.written_words(PLV_SAVE_TRIGGER), [0x400])

    def test_operations_whose_trigger_write_is_refused_raise_it(self):
        for name, call in [
            ("common trigger", self.manager.runNucOffsetUpdate),
            ("soft reset", self.manager.resetCore),
            ("factory reset", self.manager.resetToFactoryDefault),
            ("reset trigger", lambda: self.manager.activateResetTriggerAndReconnect("SOFTWARE_RESET")),
        ]:
            with self.subTest(name):
                self.sim.rule("cmd=0x81,from=0x%x,to=0x%x,fault=status:4" % (PLV_TRIGGER, PLV_TRIGGER))
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), "Write error!")
                self.sim.clear_faults()
                self.assertTrue(self.manager.isCameraInMain())

    def test_unsupported_reset_trigger_rebuilds_the_ids(self):
        ids = self.manager.getPropertyIds()
        self.assertFalse(self.manager.supportsResetTrigger(teskpy.ResetTrigger.RESET_TO_LOADER))
        with self.assertRaises(RuntimeError) as raised:
            self.manager.activateResetTriggerAndReconnect(teskpy.ResetTrigger.RESET_TO_LOADER)
        self.assertEqual(str(raised.exception), "Unsupported reset trigger.")
        self.assertEqual(self.sim.written_words(PLV_TRIGGER), [])
        self.assertEqual(self.manager.getPropertyIds(), ids)
        self.assertTrue(self.manager.isCameraInMain())


class PlvDeviceFilesTest(unittest.TestCase):
    """Files that the core still holds open, and a preset document cut by a failed write."""

    PALETTE = "PALETTE_USER_2_CURRENT"
    PALETTE_FILE = "/palettes/15.cbor"
    PRESET_ID = "PRESET_1_PRESET_ID"
    PRESET_FILE = "/presets/0/metadata.cbor"
    ARTICLE_NUMBER = 0x130

    def setUp(self):
        self.sim, self.manager = connect(self, "plv1280")

    def reconnect_as_a_new_manager(self):
        self.manager.disconnect()
        self.manager = teskpy.CoreManager()
        self.manager.connectUart("sim0")

    def preset(self, lens, variant, range_item):
        return teskpy.PresetId(lens, variant, teskpy.PresetVersion.PRESET_VERSION_WITH_SNUC, range_item)

    def test_a_file_left_open_on_the_core_never_blocks_the_next_write(self):
        for name, leave_open in [
            ("left by a program that ended mid-transfer", lambda: self.sim.leave_file_open("/deadpixels.cbor")),
            ("open carried out, its answer lost", lambda: self.sim.rule("cmd=0x90,limit=1,fault=noanswer")),
            ("chunk refused, the file kept open", lambda: self.sim.rule("cmd=0x93,limit=1,fault=status:10")),
        ]:
            with self.subTest(name):
                self.reconnect_as_a_new_manager()
                leave_open()
                self.manager.setPropertyValue(self.PALETTE, teskpy.Palette(name, [[1, 2, 3]] * 256))
                self.sim.clear_faults()
                self.assertFalse(self.sim.is_file_open())
                self.assertIn(name.encode(), self.sim.file(self.PALETTE_FILE))
                self.assertEqual(len(self.manager.getPropertyValue("DEAD_PIXELS_CURRENT")), 2)

    def test_a_preset_document_cut_by_a_failed_write_is_written_anew(self):
        self.sim.poke(self.ARTICLE_NUMBER, b"PLV1280-R-S-E25-30".ljust(32, b"\0"))
        self.sim.mode("admin")
        first = self.preset(teskpy.Lens.PLV_35, teskpy.LensVariant.A, teskpy.Range.R1)
        second = self.preset(teskpy.Lens.PLV_50, teskpy.LensVariant.B, teskpy.Range.R2)

        def refused_twice():
            # The chunk and the chunk of the retry: the open for writing has emptied the file.
            self.sim.rule("cmd=0x93,limit=2,fault=status:10")
            with self.assertRaises(RuntimeError) as raised:
                self.manager.setPropertyValue("PRESET_1_TIMESTAMP", 1700000000)
            self.assertEqual(str(raised.exception), "Write error!")
            self.sim.clear_faults()
            self.assertEqual(self.sim.file(self.PRESET_FILE), b"")

        def cut_mid_way():
            whole = self.sim.file(self.PRESET_FILE)
            self.sim.write_file(self.PRESET_FILE, whole[:len(whole) // 2])

        for name, cut in [("cut to 0 bytes by a failed write", refused_twice), ("cut mid-way", cut_mid_way)]:
            with self.subTest(name):
                self.reconnect_as_a_new_manager()
                self.manager.setPropertyValue(self.PRESET_ID, first)
                cut()
                self.reconnect_as_a_new_manager()
                with self.assertRaises(RuntimeError) as raised:
                    self.manager.getPropertyValue(self.PRESET_ID)
                self.assertEqual(str(raised.exception), "CBOR conversion error!")
                self.manager.setPropertyValue(self.PRESET_ID, second)
                self.reconnect_as_a_new_manager()
                self.assertEqual(str(self.manager.getPropertyValue(self.PRESET_ID)), str(second))
                self.assertEqual(self.manager.getPropertyValue("PRESET_1_TIMESTAMP"), 0)


class UnnamedItemsTest(unittest.TestCase):
    """Items that no member names, handed straight to the methods that take an enumeration."""

    def setUp(self):
        self.sim, self.manager = connect(self, "plv1280")

    def test_refused_with_the_property_writes_error_before_anything_is_sent(self):
        manager = self.manager
        ids = manager.getPropertyIds()
        # Unpickled as a user gets them back: Baudrate 0, 5 and 8 are the core's 9600,
        # 230400 and 2000000 bit/s, which no camera offers. Unpickling refuses unnamed
        # triggers, so the hooks make those (ResetTrigger 5 is a real but unnamed restart).
        for name, call, item in [
            ("connectUart 9600", lambda item: manager.connectUart("sim0", item), unpickle(teskpy.Baudrate, 0)),
            ("connectUart 230400", lambda item: manager.connectUart(port="sim0", baudrate=item),
             unpickle(teskpy.Baudrate, 5)),
            ("connectUart 2000000", lambda item: manager.connectUart("sim0", item), unpickle(teskpy.Baudrate, 8)),
            ("savePersistanceGroup", manager.savePersistanceGroup, unpickle(teskpy.PersistenceGroup, 12)),
            ("startStream", manager.startStream, unpickle(teskpy.VideoFormat, 3)),
            ("isValidVideoFormat format", lambda item: manager.isValidVideoFormat(item, teskpy.Plugin.USB),
             unpickle(teskpy.VideoFormat, 3)),
            ("isValidVideoFormat plugin", lambda item: manager.isValidVideoFormat(teskpy.VideoFormat.PRE_IGC, item),
             unpickle(teskpy.Plugin, 11)),
            ("activateCommonTrigger", manager.activateCommonTrigger, hooks.commonTrigger(4)),
            ("supportsCommonTrigger", manager.supportsCommonTrigger, hooks.commonTrigger(4)),
            ("activateResetTriggerAndReconnect", manager.activateResetTriggerAndReconnect, hooks.resetTrigger(5)),
            ("supportsResetTrigger", manager.supportsResetTrigger, hooks.resetTrigger(5)),
        ]:
            with self.subTest(name):
                self.sim.clear()
                with self.assertRaises(RuntimeError) as raised:
                    call(item)
                self.assertIs(type(raised.exception), RuntimeError)
                self.assertEqual(str(raised.exception), "Invalid enum value!")
                self.assertEqual(self.sim.frames(), [])
                self.assertEqual(manager.getPropertyIds(), ids)
        # No stream was obtained, and the core is still connected at its rate.
        with self.assertRaises(RuntimeError) as raised:
            manager.getImageDataFromStream()
        self.assertEqual(str(raised.exception), "Stream is not started!")
        self.assertTrue(manager.isCameraInMain())

    def test_named_items_loaded_from_a_pickle_still_work(self):
        manager = self.manager
        manager.connectUart("sim0", unpickle(teskpy.Baudrate, int(teskpy.Baudrate.B_921600)))
        self.assertEqual(manager.getPortName(), "sim0")
        self.sim.clear()
        manager.savePersistanceGroup(unpickle(teskpy.PersistenceGroup, int(teskpy.PersistenceGroup.PALETTE)))
        self.assertEqual(self.sim.written_words(PLV_SAVE_TRIGGER), [0x400])
        self.assertTrue(manager.supportsCommonTrigger(unpickle(teskpy.CommonTrigger, 0)))
        self.assertEqual(manager.isValidVideoFormat(unpickle(teskpy.VideoFormat, 0), unpickle(teskpy.Plugin, 6)),
                         manager.isValidVideoFormat(teskpy.VideoFormat.PRE_IGC, teskpy.Plugin.USB))


if __name__ == "__main__":
    unittest.main()
