import pickle
import unittest

import teskpy
import teskpy_registryhooks as hooks


from valuehelpers import unpickle


def sample():
    return teskpy.PresetId(teskpy.Lens.ZNT_25, teskpy.LensVariant.B,
                           teskpy.PresetVersion.PRESET_VERSION_WITH_SNUC, teskpy.Range.R2)


def fields(preset):
    return (preset.lens, preset.lensVariant, preset.presetVersion, preset.range)


class PresetIdTest(unittest.TestCase):
    def test_keyword_arguments_are_refused(self):
        with self.assertRaises(TypeError):
            teskpy.PresetId(lens=teskpy.Lens.NOT_DEFINED, lensVariant=teskpy.LensVariant.A,
                            presetVersion=teskpy.PresetVersion.PRESET_VERSION_NOT_DEFINED,
                            range=teskpy.Range.NOT_DEFINED)
        with self.assertRaises(TypeError):
            teskpy.PresetId(teskpy.LensVariant.A, teskpy.LensVariant.A, teskpy.PresetVersion.PRESET_VERSION_NOT_DEFINED,
                            teskpy.Range.NOT_DEFINED)

    def test_pickling_gives_an_equal_but_distinct_object(self):
        preset = sample()
        copy = pickle.loads(pickle.dumps(preset))
        self.assertEqual(fields(copy), fields(preset))
        self.assertFalse(copy == preset)
        self.assertTrue(copy == copy)

    def test_state_size_is_checked_before_any_element(self):
        for state in [(1, 2, 3), (), (None,) * 5]:
            with self.subTest(size=len(state)):
                with self.assertRaisesRegex(RuntimeError, "^Invalid state!$"):
                    unpickle(teskpy.PresetId, state)
        with self.assertRaises(RuntimeError):
            unpickle(teskpy.PresetId, (teskpy.LensVariant.A,) * 4)
        with self.assertRaises(TypeError):
            unpickle(teskpy.PresetId, [1, 2, 3, 4])
        self.assertEqual(fields(unpickle(teskpy.PresetId, fields(sample()))), fields(sample()))

    def test_text_forms(self):
        hooks.storePresetNumbers("PRESET_ID", 99, 1, 7, -1)
        from_core = hooks.get("PRESET_ID")
        for name, preset, text in [
            ("named", sample(),
             "PresetId: lens ZNT_25, lensVariant B, presetVersion PRESET_VERSION_WITH_SNUC, range R2"),
            # Items a core reported that no table names show as their numbers.
            ("from a core", from_core, "PresetId: lens 99, lensVariant A, presetVersion 7, range -1"),
        ]:
            with self.subTest(name):
                self.assertEqual(str(preset), text)
                self.assertEqual(repr(preset), "<" + text + ">")

    def test_attributes_are_copies_and_take_only_their_enumeration(self):
        preset = sample()
        lens = preset.lens
        preset.lens = teskpy.Lens.NOT_DEFINED
        self.assertNotEqual(lens, preset.lens)
        self.assertEqual(preset.lens, teskpy.Lens.NOT_DEFINED)
        with self.assertRaises(TypeError):
            preset.range = teskpy.LensVariant.A

    def test_preset_properties_read_and_write(self):
        preset = sample()
        hooks.set("PRESET_ID", preset)
        read = hooks.get("PRESET_ID")
        self.assertIsInstance(read, teskpy.PresetId)
        self.assertEqual(fields(read), fields(preset))
        hooks.set("PRESET_IDS", [preset, teskpy.PresetId(*fields(preset))])
        self.assertEqual([fields(p) for p in hooks.get("PRESET_IDS")], [fields(preset)] * 2)
        with self.assertRaises(RuntimeError) as caught:
            hooks.set("PRESET_IDS", [preset, 3])
        self.assertEqual(str(caught.exception), "Invalid value type (expected type: List_PresetId)")


if __name__ == "__main__":
    unittest.main()
