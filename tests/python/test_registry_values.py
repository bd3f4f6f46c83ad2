import pathlib
import unittest

import teskpy
import teskpy_registryhooks as hooks


def wrong_type(label):
    return "Invalid value type (expected type: {})".format(label)


class SetterTypesTest(unittest.TestCase):
    def test_accepted_values_are_written_as_loaded(self):
        cases = [
            ("INT", True, 1), ("INT", -5, -5), ("INT16", -32768, -32768),
            ("UNSIGNED", 2**32 - 1, 2**32 - 1), ("FLOAT", 3, 3.0), ("DOUBLE", 3, 3.0),
            ("BOOL", 0, False), ("BOOL", 2, True), ("BOOL", None, False),
            ("PAIR_INT16", (3, -4), (3, -4)), ("PAIR_INT16", [1, 2], (1, 2)),
            ("PAIR_FLOAT", (0.5, -2), (0.5, -2.0)), ("FLOAT_LIST", [], []),
            ("FLOAT_LIST", (1, 2.5), [1.0, 2.5]), ("STRING", b"bytes", "bytes"),
            ("PATH", "/tmp/x", pathlib.Path("/tmp/x")),
        ]
        for name, value, stored in cases:
            with self.subTest(name=name, value=value):
                hooks.set(name, value)
                got = hooks.get(name)
                self.assertEqual(got, stored)
                self.assertIs(type(got), type(stored))

    def test_float_reads_as_the_widened_single(self):
        hooks.set("FLOAT", 0.1)
        self.assertNotEqual(hooks.get("FLOAT"), 0.1)
        self.assertAlmostEqual(hooks.get("FLOAT"), 0.1, places=7)

    def test_wrong_python_types_name_the_label(self):
        cases = [
            ("INT", 3.0, "int"), ("INT", "3", "int"), ("INT16", 40000, "int16_t"),
            ("UNSIGNED", -1, "unsigned"), ("FLOAT", "3", "float"), ("DOUBLE", "3", "double"),
            ("BOOL", "", "bool"), ("PAIR_INT16", [1, 2, 3], "pairOfInts"),
            ("PAIR_FLOAT", [1.0], "pairOfInts"), ("FLOAT_LIST", "abc", "listOfFloat"),
            ("NUC_MATRIX", "abc", "List_float"), ("GSK_TABLE", [70000], "List_uint16"),
            ("TIME", -1, "unsigned"), ("PRESET_ID", 1, "PresetId"),
            ("SNUC_TABLE", [(0.0, 1.0)], "SnucTable"), ("PIXELS", [1], "ListPixelCoordinates"),
            ("BAUDRATE", 4, "Baudrate"),
        ]
        for name, value, label in cases:
            for write in (hooks.set, hooks.setAndConfirm):
                with self.subTest(name=name, value=value, write=write.__name__):
                    with self.assertRaises(RuntimeError) as caught:
                        write(name, value)
                    self.assertEqual(str(caught.exception), wrong_type(label))

    def test_none_for_a_class_or_enumeration_names_the_label(self):
        for name, value, label in [
            ("PRESET_ID", None, "PresetId"), ("PRESET_IDS", [None], "List_PresetId"), ("PALETTE", None, "Palette"),
            ("IMAGE_DATA", None, "ImageData"), ("DEAD_PIXELS", None, "DeadPixels"), ("BAUDRATE", None, "Baudrate"),
            ("PIXELS", [None], "ListPixelCoordinates"), ("SNUC_TABLE", None, "SnucTable"),
        ]:
            for write in (hooks.set, hooks.setAndConfirm):
                with self.subTest(name=name, write=write.__name__):
                    with self.assertRaises(RuntimeError) as caught:
                        write(name, value)
                    self.assertEqual(str(caught.exception), wrong_type(label))

    def test_refused_writes_raise_the_general_message(self):
        with self.assertRaisesRegex(RuntimeError, "^Value out of range!$"):
            hooks.set("INT_0_100", 101)
        with self.assertRaisesRegex(RuntimeError, "^Value out of range!$"):
            hooks.set("FLOAT_RANGE", float("nan"))


class GetterTest(unittest.TestCase):
    def test_failed_read_raises_its_general_message(self):
        for name in ["INT", "VERSION", "SERIAL_PARTS", "NUC_MATRIX"]:
            with self.subTest(name):
                hooks.storeError(name, "Camera is busy!")
                with self.assertRaises(RuntimeError) as caught:
                    hooks.get(name)
                self.assertEqual(str(caught.exception), "Camera is busy!")

    def test_no_value_is_a_bad_optional_access(self):
        for name in ["INT", "VERSION", "SERIAL_PARTS", "NUC_MATRIX"]:
            with self.subTest(name):
                hooks.clear(name)
                with self.assertRaisesRegex(RuntimeError, "^bad optional access$"):
                    hooks.get(name)
        hooks.storeOkWithoutValue("INT")
        with self.assertRaisesRegex(RuntimeError, "^bad optional access$"):
            hooks.get("INT")

    def test_text_forms(self):
        hooks.storeVersion("VERSION", 1, 10, 0)
        self.assertEqual(hooks.get("VERSION"), "1.10.0")
        hooks.storeSerialParts("SERIAL_PARTS", [7, 8, 4294967295])
        self.assertEqual(hooks.get("SERIAL_PARTS"), "7-8-4294967295")

    def test_read_only_entries_have_no_setter(self):
        with self.assertRaisesRegex(RuntimeError, "bad_function_call"):
            hooks.set("VERSION", "1.2.3")


class TimeStampTest(unittest.TestCase):
    def test_written_seconds(self):
        for seconds, stored in [(0, "1970-Jan-01 00:00:00"), (4294967295, "2106-Feb-07 06:28:15")]:
            for write in (hooks.set, hooks.setAndConfirm):
                with self.subTest(seconds=seconds, write=write.__name__):
                    write("TIME", seconds)
                    self.assertEqual(hooks.storedTime("TIME"), stored)
                    self.assertEqual(hooks.get("TIME"), seconds)

    def test_read_seconds(self):
        cases = [("1970-01-01 00:00:00", 0), ("1970-01-01 00:00:01.999999", 1),
                 ("1969-12-31 23:59:59", 4294967295), ("2106-02-07 06:28:16", 0),
                 ("not-a-date-time", 2077252342), ("+infinity", 2077252342),
                 ("-infinity", 2217714954)]
        for text, seconds in cases:
            with self.subTest(text):
                hooks.storeTime("TIME", text)
                self.assertEqual(hooks.get("TIME"), seconds)


class ConversionTest(unittest.TestCase):
    def test_matrices_and_tables_round_trip(self):
        for name, values in [("NUC_MATRIX", [0.5, 1.25, 3.0]), ("SNUC_MATRIX", [0.25]),
                             ("GSK_TABLE", [7647, 65535, 0])]:
            with self.subTest(name):
                hooks.set(name, values)
                self.assertEqual(hooks.get(name), values)

    def test_an_empty_list_writes_an_empty_matrix(self):
        hooks.set("NUC_MATRIX", [1.0])
        hooks.set("NUC_MATRIX", [])
        self.assertEqual(hooks.storedMatrixSize("NUC_MATRIX"), 0)
        self.assertEqual(hooks.get("NUC_MATRIX"), [])

    def test_palette_keeps_its_ycbcr_table(self):
        ycbcr = [((i * 37) % 256, (i * 11 + 5) % 256, (255 - i * 3) % 256) for i in range(256)]
        palette = hooks.paletteFromYCbCr("made", ycbcr)
        derived = teskpy.Palette("made", palette.getRgb()).getYCbCr()
        self.assertNotEqual(list(derived), list(palette.getYCbCr()))
        hooks.set("PALETTE", palette)
        read = hooks.get("PALETTE")
        self.assertEqual(read.getName(), "made")
        self.assertEqual(list(read.getYCbCr()), list(palette.getYCbCr()))
        self.assertEqual(list(read.getRgb()), list(palette.getRgb()))

    def test_pixel_lists_keep_order_and_length(self):
        for points in [[(5, 1), (1, 1), (3, 2)], []]:
            with self.subTest(points=points):
                hooks.set("PIXELS", [teskpy.PixelCoordinates(x, y) for x, y in points])
                got = hooks.get("PIXELS")
                self.assertEqual([(p.x, p.y) for p in got], points)

    def test_value_classes_round_trip(self):
        dead = teskpy.DeadPixels()
        dead.insertDeadPixel(teskpy.DeadPixel(4, 9))
        hooks.set("DEAD_PIXELS", dead)
        self.assertEqual([str(p) for p in hooks.get("DEAD_PIXELS").getDeadPixelsList()],
                         [str(p) for p in dead.getDeadPixelsList()])
        snuc = teskpy.SnucTable([(0.25, 0.5), (1.0, 0.0)])
        for write in (hooks.set, hooks.setAndConfirm):
            with self.subTest(write=write.__name__):
                write("SNUC_TABLE", snuc)
                read = hooks.get("SNUC_TABLE")
                self.assertIsInstance(read, teskpy.SnucTable)
                self.assertEqual(read.data, [(0.25, 0.5), (1.0, 0.0)])

    def test_article_number_text_errors_are_not_type_errors(self):
        for write in (hooks.set, hooks.setAndConfirm):
            with self.subTest(write=write.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Invalid format$"):
                    write("ARTICLE_NUMBER", "not an article")
        with self.assertRaisesRegex(RuntimeError, r"^Invalid value type \(expected type: str\)$"):
            hooks.set("ARTICLE_NUMBER", 5)


class ConfirmedWriteTest(unittest.TestCase):
    def confirm(self, script, value=42):
        hooks.script(script)
        hooks.setAndConfirm("SCRIPTED", value)

    def test_echo_confirms_after_one_write_and_one_read(self):
        self.confirm("echo")
        self.assertEqual(hooks.scriptedCounts(), (1, 1))
        self.assertEqual(hooks.get("SCRIPTED"), 42)

    def test_a_register_that_settles_later_confirms(self):
        self.confirm("settles after 30 ms")
        writes, reads = hooks.scriptedCounts()
        self.assertEqual(writes, 1)
        self.assertGreater(reads, 1)

    def test_read_backs_that_never_match_fail(self):
        for script in ["clamp", "never settles", "reads fail"]:
            with self.subTest(script):
                with self.assertRaisesRegex(RuntimeError, "^setValueAndConfirm verification failed$"):
                    self.confirm(script)
                writes, reads = hooks.scriptedCounts()
                self.assertEqual(writes, 1)
                self.assertGreater(reads, 1)

    def test_a_refused_write_raises_at_once(self):
        with self.assertRaisesRegex(RuntimeError, "^Unsupported property!$"):
            hooks.setAndConfirmWithoutAdapter(5)

    def test_a_wrong_type_writes_nothing(self):
        hooks.script("echo")
        with self.assertRaises(RuntimeError):
            hooks.setAndConfirm("SCRIPTED", 3.0)
        self.assertEqual(hooks.scriptedCounts(), (0, 0))


if __name__ == "__main__":
    unittest.main()
