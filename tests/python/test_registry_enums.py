import pickle
import unittest

import teskpy
import teskpy_registryhooks as hooks
from valuehelpers import unpickle

CINT_IDS = ["CINT_6_5_GAIN_1_00", "CINT_5_5_GAIN_1_18", "CINT_4_5_GAIN_1_44",
            "CINT_3_5_GAIN_1_86", "CINT_2_5_GAIN_2_60", "CINT_1_5_GAIN_4_30",
            "CINT_1_0_GAIN_6_00", "CINT_2_0_GAIN_3_00", "CINT_3_0_GAIN_2_00",
            "CINT_4_0_GAIN_1_50", "CINT_5_0_GAIN_1_20", "CINT_6_0_GAIN_1_00"]


def wrong_type(label):
    return "Invalid value type (expected type: {})".format(label)


class EnumerationNamesTest(unittest.TestCase):
    def test_names_ignore_case_and_control_characters_only(self):
        for text in ["gige", "GiGe", "GIGE\n", "gi\tge", b"GIGE"]:
            with self.subTest(text=text):
                hooks.set("PLUGIN", teskpy.Plugin.HDMI)
                hooks.set("PLUGIN", text)
                self.assertEqual(hooks.get("PLUGIN"), teskpy.Plugin.GIGE)
        for text in [" GIGE", "GIGE ", "", "\t\n", "Gige over ethernet", "CVBS_PAL"]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
                    hooks.set("PLUGIN", text)

    def test_merged_tables(self):
        self.assertEqual(len(teskpy.Plugin.__members__), 11)
        self.assertEqual([int(m) for m in teskpy.Plugin.__members__.values()], list(range(11)))
        for name, value in [("SDI", 8), ("MIPI", 9), ("PLEORA_USB", 10)]:
            with self.subTest(name):
                self.assertEqual(int(teskpy.Plugin.__members__[name]), value)
                hooks.set("PLUGIN", name.lower())
                self.assertEqual(int(hooks.get("PLUGIN")), value)
        self.assertEqual(len(teskpy.ImageGenerator.__members__), 5)
        for name, value in [("ADC_2", 2), ("TEST_PATTERN_STATIC", 4)]:
            with self.subTest(name):
                self.assertEqual(int(teskpy.ImageGenerator.__members__[name]), value)
                hooks.set("IMAGE_GENERATOR", name)
                self.assertEqual(int(hooks.get("IMAGE_GENERATOR")), value)

    def test_sensor_cint_covers_both_families(self):
        self.assertEqual(list(teskpy.SensorCint.__members__), CINT_IDS)
        self.assertEqual(int(teskpy.SensorCint.CINT_2_0_GAIN_3_00), 7)
        hooks.set("SENSOR_CINT", "cint_6_0_gain_1_00")
        self.assertEqual(hooks.get("SENSOR_CINT"), teskpy.SensorCint.CINT_6_0_GAIN_1_00)

    def test_members_are_module_attributes_and_the_last_export_wins(self):
        self.assertEqual(list(teskpy.Baudrate.__members__), ["B_115200", "B_921600", "B_3000000"])
        self.assertIs(teskpy.B_921600, teskpy.Baudrate.B_921600)
        self.assertIs(teskpy.NOT_DEFINED, teskpy.Range.NOT_DEFINED)
        self.assertEqual(list(teskpy.LensVariant.__members__), ["Undefined", "A", "B", "C"])
        for name in ["A", "B", "C"]:
            with self.subTest(name):
                self.assertIs(getattr(teskpy, name), teskpy.LensVariant.__members__[name])

    def test_only_named_values_are_made(self):
        # Baudrate(0) is a rate of the core's own list that no camera model offers.
        # A core may hand out an unlisted item of the first six, so their pickling
        # state gives it back; the caller's own triggers and frame types have none.
        for enumeration, number, restored in [
            (teskpy.Baudrate, 99, True), (teskpy.Baudrate, 0, True), (teskpy.Plugin, 11, True),
            (teskpy.SensorCint, 12, True), (teskpy.Lens, 99, True), (teskpy.Range, -1, True),
            (teskpy.ImageDataType, 7, False), (teskpy.CommonTrigger, 4, False), (teskpy.ResetTrigger, 5, False),
        ]:
            with self.subTest(enumeration=enumeration.__name__, number=number):
                with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
                    enumeration(number)
                if restored:
                    self.assertEqual(int(unpickle(enumeration, number)), number)
                else:
                    with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
                        unpickle(enumeration, number)
        self.assertEqual(teskpy.Baudrate(9), teskpy.Baudrate.B_3000000)
        self.assertEqual(unpickle(teskpy.Range, int(teskpy.Range.R2)), teskpy.Range.R2)
        self.assertEqual(pickle.loads(pickle.dumps(teskpy.Plugin.MIPI)), teskpy.Plugin.MIPI)


class BaudrateSetterTest(unittest.TestCase):
    def test_member_and_names_write_the_same_item(self):
        for value in [teskpy.Baudrate.B_115200, "b_115200", b"B_115200", bytearray(b"B_115200")]:
            with self.subTest(value=value):
                hooks.set("BAUDRATE", teskpy.Baudrate.B_3000000)
                hooks.set("BAUDRATE", value)
                self.assertEqual(hooks.get("BAUDRATE"), teskpy.Baudrate.B_115200)

    def test_refusals(self):
        with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
            hooks.set("BAUDRATE", " B_115200")
        with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
            hooks.set("BAUDRATE", "115200")
        for value in [teskpy.Plugin.GIGE, 4]:
            with self.subTest(value=value):
                with self.assertRaises(RuntimeError) as caught:
                    hooks.set("BAUDRATE", value)
                self.assertEqual(str(caught.exception), wrong_type("Baudrate"))

    def test_a_member_without_a_name_is_not_written(self):
        hooks.storeBaudrateNumber("BAUDRATE", 99)
        unnamed = hooks.get("BAUDRATE")
        self.assertEqual(int(unnamed), 99)
        hooks.set("BAUDRATE", teskpy.Baudrate.B_921600)
        for write in (hooks.set, hooks.setAndConfirm):
            with self.subTest(write=write.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Invalid enum value!$"):
                    write("BAUDRATE", unnamed)
                self.assertEqual(hooks.get("BAUDRATE"), teskpy.Baudrate.B_921600)

    def test_confirming_setter_takes_members_only(self):
        with self.assertRaises(RuntimeError) as caught:
            hooks.setAndConfirm("BAUDRATE", "B_115200")
        self.assertEqual(str(caught.exception), wrong_type("Baudrate"))
        hooks.setAndConfirm("BAUDRATE", teskpy.Baudrate.B_921600)
        self.assertEqual(hooks.get("BAUDRATE"), teskpy.Baudrate.B_921600)


if __name__ == "__main__":
    unittest.main()
