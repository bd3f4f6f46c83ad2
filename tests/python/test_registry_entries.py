import unittest

import teskpy
import teskpy_registryhooks as hooks

# Key of each registered type, its name for Python users, and whether it is
# arithmetic (min/max getter) and writable (setter and confirming setter).
PLAIN = [
    ("int", "int", True), ("short", "int16_t", True), ("unsigned int", "unsigned", True),
    ("bool", "bool", False), ("double", "double", True), ("float", "float", True),
    ("std::string", "str", False), ("pair<short,short>", "pairOfInts", False),
    ("pair<float,float>", "pairOfInts", False), ("path", "path", False),
    ("vector<float>", "listOfFloat", False), ("PresetId", "PresetId", False),
    ("vector<PresetId>", "List_PresetId", False),
]
ENUMS = [
    ("Baudrate::Item", "Baudrate"), ("VideoStandartCvbs::Item", "VideoStandartCvbs"),
    ("VideoStandartHdmi::Item", "VideoStandartHdmi"),
    ("AuxilaryPinTriggerMode::Item", "AuxilaryPinTriggerMode"),
    ("AuxilaryPinTriggerState::Item", "AuxilaryPinTriggerState"), ("Sensor::Item", "Sensor"),
    ("Framerate::Item", "Framerate"), ("Core::Item", "Core"), ("Focus::Item", "Focus"),
    ("DetectorSensitivity::Item", "DetectorSensitivity"),
    ("TimeDomainAveraging::Item", "Averaging"), ("SensorCint::Item", "SensorCint"),
    ("ImageGenerator::Item", "ImageGenerator"),
    ("InternalShutterState::Item", "InternalShutterState"),
    ("ShutterUpdateMode::Item", "ShutterUpdateMode"), ("VideoFormat::Item", "VideoFormat"),
    ("ReticleMode::Item", "ReticleMode"), ("MotorFocusMode::Item", "MotorFocusMode"),
    ("Plugin::Item", "Plugin"), ("FirmwareType::Item", "FirmwareType"),
    ("ImageEqualizationType::Item", "ImageEqualizationType"),
    ("BolometerConfigurationSelectPlv1280::Item", "BolometerConfigurationSelect"),
    ("PersistenceGroup::Item", "PersistenceGroup"),
]
CONVERTED = [
    ("ArticleNumber", "str", True), ("Version", "str", False),
    ("array<unsigned,3>", "str", False), ("NucMatrix", "List_float", True),
    ("SnucMatrix", "List_float", True), ("SnucTable", "SnucTable", True),
    ("GskTable", "List_uint16", True), ("Palette", "Palette", True),
    ("ImageData", "ImageData", True), ("DeadPixels", "DeadPixels", True),
    ("vector<PixelCoordinates>", "ListPixelCoordinates", True), ("ptime", "unsigned", True),
]


class RegistryFactsTest(unittest.TestCase):
    def test_every_type_has_its_entry_and_operations(self):
        self.assertEqual(hooks.registrySize(), 48)
        facts = hooks.registryFacts()
        expected = ([(key, name, arithmetic, True) for key, name, arithmetic in PLAIN]
                    + [(key, name, False, True) for key, name in ENUMS]
                    + [(key, name, False, writable) for key, name, writable in CONVERTED])
        self.assertEqual(len(expected), 48)
        for key, name, arithmetic, writable in expected:
            with self.subTest(key):
                row = facts[key]
                self.assertEqual(row["typeName"], name)
                self.assertTrue(row["description"] and row["getter"])
                self.assertEqual(row["minMax"], arithmetic)
                self.assertEqual(row["setter"], writable)
                self.assertEqual(row["confirm"], writable)

    def test_preset_id_parts_have_enumerations_but_no_entry(self):
        facts = hooks.registryFacts()
        for key, enumeration in [("Lens::Item", teskpy.Lens), ("LensVariant::Item", teskpy.LensVariant),
                                 ("PresetVersion::Item", teskpy.PresetVersion),
                                 ("Range::Item", teskpy.Range)]:
            with self.subTest(key):
                self.assertIsNone(facts[key])
                self.assertTrue(len(enumeration.__members__) > 0)


class DescriptionTest(unittest.TestCase):
    def test_descriptions(self):
        cases = [
            ("INT", "Type: int"),
            ("PAIR_FLOAT", "Type: pairOfInts"),
            ("VERSION", "Type: str"),
            ("TIME", "Type: unsigned"),
            ("NUC_MATRIX", "Type: List_float"),
            ("BAUDRATE", "Values: [B_115200, B_921600, B_3000000] | Type: Baudrate"),
            ("BAUDRATE_WITH_INFO", "Values: [B_115200, B_921600, B_3000000] | Type: Baudrate | Info: X"),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.assertEqual(hooks.describe(name), text)

    def test_enumeration_descriptions_list_the_python_members(self):
        for name, enumeration, label in [("AVERAGING", teskpy.Averaging, "Averaging"),
                                         ("SENSOR_CINT", teskpy.SensorCint, "SensorCint"),
                                         ("PLUGIN", teskpy.Plugin, "Plugin")]:
            with self.subTest(name):
                members = ", ".join(enumeration.__members__)
                self.assertEqual(hooks.describe(name), "Values: [{}] | Type: {}".format(members, label))


class MinMaxTest(unittest.TestCase):
    def test_limits_of_the_slots(self):
        cases = [("INT_0_100", [0, 100]), ("DOUBLE_RANGE", [-1.5, 2.5]),
                 ("FLOAT_RANGE", [-0.5, 0.25]), ("INT", []), ("UNSIGNED", [])]
        for name, limits in cases:
            with self.subTest(name):
                got = hooks.minMax(name)
                self.assertEqual(got, limits)
                self.assertTrue(all(type(v) is type(limits[0]) for v in got))

    def test_only_arithmetic_entries_have_a_getter(self):
        for name in ["BOOL", "STRING", "BAUDRATE", "NUC_MATRIX", "TIME", "PRESET_ID"]:
            with self.subTest(name):
                self.assertIsNone(hooks.minMax(name))

    def test_an_id_without_adapter_has_no_limits(self):
        self.assertEqual(hooks.minMaxWithoutAdapter(), [])


if __name__ == "__main__":
    unittest.main()
